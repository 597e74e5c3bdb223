/*
 * Checks the character diff in three ways: against operation lists from a reference
 * implementation, by rebuilding both texts from the result, and by running the merge clean-up
 * alone on small hand-made lists. Most tests work on UTF-32 strings, where one element is one code
 * point; two use the QString form, where surrogates matter. The small converters at the top serve
 * the reference comparison and its failure messages.
 */
#include "util/char_diff.h"

#include "support/test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

namespace {

// Qt replaces unpaired surrogates in this conversion, so the lone-surrogate test below passes its
// QStrings to diff directly.
std::u32string codes(const QString& text)
{
    std::u32string out;
    for (const char32_t c : text.toUcs4()) {
        out.push_back(c);
    }
    return out;
}

QString fromCodes(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

// Prints operations by number, the same numbers the golden file uses, so a failure can be compared
// with its row.
QString describe(const CharDiff::Ops& ops)
{
    QStringList parts;
    for (const CharDiff::Op& op : ops) {
        parts << QStringLiteral("(%1,\"%2\")").arg(int(op.operation)).arg(fromCodes(op.text));
    }
    return parts.join(QLatin1Char(' '));
}

// Rows written by gen_char_diff_golden.py from Debian's python3-diff-match-patch.
TEST(CharDiffTest, MatchesTheReferenceOperations)
{
    const QString path = testing_support::sourceDir() + QStringLiteral("/app/tests/util/data/char_diff_golden.json");
    const QByteArray json = testing_support::readFile(path);
    // A missing file, or one that does not parse, would leave no cases and let the loop pass
    // without testing anything; this check and the count below prevent that.
    ASSERT_FALSE(json.isEmpty()) << path.toStdString();
    const QJsonArray cases = QJsonDocument::fromJson(json).object().value(QStringLiteral("cases")).toArray();
    ASSERT_GT(cases.size(), 100);
    for (const QJsonValue& value : cases) {
        const QJsonObject row = value.toObject();
        const std::u32string a = codes(row.value(QStringLiteral("a")).toString());
        const std::u32string b = codes(row.value(QStringLiteral("b")).toString());
        CharDiff::Ops expected;
        for (const QJsonValue& op : row.value(QStringLiteral("ops")).toArray()) {
            const QJsonArray pair = op.toArray();
            // The number from the file is cast straight to the enum, so renumbering
            // CharDiff::Operation would break every row that uses a changed value.
            expected.push_back({static_cast<CharDiff::Operation>(pair.at(0).toInt()), codes(pair.at(1).toString())});
        }
        const CharDiff::Ops ops = CharDiff::diff(a, b, true);
        // Demands the same operations in the same order. Another diff that also turns a into b
        // still fails.
        EXPECT_EQ(ops, expected) << row.value(QStringLiteral("name")).toString().toStdString()
                                 << "\n ours: " << describe(ops).toStdString()
                                 << "\n reference: " << describe(expected).toStdString();
    }
}

// Two empty texts give no operations at all, not one empty Equal, so callers must cope with an
// empty list.
TEST(CharDiffTest, EqualAndEmptyTexts)
{
    EXPECT_TRUE(CharDiff::diff(U"", U"").empty());
    const CharDiff::Ops same = CharDiff::diff(U"abc", U"abc");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0], (CharDiff::Op{CharDiff::Equal, U"abc"}));
}

TEST(CharDiffTest, QtTextsKeepCharactersOutsideTheBmpWhole)
{
    // U+1F600 and U+1F601 share their high surrogate: a diff of UTF-16 units
    // would keep it as an equal part and split both characters.
    const auto ops = CharDiff::diff(QString::fromUcs4(U"x\U0001F600"), QString::fromUcs4(U"x\U0001F601"));
    ASSERT_EQ(ops.size(), 3u);
    // The count alone proves little: a diff of UTF-16 units would also give three operations, with
    // the shared d83d joined to the x and de00 and de01 as the changes. The texts tell the two
    // apart.
    EXPECT_EQ(ops[0].text, QStringLiteral("x"));
    EXPECT_EQ(ops[1].text, QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(ops[2].text, QString::fromUcs4(U"\U0001F601"));
}

// Plain conversion to UTF-32 would turn both odd characters into the same replacement character,
// and the texts would look equal.
TEST(CharDiffTest, LoneSurrogatesComeBackUnchanged)
{
    const QString a = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString b = QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b");
    QString left;
    QString right;
    for (const CharDiff::QOp& op : CharDiff::diff(a, b)) {
        // Equal and deleted parts in order make up the old text, equal and inserted parts the new
        // one. This holds for any correct diff, however it is cut.
        if (op.operation != CharDiff::Insert) {
            left += op.text;
        }
        if (op.operation != CharDiff::Delete) {
            right += op.text;
        }
    }
    EXPECT_EQ(left, a);
    EXPECT_EQ(right, b);
}

TEST(CharDiffTest, ExpiredDeadlineAnswersAtOnceAndStillRebuildsBothTexts)
{
    // The fixed seed gives the same texts on every run. Random letters at this length share little
    // in sequence, so a full search would be slow.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::u32string a(20000, U' ');
    std::u32string b(20000, U' ');
    for (auto* text : {&a, &b}) {
        for (char32_t& c : *text) {
            c = static_cast<char32_t>(letter(random));
        }
    }
    // Already past when diff starts, so the outcome does not depend on the speed of the machine.
    const auto expired = CharDiff::Clock::now() - std::chrono::seconds(1);
    const CharDiff::Ops ops = CharDiff::diff(a, b, true, expired);
    // Running out of time may cost a short diff but never a correct one. The bound of four below
    // is a common start, a deletion, an insertion and a common end.
    EXPECT_EQ(CharDiff::sourceText(ops), a);
    EXPECT_EQ(CharDiff::targetText(ops), b);
    // Without time for the bisection the middle stays one deletion and one
    // insertion, so only the common ends can be equal.
    EXPECT_LE(ops.size(), 4u);
}

TEST(CharDiffTest, CleanupMergeJoinsAndSlides)
{
    using Ops = CharDiff::Ops;
    struct Row {
        const char* name;
        Ops in;
        Ops out;
    };
    // In the row that slides left, "a" plus inserted "ba" plus "c" spells "abac". The insertion
    // ends with the "a" before it, so it can move forward as "ab" followed by "ac": the same text
    // with one operation fewer. Sliding right mirrors this, with "caba" on both sides.
    const Row rows[] = {
        {"joins kinds", {{CharDiff::Equal, U"a"}, {CharDiff::Equal, U"b"}, {CharDiff::Delete, U"c"}, {CharDiff::Delete, U"d"}},
         {{CharDiff::Equal, U"ab"}, {CharDiff::Delete, U"cd"}}},
        {"factors common parts", {{CharDiff::Delete, U"axc"}, {CharDiff::Insert, U"ayc"}},
         {{CharDiff::Equal, U"a"}, {CharDiff::Delete, U"x"}, {CharDiff::Insert, U"y"}, {CharDiff::Equal, U"c"}}},
        {"slides left", {{CharDiff::Equal, U"a"}, {CharDiff::Insert, U"ba"}, {CharDiff::Equal, U"c"}},
         {{CharDiff::Insert, U"ab"}, {CharDiff::Equal, U"ac"}}},
        {"slides right", {{CharDiff::Equal, U"c"}, {CharDiff::Insert, U"ab"}, {CharDiff::Equal, U"a"}},
         {{CharDiff::Equal, U"ca"}, {CharDiff::Insert, U"ba"}}},
        {"empty", {}, {}},
    };
    for (const Row& row : rows) {
        // cleanupMerge rewrites its argument in place, so it gets a copy of the constant row.
        Ops ops = row.in;
        CharDiff::cleanupMerge(ops);
        EXPECT_EQ(ops, row.out) << row.name;
    }
}

} // namespace
