/*
 * Compares pairs of texts with Linequill and checks the rows that come back, once through a native
 * library and once through an external diff program. What a test puts in place before it calls
 * compare decides which of the two answers, so useGnuDiff, useScript, useLibrary and removeDiffExe
 * have to come first. Table cases check exact rows with expectRows, while generated and very long
 * texts are checked by joining the rows back together with expectRebuilds. The parser tests call
 * Linequill's static functions directly and need no engine. The remaining tests cover failures,
 * the temporary input files and the thread of the library call.
 */
#include "compare/linequill.h"

#include "compare_env.h"

#include <QThread>

#include <random>

#include <sys/stat.h>

using testing_support::runSync;

namespace {

using Ops = std::vector<CharDiff::QOp>;

// An expected row. Leaving out diffs means an empty list, and expectRows compares that too, so a
// same, added or removed row must come back without character operations.
struct Row {
    DiffType type;
    QString left;
    QString right;
    Ops diffs = {};
};

// Prints rows for failure messages, with each operation as its enum number and text, because gtest
// alone could not show a DiffLine in a readable way.
QString describe(const DiffResult& result)
{
    QStringList rows;
    for (const DiffLine& line : result.lines) {
        QString row = toString(line.type) + QStringLiteral("(") + line.leftText + QStringLiteral("|") + line.rightText;
        for (const CharDiff::QOp& op : line.diffs) {
            row += QStringLiteral(" %1:%2").arg(int(op.operation)).arg(op.text);
        }
        rows << row + QStringLiteral(")");
    }
    return rows.join(QStringLiteral(", "));
}

void expectRows(const DiffResult& result, const std::vector<Row>& expected, const char* name)
{
    // A wrong row count has to stop here, since the loop indexes both lists by the expected size.
    // ASSERT leaves only this function, so a caller's loop still goes on to its next case.
    ASSERT_EQ(result.lines.size(), expected.size()) << name << ": " << describe(result).toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        const DiffLine& line = result.lines[i];
        EXPECT_EQ(line.type, expected[i].type) << name << " row " << i;
        EXPECT_EQ(line.leftText, expected[i].left) << name << " row " << i;
        EXPECT_EQ(line.rightText, expected[i].right) << name << " row " << i;
        EXPECT_EQ(line.diffs, expected[i].diffs) << name << " row " << i << ": " << describe(result).toStdString();
    }
}

const QString CRLF = QStringLiteral("\r\n");

// One pair of texts with the rows expected from each engine. The lists are separate because both
// engines may be right and still align differently: for p,q against q,p the native one keeps p as
// the common line and GNU diff keeps q.
struct EngineCase {
    const char* name;
    QString left;
    QString right;
    std::vector<Row> native;
    std::vector<Row> gnu;
};

std::vector<EngineCase> engineCases()
{
    return {
        {"unpaired last lines", QStringLiteral("a") + CRLF + QStringLiteral("b"), QStringLiteral("a") + CRLF + QStringLiteral("c"),
         {{DiffType::same, "a", "a"}, {DiffType::removed, "b", ""}, {DiffType::added, "", "c"}},
         // GNU diff pairs the two last lines as one changed row.
         {{DiffType::same, "a", "a"},
          {DiffType::changed, "b", "c", {{CharDiff::Delete, "b"}, {CharDiff::Insert, "c"}}}}},
        {"changed row", QStringLiteral("abcd") + CRLF + QStringLiteral("x"), QStringLiteral("abce") + CRLF + QStringLiteral("x"),
         {{DiffType::changed, "abcd", "abce", {{CharDiff::Equal, "abc"}, {CharDiff::Delete, "d"}, {CharDiff::Insert, "e"}}},
          {DiffType::same, "x", "x"}},
         {{DiffType::changed, "abcd", "abce", {{CharDiff::Equal, "abc"}, {CharDiff::Delete, "d"}, {CharDiff::Insert, "e"}}},
          {DiffType::same, "x", "x"}}},
        // The last line of the left text has no line break of its own; the
        // engines still see it equal to the right's first line.
        {"line added after the last", QStringLiteral("x"), QStringLiteral("x") + CRLF + QStringLiteral("y"),
         {{DiffType::same, "x", "x"}, {DiffType::added, "", "y"}},
         {{DiffType::same, "x", "x"}, {DiffType::added, "", "y"}}},
        {"both empty", QString(), QString(), {{DiffType::same, "", ""}}, {{DiffType::same, "", ""}}},
        {"swapped lines", QStringLiteral("p") + CRLF + QStringLiteral("q"), QStringLiteral("q") + CRLF + QStringLiteral("p"),
         {{DiffType::added, "", "q"}, {DiffType::same, "p", "p"}, {DiffType::removed, "q", ""}},
         {{DiffType::removed, "p", ""}, {DiffType::same, "q", "q"}, {DiffType::added, "", "p"}}},
        {"shared beginning", QStringLiteral("interface Gi0/1 up"), QStringLiteral("interface Gi0/1 down"),
         {{DiffType::changed, "interface Gi0/1 up", "interface Gi0/1 down",
           {{CharDiff::Equal, "interface Gi0/1 "}, {CharDiff::Delete, "up"}, {CharDiff::Insert, "down"}}}},
         {{DiffType::changed, "interface Gi0/1 up", "interface Gi0/1 down",
           {{CharDiff::Equal, "interface Gi0/1 "}, {CharDiff::Delete, "up"}, {CharDiff::Insert, "down"}}}}},
    };
}

class DiffRunnerTest : public CompareEnv {
protected:
    DiffResult compare(const QString& left, const QString& right)
    {
        // The runner is a local, so it has to outlive the wait: runSync hands back the finished
        // result before the runner is destroyed.
        Linequill runner(left, right);
        return runSync(runner.compare(), 20000);
    }

    // The rows give back both texts' lines in order.
    static void expectRebuilds(const DiffResult& result, const QString& left, const QString& right, const char* name)
    {
        QStringList leftLines;
        QStringList rightLines;
        // An added row has no left line and a removed row has no right line, so each is left out
        // on that side. Their empty text would otherwise count as a blank line of the document.
        for (const DiffLine& line : result.lines) {
            if (line.type != DiffType::added) {
                leftLines << line.leftText;
            }
            if (line.type != DiffType::removed) {
                rightLines << line.rightText;
            }
            if (line.type == DiffType::changed) {
                QString l;
                QString r;
                // Delete and Equal build the left line, Insert and Equal the right one. Equal
                // "abc", Delete "d", Insert "e" gives "abcd" and "abce".
                for (const CharDiff::QOp& op : line.diffs) {
                    (op.operation != CharDiff::Insert ? l : r) += op.text;
                    if (op.operation == CharDiff::Equal) {
                        r += op.text;
                    }
                }
                EXPECT_EQ(l, line.leftText) << name;
                EXPECT_EQ(r, line.rightText) << name;
            }
        }
        EXPECT_EQ(leftLines, Linequill::splitToLines(left)) << name;
        EXPECT_EQ(rightLines, Linequill::splitToLines(right)) << name;
    }
};

TEST_F(DiffRunnerTest, NativeEngineRows)
{
    // No tool is placed here, so the test depends on the fixture starting out with the native
    // engine.
    for (const EngineCase& row : engineCases()) {
        expectRows(compare(row.left, row.right), row.native, row.name);
    }
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(DiffRunnerTest, GnuDiffAsTheExternalTool)
{
    useGnuDiff();
    // Stops before the table if the tool is not picked up, as the gnu rows would then be held
    // against the other engine's answer.
    ASSERT_TRUE(Linequill::useDiffExe());
    for (const EngineCase& row : engineCases()) {
        expectRows(compare(row.left, row.right), row.gnu, row.name);
    }
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(DiffRunnerTest, PlacingOrRemovingTheToolSwitchesEnginesAtTheNextComparison)
{
    const QString left = QStringLiteral("a") + CRLF + QStringLiteral("b");
    const QString right = QStringLiteral("a") + CRLF + QStringLiteral("c");
    // The row count tells which engine answered: the native one gives same, removed, added, and
    // GNU diff gives same, changed.
    EXPECT_EQ(compare(left, right).lines.size(), 3u);
    useGnuDiff();
    EXPECT_EQ(compare(left, right).lines.size(), 2u);
    removeDiffExe();
    EXPECT_EQ(compare(left, right).lines.size(), 3u);
}

TEST_F(DiffRunnerTest, BothEnginesRowsRebuildGeneratedTexts)
{
    // The fixed seed makes each run generate the same texts, so a failure reported for "pair 7
    // gnu" can be repeated. Taking remainders of the raw numbers keeps this true across standard
    // libraries, whose distributions may differ.
    std::mt19937 random(33);
    const QStringList words{"interface", "Gi0/1", "<up>", "down|x", "(a)", "10.0.0.1", "\\", "/", "路由", "😀", " "};
    // Joins zero to four words and trims the result, so a line can be empty, but it never contains
    // a line break.
    auto line = [&] {
        QString text;
        const int n = static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i) {
            text += words.at(static_cast<qsizetype>(random() % words.size()));
        }
        return text.trimmed();
    };
    for (int pair = 0; pair < 12; ++pair) {
        QStringList left;
        for (int i = 0, n = 1 + static_cast<int>(random() % 30); i < n; ++i) {
            left << line();
        }
        QStringList right = left;
        for (int edit = 0, n = static_cast<int>(random() % 8); edit < n; ++edit) {
            // The position may equal the size, which lets an insertion append. Removing or
            // replacing at that position does nothing, so fewer edits than n may take effect.
            const qsizetype at = static_cast<qsizetype>(random() % (right.size() + 1));
            switch (random() % 3) {
            case 0:
                right.insert(at, line());
                break;
            case 1:
                // Keeps at least one line in the right text.
                if (at < right.size() && right.size() > 1) {
                    right.removeAt(at);
                }
                break;
            default:
                if (at < right.size()) {
                    right[at] = line();
                }
            }
        }
        // A text without any line is the engines' empty input, which the
        // parser still reads as one empty line: not a pair to rebuild.
        const QString l = left.join(CRLF) + QStringLiteral("end");
        // "end" extends the last line and does not add one: a single blank line becomes "end", and
        // a last line "/" becomes "/end".
        const QString r = right.join(CRLF) + QStringLiteral("end");
        const std::string name = "pair " + std::to_string(pair);
        // The previous round left GNU diff in place, so it has to go before the native comparison.
        removeDiffExe();
        // The joined name is a temporary that lives until the end of the whole statement, so its
        // c_str stays valid during the call.
        expectRebuilds(compare(l, r), l, r, (name + " native").c_str());
        useGnuDiff();
        expectRebuilds(compare(l, r), l, r, (name + " gnu").c_str());
    }
}

TEST(DiffRunnerParseTest, MarkerCharactersGiveTheRowKinds)
{
    struct Case {
        const char* name;
        QString markers;
        std::vector<Row> rows;
    };
    const QString left = QStringLiteral("l1\r\nl2");
    const QString right = QStringLiteral("r1\r\nr2");
    // What follows the final line feed counts as one more row. "(\n)\n" uses up l1 and r1, then
    // the empty rest pairs l2 with r2 as same. Once both texts are used up such a row adds
    // nothing, as in the backslash and slash case.
    const std::vector<Case> cases = {
        {"round brackets", "(\n)\n", {{DiffType::removed, "l1", ""}, {DiffType::added, "", "r1"}, {DiffType::same, "l2", "r2"}}},
        {"backslash and slash", "\\\n/\n",
         {{DiffType::changed, "l1", "r1", {{CharDiff::Delete, "l"}, {CharDiff::Insert, "r"}, {CharDiff::Equal, "1"}}},
          {DiffType::changed, "l2", "r2", {{CharDiff::Delete, "l"}, {CharDiff::Insert, "r"}, {CharDiff::Equal, "2"}}}}},
        // The first kind wins; the last, empty row still reads the right's second line.
        {"both directions", "<>\n \n",
         {{DiffType::removed, "l1", ""}, {DiffType::same, "l2", "r1"}, {DiffType::same, "", "r2"}}},
        {"tool rows with tabs", "\t\r\t\n  |\t\n", {{DiffType::same, "l1", "r1"},
          {DiffType::changed, "l2", "r2", {{CharDiff::Delete, "l"}, {CharDiff::Insert, "r"}, {CharDiff::Equal, "2"}}}}},
        {"empty answer", "", {{DiffType::same, "l1", "r1"}}},
        {"rows beyond the lines", " \n \n \n<\n", {{DiffType::same, "l1", "r1"}, {DiffType::same, "l2", "r2"}}},
    };
    for (const Case& c : cases) {
        expectRows(Linequill::parseDiffResult(c.markers, left, right), c.rows, c.name);
    }
    // CR LF is one break, and a lone CR or LF is a break too. A break at the end leaves an empty
    // last line, hence five entries.
    EXPECT_EQ(Linequill::splitToLines(QStringLiteral("a\r\nb\rc\nd\r\n")),
              (QStringList{"a", "b", "c", "d", ""}));
    EXPECT_EQ(Linequill::splitToLines(QString()), QStringList{QString()});
}

TEST_F(DiffRunnerTest, LinesBeyondTheLimitsAreAlignedByPositionAndSaySo)
{
    // A megabyte line with one change and with many: the library pairs such
    // lines by position, and their characters are one changed middle.
    QString line(1 << 20, QLatin1Char('a'));
    // 7919 leaves 15 when divided by 26, so the letters run a, p, e and so on, and neighbours
    // differ. No "#" occurs, which makes each "#" written below a real change.
    for (qsizetype k = 0; k < line.size(); ++k) {
        line[k] = QLatin1Char(static_cast<char>('a' + (k * 7919) % 26));
    }
    QString once = line;
    once[500000] = QLatin1Char('#');
    QString many = line;
    qsizetype lastChange = 0;
    // Changes every 50th character from 1000 on; the last one is at 1047550. The expected middle
    // therefore spans 1046551 characters, including the unchanged ones between the changes.
    for (qsizetype k = 1000; k < many.size() - 1000; k += 50) {
        many[k] = QLatin1Char('#');
        lastChange = k;
    }
    struct Case {
        const char* name;
        QString right;
        Ops middle;
    };
    const Case cases[] = {
        {"one change", once, {{CharDiff::Delete, line.mid(500000, 1)}, {CharDiff::Insert, QStringLiteral("#")}}},
        {"scattered changes", many,
         {{CharDiff::Delete, line.mid(1000, lastChange + 1 - 1000)},
          {CharDiff::Insert, many.mid(1000, lastChange + 1 - 1000)}}},
    };
    for (const Case& c : cases) {
        const QString left = QStringLiteral("head\r\n") + line + QStringLiteral("\r\ntail");
        const QString right = QStringLiteral("head\r\n") + c.right + QStringLiteral("\r\ntail");
        const DiffResult result = compare(left, right);
        ASSERT_EQ(result.lines.size(), 3u) << c.name;
        EXPECT_EQ(result.lines[1].type, DiffType::changed) << c.name;
        const Ops& diffs = result.lines[1].diffs;
        // The operations are equal start, Delete, Insert, equal end. Only the middle two are
        // compared directly; expectRebuilds covers the outer two by joining all four.
        ASSERT_EQ(diffs.size(), 4u) << c.name;
        EXPECT_EQ(diffs[1], c.middle[0]) << c.name;
        EXPECT_EQ(diffs[2], c.middle[1]) << c.name;
        EXPECT_TRUE(result.alignedByPosition) << c.name;
        expectRebuilds(result, left, right, c.name);
    }
    // Short lines must leave the flag off, otherwise the check above would also pass with a flag
    // that is always set.
    EXPECT_FALSE(compare(QStringLiteral("abcd\r\nx"), QStringLiteral("abce\r\nx")).alignedByPosition);
}

TEST(DiffRunnerParseTest, ALongLinesMiddleNeverSplitsASurrogatePair)
{
    // The padding alone is as long as the limit, so the complete lines are certain to exceed it.
    const QString pad(Linequill::maxDiffedLineLength, QLatin1Char('x'));
    // The two lines differ in the low half of a pair and in the high half of
    // the pair that ends the middle.
    const QString left = pad + QStringLiteral("\U0001F600") + QStringLiteral("mid") + QStringLiteral("\U0001F601") + pad;
    const QString right = pad + QStringLiteral("\U0001F601") + QStringLiteral("mid") + QStringLiteral("\U0001F602") + pad;
    // U+1F600 and U+1F601 share their first code unit, D83D. A common start counted in code units
    // would run one past the padding and cut the pair, so the first operation must be the padding
    // alone.
    const Ops diffs = Linequill::rowDiffs(left, right);
    ASSERT_EQ(diffs.size(), 4u);
    EXPECT_EQ(diffs[0], (CharDiff::QOp{CharDiff::Equal, pad}));
    EXPECT_EQ(diffs[1].text, QStringLiteral("\U0001F600mid\U0001F601"));
    EXPECT_EQ(diffs[2].text, QStringLiteral("\U0001F601mid\U0001F602"));
    EXPECT_EQ(diffs[3], (CharDiff::QOp{CharDiff::Equal, pad}));
}

// Failures -------------------------------------------------------------------

class DiffRunnerFailureTest : public DiffRunnerTest {
protected:
    // Runs a comparison that must throw and leave no temporary files. An empty logged skips the
    // log check; otherwise exactly one matching error is expected.
    void expectFailure(const char* name, const QByteArray& logged)
    {
        // Drops earlier output so that the count covers this comparison only.
        console().clear();
        Linequill runner(QStringLiteral("a\r\nb"), QStringLiteral("a\r\nc"));
        EXPECT_THROW(runSync(runner.compare(), 20000), std::runtime_error) << name;
        if (!logged.isEmpty()) {
            // The parameter hides the inherited method of the same name, hence this->.
            EXPECT_EQ(this->logged("ERROR", logged), 1) << name;
        }
        EXPECT_TRUE(tempFiles().isEmpty()) << name << ": " << tempFiles().join(' ').toStdString();
    }
};

TEST_F(DiffRunnerFailureTest, NativeLibraryMissingOrWithoutExport)
{
    useLibrary({});
    expectFailure("missing library", "tqCompare fail, ");
    useLibrary(QStringLiteral(NO_COMPARE_EXPORT));
    // The longer text tells this failure from the previous one, whose shorter text would match
    // both messages.
    expectFailure("no export", "tqCompare fail, no Compare in");
}

TEST_F(DiffRunnerFailureTest, ToolFailures)
{
    struct Case {
        const char* name;
        QByteArray script;
        bool executable;
    };
    // GNU diff exits with 0 for equal, 1 for different and 2 for trouble, so 2 fails even with
    // output. Exits 0 and 1 with nothing printed must fail as well: parseDiffResult reads an empty
    // answer as one same row, which would pass for a result.
    const Case cases[] = {
        {"exit 2 without output", "exit 2\n", true},
        {"exit 2 with output", "printf ' \\n'\nexit 2\n", true},
        {"exit 0 without output", "exit 0\n", true},
        {"exit 1 without output", "exit 1\n", true},
        {"crash", "kill -SEGV $$\n", true},
        {"cannot start", "exit 0\n", false},
    };
    for (const Case& c : cases) {
        useScript(c.script, c.executable);
        expectFailure(c.name, {});
    }
}

TEST_F(DiffRunnerTest, ToolInputsArePrivateWhileItRunsAndGoneAfter)
{
    const QString modes = dataDir() + QStringLiteral("/modes.txt");
    // The two input files are the fifth and sixth arguments. The script records their modes while
    // they exist, then exec replaces the shell with the real diff, whose output and exit code
    // reach the runner unchanged.
    useScript("stat -c %a \"$5\" \"$6\" > '" + modes.toUtf8() + "'\nexec /usr/bin/diff \"$@\"\n");
    const DiffResult result = compare(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(result.lines.size(), 1u);
    // Mode 600 lets only the owner read and write.
    EXPECT_EQ(testing_support::readFile(modes), QByteArray("600\n600\n"));
    EXPECT_TRUE(tempFiles().isEmpty());
}

// The native call -------------------------------------------------------------

TEST_F(DiffRunnerTest, NativeCallRunsOffTheGuiThread)
{
    useLibrary(QStringLiteral(FAKE_LINEQUILL));
    // The fake keeps its counters in static variables, so they are cleared before the call is
    // counted.
    fake<void (*)()>("fakeReset")();
    const DiffResult result = compare(QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb"));
    EXPECT_EQ(result.lines.size(), 2u);
    EXPECT_EQ(fake<int (*)()>("fakeCalls")(), 1);
    const uint64_t thread = fake<uint64_t (*)()>("fakeLastThread")();
    // Zero is the value after a reset. Without this check, a call that was never made would pass
    // the comparison below.
    EXPECT_NE(thread, 0u);
    EXPECT_NE(thread, static_cast<uint64_t>(pthread_self()));
}

} // namespace
