// Huge inputs: blocks beyond the limits are paired in order, and a
// comparison can be called off from another thread.
#include "Linequill.h"
#include "TQDifferResult.h"
#include "TQLinequill.h"
#include "linequill.h"
#include "linequill/Differ.h"
#include "linequill/Sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using linequill::Differ;

std::string repeat(const std::string& piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t k = 0; k < times; ++k) {
        out += piece;
    }
    return out;
}

// A line of n bytes that varies (so no run search is cheap by accident).
std::string longLine(size_t n, unsigned seed)
{
    std::string line(n, ' ');
    // The same seed yields the same line on each run, and unsigned arithmetic may wrap without
    // harm.
    unsigned x = seed;
    for (char& c : line) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat in short cycles, so the letter is taken from
        // higher ones.
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return line;
}

// Changes exactly one character and keeps the length; a 'z' becomes 'y' so that the result differs
// in any case. The line is taken by value, and at must lie inside it.
std::string withChange(std::string line, size_t at)
{
    line[at] = line[at] == 'z' ? 'y' : 'z';
    return line;
}

struct Outcome {
    std::string markers;
    int inOrder = 0;
};

// The marker text as the model reads it, and how many blocks went in order.
Outcome compareCounting(const std::string& t1, const std::string& t2)
{
    auto result = std::make_shared<TQDifferResult>();
    Differ differ;
    differ.set_result(result);
    // Only the second text is indexed, because positions are looked up in b alone.
    differ.compare(std::make_shared<linequill::lines>(t1, false), std::make_shared<linequill::lines>(t2, true));
    Outcome run;
    run.inOrder = differ.blocks_paired_in_order();
    // This is a second, separate comparison: the markers come from DoCompare, the count from the
    // Differ above.
    run.markers = DoCompare(t1, t2);
    // Whatever way a block went, the model rebuilds both texts.
    EXPECT_EQ(result->GetText1(), t1);
    EXPECT_EQ(result->GetText2(), t2);
    return run;
}

TEST(BoundsTest, BlocksBeyondTheLimitsArePairedInOrder)
{
    const std::string mb = longLine(size_t{1} << 20, 1);
    // One byte over the limit even before "\n" is added. Different seeds make lineA and lineB
    // unlike.
    const std::string lineA = longLine(Differ::kMaxLineLength + 1, 2);
    const std::string lineB = longLine(Differ::kMaxLineLength + 1, 3);
    // Lines keep their "\n".
    const std::string atLimit = longLine(Differ::kMaxLineLength - 1, 4);
    // Thousands of short lines that all changed: more pairs than the limit.
    std::string manyA;
    std::string manyB;
    // For k = 12 the lines end in 00:02 and 01:12. No line occurs in both texts, so with the extra
    // "last" line they form a single block of 1002 by 1001 lines, over a million pairs.
    for (int k = 0; k < 1001; ++k) {
        manyA += "10.0." + std::to_string(k) + ".0/24 via 10.0.0.1, 00:0" + std::to_string(k % 10) + "\n";
        manyB += "10.0." + std::to_string(k) + ".0/24 via 10.0.0.1, 01:1" + std::to_string(k % 10) + "\n";
    }
    // Two pairs of lines of one repeated character: within the pair limit,
    // but rating them costs more cells than the budget.
    const size_t heavy = 9000;
    // Each of the four lines has 9000 characters before its "\n", nearly all the same, so one pair
    // of lines has about 81 million pairs of positions and the block about 324 million.
    const std::string a1 = repeat("a", heavy) + "\n";
    const std::string a2 = repeat("a", heavy - 1) + "b\n";
    const std::string b1 = repeat("a", heavy - 2) + "cc\n";
    const std::string b2 = "d" + repeat("a", heavy - 1) + "\n";

    // markers holds one character per result line: a space for equal, | for changed, < for a line
    // only in text1 and > for one only in text2. inOrder is the expected number of blocks paired
    // in order, not of lines.
    struct Row {
        const char* name;
        std::string text1;
        std::string text2;
        std::string markers;
        int inOrder;
    };
    // One line over the limit sends its whole block in order, short lines included: lineA, ab and
    // lineB count as 1, and ab against xy is still expected as < and >. Rows with 0 hold the other
    // side, where a block stays within the limits and is rated.
    const std::vector<Row> rows = {
        {"a megabyte line with one character changed", "x\n" + mb + "\ny\n", "x\n" + withChange(mb, 500000) + "\ny\n",
         " \n|\n \n", 1},
        {"a megabyte line against an unlike one", mb + "\n", longLine(size_t{1} << 20, 9) + "\n", "|\n", 1},
        {"lines of a left over are deleted after the pairs", lineA + "\nq\n", lineB + "\n", "|\n<\n", 1},
        {"lines of b left over are inserted after the pairs", lineA + "\n", lineB + "\nr\n", "|\n>\n", 1},
        {"unlike lines of an in-order block are deleted and inserted",
         lineA + "\nab\n" + lineB + "\n", withChange(lineA, 7) + "\nxy\n" + withChange(lineB, 9) + "\n",
         "|\n<\n>\n|\n", 1},
        {"a block of unlike lines keeps its removed lines before its added ones", repeat("a\n", 1001) + lineA + "\n",
         repeat("b\n", 1000) + "c\n", repeat("<\n", 1002) + repeat(">\n", 1001), 1},
        {"a line at the length limit is still rated", atLimit + "\n", "xyz\n", "<\n>\n", 0},
        {"more pairs than the limit", manyA + "last\n", manyB, repeat("|\n", 1001) + "<\n", 1},
        {"more rating than the budget", a1 + a2, b1 + b2, "|\n|\n", 1},
        {"the budget covers a short block", "abcd\nzz\n", "bcde\nyy\n", "|\n<\n>\n", 0},
    };
    for (const Row& row : rows) {
        const Outcome run = compareCounting(row.text1, row.text2);
        EXPECT_EQ(run.markers, row.markers) << row.name;
        EXPECT_EQ(run.inOrder, row.inOrder) << row.name;
    }
}

// The equal line in the middle separates two blocks, each with a line over the limit, hence the
// expected count of 2.
TEST(BoundsTest, TheExportSaysWhenBlocksWentInOrder)
{
    const std::string line = longLine(Differ::kMaxLineLength + 1, 6);
    const std::string t1 = line + "\nsame\n" + line + "\n";
    const std::string t2 = withChange(line, 3) + "\nsame\n" + withChange(line, 5) + "\n";
    char* out = nullptr;
    int pairedInOrder = -1;
    // A null cancel flag is accepted. The assertion ends the test on failure, before out is read.
    ASSERT_TRUE(CompareCancellable(t1.c_str(), t2.c_str(), &out, nullptr, &pairedInOrder));
    EXPECT_EQ(std::string(out), "|\n \n|\n");
    EXPECT_EQ(pairedInOrder, 2);
    // The buffer belongs to the caller, who releases it with free.
    std::free(out);
}

TEST(BoundsTest, AnInOrderPairChangesOnlyItsMiddle)
{
    const std::string line = longLine(Differ::kMaxLineLength + 100, 5);
    // XYZ replaces characters 40-42, ten characters stay, and Q replaces 53-59. longLine makes
    // only small letters, so the capitals cannot match by chance: the common start ends exactly at
    // 40 and the common end begins at 60.
    const std::string changed = line.substr(0, 40) + "XYZ" + line.substr(43, 10) + "Q" + line.substr(60);
    auto result = TQLinequill().Compare(line + "\n", changed + "\n");
    const auto lines = result->GetDifferLines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(lines[0]->IsChanged());
    const auto& ops = lines[0]->GetOpcodes();
    // The ten unchanged characters between the two edits do not split the operation. It spans 40
    // to 60 and carries 3 + 10 + 1 = 14 new characters.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->start, 40);
    EXPECT_EQ(ops[0]->end, 60);
    EXPECT_EQ(ops[0]->text, changed.substr(40, 14));
}

// Records the callbacks; sets the caller's flag at its first equal lines.
struct CancellingResult : linequill::DifferResult {
    // Points at the test's own variable and must be set before comparing, as set_equal_lines
    // writes through it.
    int* flag = nullptr;
    int callsAfterFlag = 0;
    bool set = false;
    void note()
    {
        if (set) {
            ++callsAfterFlag;
        }
    }
    void set_seqs(linequill::SequencePtr, linequill::SequencePtr) override {}
    void set_equal_lines(int, int, int) override
    {
        // Counting comes before set becomes true, so the call that raises the flag is not counted,
        // but a later one would be.
        note();
        // Relaxed order is enough, because no other data is handed over with the flag.
        __atomic_store_n(flag, 1, __ATOMIC_RELAXED);
        set = true;
    }
    void set_delete_lines(int, int) override { note(); }
    void set_insert_lines(int, int, int) override { note(); }
    void set_replace_chars(int, int, int, int, int, int) override { note(); }
};

TEST(CancelTest, TheDifferStopsAtItsNextCheck)
{
    // Many blocks: equal, changed, equal, changed, ...
    std::string t1;
    std::string t2;
    // The first lines are equal, so the flag goes up at the start of the results, with 199 more
    // equal lines and all the changed ones still to report.
    for (int k = 0; k < 200; ++k) {
        t1 += "same " + std::to_string(k) + "\nold " + std::to_string(k) + " abc\n";
        t2 += "same " + std::to_string(k) + "\nnew " + std::to_string(k) + " abd\n";
    }
    int flag = 0;
    auto result = std::make_shared<CancellingResult>();
    result->flag = &flag;
    Differ differ;
    differ.set_result(result);
    differ.set_cancel(linequill::CancelFlag(&flag));
    EXPECT_THROW(differ.compare(std::make_shared<linequill::lines>(t1, false), std::make_shared<linequill::lines>(t2, true)),
                 linequill::Cancelled);
    // Shows that the comparison had reached the callback before it stopped; the zero below then
    // means that no further result was delivered.
    EXPECT_TRUE(result->set);
    EXPECT_EQ(result->callsAfterFlag, 0);
}

TEST(CancelTest, ACancelledCallGivesNoBufferAndAnUnsetFlagChangesNothing)
{
    const std::string t1 = "a\nb\nc\n";
    const std::string t2 = "a\nB\nc\nd\n";
    int flag = 1;
    // Any non-null address will do, since it is never read through: the null check below can then
    // pass only if the call itself cleared out.
    char* out = reinterpret_cast<char*>(&flag);
    EXPECT_FALSE(CompareCancellable(t1.c_str(), t2.c_str(), &out, &flag, nullptr));
    EXPECT_EQ(out, nullptr);

    // A flag that stays 0 and no flag at all must both give the text DoCompare gives.
    flag = 0;
    ASSERT_TRUE(CompareCancellable(t1.c_str(), t2.c_str(), &out, &flag, nullptr));
    EXPECT_EQ(std::string(out), DoCompare(t1, t2));
    std::free(out);
    ASSERT_TRUE(CompareCancellable(t1.c_str(), t2.c_str(), &out, nullptr, nullptr));
    EXPECT_EQ(std::string(out), DoCompare(t1, t2));
    std::free(out);
}

TEST(CancelTest, AnotherThreadStopsALongLineSearch)
{
    // One line repeated everywhere: the line search visits every pair of
    // positions (about a billion cells) unless it is called off.
    const std::string t1 = repeat("x\n", 40000);
    // The added first line shifts each x line by one, so the texts do not begin alike.
    const std::string t2 = "y\n" + repeat("x\n", 40000);
    int flag = 0;
    // Starts as true, so the expectation below can be met only by the call's own result.
    bool made = true;
    char* out = nullptr;
    std::thread comparing([&] { made = CompareCancellable(t1.c_str(), t2.c_str(), &out, &flag, nullptr); });
    // The flag may go up before the thread has begun its work or during the search. The call must
    // fail either way, so the test does not depend on timing.
    __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
    // made and out are written by the other thread and may be read only after the join, which also
    // keeps the captured locals alive long enough.
    comparing.join();
    EXPECT_FALSE(made);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
