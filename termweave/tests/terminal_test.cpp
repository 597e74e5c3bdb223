// Whole-terminal behaviour: bytes in, screen, cursor, replies and removals out.
#include "test_terminal.h"

#include <gtest/gtest.h>

#include <memory>

using termweave::TerminalColor;
using termweave::ThemeSlot;

namespace {

// Drives a TestTerminal with escape sequences and compares what it collected. The ScreenTest table
// covers what one write can show; the tests after it need more steps, such as split writes,
// resizes, line limits, callbacks and listeners. numbered() supplies the filler: numbered(1, 3)
// gives L1, L2 and L3 with the separator between them only, so the cursor stays on the last line
// and no extra line is added.
std::string numbered(int from, int to, const char *sep = "\r\n")
{
    std::string s;
    for (int i = from; i <= to; ++i) {
        if (i > from)
            s += sep;
        s += "L" + std::to_string(i);
    }
    return s;
}

// The expected cursor counts from zero while the sequences count from one: ESC[5;10H ends at row
// 4, column 9. Rows that leave out `replies` check that nothing was sent.
struct ScreenCase {
    const char *name;
    int cols;
    int rows;
    std::string input;
    std::vector<std::string> screen; // expected rows from the top; rows not listed are not checked
    int cursorRow;
    int cursorCol;
    std::string replies = {};
};

class ScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTest, DrawsAsXterm)
{
    const ScreenCase &c = GetParam();
    TestTerminal t(c.cols, c.rows);
    t.write(c.input);
    const auto screen = t.screen();
    // Goes by the expected rows, and the marker keeps a short screen from being read past its end.
    // An empty string in the table therefore still requires that the row exists.
    for (size_t i = 0; i < c.screen.size(); ++i)
        EXPECT_EQ(i < screen.size() ? screen[i] : std::string("<missing>"), c.screen[i]) << "row " << i;
    EXPECT_EQ(t.terminal.cursorY(), c.cursorRow);
    EXPECT_EQ(t.terminal.cursorX(), c.cursorCol);
    EXPECT_EQ(t.replies, c.replies);
}

// In the pending wrap rows, abcde fills five columns and the cursor waits on the last one; going
// back one puts it on d, so x gives abcxe. In DeleteLinesInsideRegion, rows 2 to 5 hold 1 2 3 4:
// deleting two at the top moves 3 and 4 up, blanks the two rows below them and leaves 5 alone. In
// CrInsideCsiIsSwallowed the carriage return inside ESC[1 A doesn't end the sequence, so the
// cursor still goes up from row 2 to row 1.
const ScreenCase kScreenCases[] = {
    {"CarriageReturnOverwrites", 80, 25, "A\rB", {"B"}, 0, 1},
    {"LineFeedKeepsColumn", 80, 25, "ab\ncd", {"ab", "  cd"}, 1, 4},
    {"NewLineModeReturnsToColumnZero", 80, 25, "\033[20hab\ncd", {"ab", "cd"}, 1, 2},
    {"TabStopsEveryEight", 80, 25, "a\tb\tc", {"a       b       c"}, 0, 17},
    {"TabDoesNotOverwrite", 80, 25, "abcdefghij\r\t", {"abcdefghij"}, 0, 8},
    {"TabAtLastColumnsStaysOnLine", 80, 25, std::string(78, 'x') + "\t", {std::string(78, 'x')}, 0, 79},
    {"TabOnNarrowScreenEnds", 2, 3, "\t\tz", {" z"}, 0, 1},
    {"LineDrawingSet", 80, 25, "\033(0qqqx\033(Bq", {"\u2500\u2500\u2500\u2502q"}, 0, 5},
    {"ShiftOutWithoutG1IsAscii", 80, 25, "\x0eq\x0f", {"q"}, 0, 1},
    {"ShiftOutUsesG1", 80, 25, "\033)0\x0eq\x0fq", {"\u2500q"}, 0, 2},
    {"OscTitleDrawsNothing", 80, 25, "a\033]0;a title\007b", {"ab"}, 0, 2},
    {"OscWithStringTerminator", 80, 25, "a\033]2;C:\\dir\033\\b", {"ab"}, 0, 2},
    {"DcsIsSkipped", 80, 25, "a\033P1$r0m\033\\b", {"ab"}, 0, 2},
    {"NulAndDelDrawNothing", 80, 25, std::string("a\r\0b\x7f", 5), {"b"}, 0, 1},
    {"AutowrapAtLastColumn", 5, 3, "abcdefg", {"abcde", "fg"}, 1, 2},
    {"WideCharacterWrapsWhole", 5, 3, "abcd\u4e2d", {"abcd", "\u4e2d"}, 1, 2},
    {"CombiningMarkJoinsPreviousCell", 80, 25, "e\u0301x", {"e\u0301x"}, 0, 2},
    {"CombiningMarkAfterWideCharacter", 80, 25, "\u4e2d\u0301", {"\u4e2d\u0301"}, 0, 2},
    {"OverwritingHalfOfWideCharacter", 80, 25, "\u4e2d\u4e2d\033[2Gx", {" x\u4e2d"}, 0, 2},
    {"CupWithOneParameterTakesColumnOne", 80, 25, "\033[5Hx", {"", "", "", "", "x"}, 4, 1},
    {"CupRowAndColumn", 80, 25, "\033[5;10H", {}, 4, 9},
    {"CupHugeCountsClamped", 80, 25, "\033[99999999999;99999999999Hx", {}, 24, 79},
    {"CursorUpZeroDoesNotMove", 80, 25, "\033[3;3H\033[0A", {}, 2, 2},
    {"NextLineZeroMovesOneRow", 80, 25, "\033[3;3H\033[0E", {}, 3, 0},
    {"CursorBackFromPendingWrap", 5, 3, "abcde\033[Dx", {"abcxe"}, 0, 4},
    {"BackspaceFromPendingWrap", 5, 3, "abcde\bx", {"abcxe"}, 0, 4},
    {"CrInsideCsiIsSwallowed", 80, 25, "\r\n\r\n\033[1\rA", {}, 1, 0},
    {"EscapeInsideCsiStartsNewSequence", 80, 25, "\033[1\033[2Cx", {"  x"}, 0, 3},
    {"PrivateSgrIsNotSgr", 80, 25, "\033[>4;1mx\033[?1mx", {"xx"}, 0, 2},
    {"DeviceStatusPosition", 80, 25, "\033[4;11H\033[6n", {}, 3, 10, "\033[4;11R"},
    {"DeviceStatusOk", 80, 25, "\033[5n", {}, 0, 0, "\033[0n"},
    {"PrimaryAndSecondaryAttributes", 80, 25, "\033[c\033[>c\033[0c", {}, 0, 0, "\033[?1;2c\033[>0;0;0c\033[?1;2c"},
    {"EraseLineToCursor", 80, 25, "0123456789\033[6G\033[1K", {"      6789"}, 0, 5},
    {"EraseLineFromCursor", 80, 25, "0123456789\033[6G\033[K", {"01234"}, 0, 5},
    {"EraseDisplayFromCursor", 80, 25, "aaa\r\nbbb\r\nccc\033[2;2H\033[J", {"aaa", "b", ""}, 1, 1},
    {"EraseDisplayToCursor", 80, 25, "aaa\r\nbbb\r\nccc\033[2;2H\033[1J", {"", "  b", "ccc"}, 1, 1},
    {"EraseCharacters", 80, 25, "0123456789\033[3G\033[3X", {"01   56789"}, 0, 2},
    {"EraseCharactersZeroErasesNothing", 80, 25, "0123\033[1G\033[0X", {"0123"}, 0, 0},
    {"DeleteCharacters", 80, 25, "0123456789\033[3G\033[3P", {"0156789"}, 0, 2},
    {"InsertCharactersPushPastEdgeAreLost", 5, 3, "abcde\033[1G\033[2@\033[5Gz", {"  abz"}, 0, 4},
    {"InsertModeInsertsCharacters", 80, 25, "abc\033[1G\033[4hX\033[4lY", {"XYbc"}, 0, 2},
    {"InsertLinesInsideRegion", 10, 6, "0\r\n1\r\n2\r\n3\r\n4\r\n5\033[2;5r\033[3;1H\033[2L",
     {"0", "1", "", "", "2", "5"}, 2, 0},
    {"DeleteLinesInsideRegion", 10, 6, "0\r\n1\r\n2\r\n3\r\n4\r\n5\033[2;5r\033[2;1H\033[2M",
     {"0", "3", "4", "", "", "5"}, 1, 0},
    {"InsertLinesOutsideRegionDoNothing", 10, 6, "0\r\n1\r\n2\r\n3\r\n4\r\n5\033[2;4r\033[6;1H\033[L",
     {"0", "1", "2", "3", "4", "5"}, 5, 0},
    {"InsertLinesFullScreen", 10, 4, "0\r\n1\r\n2\r\n3\033[2;1H\033[L", {"0", "", "1", "2"}, 1, 0},
    {"DeleteLinesFullScreen", 10, 4, "0\r\n1\r\n2\r\n3\033[2;1H\033[2M", {"0", "3", "", ""}, 1, 0},
    {"RegionEndingAboveLastRowScrollsOnlyItself", 10, 6,
     "0\r\n1\r\n2\r\n3\r\n4\r\n5\033[1;3r\033[3;1H\nX", {"1", "2", "X", "3", "4", "5"}, 2, 1},
    {"RegionBelowTopScrollsOnlyItself", 10, 6,
     "0\r\n1\r\n2\r\n3\r\n4\r\n5\033[3;6r\033[6;1H\nX", {"0", "1", "3", "4", "5", "X"}, 5, 1},
    {"ReverseIndexAtTopMarginScrollsDown", 10, 4, "0\r\n1\r\n2\r\n3\033[2;3r\033[2;1H\033MX",
     {"0", "X", "1", "3"}, 1, 1},
    {"ScrollUpAndDownInRegion", 10, 5, "0\r\n1\r\n2\r\n3\r\n4\033[2;4r\033[S", {"0", "2", "3", "", "4"}, 0, 0},
    {"OriginModeHomesToRegion", 10, 6, "\033[3;5r\033[?6h\033[2;2HX", {"", "", "", " X"}, 3, 2},
    {"SaveAndRestoreCursor", 80, 25, "ab\0337\033[5;5Hx\0338y", {"aby"}, 0, 3},
    {"DecstbmHomesCursor", 80, 25, "\033[10;10H\033[5;20r", {}, 0, 0},
    {"SplitSequenceAcrossWrites", 80, 25, "x\033", {"x"}, 0, 1},
    {"RepeatsLastCharacter", 80, 25, "-\033[4b", {"-----"}, 0, 5},
    {"MalformedUtf8IsReplaced", 80, 25, "a\xff\xc3(b", {"a\ufffd\ufffd(b"}, 0, 5},
    {"TabClearAllThenSet", 40, 3, "\033[3g\033[5G\033H\r\tx", {"    x"}, 0, 5},
};

// The row's name is used in the test's name, so two rows can't share one.
INSTANTIATE_TEST_SUITE_P(Terminal, ScreenTest, ::testing::ValuesIn(kScreenCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TerminalTest, SequenceSplitBetweenWritesIsCompleted)
{
    TestTerminal t;
    // The lone ESC must be kept until the next write: if it were dropped, "[31mb" would show up as
    // text.
    t.write("a\033");
    t.write("[31mb");
    EXPECT_EQ(t.row(0), "ab");
    EXPECT_EQ(t.attrAt(1, 0).fgColor(), TerminalColor::theme(ThemeSlot::red));
    // Split inside parameters, inside UTF-8 and inside an OSC.
    t.write("\033[3");
    // Completes ESC[32m, green. If the 3 from the write before were lost, this would be ESC[2m and
    // the colour check on c would fail.
    t.write("2mc\xe4");
    t.write("\xb8\xad\033]0;ti");
    t.write("tle\007d");
    // The three bytes of the wide character came in two writes, and no part of the title may
    // appear on the screen.
    EXPECT_EQ(t.row(0), "abc\u4e2dd");
    EXPECT_EQ(t.attrAt(2, 0).fgColor(), TerminalColor::theme(ThemeSlot::green));
}

TEST(TerminalTest, EveryChunkSizeGivesTheSameScreen)
{
    // Mixes colours, wide and combining characters, a title, a character set change, the alternate
    // screen and a scroll region. The forty lines at the end make the ten-row screen scroll as
    // well.
    const std::string input = "\033[1;31mred\033[0m \u4e2d\u6587 e\u0301\r\n\033[2J\033[3;4Hx\033]0;t\007"
                              "\033(0lqk\033(B\033[?1049h\033[?1049l\033[5;20r\033[r" + numbered(1, 40);
    TestTerminal whole(40, 10);
    whole.write(input);
    // Size 1 cuts between every two bytes, so every sequence is interrupted at each possible
    // place; the larger sizes mix cut and whole sequences.
    for (size_t chunk = 1; chunk < 9; ++chunk) {
        TestTerminal t(40, 10);
        for (size_t off = 0; off < input.size(); off += chunk)
            t.write(input.substr(off, chunk));
        EXPECT_EQ(t.screen(), whole.screen()) << "chunk " << chunk;
        EXPECT_EQ(t.terminal.cursorX(), whole.terminal.cursorX()) << "chunk " << chunk;
        EXPECT_EQ(t.terminal.cursorY(), whole.terminal.cursorY()) << "chunk " << chunk;
    }
}

TEST(TerminalTest, Utf16SurrogatePairSplitBetweenWrites)
{
    TestTerminal t;
    const std::u16string s = u"a\U0001F600b";
    // The text is four code units long, and the first write ends on the high half of the pair.
    // That half must wait for the next write instead of turning into a replacement character.
    t.terminal.write(std::u16string_view(s).substr(0, 2));
    t.terminal.write(std::u16string_view(s).substr(2));
    EXPECT_EQ(t.row(0), "a\U0001F600b");
    // One column for each letter and two for the emoji.
    EXPECT_EQ(t.terminal.cursorX(), 4);
}

TEST(TerminalTest, Utf16LoneSurrogatesBecomeReplacementCharacters)
{
    // Written whole, or one code unit at a time: the same screen.
    const struct {
        // The texts are spelled as lists of code units because a string literal can't hold a lone
        // surrogate written as a universal character name.
        const char *name;
        std::u16string text;
        std::string row;
    } cases[] = {
        {"lone high before a letter", {u'a', char16_t(0xD83D), u'b'}, "a\uFFFDb"},
        {"lone low", {u'a', char16_t(0xDE00), u'b'}, "a\uFFFDb"},
        {"two highs, then their low", {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\uFFFD\U0001F600"},
        {"high before a line feed", {u'a', char16_t(0xD83D), u'\r', u'\n', u'b'}, "a\uFFFD"},
    };
    // The whole write is checked against the expected row and then serves as the reference for the
    // split one. In "two highs, then their low" the first high is given up as U+FFFD and the
    // second still finds its partner.
    for (const auto &c : cases) {
        TestTerminal whole;
        whole.terminal.write(std::u16string_view(c.text));
        EXPECT_EQ(whole.row(0), c.row) << c.name;
        TestTerminal units;
        for (const char16_t u : c.text)
            units.terminal.write(std::u16string_view(&u, 1));
        EXPECT_EQ(units.screen(), whole.screen()) << c.name;
    }
}

// UTF-16 is taken in blocks while no surrogate (or any unit above them)
// comes: wherever one falls, the screen is that of the same code points.
TEST(TerminalTest, Utf16LandsLikeItsCodePointsWhereverASpecialUnitFalls)
{
    // `codePoints` is what the units should amount to, so lone surrogates are already written as
    // U+FFFD there. Comparing with a UTF-32 write needs no expected screen.
    const struct {
        const char *name;
        std::u16string units;
        std::u32string codePoints;
    } specials[] = {
        {"surrogate pair", u"\U0001F600", U"\U0001F600"},
        {"lone high", {char16_t(0xD83D)}, U"\uFFFD"},
        {"lone low", {char16_t(0xDE00)}, U"\uFFFD"},
        {"above the surrogates", u"\uFF5E", U"\uFF5E"},
        {"below the surrogates", u"\u00e9", U"\u00e9"},
    };
    for (const auto &special : specials) {
        // Shifts the special unit through twenty positions, so that it meets the start, middle and
        // end of a block; the twenty plain units after it check that reading goes on properly.
        for (size_t at = 0; at < 20; ++at) {
            const std::u16string before16(at, u'a');
            const std::u32string before32(at, U'a');
            TestTerminal units;
            units.terminal.write(std::u16string_view(before16 + special.units + u"0123456789abcdefghij"));
            TestTerminal codePoints;
            codePoints.terminal.write(std::u32string_view(before32 + special.codePoints + U"0123456789abcdefghij"));
            EXPECT_EQ(units.screen(), codePoints.screen()) << special.name << " at " << at;
        }
    }
}

TEST(TerminalTest, WriteFromCallbackIsQueued)
{
    // A host that answers synchronously writes back while a reply is being sent.
    std::unique_ptr<termweave::Terminal> terminal;
    termweave::TerminalOptions options;
    // Captures the pointer by reference because the terminal doesn't exist yet; it is read only
    // when a reply is sent, after the assignment below.
    options.onInput = [&](const std::string &reply) { terminal->write("<" + std::to_string(reply.size()) + ">"); };
    terminal = std::make_unique<termweave::Terminal>([](int) {}, options);
    // The status request is answered with ESC[0n, four bytes, so the callback writes <4> while
    // this write is still under way.
    terminal->write("a\033[5nb\033[31mc");
    // The answer comes after c, not between a and b: the nested write waits until the outer one
    // has been worked through.
    EXPECT_EQ(termweave::lineText(terminal->buffer().line(0), 80), "abc<4>");
    // Column 3 is the < of the queued text. It is red because the colour change later in the outer
    // write was applied before it.
    EXPECT_EQ(terminal->attrOf(*terminal->buffer().getCell(3, 0)).fgColor(), TerminalColor::theme(ThemeSlot::red));
}

TEST(TerminalTest, AlternateScreenResizeDropsItsScrollbackAndReports)
{
    TestTerminal t(20, 5, 100);
    t.write("\033[?1049h" + numbered(1, 12));
    // Before the resize the alternate screen keeps the lines that scrolled off, seven more than
    // its five rows.
    EXPECT_EQ(t.terminal.buffer().lineCount(), 12);
    // The size doesn't change, yet the call still cuts the buffer down to the screen.
    t.terminal.resize(20, 5);
    EXPECT_EQ(t.terminal.buffer().lineCount(), 5);
    // One report for all seven lines, not one for each.
    EXPECT_EQ(t.removals, std::vector<int>{7});
    EXPECT_EQ(t.row(4), "L12");
}

TEST(TerminalTest, LineLimitTrimsFromTopAndReports)
{
    TestTerminal t(80, 25, 100);
    // From 0 to 100 is 101 lines, one more than the limit, so exactly L0 has to go.
    t.write(numbered(0, 100, "\n\r"));
    EXPECT_EQ(t.terminal.buffer().lineCount(), 100);
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(t.removals.empty());
    EXPECT_EQ(t.removals.back(), 1);
    EXPECT_EQ(t.totalRemoved(), 1);
    EXPECT_EQ(t.row(24), "L100");
    EXPECT_EQ(termweave::lineText(t.terminal.buffer().line(0), 80), "L1");

    TestTerminal unlimited(80, 25);
    unlimited.write(numbered(0, 1000, "\n\r"));
    EXPECT_EQ(unlimited.terminal.buffer().lineCount(), 1001);
    EXPECT_TRUE(unlimited.removals.empty());
}

TEST(TerminalTest, LineFeedInRegionKeepsLineCount)
{
    TestTerminal t(80, 25, 100);
    // Puts the cursor on the last row of a region covering rows 1 to 10, where a line feed scrolls
    // the region instead of moving down.
    t.write(numbered(1, 30) + "\033[1;10r\033[10;1H");
    const int before = t.terminal.buffer().lineCount();
    t.write("\n\n\n");
    // The region ends above the last row, so its scrolling lines are not added to the history;
    // three line feeds leave the count and the removal reports as they were.
    EXPECT_EQ(t.terminal.buffer().lineCount(), before);
    EXPECT_TRUE(t.removals.empty());
}

TEST(TerminalTest, MaxLinesIsAtLeastTheHeight)
{
    TestTerminal t(80, 25, 10);
    // A limit of 10 is raised to the 25 rows of the screen. Without a limit the value stays unset
    // rather than taking the height.
    EXPECT_EQ(t.terminal.maxLines(), 25);
    TestTerminal none(80, 25);
    EXPECT_FALSE(none.terminal.maxLines().has_value());
}

TEST(TerminalTest, PasteWrapsOnlyInBracketedMode)
{
    TestTerminal t;
    t.terminal.paste("ls");
    t.write("\033[?2004h");
    t.terminal.paste("ls");
    // Pasted text arrives apart from the replies. The first paste is bare, and the second has the
    // markers around it because mode 2004 was switched on in between.
    EXPECT_EQ(t.pasted, "ls\033[200~ls\033[201~");
    EXPECT_TRUE(t.replies.empty());
    EXPECT_TRUE(t.screen().empty());
}

TEST(TerminalTest, ResizeWithFixedColumnsAndMinimum)
{
    TestTerminal fixed(80, 25, std::nullopt, 132);
    fixed.terminal.resize(100, 40);
    // The fixed column count wins over the requested width; only the height follows the window,
    // with one row as the least.
    EXPECT_EQ(fixed.terminal.viewWidth(), 132);
    EXPECT_EQ(fixed.terminal.viewHeight(), 40);
    fixed.terminal.resize(0, 0);
    EXPECT_EQ(fixed.terminal.viewWidth(), 132);
    EXPECT_EQ(fixed.terminal.viewHeight(), 1);
    TestTerminal t;
    t.terminal.resize(0, 0);
    EXPECT_EQ(t.terminal.viewWidth(), 1);
    EXPECT_EQ(t.terminal.viewHeight(), 1);
    t.write("abc");
    // On a screen of one cell each letter wraps to a new line, so only the last one is visible.
    EXPECT_EQ(t.row(0), "c");
}

TEST(TerminalTest, ResizeKeepsCursorOnItsLine)
{
    TestTerminal t(20, 10);
    t.write(numbered(1, 30));
    t.terminal.resize(20, 5);
    EXPECT_EQ(t.row(4), "L30");
    // The cursor moves with its line: L30 was on row 9 and is on row 4 once five rows are left.
    EXPECT_EQ(t.terminal.cursorY(), 4);
    t.terminal.resize(20, 12);
    EXPECT_EQ(t.row(11), "L30");
    EXPECT_EQ(t.terminal.cursorY(), 11);
    // Growing brings lines back from the history: twelve rows ending at L30 start at L19.
    EXPECT_EQ(t.row(0), "L19");
    // After a scroll region, a resize gives the full screen back.
    t.write("\033[1;3r");
    t.terminal.resize(20, 10);
    EXPECT_FALSE(t.terminal.buffer().hasScrollableRegion());
}

TEST(TerminalTest, ShrinkAfterClearKeepsPromptOnScreen)
{
    TestTerminal t(20, 10);
    // Leaves the prompt on the top row with blank rows beneath it. Keeping the bottom four rows on
    // shrinking would push the prompt off the screen.
    t.write(numbered(1, 12) + "\033[2J\033[H$ ");
    t.terminal.resize(20, 4);
    EXPECT_EQ(t.row(t.terminal.cursorY()), "$");
    t.write("ls");
    // Typing goes on after the space that row() left out above, so the column was kept as well as
    // the row.
    EXPECT_EQ(t.row(t.terminal.cursorY()), "$ ls");
}

TEST(TerminalTest, ReleaseEmptiesBuffersAndPendingInput)
{
    TestTerminal t;
    // Leaves text in both buffers and a sequence cut off after ESC[3.
    t.write("abc\033[?1049hdef\033[3");
    t.terminal.release();
    EXPECT_EQ(t.terminal.mainBuffer().lineCount(), 0);
    EXPECT_EQ(t.terminal.altBuffer().lineCount(), 0);
    t.terminal.useMainBuffer();
    // If the cut sequence had survived, 1m would complete it as a colour change and only X would
    // be printed. Seeing 1mX proves that the parser was reset too.
    t.write("\r1mX");
    EXPECT_EQ(t.row(0), "1mX");
}

TEST(TerminalTest, AlternateScreenKeepsMainContent)
{
    TestTerminal t(20, 5);
    t.write("main\033[?1049hALT\033[?1049l");
    EXPECT_EQ(t.row(0), "main");
    // Leaving the alternate screen puts the cursor back behind "main", where it was on entering.
    EXPECT_EQ(t.terminal.cursorX(), 4);
    t.write("\033[?1049h");
    // Entering again must not bring back the ALT from the first visit.
    EXPECT_TRUE(t.screen().empty());
    t.write("\033[?47lX");
    EXPECT_EQ(t.row(0), "mainX");
}

TEST(TerminalTest, ModesFromOneSequence)
{
    TestTerminal t;
    t.write("\033[?25l");
    EXPECT_FALSE(t.terminal.showCursor());
    // One sequence with two parameters has to set both modes, so the h applies to each parameter
    // and not just to the first.
    t.write("\033[?25;2004h");
    EXPECT_TRUE(t.terminal.showCursor());
    EXPECT_TRUE(t.terminal.bracketedPasteMode());
    t.write("\033[?1h");
    EXPECT_TRUE(t.terminal.cursorKeysMode());
    t.write("\033[?1000h\033[?1006h");
    // Neither mouse request changes the mode: it still reads as none after both.
    EXPECT_EQ(t.terminal.mouseMode(), termweave::MouseMode::MouseModeNone);
}

class CountingListener : public termweave::TerminalListener {
public:
    int calls = 0;
    void terminalChanged() override { ++calls; }
};

TEST(TerminalTest, ListenersHearOncePerWrite)
{
    TestTerminal t;
    CountingListener l;
    t.terminal.addListener(&l);
    // Adding the same listener twice must not double the calls, and the single removal further
    // down has to be enough.
    t.terminal.addListener(&l);
    // The text wraps over many rows and contains a colour change and a line feed, yet the listener
    // is told once for the whole write.
    t.write(std::string(10000, 'x') + "\033[31m\r\n");
    EXPECT_EQ(l.calls, 1);
    EXPECT_TRUE(t.terminal.dirty());
    // Reading the flag clears it: the first call gives true, and the second gives false because
    // nothing was written in between.
    EXPECT_FALSE(t.terminal.dirty());
    t.terminal.removeListener(&l);
    t.write("y");
    EXPECT_EQ(l.calls, 1);
}

// Frees another listener when it is told.
class FreeingListener : public termweave::TerminalListener {
public:
    // Owns the listener it frees. A second notification finds the pointer empty, and resetting it
    // again does nothing.
    std::unique_ptr<CountingListener> other;
    void terminalChanged() override { other.reset(); }
};

TEST(TerminalTest, ListenersAndTheirTerminalMayGoInAnyOrder)
{
    enum class Gone { listenerFirst, terminalFirst, listenerFreedWhileTold };
    const struct {
        const char *name;
        Gone gone;
    } rows[] = {
        {"the listener goes first", Gone::listenerFirst},
        {"the terminal goes first", Gone::terminalFirst},
        {"a listener frees another while both are told", Gone::listenerFreedWhileTold},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Held by pointers, as is the first listener, so that each row can destroy them in its own
        // order.
        auto t = std::make_unique<TestTerminal>();
        auto listener = std::make_unique<CountingListener>();
        // Watches that the remaining listener is still told, exactly once per write, after another
        // one has gone.
        CountingListener stays;
        FreeingListener freeing;
        if (row.gone == Gone::listenerFreedWhileTold) {
            // Added before the others so that, where listeners are told in the order they were
            // added, the one it frees is still waiting for its turn.
            t->terminal.addListener(&freeing);
        }
        t->terminal.addListener(listener.get());
        t->terminal.addListener(&stays);
        switch (row.gone) {
        case Gone::listenerFirst:
            // There is no removeListener call before this: a destroyed listener has to drop out of
            // the terminal's list without help, or the write below would reach freed memory.
            listener.reset();
            t->write("x");
            EXPECT_EQ(stays.calls, 1);
            t.reset();
            break;
        case Gone::terminalFirst:
            t.reset();
            // The reverse case: the listener outlives its terminal, and its destructor must not go
            // back to it.
            listener.reset();
            break;
        case Gone::listenerFreedWhileTold:
            // Moving the pointer hands over ownership only. The object stays at the same address,
            // so the terminal's registration still fits.
            freeing.other = std::move(listener);
            t->write("x");
            EXPECT_EQ(freeing.other, nullptr);
            EXPECT_EQ(stays.calls, 1);
            // A second write shows that the list is still in order after losing an entry while it
            // was being gone through.
            t->write("y");
            EXPECT_EQ(stays.calls, 2);
            break;
        }
    }
}

TEST(TerminalTest, HugeCountsCostNothing)
{
    TestTerminal t(80, 25, 1000);
    // Two billion still fits in a 32-bit int, but adding even a tenth of it overflows, so each
    // count has to be limited before it is used with a position. The sequences cover inserting,
    // erasing, deleting, scrolling, repeating and setting margins.
    t.write("x\033[2000000000@\033[2000000000X\033[2000000000L\033[2000000000M\033[2000000000P"
            "\033[2000000000S\033[2000000000T\033[2000000000b\033[2000000000;2000000000r");
    const termweave::Buffer &b = t.terminal.buffer();
    EXPECT_LE(b.lineCount(), 1000);
    // Lines must not have grown past the width either, which a huge insert or repeat could cause
    // without adding a single line.
    for (int i = 0; i < b.lineCount(); ++i)
        EXPECT_LE(b.line(i).length(), 80) << "line " << i;
}

} // namespace
