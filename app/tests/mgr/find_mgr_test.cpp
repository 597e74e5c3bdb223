// Find in a session: the line search with its whole-word and case rules, and
// the searches over a buffer filled through the real emulator.

#include "mgr/find_mgr.h"

#include "app.h"
#include "support/test_support.h"

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Tests the search in three layers: _findStr on a bare line of code points, findNext and
// findPrevious on a terminal buffer, and the FindMgr object with its session and visibility. In
// the buffer tests the terminal's selection is the search position: a search goes on from it, or
// takes the first visible line as its starting point when there is none, and a hit becomes the new
// selection. That is why the tests scroll, select or clear before they search. The line of a hit
// is reported through a callback, which the fixture records in shownLines.
FindBoxOption opt(const QString& text, bool matchCase = false, bool wholeWord = false)
{
    FindBoxOption option;
    option.text = text;
    option.matchCase = matchCase;
    option.wholeWord = wholeWord;
    return option;
}

// One case of the table. The line is UTF-32, so start and expected count code points, while text
// is a QString as in the find option. An expected value of -1 means no hit.
struct FindStrRow {
    const char* name;
    std::u32string line;
    QString text;
    bool matchCase;
    bool wholeWord;
    int start;
    bool backward;
    int expected;
};

// A whole word needs a space on both sides, with two exceptions in the table: a hit at column 0
// counts whatever follows, as in "router1 up", and a hit that ends the line counts whatever stands
// before, as in "xrouter", which gives 1.
TEST(FindStrTest, WholeWordAndCaseTable)
{
    // Columns count from 0. In "ab ab ab" the hits start at 0, 3 and 6, so going backward from 4
    // gives 3, and from 8, the line's length, gives 6. A start equal to the length is valid; one
    // below 0 or beyond the length gives -1.
    const FindStrRow rows[] = {
        {"plain forward", U"show ip route", QStringLiteral("ip"), false, false, 0, false, 5},
        {"forward from past the hit", U"show ip route", QStringLiteral("ip"), false, false, 6, false, -1},
        {"backward at or before start", U"ab ab ab", QStringLiteral("ab"), false, false, 4, true, 3},
        {"backward from the end", U"ab ab ab", QStringLiteral("ab"), false, false, 8, true, 6},
        {"negative start", U"abc", QStringLiteral("a"), false, false, -1, true, -1},
        {"start beyond the line", U"abc", QStringLiteral("a"), false, false, 4, false, -1},
        {"start at the line's length", U"abc", QStringLiteral("c"), false, false, 3, true, 2},
        {"text longer than the line", U"ab", QStringLiteral("abc"), false, false, 0, false, -1},
        {"capitals find small letters", U"interface gi0/1", QStringLiteral("INTERFACE"), false, false, 0, false, 0},
        {"match case refuses other case", U"interface gi0/1", QStringLiteral("INTERFACE"), true, false, 0, false, -1},
        {"match case finds same case", U"an Interface", QStringLiteral("Interface"), true, false, 0, false, 3},
        {"whole word at column 0 with a letter after", U"router1 up", QStringLiteral("router"), false, true, 0,
         false, 0},
        {"whole word with letters on both sides", U"xrouterx", QStringLiteral("router"), false, true, 0, false,
         -1},
        // The search reads a line to the screen's width: after the written
        // text come blanks, so only a hit at the right edge ends the line.
        {"whole word with a letter before, then blanks", U"xrouter   ", QStringLiteral("router"), false, true, 0,
         false, -1},
        {"whole word ending at the screen's edge", U"xrouter", QStringLiteral("router"), false, true, 0, false, 1},
        {"whole word between spaces", U"a router b", QStringLiteral("router"), false, true, 0, false, 2},
        {"whole word skips a part word", U"xab ab x", QStringLiteral("ab"), false, true, 0, false, 4},
        {"whole word: punctuation is no separator", U"a,ab,b", QStringLiteral("ab"), false, true, 0, false, -1},
        {"whole word: tab is no separator", U"a\tab\tb", QStringLiteral("ab"), false, true, 0, false, -1},
        {"whole word backward skips a part word", U"x ab abx", QStringLiteral("ab"), false, true, 8, true, 2},
        {"whole word backward runs out", U"xabx abx", QStringLiteral("ab"), false, true, 6, true, -1},
        // Lower-casing one code point at a time keeps the columns: U+0130 would
        // become two code points under a full mapping.
        {"dotted capital I keeps its length", U"\u0130stanbul ab", QStringLiteral("ab"), false, false, 0, false, 9},
        {"non-BMP characters count once", U"\U0001F600 ab", QStringLiteral("ab"), false, false, 0, false, 2},
    };
    // EXPECT lets the loop go on after a failing row, and the name tells which row it was.
    for (const FindStrRow& row : rows) {
        EXPECT_EQ(FindMgr::_findStr(row.line, opt(row.text, row.matchCase, row.wholeWord), row.start, row.backward),
                  row.expected)
            << row.name;
    }
}

// A real emulator, 40 columns by 5 rows, fed like a session.
class FindTerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        termweave::TerminalOptions options;
        // Far more than these tests write, so no line drops out of the buffer and line numbers
        // count from the first line written.
        options.maxLines = 1000;
        terminal = std::make_unique<termweave::Terminal>([](int) {}, options);
        // With five rows a few filler lines are enough to push text into the scroll-back, and 40
        // columns fix the width of each searched line.
        terminal->resize(40, 5);
    }

    void write(const std::string& text) { terminal->write(std::string_view(text)); }
    // Shows the oldest lines (as if the user scrolled to the top).
    void scrollToTop() { terminal->buffer().setScrollOffsetFromBottom(terminal->buffer().lineCount()); }

    // Dereferences both ends, so it may be called only while a selection exists; the tests assert
    // a hit first.
    std::pair<termweave::Position, termweave::Position> selection() const
    {
        return {*terminal->selection.start, *terminal->selection.end};
    }
    std::string selectedText() const { return termweave::XtermHelper(*terminal).getSelectionText(); }

    std::unique_ptr<termweave::Terminal> terminal;
    QList<int> shownLines;
    // Takes the place of the view's scrolling: it only records the line, so a hit does not move
    // the visible part of the buffer.
    FindMgr::EnsureVisible ensureVisible = [this](int line) { shownLines.append(line); };
};

TEST_F(FindTerminalTest, RepeatedFindNextWalksEveryHitThenFails)
{
    write("R1#show ip\r\nip 1 ip 2\r\nnone\r\n\r\nlast ip\r\n");
    // Pushes the hits above the five visible rows; without the scroll to the top, the first search
    // would start below them.
    for (int i = 0; i < 5; ++i) {
        write("filler\r\n");
    }
    scrollToTop();
    ASSERT_EQ(termweave::XtermHelper(*terminal).getFirstVisibleLine(), 0);
    const QList<std::pair<int, int>> expected = {{0, 8}, {1, 0}, {1, 5}, {4, 5}};
    for (const auto& [line, column] : expected) {
        ASSERT_TRUE(FindMgr::findNext(*terminal, opt(QStringLiteral("ip")), ensureVisible))
            << "line " << line << " column " << column;
        EXPECT_EQ(selection().first, (termweave::Position{column, line}));
        // The end of a selection is the last cell of the hit, not the one after it: "ip" at column
        // 8 runs from 8 to 9.
        EXPECT_EQ(selection().second, (termweave::Position{column + 1, line}));
        EXPECT_EQ(selectedText(), "ip");
        EXPECT_EQ(shownLines.last(), line);
    }
    const auto before = selection();
    EXPECT_FALSE(FindMgr::findNext(*terminal, opt(QStringLiteral("ip")), ensureVisible));
    EXPECT_EQ(selection(), before) << "no wrap-around, the last hit stays selected";
}

TEST_F(FindTerminalTest, WithoutSelectionTheSearchStartsAtTheFirstVisibleLine)
{
    write("ip above\r\n");
    for (int i = 0; i < 8; ++i) {
        write("line\r\n");
    }
    write("ip below");
    // At the bottom: line 0 is in the scroll-back, above the view.
    const int first = termweave::XtermHelper(*terminal).getFirstVisibleLine();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(FindMgr::findNext(*terminal, opt(QStringLiteral("IP")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{0, 9}));
}

TEST_F(FindTerminalTest, FindPreviousSkipsTheFirstVisibleLine)
{
    write("ip zero\r\nip one\r\nip two\r\n");
    for (int i = 0; i < 6; ++i) {
        write("filler\r\n");
    }
    terminal->buffer().setScrollOffsetFromBottom(0);
    // Make line 2 the first visible line.
    const int lines = terminal->buffer().lineCount();
    terminal->buffer().setScrollOffsetFromBottom(lines - 5 - 2);
    ASSERT_EQ(termweave::XtermHelper(*terminal).getFirstVisibleLine(), 2);

    ASSERT_TRUE(FindMgr::findPrevious(*terminal, opt(QStringLiteral("ip")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{0, 1})) << "line 2 itself is skipped";
    EXPECT_EQ(shownLines.last(), 1);
    ASSERT_TRUE(FindMgr::findPrevious(*terminal, opt(QStringLiteral("ip")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{0, 0}));
    EXPECT_FALSE(FindMgr::findPrevious(*terminal, opt(QStringLiteral("ip")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{0, 0}));
}

TEST_F(FindTerminalTest, FindPreviousWalksBackwardsWithinALine)
{
    write("ab ab ab\r\n");
    scrollToTop();
    // Selects the third "ab" by hand, with both ends inclusive. The backward search goes on from
    // there to columns 3 and 0 of the same line.
    termweave::XtermHelper(*terminal).selectText({6, 0}, {7, 0});
    ASSERT_TRUE(FindMgr::findPrevious(*terminal, opt(QStringLiteral("ab")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{3, 0}));
    ASSERT_TRUE(FindMgr::findPrevious(*terminal, opt(QStringLiteral("ab")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{0, 0}));
    EXPECT_FALSE(FindMgr::findPrevious(*terminal, opt(QStringLiteral("ab")), ensureVisible));
}

TEST_F(FindTerminalTest, WholeWordAndMatchCaseOverTheBuffer)
{
    write("xrouterx\r\nRouter up\r\nthe router\r\n");
    scrollToTop();
    struct Row {
        const char* name;
        FindBoxOption option;
        int line;
        int column;
    } const rows[] = {
        {"part words count without whole word", opt(QStringLiteral("router")), 0, 1},
        {"whole word takes column 0 of line 1", opt(QStringLiteral("router"), false, true), 1, 0},
        {"match case skips Router", opt(QStringLiteral("router"), true, false), 0, 1},
        {"match case and whole word", opt(QStringLiteral("router"), true, true), 2, 4},
        {"capitals with case ignored", opt(QStringLiteral("ROUTER"), false, true), 1, 0},
    };
    for (const Row& row : rows) {
        // Removes the hit of the row before; otherwise the search would go on from there instead
        // of from the first visible line.
        terminal->selection.clear();
        ASSERT_TRUE(FindMgr::findNext(*terminal, row.option, ensureVisible)) << row.name;
        EXPECT_EQ(selection().first, (termweave::Position{row.column, row.line})) << row.name;
    }
    terminal->selection.clear();
    EXPECT_FALSE(FindMgr::findNext(*terminal, opt(QStringLiteral("ROUTER"), true, false), ensureVisible));
    // A search without a hit must not leave a selection behind where there was none.
    EXPECT_FALSE(terminal->selection.isComplete());
}

TEST_F(FindTerminalTest, WholeWordAtTheEndOfTheWrittenTextNeedsASpaceBefore)
{
    // "backup" takes columns 9 to 14 and its "up" columns 13 and 14. Blank cells follow up to
    // column 39, so "up" does not end the line and the letter before it rules it out as a whole
    // word.
    write("copy run backup\r\nR1#\r\n");
    scrollToTop();
    EXPECT_FALSE(FindMgr::findNext(*terminal, opt(QStringLiteral("up"), false, true), ensureVisible));
    EXPECT_FALSE(FindMgr::findPrevious(*terminal, opt(QStringLiteral("up"), false, true), ensureVisible));
    ASSERT_TRUE(FindMgr::findNext(*terminal, opt(QStringLiteral("backup"), false, true), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{9, 0}));
    EXPECT_EQ(selection().second, (termweave::Position{14, 0}));
}

TEST_F(FindTerminalTest, TextLongerThanEveryLineFindsNothing)
{
    write("short\r\nlines\r\n");
    scrollToTop();
    // Every buffer line is 40 cells wide (blank cells read as spaces).
    const QString longer(41, QLatin1Char('s'));
    EXPECT_FALSE(FindMgr::findNext(*terminal, opt(longer), ensureVisible));
    EXPECT_FALSE(FindMgr::findPrevious(*terminal, opt(longer), ensureVisible));
    // The callback is for hits only, so two failed searches leave the record empty.
    EXPECT_TRUE(shownLines.isEmpty());
}

TEST_F(FindTerminalTest, HitsAfterWideCharactersSelectTheirCells)
{
    // Two double-width characters take columns 0..3; the emoji takes 5..6.
    write("\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 ip \xe4\xb8\xad\r\n");
    scrollToTop();
    // Counted in code points "ip" stands at index 5, but the selection needs cells: 4 for the
    // first two characters, 1 for the space, 2 for the emoji and 1 for the next space give column
    // 8.
    ASSERT_TRUE(FindMgr::findNext(*terminal, opt(QStringLiteral("ip")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{8, 0}));
    EXPECT_EQ(selection().second, (termweave::Position{9, 0}));
    EXPECT_EQ(selectedText(), "ip");
    // A wide character as the hit covers both of its cells; searching on
    // walks past it.
    terminal->selection.clear();
    ASSERT_TRUE(FindMgr::findNext(*terminal, opt(QString::fromUtf8("\xe4\xb8\xad")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{0, 0}));
    EXPECT_EQ(selection().second, (termweave::Position{1, 0}));
    ASSERT_TRUE(FindMgr::findNext(*terminal, opt(QString::fromUtf8("\xe4\xb8\xad")), ensureVisible));
    // The next occurrence comes after "ip" in columns 8 and 9 and a space in column 10, so it
    // covers columns 11 and 12.
    EXPECT_EQ(selection().first, (termweave::Position{11, 0}));
    EXPECT_EQ(selection().second, (termweave::Position{12, 0}));
    ASSERT_TRUE(FindMgr::findPrevious(*terminal, opt(QString::fromUtf8("\xe4\xb8\xad")), ensureVisible));
    EXPECT_EQ(selection().first, (termweave::Position{0, 0}));
}

TEST(FindMgrTest, NoSessionMeansNoHit)
{
    // Has to come first, because the checks go through app.findMgr. No session is opened, so both
    // searches must return false.
    testing_support::ensureAppCreated();
    EXPECT_FALSE(app.findMgr->onFindNext(opt(QStringLiteral("ip"))));
    EXPECT_FALSE(app.findMgr->onFindPrevious(opt(QStringLiteral("ip"))));
}

TEST(FindMgrTest, ShowNotifiesOnceAndCloseHides)
{
    // A manager of its own, so the test does not change the visible state of app.findMgr.
    FindMgr mgr;
    int notified = 0;
    // The connection is direct, so the count is up to date as soon as each call returns.
    QObject::connect(&mgr, &FindMgr::changed, [&] { ++notified; });
    mgr.showFindBox();
    // The box is already visible, so this call changes nothing and must not emit the signal;
    // closing it then brings the count to 2.
    mgr.showFindBox();
    EXPECT_TRUE(mgr.visible);
    EXPECT_EQ(notified, 1);
    mgr.onFindClose();
    EXPECT_FALSE(mgr.visible);
    EXPECT_EQ(notified, 2);
}

} // namespace
