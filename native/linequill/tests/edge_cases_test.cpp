// The documented edge cases of each layer: sequences, matcher, differ
// callbacks, result model and marker text.
#include "Linequill.h"
#include "TQDifferResult.h"
#include "TQLinequill.h"
#include "linequill.h"
#include "linequill/Differ.h"
#include "linequill/Matcher.h"
#include "linequill/Sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Pins down the edge cases layer by layer, from splitting a text into lines up to the exported
// Compare. Small helpers build the inputs: linesOf and chars make sequences, and differCalls runs
// a Differ with a Recorder that turns its callbacks into strings. Most tests walk a table of rows
// and put the row name into the failure message. Throughout, the second sequence is the one that
// carries the position index, and ranges are half-open.
std::vector<std::string> linesOf(const std::string& text)
{
    linequill::lines seq(text, false);
    std::vector<std::string> out;
    for (uint64_t i = 0; i < seq.Size(); ++i) {
        // Copied into strings because the line views point into seq, which ends with this
        // function.
        out.emplace_back(seq.line(static_cast<int>(i)));
    }
    return out;
}

// Character sequences over their own copy (string literals are temporaries).
std::shared_ptr<linequill::string> chars(const std::string& text, bool index)
{
    auto seq = std::make_shared<linequill::string>(text);
    if (index) {
        // Builds the position index that Where and Count answer from; the matcher tests ask for it
        // on the second sequence.
        seq->CalculatePos();
    }
    return seq;
}

using Ops = std::vector<linequill::Opcode>;
using linequill::BestMatch;

// ---------------------------------------------------------------- sequences

struct SplitRow {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// The line feed stays with its line and a carriage return is an ordinary character. A final line
// feed opens no further line, so "a\n" is one line, while the empty text has none.
TEST(SequenceTest, SplitsAfterEveryLineFeed)
{
    const std::vector<SplitRow> rows = {
        {"empty", "", {}},
        {"no_lf", "a", {"a"}},
        {"one_line", "a\n", {"a\n"}},
        {"lone_lf", "\n", {"\n"}},
        {"empty_middle_line", "a\n\nc", {"a\n", "\n", "c"}},
        {"crlf", "x\r\ny\r\n", {"x\r\n", "y\r\n"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(linesOf(row.text), row.lines) << row.name;
    }
}

// The second line "a" is a prefix of the first line "a\n", so it sorts before it. A missing final
// line feed therefore makes two lines different.
TEST(SequenceTest, LineWithoutLineFeedIsSmallerAndNotEqual)
{
    linequill::lines seq("a\na", false);
    const auto withLf = seq.GetItem(0);
    const auto without = seq.GetItem(1);
    EXPECT_FALSE(seq.IsEqual(withLf, without));
    EXPECT_EQ(seq.Compare(without, withLf), -1);
    EXPECT_EQ(seq.Compare(withLf, without), 1);
    EXPECT_TRUE(without < withLf);
}

// Without the index a lookup does not fail: it reports no positions and a count of 0 even for a
// line that is present. Code that needs matches must build the index first, in the constructor or
// with CalculatePos.
TEST(SequenceTest, IndexAnswersWhereAndCountOnlyWhenBuilt)
{
    linequill::lines indexed("x\ny\nx\n", true);
    EXPECT_EQ(indexed.Where(indexed.GetItem(0)), (std::vector<int>{0, 2}));
    EXPECT_EQ(indexed.Count(indexed.GetItem(2)), 2);

    linequill::lines plain("x\ny\nx\n", false);
    EXPECT_TRUE(plain.Where(plain.GetItem(0)).empty());
    EXPECT_EQ(plain.Count(plain.GetItem(0)), 0);
    plain.CalculatePos();
    EXPECT_EQ(plain.Where(plain.GetItem(0)), (std::vector<int>{0, 2}));
}

TEST(SequenceTest, WhereEachAnswersAsWhereForEveryLine)
{
    // Lines looked up in the order of the other text: moved, repeated,
    // missing and new lines, and lines that differ only in their line feed.
    auto indexed = std::make_shared<linequill::lines>("a\nb\nc\nd\nb\ne\nf\ng", true);
    auto other = std::make_shared<linequill::lines>("a\nc\nb\nd\nx\ne\ne\ng\nf\ng\n", false);
    linequill::detail::PositionLists found;
    // Asserted, not just expected, because the loop below reads found by index. Here "b\n" gets
    // positions 1 and 4, and both copies of "e\n" get position 5.
    ASSERT_TRUE(indexed->WhereEach(*other, found));
    ASSERT_EQ(found.size(), other->Size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(std::vector<int>(found[i].begin(), found[i].end()),
                  indexed->Where(other->GetItem(static_cast<int>(i))))
            << "line " << i;
    }
    EXPECT_TRUE(found[4].empty());
    EXPECT_TRUE(found[9].empty());  // "g\n" is not the last line "g"

    linequill::lines plain("a\nb\n", false);
    // found still holds the earlier answers, so this also shows that they are replaced. A missing
    // index is again no failure: the call returns true with empty spans.
    ASSERT_TRUE(plain.WhereEach(*other, found));
    EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](const auto& span) { return span.empty(); }));
}

TEST(SequenceTest, SubSequenceOfALineIsItsCharacters)
{
    linequill::lines seq("ab\ncd", false);
    auto sub = seq.SubSequence(1);
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->Size(), 2u);
    EXPECT_EQ(*static_cast<const char*>(sub->GetItem(0).element), 'c');
    EXPECT_EQ(*static_cast<const char*>(sub->GetItem(1).element), 'd');
}

// Byte 0xC3 is -61 as a signed char and 'a' is 97, so the non-ASCII byte sorts first. An unsigned
// comparison would give the opposite order.
TEST(SequenceTest, CharactersCompareAsSignedBytes)
{
    auto seq = chars("a\xC3", false);
    EXPECT_EQ(seq->Compare(seq->GetItem(1), seq->GetItem(0)), -1);
}

// The one-character sequence does not look at the item it is asked about: 'z' is found at position
// 0 with count 1 although the sequence holds 'a'.
TEST(SequenceTest, SingleCharacterAnswersForAnyItem)
{
    linequill::SingleSeqT<char> single('a');
    auto other = chars("zz", true);
    EXPECT_EQ(single.Size(), 1u);
    EXPECT_EQ(single.Where(other->GetItem(0)), (std::vector<int>{0}));
    EXPECT_EQ(single.Count(other->GetItem(1)), 1);
}

// Changing the source text after construction must not show through. SubSequence(4) is the single
// character 'o'.
TEST(SequenceTest, OwnedStringCopiesItsText)
{
    std::string text = "hello";
    linequill::string seq(text);
    text[0] = 'j';
    EXPECT_EQ(*static_cast<const char*>(seq.GetItem(0).element), 'h');
    EXPECT_EQ(seq.SubSequence(4)->Size(), 1u);
}

// EXPECT_DEATH runs the statement in a child process, so the abort does not end the test program.
// The pattern is matched against the assertion message, which means the library has to be built
// with assertions on.
TEST(SequenceDeathTest, UnsupportedSubSequenceStopsOnTheAssertion)
{
    linequill::SingleSeqT<char> single('a');
    EXPECT_DEATH(single.SubSequence(0), "false");
}

// ---------------------------------------------------------------- matcher

struct MatcherRow {
    const char* name;
    std::string a;
    std::string b;
    // Ends with a zero-length block at the two lengths, such as {4, 4, 0} for two texts of four
    // characters.
    std::vector<BestMatch> blocks;
    // Each entry is the kind, the range in a, then the range in b.
    Ops opcodes;
    float ratio;
};

// In the shifted row "bcd" matches at a[1] and b[0], so the ratio is 2 * 3 / 8 = 0.75. In the
// swapped row the matches of 'a' and 'b' cross, so one of them counts and the ratio is 2 * 1 / 4 =
// 0.5. These values are exact in binary, which allows the plain equality checks.
TEST(MatcherTest, BlocksOpcodesAndRatio)
{
    using linequill::DIFF_DELETE;
    using linequill::DIFF_EQUAL;
    using linequill::DIFF_INSERT;
    const std::vector<MatcherRow> rows = {
        {"both_empty", "", "", {{0, 0, 0}}, {}, 1.0f},
        {"a_empty", "", "abc", {{0, 3, 0}}, {{DIFF_INSERT, 0, 0, 0, 3}}, 0.0f},
        {"shifted", "abcd", "bcde", {{1, 0, 3}, {4, 4, 0}},
         {{DIFF_DELETE, 0, 1, 0, 0}, {DIFF_EQUAL, 1, 4, 0, 3}, {DIFF_INSERT, 4, 4, 3, 4}}, 0.75f},
        {"swapped", "ab", "ba", {{0, 1, 1}, {2, 2, 0}},
         {{DIFF_INSERT, 0, 0, 0, 1}, {DIFF_EQUAL, 0, 1, 1, 2}, {DIFF_DELETE, 1, 2, 2, 2}}, 0.5f},
    };
    for (const auto& row : rows) {
        linequill::Matcher m;
        m.set_seq(chars(row.a, false), chars(row.b, true));
        EXPECT_EQ(m.get_matching_blocks(), row.blocks) << row.name;
        EXPECT_EQ(m.get_opcodes(), row.opcodes) << row.name;
        EXPECT_EQ(m.ratio(), row.ratio) << row.name;
    }
}

// With both lengths zero there is nothing to divide by; the quick ratios answer 1, as the full
// ratio does.
TEST(MatcherTest, EmptySequencesRateOne)
{
    linequill::Matcher m;
    m.set_seq(chars("", false), chars("", true));
    EXPECT_EQ(m.quick_ratio(), 1.0f);
    EXPECT_EQ(m.real_quick_ratio(), 1.0f);
}

// 'a' matches at (0, 1) and 'b' at (1, 0), both with length 1. The tie goes to the lower position
// in a, not to the lower one in b.
TEST(MatcherTest, LongestMatchPrefersEarliestInA)
{
    linequill::Matcher m;
    m.set_seq(chars("ab", false), chars("ba", true));
    EXPECT_EQ(m.find_longest_match(0, 2, 0, 2), BestMatch(0, 1, 1));
}

// quick_ratio ignores order: one 'a' and one 'b' are shared, giving 2 * 2 / 6. real_quick_ratio
// looks at the lengths alone, 2 * 3 / 6. The true ratio also reaches 4 / 6 through the block "ab",
// so the bound may be met exactly.
TEST(MatcherTest, QuickRatiosAreUpperBounds)
{
    linequill::Matcher m;
    m.set_seq(chars("aab", false), chars("abb", true));
    EXPECT_EQ(m.quick_ratio(), 2.0f * 2.0f / 6.0f);
    EXPECT_EQ(m.real_quick_ratio(), 1.0f);
    EXPECT_LE(m.ratio(), m.quick_ratio());
}

TEST(MatcherTest, RatioIsSinglePrecision)
{
    // 2 * 1 / 3 differs between single and double precision.
    EXPECT_EQ(linequill::Matcher::calculate_ratio(1, 3), 2.0f / 3.0f);
    EXPECT_NE(static_cast<double>(linequill::Matcher::calculate_ratio(1, 3)), 2.0 / 3.0);
    // A total length of zero gives 1 whatever the match count is.
    EXPECT_EQ(linequill::Matcher::calculate_ratio(5, 0), 1.0f);
}

// The hook takes an item of a and returns a position in b, or -1 to pass. 'x' passes and 'y'
// answers 2, so the result is the one-character block (1, 2, 1), although the ordinary search
// would find all of "xyz" at (0, 0).
TEST(MatcherTest, HookEndsTheSearch)
{
    linequill::Matcher m;
    m.set_seq(chars("xyz", false), chars("xyz", true));
    m.set_find_best_match([](const linequill::SequenceItem& item, linequill::SequencePtr) {
        return *static_cast<const char*>(item.element) == 'y' ? 2 : -1;
    });
    EXPECT_EQ(m.find_longest_match(0, 3, 0, 3), BestMatch(1, 2, 1));
}

TEST(MatcherTest, RunLengthsSurviveTheTickCounterWrapping)
{
    // The scanner marks each row's run lengths with a 32-bit tick; a long
    // comparison wraps it. Searches whose rows straddle the wrap must still
    // continue the runs of the previous row.
    const std::vector<int> at0{0}, at1{1}, at2{2}, at3{3};
    using linequill::detail::PositionSpan;
    // Row k matches position k alone, so the four rows form one run of length 4. A lost or stale
    // mark at the wrap would change that length.
    const linequill::detail::PositionLists diagonal{PositionSpan(at0), PositionSpan(at1), PositionSpan(at2),
                                                    PositionSpan(at3)};
    for (uint32_t before = 1; before <= 6; ++before) {
        linequill::detail::RunScanner scanner(UINT32_MAX - before);
        scanner.prepare(4);
        // The same scanner serves both searches, so its tick keeps counting from the first into
        // the second.
        EXPECT_EQ(scanner.longest(diagonal, 0, 4, 0, 4), BestMatch(0, 0, 4)) << before << " ticks before the wrap";
        EXPECT_EQ(scanner.matchedTotal(diagonal, 4, 4), 4) << before << " ticks before the wrap";
    }
}

TEST(MatcherTest, JunkExtendsOnlyAfterTheSearch)
{
    // Space is junk but still found by the search; the block grows through it
    // in the junk pass.
    linequill::Matcher m;
    m.set_seq(chars("a b", false), chars("a b", true));
    m.set_isjunk([](const linequill::SequenceItem& item) { return *static_cast<const char*>(item.element) == ' '; });
    EXPECT_EQ(m.find_longest_match(0, 3, 0, 3), BestMatch(0, 0, 3));
}

// ---------------------------------------------------------------- differ

struct Recorder : linequill::DifferResult {
    std::vector<std::string> calls;
    void set_seqs(linequill::SequencePtr, linequill::SequencePtr) override {}
    void set_equal_lines(int i, int j, int n) override { add("equal", {i, j, n}); }
    void set_delete_lines(int i1, int i2) override { add("delete", {i1, i2}); }
    void set_insert_lines(int i, int j1, int j2) override { add("insert", {i, j1, j2}); }
    void set_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2) override
    {
        add("chars", {i, j, ai1, ai2, bj1, bj2});
    }
    void add(const char* what, std::initializer_list<int> args)
    {
        std::string s = what;
        for (int v : args) {
            s += " " + std::to_string(v);
        }
        calls.push_back(s);
    }
};

std::vector<std::string> differCalls(const std::string& t1, const std::string& t2, bool stepByStep = false)
{
    auto recorder = std::make_shared<Recorder>();
    linequill::Differ differ;
    // Set before compare, because the callbacks arrive while it runs.
    differ.set_result(recorder);
    if (stepByStep) {
        // Declares no character junk, so this route has to produce the same calls as the default
        // one.
        differ.set_is_char_junk([](const linequill::SequenceItem&) { return false; });
    }
    differ.compare(std::make_shared<linequill::lines>(t1, false), std::make_shared<linequill::lines>(t2, true));
    return recorder->calls;
}

struct DifferRow {
    const char* name;
    std::string t1;
    std::string t2;
    std::vector<std::string> calls;
};

// "abc\n" and "abd\n" share three of four characters, 2 * 3 / 8 = 0.75, which is just enough to
// pair. "ab\n" and "xy\n" share the line feed alone, 2 * 1 / 6, and are reported as a deletion and
// an insertion. In the last row the deletions come first even though the second block is the
// shorter one.
TEST(DifferTest, Callbacks)
{
    const std::vector<DifferRow> rows = {
        // Empty ranges on both sides of a pair still report an (empty) insert.
        {"pair_with_two_char_edits", "abcd\n", "bcde\n",
         {"insert 0 0 0", "chars 0 0 0 1 0 0", "chars 0 0 4 4 3 4", "insert 1 1 1"}},
        {"no_pair_below_cutoff", "ab\n", "xy\n", {"delete 0 1", "insert 1 0 1"}},
        {"ratio_exactly_cutoff_pairs", "abc\n", "abd\n", {"insert 0 0 0", "chars 0 0 2 3 2 3", "insert 1 1 1"}},
        {"second_a_pairs_first_b", "zzzz\nabcdef\n", "abcdeg\nyyyy\n",
         {"delete 0 1", "chars 1 0 5 6 5 6", "insert 2 1 2"}},
        {"no_replace_block", "a\nb\nc\n", "a\nc\nd\n", {"equal 0 0 1", "delete 1 2", "equal 2 1 1", "insert 3 2 3"}},
        {"plain_replace_deletes_first", "ab\ncd\n", "wxyz\n", {"delete 0 2", "insert 2 0 1"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(differCalls(row.t1, row.t2), row.calls) << row.name;
        EXPECT_EQ(differCalls(row.t1, row.t2, true), row.calls) << row.name << " (step by step)";
    }
}

// A result object is optional; without one, compare returns null.
TEST(DifferTest, WithoutResultReportsNothing)
{
    linequill::Differ differ;
    EXPECT_EQ(differ.compare(std::make_shared<linequill::lines>("a\n", false),
                             std::make_shared<linequill::lines>("b\n", true)),
              nullptr);
}

// Both ranges must be non-empty. Here the first one, 1 to 1, breaks the precondition.
TEST(DifferDeathTest, PlainReplaceNeedsTwoRanges)
{
    linequill::Differ differ;
    EXPECT_DEATH(differ.plain_replace(1, 1, 0, 1), "alo < ahi && blo < bhi");
}

// ---------------------------------------------------------------- result model

TEST(DifferResultTest, MissingFinalLineFeedIsOneChangedLine)
{
    // Three of the characters match, 2 * 3 / 7 is about 0.86, so the two lines pair and the
    // difference becomes an edit inside the line.
    auto result = TQLinequill().Compare("abc\n", "abc");
    auto lines = result->GetDifferLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto& ops = lines[0]->GetOpcodes();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->start, 3);
    EXPECT_EQ(ops[0]->end, 4);
    EXPECT_TRUE(ops[0]->IsDelete());
    // The line's one operation is a deletion, yet the line is not a deleted one: characters 0 to 3
    // remain.
    EXPECT_FALSE(lines[0]->IsDeleted());
    EXPECT_TRUE(lines[0]->IsChanged());
    EXPECT_EQ(lines[0]->GetText2(), "abc");
}

TEST(DifferResultTest, DeletedLineHoldsOneWholeLineDeletion)
{
    auto result = TQLinequill().Compare("abcd\n", "");
    auto lines = result->GetDifferLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto& ops = lines[0]->GetOpcodes();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->start, 0);
    // The range covers all five characters, line feed included. That separates a deleted line from
    // a changed one.
    EXPECT_EQ(ops[0]->end, 5);
    EXPECT_EQ(ops[0]->text, "");
    EXPECT_TRUE(lines[0]->IsDeleted());
    EXPECT_EQ(result->GetDeletedLines().size(), 1u);
    EXPECT_EQ(lines[0]->GetText2(), "");
}

TEST(DifferResultTest, EmptyFirstTextGivesOnlyInserts)
{
    auto result = TQLinequill().Compare("", "x\ny\n");
    EXPECT_TRUE(result->GetDifferLines().empty());
    auto inserts = result->GetInsertLines();
    ASSERT_EQ(inserts.size(), 2u);
    EXPECT_EQ(inserts[0]->line1, 0);
    EXPECT_EQ(inserts[0]->line2, 0);
    // line1 is the place in the first text where the line goes in, so it stays 0 for both inserts
    // while line2 moves on.
    EXPECT_EQ(inserts[1]->line1, 0);
    EXPECT_EQ(inserts[1]->line2, 1);
    EXPECT_EQ(*inserts[1]->text, "y\n");
    EXPECT_EQ(result->GetLineCount1(), 0);
    EXPECT_EQ(result->GetLineCount2(), 2);
    EXPECT_EQ(result->GetText2(), "x\ny\n");
}

TEST(DifferResultTest, ContextLinesAreClamped)
{
    auto result = TQLinequill().Compare("a\nb\nc\n", "a\nb\nc\n");
    // The start -3 becomes 0 and the end 99 becomes the last line.
    EXPECT_EQ(result->GetContextLns(-3, 99), "a\nb\nc\n");
    EXPECT_EQ(result->GetContextLns(2, 1), "");
    // An end of -1 runs to the last line.
    EXPECT_EQ(result->GetContextLns(1, -1), "b\nc\n");
}

TEST(DifferResultTest, CommonLinesIncludeChangedLines)
{
    // "abcd\n" and "abce\n" share four of five characters, 0.8, and pair. That line counts as
    // common and as changed, while "gone here\n" has no partner.
    auto result = TQLinequill().Compare("same\nabcd\ngone here\n", "same\nabce\n");
    EXPECT_EQ(result->GetCommonLines().size(), 2u);
    EXPECT_EQ(result->GetChangedLines().size(), 1u);
    EXPECT_EQ(result->GetDeletedLines().size(), 1u);
    EXPECT_EQ(result->GetText1(), "same\nabcd\ngone here\n");
    EXPECT_EQ(result->GetText2(), "same\nabce\n");
}

// The kind follows from the range and the text: an empty range with text inserts, a range without
// text deletes, and both together change.
TEST(DifferResultTest, OperationKinds)
{
    EXPECT_TRUE(TQDiffOperate(2, 2, "x").IsInsert());
    EXPECT_TRUE(TQDiffOperate(2, 4, "").IsDelete());
    EXPECT_TRUE(TQDiffOperate(2, 4, "x").IsChange());
}

TEST(DifferResultTest, ChangedWordsOfAChangedLine)
{
    auto result = TQLinequill().Compare("ip address 10.0.0.1 mask\n", "ip address 10.0.0.2 mask\n");
    auto lines = result->GetChangedLines();
    ASSERT_EQ(lines.size(), 1u);
    auto words = lines[0]->GetChangedWords();
    ASSERT_EQ(words.size(), 1u);
    // The edit is the one character at 18, but the answer is widened to the whole word, which
    // begins after the 11 characters of "ip address ".
    EXPECT_EQ(words[0]->start1, 11);
    EXPECT_EQ(words[0]->end1, 19);
    EXPECT_EQ(words[0]->text, "10.0.0.2");
    EXPECT_EQ(words[0]->end2, 19);
    EXPECT_EQ(lines[0]->GetChangedWords().size(), 1u);  // kept after the first call
    // An equal line is among the differ lines too, and it has no changed words.
    EXPECT_TRUE(result->GetDifferLines().size() == 1 && TQLinequill().Compare("a\n", "a\n")->GetDifferLines()[0]->GetChangedWords().empty());
}

TEST(FacadeTest, CharacterRatio)
{
    EXPECT_EQ(TQLinequill().get_radio("abcd", "bcde"), 0.75f);
    EXPECT_EQ(TQLinequill().get_radio("", ""), 1.0f);
}

// ---------------------------------------------------------------- marker text

struct MarkerRow {
    const char* name;
    std::string lhs;
    std::string rhs;
    std::string markers;
};

TEST(MarkerTextTest, Rows)
{
    const std::vector<MarkerRow> rows = {
        {"both_empty", "", "", ""},
        {"line_removed", "a\nx\nc\n", "a\nc\n", " \n<\n \n"},
        {"line_added", "a\n", "a\ny\n", " \n>\n"},
        {"below_cutoff", "x\n", "y\n", "<\n>\n"},
        {"changed", "abcd\n", "bcde\n", "|\n"},
        {"missing_final_lf", "abc\n", "abc", "|\n"},
        {"first_empty", "", "p\nq", ">\n>\n"},
        {"swapped", "p\nq\n", "q\np\n", ">\n \n<\n"},
        {"crlf_not_equal_to_bare", "x", "x\r\ny", "<\n>\n>\n"},
        {"one_character_lines", "a\r\nd", "a\r\nc", " \n<\n>\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DoCompare(row.lhs, row.rhs), row.markers) << row.name;
        // Starts as an invalid pointer: Compare has to overwrite it without reading or freeing the
        // old value.
        char* out = reinterpret_cast<char*>(1);
        ASSERT_TRUE(Compare(row.lhs.c_str(), row.rhs.c_str(), &out)) << row.name;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), row.markers) << row.name;
        std::free(out);
    }
}

TEST(MarkerTextTest, SymbolsAndOrder)
{
    EXPECT_EQ(SYMBOL_SAME, " ");
    EXPECT_EQ(SYMBOL_INSERT, ">");
    EXPECT_EQ(SYMBOL_REMOVE, "<");
    EXPECT_EQ(SYMBOL_CHANGE, "|");
    // A null line yields the empty string, not the blank that stands for equal lines.
    EXPECT_EQ(GetDiffSymbol(std::shared_ptr<TQDifferLine>()), "");

    auto deleted = std::make_shared<TQDifferLine>();
    deleted->SetLineInfo(3, -1, "x\n");
    // Covers both characters of "x\n", which makes this a deleted line.
    deleted->GetOpcodes().push_back(std::make_shared<TQDiffOperate>(0, 2, ""));
    auto insert = std::make_shared<TQDifferInsertLine>();
    insert->line1 = 3;
    insert->line2 = 0;
    EXPECT_EQ(CompareLine(deleted, insert), -1);  // equal keys: the line first
    insert->line1 = 2;
    EXPECT_EQ(CompareLine(deleted, insert), 1);
}

TEST(MarkerTextTest, NullArgumentsGiveNoBuffer)
{
    // Non-null at first, so the check below shows that a refused call clears it.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_FALSE(Compare(nullptr, "a", &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(Compare("a", "b", nullptr));
}

// Two empty texts are a success with an empty string, distinct from the null pointer of a refused
// call, and the buffer still has to be freed.
TEST(MarkerTextTest, BothEmptyGivesOnlyTheNulByte)
{
    char* out = nullptr;
    ASSERT_TRUE(Compare("", "", &out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], '\0');
    std::free(out);
}

}  // namespace

namespace {

TEST(MarkerTextTest, SinglePrecisionTieKeepsTheFirstCandidate)
{
    // The two lines of b rate 0.99983826... and 0.99983831... against the
    // line of a: different in double precision, one value in single
    // precision. The tie goes to the first line of b.
    std::string body;
    for (int i = 0; i < 3091; ++i) {
        // Yields characters 33 to 122, so the body contains no line feed and no '~'.
        body += static_cast<char>(33 + (i * 7919) % 90);
    }
    const std::string a = body + "\n";
    // The first line drops the last character of the body: 3091 shared characters give 2 * 3091 /
    // 6183. The second adds '~': 3092 shared give 2 * 3092 / 6185. If the second won, the markers
    // would be ">\n|\n".
    const std::string b = body.substr(0, 3090) + "\n" + body + "~\n";
    EXPECT_EQ(DoCompare(a, b), "|\n>\n");
}

}  // namespace
