// Graphic rendition and colours.
#include "test_terminal.h"

#include <termweave/terminal/sgr_colors.h>

#include <gtest/gtest.h>

using termweave::CellAttr;
using termweave::TerminalColor;
using termweave::ThemeSlot;

namespace {

// A rendition sequence with the colours and flags that the next printed cell must have.
struct SgrCase {
    const char *name;
    std::string sequence;
    TerminalColor fg;
    TerminalColor bg;
    uint8_t flags;
};

class SgrTest : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrTest, SetsAttributes)
{
    const SgrCase &c = GetParam();
    TestTerminal t;
    // Attributes and both colours are set and then reset before the case runs, so anything the
    // reset leaves behind shows up as a wrong colour or flag.
    t.write("\033[1;3;4;31;42m" "\033[0m" + c.sequence + "x");
    const CellAttr &a = t.attrAt(0, 0);
    EXPECT_EQ(a.fgColor(), c.fg);
    EXPECT_EQ(a.bgColor(), c.bg);
    EXPECT_EQ(a.flags(), c.flags);
}

constexpr auto kRed = TerminalColor::theme(ThemeSlot::red);
// No colour set, which is distinct from the theme's foreground and background slots that 39 and 49
// select.
constexpr auto kNone = TerminalColor();
// Expected wherever a colour is incomplete or its index is out of range.
constexpr auto kBlack = TerminalColor::argb(0xFF000000);

// An empty parameter counts as 0, so "31;;4" drops the red before underlining. 21 ends bold only,
// which is why faint survives in FlagsOff, while 22 ends both. Channels keep their low eight bits:
// 256, 257 and 511 become 00, 01 and FF. The colon form is accepted with or without a colour space
// field before the three channels, and parameters after a complete colour still apply.
const SgrCase kSgrCases[] = {
    {"RedBold", "\033[31;1m", kRed, kNone, CellAttr::Bold},
    {"ResetWithZero", "\033[31;1m\033[0m", kNone, kNone, 0},
    {"ResetWithEmpty", "\033[31;1m\033[m", kNone, kNone, 0},
    {"ResetInTheMiddle", "\033[31;;4m", kNone, kNone, CellAttr::Underline},
    {"LeadingZeros", "\033[01;07m", kNone, kNone, CellAttr::Bold | CellAttr::Inverse},
    {"AllFlags", "\033[1;2;3;4;5;7;8m", kNone, kNone, 127},
    {"FlagsOff", "\033[1;2;3;4;5;7;8m\033[21;23;24;25;27;28m", kNone, kNone, CellAttr::Faint},
    {"NormalIntensityEndsBoldAndFaint", "\033[1;2m\033[22m", kNone, kNone, 0},
    {"BrightColours", "\033[97;104m", TerminalColor::theme(ThemeSlot::brightWhite),
     TerminalColor::theme(ThemeSlot::brightBlue), 0},
    {"DefaultColours", "\033[31;41m\033[39;49m", TerminalColor::theme(ThemeSlot::foreground),
     TerminalColor::theme(ThemeSlot::background), 0},
    {"Indexed256ThenBold", "\033[38;5;196;1m", TerminalColor::argb(0xFFFF0000), kNone, CellAttr::Bold},
    {"IndexedOutOfRange", "\033[38;5;300m", kBlack, kNone, 0},
    {"TrueColour", "\033[38;2;10;20;30m", TerminalColor::argb(0xFF0A141E), kNone, 0},
    {"TrueColourThenUnderline", "\033[48;2;10;20;30;4m", kNone, TerminalColor::argb(0xFF0A141E),
     CellAttr::Underline},
    {"TrueColourColonWithSpace", "\033[38:2:0:10:20:30;1m", TerminalColor::argb(0xFF0A141E), kNone,
     CellAttr::Bold},
    {"TrueColourColonWithoutSpace", "\033[38:2:10:20:30m", TerminalColor::argb(0xFF0A141E), kNone, 0},
    {"IndexedColon", "\033[48:5:16m", kNone, TerminalColor::argb(0xFF000000), 0},
    {"TrueColourTooShort", "\033[38;2;10;20m", kBlack, kNone, 0},
    {"ColourWithoutKind", "\033[38m", kBlack, kNone, 0},
    {"TrueColourChannelsMasked", "\033[38;2;256;257;511m", TerminalColor::argb(0xFF0001FF), kNone, 0},
    {"UnknownParametersIgnored", "\033[6;9;53;31m", kRed, kNone, 0},
    {"UnderlineStyleSubParameter", "\033[4:3m", kNone, kNone, CellAttr::Underline},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sgr, SgrTest, ::testing::ValuesIn(kSgrCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SgrColourTest, Palette)
{
    struct Row {
        int index;
        uint32_t argb;
    };
    // From 16 on, the index is 16 + 36r + 6g + b with levels 0 to 5: 196 is 16 + 36 * 5, pure red,
    // and 17 has blue level 1, 0x5F. From 232 the greys start at 8 and rise by 10, so 255 gives 8
    // + 230 = 0xEE. Indexes outside 0 to 255 give black.
    const Row rows[] = {{0, 0xFF000000},   {1, 0xFFCD3131},   {7, 0xFFE5E5E5},   {8, 0xFF666666},
                        {15, 0xFFE5E5E5},  {16, 0xFF000000},  {17, 0xFF00005F},  {21, 0xFF0000FF},
                        {196, 0xFFFF0000}, {231, 0xFFFFFFFF}, {232, 0xFF080808}, {255, 0xFFEEEEEE},
                        {-1, 0xFF000000},  {256, 0xFF000000}};
    const termweave::TerminalTheme theme;
    for (const Row &r : rows)
        EXPECT_EQ(termweave::parse8BitSgrColour(r.index).value(theme), r.argb) << "index " << r.index;
}

TEST(SgrColourTest, ThemeColoursFollowThemeChanges)
{
    TestTerminal t;
    t.write("\033[31mx");
    termweave::TerminalTheme theme;
    EXPECT_EQ(t.attrAt(0, 0).fgColor().value(t.terminal.theme()), 0xFFCD3131u);
    theme.red = 0xFF112233;
    // The cell stores the theme slot, and value looks it up on each call, so text written earlier
    // takes the new red without being rewritten.
    t.terminal.setTheme(theme);
    EXPECT_EQ(t.attrAt(0, 0).fgColor().value(t.terminal.theme()), 0xFF112233u);
}

TEST(SgrColourTest, CellsShareInternedAttributes)
{
    TestTerminal t;
    t.write("\033[31mabc\033[0m\033[31mdef");
    // Columns 0 and 5 were written on either side of a reset, yet setting red again yields the
    // same attribute.
    EXPECT_EQ(t.terminal.buffer().getCell(0, 0)->attr(), t.terminal.buffer().getCell(5, 0)->attr());
    const size_t before = t.terminal.attrs().size();
    // Green gets an entry although nothing is printed in it, hence the one more; going back to red
    // finds the existing entry.
    t.write("\033[32m\033[31mghi");
    EXPECT_EQ(t.terminal.attrs().size(), before + 1);
}

TEST(SgrColourTest, EndlessNewColoursKeepTheTableBounded)
{
    // At most 100 lines of 80 cells are kept, so no more than 8000 of the 300000 colours can still
    // be in use at the end.
    TestTerminal t(80, 25, 100);
    std::string s;
    for (int i = 0; i < 300000; ++i) {
        // The bytes of i become red, green and blue, low byte first, which makes each colour
        // distinct.
        s += "\033[38;2;" + std::to_string(i & 0xFF) + ";" + std::to_string((i >> 8) & 0xFF) + ";"
             + std::to_string(i >> 16) + "mx";
        if (s.size() > 60000) {
            t.write(s);
            s.clear();
        }
    }
    t.write(s);
    EXPECT_LT(t.terminal.attrs().size(), 300000u);
    // The cells on screen kept their colours through compaction.
    const termweave::Cell *last = t.terminal.buffer().getCell(t.terminal.cursorX(), t.terminal.cursorY());
    ASSERT_NE(last, nullptr);
    // 299999 is 0x493DF, so the expected colour is 0xFFDF9304.
    EXPECT_EQ(t.terminal.attrOf(*last).fgColor().value(t.terminal.theme()), 0xFF000000u | (299999 & 0xFF) << 16
                                                                                   | ((299999 >> 8) & 0xFF) << 8
                                                                                   | (299999 >> 16));
}

TEST(CsiTest, ScrollRegionSetAndReset)
{
    TestTerminal t(80, 25);
    // Rows are one-based, so 5 to 20 becomes 4 to 19. Setting the region also moves the cursor
    // from row 9 to the top.
    t.write("\033[10;10H\033[5;20r");
    EXPECT_EQ(t.terminal.buffer().marginTop(), 4);
    EXPECT_EQ(t.terminal.buffer().marginBottom(), 19);
    EXPECT_EQ(t.terminal.cursorY(), 0);
    t.write("\033[r");
    EXPECT_EQ(t.terminal.buffer().marginTop(), 0);
    EXPECT_EQ(t.terminal.buffer().marginBottom(), 24);
    // With a third parameter the sequence has no effect; otherwise the bottom margin would be 19.
    t.write("\033[5;20;3r");
    EXPECT_EQ(t.terminal.buffer().marginBottom(), 24);
}

TEST(CsiTest, TextForm)
{
    // The parsed sequence reads back as its parameters and final.
    struct Capture : termweave::ParserClient {
        // Text of the latest control sequence; the other callbacks are ignored.
        std::string last;
        void print(const char32_t *, size_t) override {}
        void execute(char32_t) override {}
        void escDispatch(char32_t, char32_t) override {}
        void csiDispatch(const termweave::CSI &csi) override { last = csi.toString(); }
        void oscDispatch(const std::u32string &) override {}
    } capture;
    termweave::Parser parser(capture);
    const std::u32string in = U"\033[?25;2004h\033[38:2::1:2:3m\033[;5H";
    parser.feed(in.data(), 11);
    EXPECT_EQ(capture.last, "?25;2004h");
    // The first sequence is 11 characters long and the second 14, so these 16 also include the ESC
    // [ of the third. The last feed supplies just ";5H", which works only if the parser keeps its
    // state between calls. Empty parameters must survive in the text, as "::" and the leading ";"
    // show.
    parser.feed(in.data() + 11, 16);
    EXPECT_EQ(capture.last, "38:2::1:2:3m");
    parser.feed(in.data() + 27, in.size() - 27);
    EXPECT_EQ(capture.last, ";5H");
}

} // namespace
