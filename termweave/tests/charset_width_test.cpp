// Character sets, widths and the hash combiner.
#include <termweave/utli/charset.h>
#include <termweave/utli/hash_values.h>
#include <termweave/utli/unicode_v11.h>

#include <gtest/gtest.h>

using termweave::Charset;
using termweave::UnicodeV11;

namespace {

TEST(CharsetTest, SpecialGraphicsMapsOnlyItsTable)
{
    Charset c;
    c.designate(0, U'0');
    EXPECT_EQ(c.translate(0x71), 0x2500u);
    EXPECT_EQ(c.translate(0x78), 0x2502u);
    // 0x5F is the first entry of the table; 0x41 lies below it and 0x7F just past its end, so both
    // pass through unchanged.
    EXPECT_EQ(c.translate(0x5F), 0x00A0u);
    EXPECT_EQ(c.translate(0x41), 0x41u);
    EXPECT_EQ(c.translate(0x7F), 0x7Fu);
    c.designate(0, U'B');
    EXPECT_EQ(c.translate(0x71), 0x71u);
}

TEST(CharsetTest, UnknownNameChangesNothing)
{
    Charset c;
    c.designate(0, U'0');
    // 'A' is not a supported name, so slot 0 keeps the graphics set instead of falling back to
    // ASCII.
    c.designate(0, U'A');
    EXPECT_EQ(c.translate(0x71), 0x2500u);
}

TEST(CharsetTest, ShiftOutWithoutDesignationIsAscii)
{
    Charset c;
    c.use(1);
    EXPECT_EQ(c.translate(0x71), 0x71u);
}

TEST(CharsetTest, RestoreSharesTheSavedMapUntilNextSave)
{
    Charset c;
    c.designate(0, U'0');
    c.save();
    // save made a copy, so this touches only the live map and the first restore brings the
    // graphics set back.
    c.designate(0, U'B');
    c.restore();
    EXPECT_EQ(c.translate(0x71), 0x2500u);
    // Restored designations and the saved copy are now one map.
    c.designate(0, U'B');
    // The designation just made went into the shared map, so restoring again yields ASCII even
    // though the save was made with graphics.
    c.restore();
    EXPECT_EQ(c.translate(0x71), 0x71u);
}

TEST(CharsetTest, RestoreWithoutSaveSelectsAscii)
{
    Charset c;
    c.designate(0, U'0');
    // The saved map starts out empty, and a slot without an entry translates as ASCII.
    c.restore();
    EXPECT_EQ(c.translate(0x71), 0x71u);
}

TEST(WidthTest, EdgeCases)
{
    struct Row {
        char32_t c;
        int width;
    };
    // Several rows sit on either side of a boundary: 0x3029 is wide while its neighbour 0x302A is
    // a zero-width mark, and 0x10000 is the first code point past the 64K table. The soft hyphen
    // 0x00AD takes one column, unlike the other format characters here such as 0x200B.
    const Row rows[] = {{0x07, 0},    {U'a', 1},     {0x7F, 0},     {0x85, 0},     {0x0301, 0},
                        {0x4E00, 2},  {0xAC00, 2},   {0x1F600, 2},  {0x00E9, 1},   {0x00AD, 1},
                        {0xE0041, 0}, {0x20000, 2},  {0x10000, 1},  {0x1160, 0},   {0x200B, 0},
                        {0x302A, 0},  {0x3029, 2},   {0x3099, 0},   {0xFF01, 2},   {0xFFE6, 2},
                        {0x0600, 0},  {0xFEFF, 0},   {0x3FFFD, 2},  {0x10FFFF, 1}, {0xE01EF, 0},
                        // Assigned only after Unicode 11.0: unassigned there, one column.
                        {0x1F6D5, 1}, {0x1FA70, 1},  {0x16FE2, 1},  {0x1F6F9, 2},  {0x1F93B, 2},
                        // Line and paragraph separators are not format characters.
                        {0x2028, 1},  {0x2029, 1},   {0x200D, 0},   {0xE0001, 0},  {0x2A6D7, 2}};
    for (const Row &r : rows)
        EXPECT_EQ(UnicodeV11::wcwidth(r.c), r.width) << std::hex << "U+" << static_cast<uint32_t>(r.c);
}

TEST(HashValuesTest, OrderMattersAndIsStable)
{
    EXPECT_NE(termweave::hashValues(1u, 2u), termweave::hashValues(2u, 1u));
    EXPECT_EQ(termweave::hashValues(1u, 2u, 3u), termweave::hashValues(1u, 2u, 3u));
    // The result stays within 29 bits even when both inputs have all their bits set.
    EXPECT_LT(termweave::hashValues(0xFFFFFFFFu, 0xFFFFFFFFu), 1u << 29);
}

} // namespace
