// Marker text against an independent reference: Python's difflib, run as a
// child process on cases that its script generates (device configurations,
// show outputs, edits of every kind, long lines, UTF-8, CRLF, empty texts).
#include "Linequill.h"
#include "TQDifferResult.h"
#include "TQLinequill.h"
#include "linequill.h"
#include "linequill/BlockPairing.h"
#include "linequill/Differ.h"
#include "linequill/Sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Compares the library with cases produced by a Python script, and its faster paths with its
// slower ones. referenceSet runs the script once and parses its output; the tests that use it
// begin with REQUIRE_REFERENCE, which skips or fails them when there are no usable cases. The
// helpers then reduce a comparison to something directly comparable: marker text, a list of
// callbacks, or a map of paired lines.
struct ReferenceCase {
    std::string name;
    std::string text1;
    std::string text2;
    std::string markers;
};

struct ReferenceSet {
    std::vector<ReferenceCase> cases;
    // Empty when the cases are usable. A text starting with "FAIL" makes the tests fail; other
    // texts skip them.
    std::string skipReason;
};

const ReferenceSet& referenceSet()
{
    // A function-local static, so the script runs once per process, on first use, and all tests
    // share the parsed cases.
    static const ReferenceSet set = [] {
        ReferenceSet s;
        const std::string command = "python3 '" LINEQUILL_REFERENCE_SCRIPT "' cases";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            s.skipReason = "cannot start python3";
            return s;
        }
        std::string out;
        char buffer[65536];
        size_t n;
        // Read to the end before pclose, so the script can write all its output without blocking
        // on a full pipe or losing its reader.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        const int status = pclose(pipe);
        // A script ended by a signal has no exit code; -1 stands in and leads to the failure
        // branch below.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 3 || out.rfind("UNSUPPORTED:", 0) == 0) {
            s.skipReason = "installed difflib is not the reference algorithm: " + out.substr(0, out.find('\n'));
            return s;
        }
        // popen goes through the shell, which starts even without python3 and reports a command it
        // cannot find as 127.
        if (code == 127) {
            s.skipReason = "python3 is not installed";
            return s;
        }
        if (code != 0) {
            s.skipReason = "FAIL: reference script exited with " + std::to_string(code);
            return s;
        }
        // A case is a header line with the name and three byte counts, followed by the two texts
        // and the markers with nothing between them. Counts are needed because the texts contain
        // line feeds themselves. For lengths 2, 4 and 4 the next header starts 10 bytes after the
        // end of this one.
        size_t pos = 0;
        while (pos < out.size()) {
            const size_t eol = out.find('\n', pos);
            std::istringstream header(out.substr(pos, eol - pos));
            ReferenceCase c;
            size_t l1 = 0, l2 = 0, l3 = 0;
            header >> c.name >> l1 >> l2 >> l3;
            pos = eol + 1;
            c.text1 = out.substr(pos, l1);
            c.text2 = out.substr(pos + l1, l2);
            c.markers = out.substr(pos + l1 + l2, l3);
            pos += l1 + l2 + l3;
            s.cases.push_back(std::move(c));
        }
        return s;
    }();
    return set;
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper
// function they would leave the test running. The failure check comes first, since its reason is
// non-empty as well and would otherwise be taken for a skip.
#define REQUIRE_REFERENCE()                                                                   \
    do {                                                                                      \
        const auto& reason = referenceSet().skipReason;                                       \
        if (reason.rfind("FAIL", 0) == 0) {                                                   \
            FAIL() << reason;                                                                 \
        }                                                                                     \
        if (!reason.empty()) {                                                                \
            GTEST_SKIP() << reason;                                                           \
        }                                                                                     \
    } while (0)

// Counts as the library splits, so an unterminated last line counts too: "p\nq" has 2 lines.
int lineCount(const std::string& text)
{
    return static_cast<int>(linequill::lines(text, false).Size());
}

std::string firstDifference(const std::string& got, const std::string& want)
{
    // The form with both end iterators copes with texts of different length. A marker row ends in
    // a line feed, so the line feeds before the mismatch give a zero-based row: " \n<\n" against "
    // \n>\n" differs in row 1.
    const auto mismatch = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return "first difference at row " + std::to_string(std::count(got.begin(), mismatch.first, '\n'));
}

TEST(ReferenceTest, MarkerTextEqualsDifflib)
{
    REQUIRE_REFERENCE();
    const auto& cases = referenceSet().cases;
    // Guards against a script that ends normally but delivers few cases, which would let the loop
    // pass almost untested.
    ASSERT_GT(cases.size(), 200u);
    for (const auto& c : cases) {
        const std::string got = DoCompare(c.text1, c.text2);
        EXPECT_EQ(got, c.markers) << c.name << ": " << firstDifference(got, c.markers);
    }
}

TEST(ReferenceTest, LongShowOutputsEqualDifflib)
{
    // Routing tables, logs, MAC tables, interface lists and configurations of
    // thousands of lines, nearly all distinct apart from the configurations:
    // the texts the line index and the lone-pair path are built for.
    REQUIRE_REFERENCE();
    size_t compared = 0;
    for (const auto& c : referenceSet().cases) {
        if (c.name.rfind("show_", 0) != 0) {
            continue;
        }
        ++compared;
        EXPECT_GE(lineCount(c.text1), 1500) << c.name;
        const std::string got = DoCompare(c.text1, c.text2);
        EXPECT_EQ(got, c.markers) << c.name << ": " << firstDifference(got, c.markers);
        char* out = nullptr;
        ASSERT_TRUE(Compare(c.text1.c_str(), c.text2.c_str(), &out)) << c.name;
        EXPECT_EQ(std::string(out), c.markers) << c.name;
        std::free(out);
        // The flag is passed by address; zero lets the comparison run.
        const int notCancelled = 0;
        // Starts at a value that is not expected, so the 0 checked below must have been written by
        // the call.
        int pairedInOrder = -1;
        ASSERT_TRUE(CompareCancellable(c.text1.c_str(), c.text2.c_str(), &out, &notCancelled, &pairedInOrder))
            << c.name;
        EXPECT_EQ(std::string(out), c.markers) << c.name;
        EXPECT_EQ(pairedInOrder, 0) << c.name;
        std::free(out);
    }
    // Without this count, renamed cases would be passed over and the test would succeed without
    // comparing anything.
    EXPECT_EQ(compared, 15u);
}

TEST(ReferenceTest, NoCaseReachesTheLimitsOnHugeInputs)
{
    // The limits act beyond ordinary sizes only: every reference case takes
    // the full similarity search.
    REQUIRE_REFERENCE();
    for (const auto& c : referenceSet().cases) {
        linequill::Differ differ;
        differ.compare(std::make_shared<linequill::lines>(c.text1, false), std::make_shared<linequill::lines>(c.text2, true));
        EXPECT_EQ(differ.blocks_paired_in_order(), 0) << c.name;
    }
}

// The marker text read from the exported per-line model, row by row.
std::string markersOfModel(const std::string& text1, const std::string& text2)
{
    auto result = TQLinequill().Compare(text1, text2);
    auto lines = result->GetDifferLines();
    auto inserts = result->GetInsertLines();
    std::string out;
    size_t l = 0;
    size_t n = 0;
    while (l < lines.size() || n < inserts.size()) {
        // Merges two ordered lists. The insert is taken when the lines have run out, and the
        // bounds test before CompareLine keeps lines[l] in range then. For "a\n" against "a\ny\n"
        // the equal line goes first, then the insert.
        const bool takeLine = n == inserts.size() || (l < lines.size() && CompareLine(lines[l], inserts[n]) < 0);
        out += takeLine ? GetDiffSymbol(lines[l++]) : GetDiffSymbol(inserts[n++]);
        out += '\n';
    }
    return out;
}

TEST(ReferenceTest, MarkerTextEqualsThePerLineModel)
{
    // Compare writes its rows without building the model; both must agree.
    REQUIRE_REFERENCE();
    for (const auto& c : referenceSet().cases) {
        EXPECT_EQ(DoCompare(c.text1, c.text2), markersOfModel(c.text1, c.text2)) << c.name;
    }
}

TEST(ReferenceTest, RowsAccountForEveryLineOfBothTexts)
{
    REQUIRE_REFERENCE();
    for (const auto& c : referenceSet().cases) {
        const std::string markers = DoCompare(c.text1, c.text2);
        int first = 0;
        int second = 0;
        for (size_t k = 0; k + 1 < markers.size(); k += 2) {
            // An equal or changed row uses up one line of each text, '<' one of the first and '>'
            // one of the second. The rows " \n>\n" thus account for 1 and 2 lines.
            const char m = markers[k];
            first += m == ' ' || m == '|' || m == '<';
            second += m == ' ' || m == '|' || m == '>';
            ASSERT_EQ(markers[k + 1], '\n') << c.name;
        }
        EXPECT_EQ(first, lineCount(c.text1)) << c.name;
        EXPECT_EQ(second, lineCount(c.text2)) << c.name;
    }
}

TEST(ReferenceTest, ResultRebuildsBothTexts)
{
    REQUIRE_REFERENCE();
    for (const auto& c : referenceSet().cases) {
        auto result = TQLinequill().Compare(c.text1, c.text2);
        EXPECT_EQ(result->GetText1(), c.text1) << c.name;
        EXPECT_EQ(result->GetText2(), c.text2) << c.name;
        EXPECT_EQ(result->GetLineCount1(), lineCount(c.text1)) << c.name;
        EXPECT_EQ(result->GetLineCount2(), lineCount(c.text2)) << c.name;
        for (const auto& line : result->GetDifferLines()) {
            // Only changed lines have word changes (an edit in the spaces
            // after the last word has none). The word walk must stay inside
            // the line: the sanitizer builds check that.
            const auto words = line->GetChangedWords();
            if (!line->IsChanged()) {
                EXPECT_TRUE(words.empty()) << c.name << " line " << line->GetLineNum1();
            }
        }
    }
}

// Stores each callback as seven numbers: the kind (0 equal, 1 delete, 2 insert, 3 characters),
// then its arguments, padded with zeros. Equal lengths let two whole recordings be compared with
// one ==, order included.
struct Recorder : linequill::DifferResult {
    std::vector<std::array<int, 7>> calls;
    void set_seqs(linequill::SequencePtr, linequill::SequencePtr) override {}
    void set_equal_lines(int i, int j, int n) override { calls.push_back({0, i, j, n, 0, 0, 0}); }
    void set_delete_lines(int i1, int i2) override { calls.push_back({1, i1, i2, 0, 0, 0, 0}); }
    void set_insert_lines(int i, int j1, int j2) override { calls.push_back({2, i, j1, j2, 0, 0, 0}); }
    void set_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2) override
    {
        calls.push_back({3, i, j, ai1, ai2, bj1, bj2});
    }
};

std::vector<std::array<int, 7>> callsOf(const std::string& t1, const std::string& t2, bool stepByStep,
                                        bool wholeTextAsOneBlock = false)
{
    auto recorder = std::make_shared<Recorder>();
    linequill::Differ differ;
    differ.set_result(recorder);
    if (stepByStep) {
        // A junk test that rejects nothing selects the pair-by-pair scan.
        differ.set_is_char_junk([](const linequill::SequenceItem&) { return false; });
    }
    auto a = std::make_shared<linequill::lines>(t1, false);
    auto b = std::make_shared<linequill::lines>(t2, true);
    differ.compare(a, b);
    if (wholeTextAsOneBlock) {
        // Equal lines inside one block: they pair as identical lines where no
        // similar pair exists.
        recorder->calls.clear();
        // Works on line ranges of the two sequences handed over by compare above, so compare has
        // to run first even though its own calls are discarded.
        differ.fancy_replace(0, static_cast<int>(a->Size()), 0, static_cast<int>(b->Size()));
    }
    return recorder->calls;
}

// Both ways of finding similar lines must give the same callbacks in the same order, not merely
// the same markers.
TEST(ReferenceTest, BlockSweepEqualsPairByPairScan)
{
    REQUIRE_REFERENCE();
    for (const auto& c : referenceSet().cases) {
        EXPECT_EQ(callsOf(c.text1, c.text2, false), callsOf(c.text1, c.text2, true)) << c.name;
    }
}

TEST(ReferenceTest, BlockSweepEqualsPairByPairScanWithEqualLines)
{
    REQUIRE_REFERENCE();
    size_t withIdenticalPairs = 0;
    for (const auto& c : referenceSet().cases) {
        const auto n1 = lineCount(c.text1);
        const auto n2 = lineCount(c.text2);
        if (n1 == 0 || n2 == 0 || n1 * n2 > 2500) {
            continue;  // the pair-by-pair scan is cubic on such blocks
        }
        const auto fast = callsOf(c.text1, c.text2, false, true);
        EXPECT_EQ(fast, callsOf(c.text1, c.text2, true, true)) << c.name;
        // Kind 0 is an equal-lines call, which here means a pair of identical lines inside the
        // block.
        withIdenticalPairs += std::any_of(fast.begin(), fast.end(), [](const auto& call) { return call[0] == 0; });
    }
    // Makes sure the identical-line route was really taken in a number of cases; otherwise the
    // equality above would say little about it.
    EXPECT_GT(withIdenticalPairs, 10u);
}

}  // namespace

namespace {

// Pairs the two texts as a single block and returns the pairs taken. batch is handed to the
// pairing; the callers use it to show that the result does not depend on it. The flag for
// identical lines is read after run, and callers that do not need it pass nothing.
std::map<int, int> pairsOf(const std::string& t1, const std::string& t2, size_t batch, bool* identical = nullptr)
{
    linequill::lines a(t1, false);
    linequill::lines b(t2, true);
    linequill::detail::BlockPairing pairing(a, b, 0, static_cast<int>(a.Size()), 0, static_cast<int>(b.Size()), batch);
    auto taken = pairing.run();
    if (identical) {
        *identical = pairing.hasIdenticalLines();
    }
    return taken;
}

TEST(BlockPairingTest, SmallBatchesTakeTheSamePairs)
{
    REQUIRE_REFERENCE();
    for (const auto& c : referenceSet().cases) {
        // Widened before the multiplication, so that the product of two large line counts is
        // formed in long.
        if (static_cast<long>(lineCount(c.text1)) * lineCount(c.text2) > 10000) {
            continue;  // whole long texts as one block: every pair of lines rated, per batch
        }
        bool identicalSmall = false;
        bool identicalWhole = false;
        // The two extremes: the smallest batch against one without a practical limit.
        EXPECT_EQ(pairsOf(c.text1, c.text2, 1, &identicalSmall), pairsOf(c.text1, c.text2, SIZE_MAX, &identicalWhole))
            << c.name;
        EXPECT_EQ(identicalSmall, identicalWhole) << c.name;
    }
}

TEST(BlockPairingTest, SmallBatchesOnLargeAlikeBlocks)
{
    // Hundreds of lines that all resemble each other: many candidates in
    // many buckets, handled in one batch or in many.
    std::mt19937 rng(42);
    // The generator is not reseeded, so the rounds work on different texts.
    for (int round = 0; round < 4; ++round) {
        std::string t1;
        std::string t2;
        for (int k = 0; k < 300; ++k) {
            const std::string line = "O    10." + std::to_string(rng() % 4) + "." + std::to_string(k) + ".0/24 [110/"
                                     + std::to_string(rng() % 50) + "] via 10.0.0." + std::to_string(rng() % 9);
            // The two sides share the long front part and differ in the time: ", 0" here and ", 1"
            // in the other text. Lines of the two texts are therefore never identical, yet similar
            // to many others.
            t1 += line + ", 0" + std::to_string(rng() % 10) + ":1" + std::to_string(rng() % 10) + "\n";
            t2 += line + ", 1" + std::to_string(rng() % 10) + ":2" + std::to_string(rng() % 10) + "\n";
        }
        const auto whole = pairsOf(t1, t2, SIZE_MAX);
        // Shows that pairs were really found, so the comparisons below are not between nearly
        // empty maps.
        EXPECT_GT(whole.size(), 100u);
        EXPECT_EQ(pairsOf(t1, t2, 1), whole) << "round " << round;
        // A batch size between the two extremes, which has to agree as well.
        EXPECT_EQ(pairsOf(t1, t2, 5000), whole) << "round " << round;
    }
}

}  // namespace
