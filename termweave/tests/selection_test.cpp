// Selection and the text helpers.
#include "test_terminal.h"

#include <termweave/frontend/xterm_helper.h>

#include <gtest/gtest.h>

using termweave::Position;
using termweave::XtermHelper;

namespace {

// Starts with Selection alone, then reads text back through XtermHelper from what was written to a
// TestTerminal. The helper keeps no selection of its own: it works on the one in the terminal, so
// clearing that one also changes the helper's answers. Positions are column first, then line, both
// counted from zero, and a selection's end position is included in its text.
TEST(SelectionTest, DraggingBackwardsKeepsReadingOrder)
{
    termweave::Selection s;
    // Sets the anchor, which stays put while update moves the other end. start and end are kept in
    // reading order, and reversed tells that the anchor is now the end.
    s.init({5, 2});
    s.update({1, 2});
    EXPECT_EQ(*s.start, (Position{1, 2}));
    EXPECT_EQ(*s.end, (Position{5, 2}));
    EXPECT_TRUE(s.reversed);
    s.update({0, 1});
    // The line counts before the column when the two ends are ordered.
    EXPECT_EQ(*s.start, (Position{0, 1}));
    EXPECT_EQ(*s.end, (Position{5, 2}));
    // Back past the anchor: the order flips again.
    s.update({7, 3});
    s.update({8, 3});
    EXPECT_EQ(*s.start, (Position{5, 2}));
    EXPECT_EQ(*s.end, (Position{8, 3}));
    EXPECT_FALSE(s.reversed);
    EXPECT_EQ(Position({3, 4}).toString(), "MouseOffset(3, 4)");
}

TEST(SelectionTest, SinglePositionSelectsOneCharacter)
{
    TestTerminal t;
    t.write("hello");
    XtermHelper h(t.terminal);
    h.selectText({1, 0}, {1, 0});
    EXPECT_TRUE(h.isSelected());
    EXPECT_EQ(h.getSelectionText(), "e");
    t.terminal.selection.clear();
    EXPECT_FALSE(h.isSelected());
    EXPECT_EQ(h.getSelectionText(), "");
    // With nothing selected, positions and lines are reported as -1.
    EXPECT_EQ(h.getSelectionPostionStart(), (Position{-1, -1}));
    EXPECT_EQ(h.getSelectionLineEnd(), -1);
}

TEST(XtermHelperTest, LineTextWithWideCharacterAndFiller)
{
    TestTerminal t;
    t.write("a\u4e2d\033[5Gb");
    XtermHelper h(t.terminal);
    // The wide character fills columns 1 and 2, and the jump to one-based column 5 puts b in
    // column 4. Column 3 was never written and reads as a space.
    EXPECT_EQ(h.getLineText(0), "a\u4e2d b");
    // The last column is included: 0 to 3 takes a, the wide character and the empty cell.
    EXPECT_EQ(h.getLineText(0, 0, 3), "a\u4e2d ");
    EXPECT_EQ(h.getLineText(5), "");
}

// Plain characters are read in runs; whatever cell breaks a run, and
// wherever, the text is the same as read cell by cell.
TEST(XtermHelperTest, LineTextWhereverARunOfPlainCharactersBreaks)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    const struct {
        const char *name;
        std::string written; // at the breaking column
        std::string read;
    } breaks[] = {
        {"accented letter", "\u00e9", "\u00e9"},
        {"wide character", "\u4e2d", "\u4e2d"},
        {"combining mark", "e\u0301", "e\u0301"},
        {"cell left empty", "", " "},
    };
    for (const auto &b : breaks) {
        // Moves the breaking cell through twenty start columns, so that it falls at the start,
        // inside and at the end of a run.
        for (int at = 0; at < 20; ++at) {
            TestTerminal t;
            const std::string before = letters.substr(0, static_cast<size_t>(at));
            const std::string after = letters.substr(static_cast<size_t>(at), 12);
            // An empty cell: the cursor jumps over it.
            const std::string jump = b.written.empty() ? "\033[" + std::to_string(at + 2) + "G" : b.written;
            // For the empty cell with at = 3, the letters fill columns 0 to 2 and ESC[5G goes on
            // at column 4, leaving column 3 unwritten.
            t.write(before + jump + after);
            XtermHelper h(t.terminal);
            const std::string expected = before + b.read + after;
            EXPECT_EQ(h.getLineText(0), expected) << b.name << " at " << at;
            // The caller supplies the memory: lineTextCapacity gives the room to reserve, and
            // writeLineText returns the end of what it wrote, from which the next line takes the
            // real length.
            std::string written(h.lineTextCapacity(0), '?');
            written.resize(static_cast<size_t>(h.writeLineText(0, written.data()) - written.data()));
            EXPECT_EQ(written, expected) << b.name << " at " << at;
        }
    }
}

TEST(XtermHelperTest, TextAcrossLines)
{
    TestTerminal t;
    t.write("line zero\r\nline one\r\nline two");
    XtermHelper h(t.terminal);
    EXPECT_EQ(h.getText({3, 0}, {1, 2}), "e zero\nline one\nli\n");
    EXPECT_EQ(h.getText({2, 1}, {5, 1}), "ne o");
    EXPECT_EQ(h.getMultiLineText(-5, 2), "line zero\nline one\n");
    EXPECT_EQ(h.getMultiLineText(2, 2), "");
    EXPECT_EQ(h.getLineCount(), 3);
    EXPECT_EQ(h.getCurrentLine(), 2);
}

TEST(XtermHelperTest, SelectionFollowsTextWhenLinesAreTrimmed)
{
    // Ten lines at most: the first eight rows and the empty line after them still fit, so nothing
    // is trimmed before the selection is made.
    TestTerminal t(20, 5, 10);
    for (int i = 0; i < 8; ++i)
        t.write("row" + std::to_string(i) + "\r\n");
    XtermHelper h(t.terminal);
    h.selectText({0, 3}, {3, 4});
    EXPECT_EQ(h.getSelectionText(), "row3\nrow4\n");
    for (int i = 8; i < 12; ++i)
        t.write("row" + std::to_string(i) + "\r\n");
    ASSERT_GT(t.totalRemoved(), 0);
    EXPECT_EQ(h.getSelectionText(), "row3\nrow4\n");
    // Once the selected lines are gone, so is the selection.
    for (int i = 12; i < 30; ++i)
        t.write("row" + std::to_string(i) + "\r\n");
    EXPECT_FALSE(h.isSelected());
}

} // namespace
