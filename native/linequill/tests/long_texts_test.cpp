// Long texts: deep chains of paired lines, large repeated blocks, and the
// lifetime of the line views.
#include "Linequill.h"
#include "TQLinequill.h"
#include "linequill/Sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

std::string repeat(const std::string& line, int times)
{
    std::string out;
    out.reserve(line.size() * static_cast<size_t>(times));
    for (int k = 0; k < times; ++k) {
        out += line;
    }
    return out;
}

TEST(LongTextTest, HundredThousandPairedLinesInOneBlock)
{
    // Every line of a pairs with the next free line of b: the pairing nests
    // 100,000 levels deep.
    const int n = 100000;
    EXPECT_EQ(DoCompare(repeat("abcd\n", n), repeat("abce\n", n)), repeat("|\n", n));
}

TEST(LongTextTest, HundredThousandUnpairedLinesInOneBlock)
{
    const int n = 100000;
    EXPECT_EQ(DoCompare(repeat("a\n", n), repeat("b\n", n)), repeat("<\n", n) + repeat(">\n", n));
}

TEST(LongTextTest, HundredThousandLinesWithScatteredEdits)
{
    std::string a;
    std::string b;
    std::string want;
    for (int k = 0; k < 100000; ++k) {
        const std::string line = "interface Gi0/" + std::to_string(k) + "\n";
        a += line;
        if (k % 1000 == 500) {
            b += "interface Gi0/" + std::to_string(k) + " \n";
            want += "|\n";
        } else {
            b += line;
            want += " \n";
        }
    }
    EXPECT_EQ(DoCompare(a, b), want);
}

TEST(LongTextTest, LineSequencesCannotBeCopiedOrMoved)
{
    // Their line views point into their own copy of the text.
    static_assert(!std::is_copy_constructible_v<linequill::lines>);
    static_assert(!std::is_move_constructible_v<linequill::lines>);
    static_assert(!std::is_copy_assignable_v<linequill::lines>);
}

TEST(LongTextTest, ResultOutlivesTheCallersTexts)
{
    std::shared_ptr<TQDifferResult> result;
    {
        std::string t1 = "keep\nold line here\n";
        std::string t2 = "keep\nnew line here\n";
        result = TQLinequill().Compare(t1, t2);
        t1.assign(t1.size(), 'x');
        t2.assign(t2.size(), 'y');
    }
    EXPECT_EQ(result->GetText1(), "keep\nold line here\n");
    EXPECT_EQ(result->GetText2(), "keep\nnew line here\n");
    EXPECT_EQ(result->GetContextLns(0, -1), "keep\nold line here\n");
}

}  // namespace
