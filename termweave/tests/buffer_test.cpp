// The buffer's own operations, driven directly.
#include "test_terminal.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>

using termweave::Buffer;
using termweave::Cell;

namespace {

void writeText(Buffer &b, const std::u32string &s)
{
    for (char32_t c : s)
        b.writeChar(c);
}

TEST(BufferTest, WritingCreatesOneLineAndAdvances)
{
    TestTerminal t;
    Buffer &b = t.terminal.buffer();
    writeText(b, U"abc");
    EXPECT_EQ(b.lineCount(), 1);
    EXPECT_EQ(b.line(0).length(), 3);
    EXPECT_EQ(b.cursorX(), 3);
    EXPECT_EQ(b.cursorY(), 0);
}

// After 80 characters the raw cursor stands one past the last column, while cursorX still reports
// 79. Only the next character performs the wrap, so 'y' lands in column 0 of row 1 and leaves the
// cursor at column 1.
TEST(BufferTest, LastColumnLeavesWrapPending)
{
    TestTerminal t;
    Buffer &b = t.terminal.buffer();
    writeText(b, std::u32string(80, U'x'));
    EXPECT_EQ(b.rawCursorX(), 80);
    EXPECT_EQ(b.cursorX(), 79);
    b.writeChar(U'y');
    EXPECT_EQ(b.cursorY(), 1);
    EXPECT_EQ(b.cursorX(), 1);
    EXPECT_EQ(b.getCell(0, 1)->codePoint(), U'y');
}

TEST(BufferTest, WideCharacterTakesTwoCells)
{
    TestTerminal t;
    Buffer &b = t.terminal.buffer();
    b.writeChar(0x4E2D);
    ASSERT_EQ(b.line(0).length(), 2);
    EXPECT_EQ(b.getCell(0, 0)->width(), 2);
    // The second half of a wide character has code point 0 and width 0 but still counts as having
    // a code point, which sets it apart from a filler cell.
    EXPECT_TRUE(b.getCell(1, 0)->hasCodePoint());
    EXPECT_EQ(b.getCell(1, 0)->codePoint(), 0u);
    EXPECT_EQ(b.getCell(1, 0)->width(), 0);
    EXPECT_EQ(b.cursorX(), 2);
}

TEST(BufferTest, FillerAndBlankCells)
{
    TestTerminal t;
    Buffer &b = t.terminal.buffer();
    // Writing at column 3 of an empty line creates columns 0 to 2 as filler, with neither code
    // point nor attribute.
    b.setCursorX(3);
    b.writeChar(U'a');
    const Cell *filler = b.getCell(0, 0);
    ASSERT_NE(filler, nullptr);
    EXPECT_FALSE(filler->hasCodePoint());
    EXPECT_FALSE(filler->hasAttr());
    EXPECT_EQ(filler->width(), 1);
    b.setCursorX(5);
    // Erasing two cells from column 5 makes blanks at 5 and 6. They carry an attribute, unlike
    // filler, and the line ends there, so column 7 has no cell.
    b.eraseCharacters(2);
    const Cell *blank = b.getCell(6, 0);
    ASSERT_NE(blank, nullptr);
    EXPECT_FALSE(blank->hasCodePoint());
    EXPECT_TRUE(blank->hasAttr());
    EXPECT_EQ(b.getCell(7, 0), nullptr);
    EXPECT_EQ(b.getRawCell(-1, 0), nullptr);
    EXPECT_EQ(b.getRawCell(0, 5), nullptr);
}

TEST(BufferTest, EraseLineToCursorIncludesCursorColumn)
{
    TestTerminal t;
    Buffer &b = t.terminal.buffer();
    writeText(b, U"0123456789");
    b.setCursorX(5);
    // Columns 0 to 5 are blanked, which gives six spaces before "6789".
    b.eraseLineToCursor();
    EXPECT_EQ(t.row(0), "      6789");
}

TEST(BufferTest, BackspaceAfterLastColumn)
{
    TestTerminal t;
    Buffer &b = t.terminal.buffer();
    writeText(b, std::u32string(80, U'x'));
    // With a wrap pending, the step back counts from the reported column 79, not from the raw 80,
    // and so ends at 78. At column 0 the cursor stays where it is.
    b.backspace();
    EXPECT_EQ(b.cursorX(), 78);
    b.setCursorX(0);
    b.backspace();
    EXPECT_EQ(b.cursorX(), 0);
}

TEST(BufferTest, ScrollOffsetIsClamped)
{
    TestTerminal t(80, 25);
    Buffer &b = t.terminal.buffer();
    for (int i = 0; i < 299; ++i)
        b.newLine();
    ASSERT_EQ(b.lineCount(), 300);
    // With 300 lines and 25 rows, the view can move up by at most 300 - 25 = 275 lines. An offset
    // of 10 from the top is therefore 275 - 10 = 265 from the bottom.
    b.setScrollOffsetFromBottom(1000);
    EXPECT_EQ(b.scrollOffsetFromBottom(), 275);
    EXPECT_EQ(b.getFirstVisibleLine(), 0);
    EXPECT_EQ(b.getLastVisibleLine(), 24);
    b.setScrollOffsetFromTop(10);
    EXPECT_EQ(b.scrollOffsetFromBottom(), 265);
    EXPECT_EQ(b.convertViewLineToRawLine2(0), 10);

    TestTerminal small(80, 25);
    Buffer &s = small.terminal.buffer();
    for (int i = 0; i < 9; ++i)
        s.newLine();
    // The few lines here fit on the 25 rows, so there is nothing to scroll to and the offset is
    // clamped to 0.
    s.setScrollOffsetFromBottom(1000);
    EXPECT_EQ(s.scrollOffsetFromBottom(), 0);
}

TEST(BufferTest, ClearScrollbackKeepsScreenAndReports)
{
    TestTerminal t(80, 25);
    Buffer &b = t.terminal.buffer();
    for (int i = 0; i < 29; ++i)
        b.newLine();
    ASSERT_EQ(b.lineCount(), 30);
    // Only the 30 - 25 = 5 lines above the screen go, and they are reported in a single call.
    b.clearScrollback();
    EXPECT_EQ(b.lineCount(), 25);
    EXPECT_EQ(t.removals, std::vector<int>{5});

    // The row the cursor has moved to holds no line yet, so the count is 20. That is below the
    // screen height, so nothing is removed and no callback is made.
    TestTerminal short_(80, 25);
    for (int i = 0; i < 20; ++i)
        short_.write("x\r\n");
    short_.terminal.buffer().clearScrollback();
    EXPECT_EQ(short_.terminal.buffer().lineCount(), 20);
    EXPECT_TRUE(short_.removals.empty());
}

TEST(BufferTest, RestoreWithoutSaveResetsOnlyCharsets)
{
    TestTerminal t;
    // Selects the graphics set, moves to row 3, column 5 (one-based, hence 2 and 4 below) and
    // turns on bold.
    t.write("\033(0\033[3;5H\033[1m");
    Buffer &b = t.terminal.buffer();
    b.restoreCursor();
    EXPECT_EQ(b.cursorY(), 2);
    EXPECT_EQ(b.cursorX(), 4);
    EXPECT_TRUE(t.terminal.cellAttr().attr().bold());
    // With the graphics set still active this would show a horizontal line; a plain "q" proves
    // that the restore went back to ASCII.
    t.write("q");
    EXPECT_EQ(t.row(2), "    q");
}

TEST(BufferTest, VerticalMarginsAreOrderedAndClamped)
{
    TestTerminal t(80, 25);
    Buffer &b = t.terminal.buffer();
    // The arguments arrive in reverse order: they are swapped to 4 and 30, and 30 is then clamped
    // to the last row, 24.
    b.setVerticalMargins(30, 4);
    EXPECT_EQ(b.marginTop(), 4);
    EXPECT_EQ(b.marginBottom(), 24);
    b.initVerticalMargins();
    EXPECT_FALSE(b.hasScrollableRegion());
    // Leaving out row 0 alone is enough to make a region; margins spanning the full screen are not
    // one.
    b.setVerticalMargins(1, 24);
    EXPECT_TRUE(b.hasScrollableRegion());
}

TEST(BufferTest, DeleteCharsWithColouredBackgroundFillsRight)
{
    TestTerminal t(10, 3);
    // Deleting two of ten characters shifts the rest left. Because a red background is set,
    // columns 8 and 9 are refilled with coloured blanks and the length stays 10, although the
    // row's text ends at "j".
    t.write("abcdefghij\033[1G\033[41m\033[2P");
    EXPECT_EQ(t.row(0), "cdefghij");
    EXPECT_EQ(t.terminal.buffer().line(0).length(), 10);
    EXPECT_FALSE(t.attrAt(9, 0).bgColor().isNone());
}

TEST(BufferTest, LineRingKeepsOrderAcrossWrapAround)
{
    // 500 line feeds leave 501 lines, counting the empty one under the cursor. The limit of 70
    // keeps 431 to 499 plus that empty line, so 431 lines must have been reported as removed.
    TestTerminal t(10, 3, 70);
    for (int i = 0; i < 500; ++i)
        t.write(std::to_string(i) + "\r\n");
    const Buffer &b = t.terminal.buffer();
    ASSERT_EQ(b.lineCount(), 70);
    for (int i = 0; i < 69; ++i)
        EXPECT_EQ(termweave::lineText(b.line(i), 10), std::to_string(431 + i)) << "line " << i;
    EXPECT_EQ(t.totalRemoved(), 501 - 70);
}

} // namespace

namespace {

// Builds a line outside a buffer, with one single-width cell in the default attribute per
// character, so it suits narrow text only.
termweave::BufferLine preparedLine(const std::u32string &text)
{
    termweave::BufferLine line;
    for (char32_t c : text)
        line.add(Cell(c, 1, termweave::AttrTable::kDefault));
    return line;
}

TEST(BufferTest, AddedLinesFollowTheLastAndClearEmptiesTheBuffer)
{
    TestTerminal t;
    Buffer &b = t.terminal.buffer();
    writeText(b, U"top");
    b.addLine(preparedLine(U"one"));
    b.addLine(preparedLine(U"two"));
    ASSERT_EQ(b.lineCount(), 3);
    EXPECT_EQ(b.line(1).length(), 3);
    EXPECT_EQ(b.line(2).cells[0].codePoint(), U't');
    b.clear();
    EXPECT_EQ(b.lineCount(), 0);
    b.addLine(preparedLine(U"x"));
    ASSERT_EQ(b.lineCount(), 1);
    EXPECT_EQ(b.line(0).cells[0].codePoint(), U'x');
}

TEST(BufferTest, AddedLinesRespectTheLineLimit)
{
    termweave::TerminalOptions options;
    options.maxLines = 2;
    int removed = 0;
    termweave::Terminal terminal([&](int n) { removed += n; }, options);
    terminal.resize(80, 2); // the limit is never below the screen's height
    Buffer &b = terminal.buffer();
    for (const char32_t *text : {U"a", U"b", U"c"})
        b.addLine(preparedLine(text));
    ASSERT_EQ(b.lineCount(), 2);
    EXPECT_EQ(b.line(0).cells[0].codePoint(), U'b');
    EXPECT_EQ(removed, 1);
}

} // namespace

namespace {

// What a line shows: every cell's characters and width.
std::u32string contentOf(const termweave::BufferLine &line)
{
    std::u32string out;
    for (int x = 0; x < line.length(); ++x) {
        out += line.textAt(x);
        // The marker lies beyond the last code point, 0x10FFFF, so it cannot be mistaken for text.
        // It keeps apart cells that would read alike: filler gives 0x110001, a printed narrow
        // character 0x110005 and the second half of a wide one 0x110004.
        out += static_cast<char32_t>(0x110000 + line.cells[x].width() + (line.cells[x].hasCodePoint() ? 4 : 0));
    }
    return out;
}

} // namespace

TEST(BufferLineStampTest, EveryChangeRenewsTheStampAndNothingElseDoes)
{
    TestTerminal t(40, 10, 30);
    Buffer &b = t.terminal.buffer();
    t.write("prompt>");
    const uint64_t first = b.line(0).stamp();
    // Two cursor moves, a bell and hiding the cursor.
    t.write("\x1b[5;3H\x1b[H\a\x1b[?25l");
    EXPECT_EQ(b.line(0).stamp(), first) << "cursor moves and modes change no line";
    // The edits run in order on row 0, each from where the one before left the cursor and the
    // text, so reordering them could turn one into a no-op.
    const struct {
        const char *name;
        const char *bytes;
    } edits[] = {
        {"print", "\x1b[1;1Hx"},      {"erase characters", "\x1b[1;2H\x1b[2X"}, {"delete characters", "\x1b[1P"},
        {"insert blanks", "\x1b[2@"}, {"erase line", "\x1b[2K"},                {"combining mark", "e\xcc\x81"},
        {"wide character", "\xe4\xb8\xad"},
    };
    uint64_t last = first;
    for (const auto &edit : edits) {
        t.write(edit.bytes);
        EXPECT_NE(b.line(0).stamp(), last) << edit.name;
        last = b.line(0).stamp();
    }
}

TEST(BufferLineStampTest, UnchangedStampMeansUnchangedContent)
{
    // A reused ring slot, scrolled regions, the alternate screen: whatever
    // the stream does, a line that kept its stamp kept its content.
    TestTerminal t(20, 8, 24);
    const char *pieces[] = {
        "abc", "\r\n", "\x1b[2K", "\x1b[1P", "\x1b[2@", "\x1b[3X", "\x1b[L", "\x1b[M", "\x1b[2;5r\x1b[3;1H\x1b[S\x1bM\x1b[r",
        "\x1bM", "\x1b[H", "\x1b[6;4H", "\xe4\xb8\xad", "e\xcc\x81", "\x1b[J", "\x1b[1J",
        "\x1b[?1049hfull\r\nscreen\x1b[2;1H\x1b[K\x1b[?1049l", "\x1b[S", "\x1b[T", "\x1b[31mred\x1b[0m",
        "0123456789012345678901", "\x1b[3J", "\x1b[8;1H\r\n\r\n\r\n", "\x1b[8;1H\r\nline\r\nline",
    };
    // Maps each stamp to the content first seen under it.
    std::map<uint64_t, std::u32string> seen;
    // The fixed seed makes a failure repeat at the same step. The index comes from the high bits
    // because the low bits of such a generator repeat after short periods.
    uint32_t random = 12345;
    for (int step = 0; step < 4000; ++step) {
        random = random * 1103515245u + 12345u;
        t.write(pieces[(random >> 16) % std::size(pieces)]);
        const Buffer &b = t.terminal.buffer();
        for (int i = 0; i < b.lineCount(); ++i) {
            // emplace leaves an existing entry alone, so known is the earliest content recorded
            // for this stamp and not the current one.
            const auto known = seen.emplace(b.line(i).stamp(), contentOf(b.line(i))).first;
            ASSERT_EQ(known->second, contentOf(b.line(i))) << "step " << step << ", line " << i;
        }
    }
    EXPECT_FALSE(t.removals.empty()) << "lines left the top, so ring slots were reused";
}

namespace {

// A line's text cell by cell, as the logs have always read it: the
// reference the fast reader must match byte for byte.
std::string lineTextCellByCell(const termweave::BufferLine &line, int width)
{
    std::string out;
    for (int x = 0; x < std::min(width, line.length()); ++x) {
        const Cell &c = line.cells[x];
        // The cell before it has already supplied the wide character.
        if (c.isWidePlaceholder())
            continue;
        if (!c.hasCodePoint()) {
            out += ' ';
            continue;
        }
        for (char32_t cp : line.textAt(x))
            termweave::appendUtf8(out, cp);
    }
    // Trailing spaces are dropped whether they were printed or stand for empty cells.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

TEST(BufferTest, LineTextReadsEveryKindOfCellAsCellByCell)
{
    struct Row {
        const char *name;
        std::string input;
        int width;
    };
    // A width of 80 exceeds the 40 columns of the terminal, so the line's own length is the limit
    // there, while 7 cuts inside the text. The NUL row passes its length, 5, because the string
    // would otherwise end at the NUL.
    const Row rows[] = {
        {"plain ASCII longer than eight", "R1#show interfaces brief", 80},
        {"cut by the width", "R1#show interfaces brief", 7},
        {"trailing blanks and erased cells", "abc   \033[5Cx\033[3D\033[K", 80},
        {"wide characters", "\xe4\xb8\xad\xe6\x96\x87 ok \xe4\xb8\xad", 80},
        {"combining marks", "cafe\xcc\x81 na\xcc\x88ive plain text after the marks", 80},
        {"a NUL cell", std::string("ab\0cd", 5), 80},
        {"Latin-1 and emoji", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80 end", 80},
        {"no width at all", "abc", 0},
    };
    for (const Row &row : rows) {
        TestTerminal t(40, 3);
        t.write(row.input);
        const termweave::BufferLine &line = t.terminal.buffer().line(0);
        EXPECT_EQ(termweave::lineText(line, row.width), lineTextCellByCell(line, row.width)) << row.name;
    }
}

} // namespace
