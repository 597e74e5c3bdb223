/*
 * Checks a controller that lays two texts side by side in a left and a right terminal. A text is
 * first normalised and cut to the row limit, then a worker compares the lines, and the result
 * becomes rows, a map from shown rows to result rows, and the cells of both terminals. A
 * comparison is a task that starts when it is called and that the tests drive to its end; a
 * generation number goes up with new texts and new comparisons. The tests of overlapping and
 * cancelled work load a fake library, which has to be reset before its counters mean anything.
 */
#include "compare/compare_controller.h"

#include "compare/compare_theme.h"
#include "compare_env.h"

#include <termweave/utli/unicode_v11.h>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

using testing_support::runSync;
using termweave::Terminal;

namespace {

const QString CRLF = QStringLiteral("\r\n");

// A cell holds one code point, also for a double-width character, so joining the cells gives the
// line's text back. Filler lines on the shorter side come out as empty strings.
QString lineText(const Terminal& terminal, int line)
{
    std::u32string text;
    for (const termweave::Cell& cell : terminal.buffer().line(line).cells) {
        text.push_back(cell.codePoint());
    }
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList shownLines(const Terminal& terminal)
{
    QStringList lines;
    for (int i = 0; i < terminal.buffer().lineCount(); ++i) {
        lines << lineText(terminal, i);
    }
    return lines;
}

// A row without a kind is a nullopt: the texts are shown as they are, with no comparison result
// behind them.
std::vector<std::optional<DiffType>> shownKinds(const CompareController& controller)
{
    std::vector<std::optional<DiffType>> kinds;
    for (const CompareTargetString& row : controller.rows) {
        kinds.push_back(row.diffType);
    }
    return kinds;
}

class CompareControllerTest : public CompareEnv {
protected:
    void compare(CompareController& controller, const QString& left, const QString& right)
    {
        runSync(controller.doCompare(left, right), 20000);
    }

    // Rows: same, changed, same, removed, added.
    void compareFiveRows(CompareController& controller)
    {
        // a and x are equal; abcd and abce are alike enough to share one changed row; b and c have
        // nothing in common, so they become a removed row followed by an added one. Result rows 1,
        // 3 and 4 are thus the differences that the filter and navigation tests count on.
        compare(controller, QStringLiteral("a\r\nabcd\r\nx\r\nb"), QStringLiteral("a\r\nabce\r\nx\r\nc"));
        // A failed ASSERT leaves this helper only, and the calling test goes on.
        ASSERT_EQ(shownKinds(controller), (std::vector<std::optional<DiffType>>{
                                              DiffType::same, DiffType::changed, DiffType::same, DiffType::removed, DiffType::added}));
    }

    static std::optional<int> selectedIn(const Terminal& terminal)
    {
        if (!terminal.selection.start || !terminal.selection.end) {
            return std::nullopt;
        }
        EXPECT_EQ(terminal.selection.start->y, terminal.selection.end->y);
        return terminal.selection.end->y;
    }
};

TEST_F(CompareControllerTest, InputTransform)
{
    struct Case {
        const char* name;
        QByteArray config;
        std::optional<QString> in;
        std::optional<QString> out;
    };
    const Case cases[] = {
        {"tab to default spaces", "", QStringLiteral("a\tb"), QStringLiteral("a    b")},
        {"tab to configured spaces", "spaces_of_tab=2\n", QStringLiteral("\ta\tb"), QStringLiteral("  a  b")},
        {"trailing blanks", "", QStringLiteral("ab  \t \r\n c \t"), QStringLiteral("ab\r\n c")},
        {"line breaks", "", QStringLiteral("a\rb\nc\r\nd\r\n"), QStringLiteral("a\r\nb\r\nc\r\nd")},
        {"empty lines kept", "", QStringLiteral("\n\na\n\n"), QStringLiteral("\r\n\r\na\r\n")},
        {"row limit", "maxrow=2\n", QStringLiteral("1\n2\n3\n4\n5"), QStringLiteral("1\r\n2")},
        {"row limit below one", "maxrow=0\n", QStringLiteral("1\n2\n3"), QStringLiteral("1")},
        {"NUL dropped", "", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), QStringLiteral("ab")},
        {"empty", "", QString(), QString()},
        {"null", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The config is written before the controller is built, and each case has its own
        // controller, so no setting carries over to the next case.
        writeConfig(c.config);
        CompareController controller;
        // One final line break ends the last line and opens no new one: "\n\na\n\n" holds two
        // empty lines, a and one more empty line, giving "\r\n\r\na\r\n". A row limit of 0 acts as
        // 1, and a null text stays null while an empty one stays empty.
        EXPECT_EQ(controller.transformInput(c.in), c.out) << c.name;
    }
}

TEST_F(CompareControllerTest, CutTextsSaySoAndLogAWarning)
{
    writeConfig("maxrow=2\n");
    CompareController controller;
    controller.setCompareText(QStringLiteral("1\n2\n3\n4\n5"), QStringLiteral("1\n2"));
    EXPECT_EQ(controller.leftText, QStringLiteral("1\r\n2"));
    EXPECT_EQ(controller.cutNotice(), QStringLiteral("compared first 2 of 5 lines"));
    EXPECT_EQ(logged("WARN", "first 2 of 5 lines"), 1);
    controller.setCompareText(QStringLiteral("1"), std::nullopt);
    EXPECT_EQ(controller.cutNotice(), QString());
}

TEST_F(CompareControllerTest, TheCutCountsEveryLineBreakKind)
{
    // Only the kept lines are split; the rest is counted for the notice.
    struct Case {
        const char* name;
        QString text;
        QString kept;
        QString notice;
    };
    const Case cases[] = {
        {"cut at a CR LF, rest mixed", QStringLiteral("1\r\n2\r\n3\r4\n5\r\n"), QStringLiteral("1\r\n2"),
         QStringLiteral("compared first 2 of 5 lines")},
        {"cut at a lone CR, rest ends without a break", QStringLiteral("1\r2\r\r3"), QStringLiteral("1\r\n2"),
         QStringLiteral("compared first 2 of 4 lines")},
        {"rest ends in a lone CR", QStringLiteral("1\n2\n3\r"), QStringLiteral("1\r\n2"),
         QStringLiteral("compared first 2 of 3 lines")},
        {"exactly the limit and a final break", QStringLiteral("1\n2\r\n"), QStringLiteral("1\r\n2"), QString()},
        {"empty lines first", QStringLiteral("\n\n\nx"), QStringLiteral("\r\n"),
         QStringLiteral("compared first 2 of 4 lines")},
        // Long enough to be counted in blocks; the first CR LF straddles two.
        {"a long rest of every kind", QStringLiteral("1\n2\n") + QStringLiteral("abcdefg\r\nxy\rz\n").repeated(7),
         QStringLiteral("1\r\n2"), QStringLiteral("compared first 2 of 23 lines")},
    };
    writeConfig("maxrow=2\n");
    // A CR LF counts as one break, and so does a CR or LF alone: "1\r2\r\r3" holds 1, 2, an empty
    // line and 3. In the long row each of the 7 repeats has three lines, so 2 + 7 * 3 = 23. Its
    // first CR is the eighth character after the cut and the LF the ninth; changing that text can
    // move the pair off the block border.
    for (const Case& c : cases) {
        CompareController controller;
        controller.setCompareText(c.text, QStringLiteral("1"));
        EXPECT_EQ(controller.leftText, c.kept) << c.name;
        EXPECT_EQ(controller.cutNotice(), c.notice) << c.name;
    }
}

TEST_F(CompareControllerTest, NewTextsShowUnalignedAndMakeARunningComparisonStale)
{
    useLibrary(QStringLiteral(FAKE_LINEQUILL));
    fake<void (*)()>("fakeReset")();
    fake<void (*)(int)>("fakeSetDelayMs")(300);
    CompareController controller;
    const int before = controller.generation;
    auto running = controller.doCompare(QStringLiteral("a\nb"), QStringLiteral("a\nc"));
    EXPECT_EQ(controller.status, CompareStatus::compareing);
    controller.setCompareText(QStringLiteral("left 1\nleft 2\nleft 3"), QStringLiteral("right 1"));
    EXPECT_EQ(controller.generation, before + 2);
    // The old comparison still has to finish; its answer must then leave status, result and rows
    // as the new texts set them.
    runSync(std::move(running), 20000);
    EXPECT_EQ(controller.status, CompareStatus::init);
    EXPECT_FALSE(controller.diffResult);
    EXPECT_EQ(shownLines(controller.terminalLeft), (QStringList{"left 1", "left 2", "left 3"}));
    // The shorter side is filled with empty lines so that both terminals keep the same row count.
    EXPECT_EQ(shownLines(controller.terminalRight), (QStringList{"right 1", "", ""}));
    EXPECT_EQ(shownKinds(controller), (std::vector<std::optional<DiffType>>(3)));
    EXPECT_EQ(controller.maxColumns, 7);
    EXPECT_EQ(logged("DEBUG", "begain rebuild compare view:"), 0);
}

TEST_F(CompareControllerTest, OnlyTheLastOfTwoComparisonsWritesRows)
{
    CompareController controller;
    // Both are started before either is driven, so the second overtakes the first. Both tasks must
    // end, yet the log shows one rebuild of the view.
    auto first = controller.doCompare(QStringLiteral("a\nb"), QStringLiteral("a\nc"));
    auto second = controller.doCompare(QStringLiteral("x\ny"), QStringLiteral("x\ny"));
    runSync(std::move(first), 20000);
    runSync(std::move(second), 20000);
    EXPECT_EQ(controller.status, CompareStatus::compared);
    EXPECT_EQ(shownLines(controller.terminalLeft), (QStringList{"x", "y"}));
    EXPECT_EQ(logged("DEBUG", "begain rebuild compare view:"), 1);
    EXPECT_EQ(logged("DEBUG", "end rebuild compare view:"), 1);
}

TEST_F(CompareControllerTest, QuickRequestsRunOneWorkerAtATimeFirstAndLastOnly)
{
    useLibrary(QStringLiteral(FAKE_LINEQUILL));
    fake<void (*)()>("fakeReset")();
    fake<void (*)(int)>("fakeSetDelayMs")(100);
    CompareController controller;
    // The first request occupies the worker, the second waits, and the third takes its place
    // before it has begun. The library is therefore called twice, and at no moment by two workers
    // at once.
    auto first = controller.doCompare(QStringLiteral("1"), QStringLiteral("1"));
    auto second = controller.doCompare(QStringLiteral("2"), QStringLiteral("2"));
    auto third = controller.doCompare(QStringLiteral("3\n3"), QStringLiteral("3\n3"));
    runSync(std::move(first), 20000);
    runSync(std::move(second), 20000);
    runSync(std::move(third), 20000);
    EXPECT_EQ(fake<int (*)()>("fakeCalls")(), 2);
    EXPECT_EQ(fake<int (*)()>("fakeMaxRunning")(), 1);
    EXPECT_EQ(controller.status, CompareStatus::compared);
    EXPECT_EQ(shownLines(controller.terminalLeft), (QStringList{"3", "3"}));
}

TEST_F(CompareControllerTest, ANewComparisonOrNewTextsCancelTheRunningOne)
{
    useLibrary(QStringLiteral(FAKE_LINEQUILL));
    struct Row {
        const char* name;
        bool newComparison; // else new texts
        CompareStatus status;
        QStringList left;
    };
    const Row rows[] = {
        {"a new comparison", true, CompareStatus::compared, {"x", "y"}},
        {"new texts", false, CompareStatus::init, {"left 1", "left 2", "left 3"}},
    };
    for (const Row& row : rows) {
        // Cleared per row so that the log counts below cover this row alone.
        console().clear();
        fake<void (*)()>("fakeReset")();
        // The first call runs until it is cancelled (a minute at most).
        fake<void (*)(int)>("fakeSetSlowCalls")(1);
        CompareController controller;
        auto first = controller.doCompare(QStringLiteral("a\nb"), QStringLiteral("a\nc"));
        // Cancelling has to hit a call that is inside the library; called off earlier, the request
        // might not run and nothing would count as cancelled.
        ASSERT_TRUE(testing_support::waitUntil([&] { return fake<int (*)()>("fakeRunning")() == 1; })) << row.name;
        std::optional<QCoro::Task<>> second;
        if (row.newComparison) {
            second = controller.doCompare(QStringLiteral("x\ny"), QStringLiteral("x\ny"));
        } else {
            controller.setCompareText(QStringLiteral("left 1\nleft 2\nleft 3"), QStringLiteral("right 1"));
        }
        // The cancelled task ends like a finished one, without throwing, so its caller needs no
        // special handling.
        EXPECT_NO_THROW(runSync(std::move(first), 20000)) << row.name;
        if (second) {
            EXPECT_NO_THROW(runSync(std::move(*second), 20000)) << row.name;
        }
        EXPECT_EQ(fake<int (*)()>("fakeCancelled")(), 1) << row.name;
        EXPECT_EQ(fake<int (*)()>("fakeMaxRunning")(), 1) << row.name;
        EXPECT_EQ(controller.status, row.status) << row.name;
        EXPECT_EQ(shownLines(controller.terminalLeft), row.left) << row.name;
        // Called off is neither a failure nor a result.
        EXPECT_EQ(logged("ERROR", "tqCompare fail"), 0) << row.name;
        EXPECT_EQ(logged("ERROR", "compare throw excetion"), 0) << row.name;
        EXPECT_EQ(logged("DEBUG", "begain rebuild compare view:"), row.newComparison ? 1 : 0) << row.name;
    }
}

TEST_F(CompareControllerTest, DestroyingTheControllerStopsItsWorker)
{
    useLibrary(QStringLiteral(FAKE_LINEQUILL));
    fake<void (*)()>("fakeReset")();
    fake<void (*)(int)>("fakeSetSlowCalls")(1);
    auto* controller = new CompareController;
    auto running = controller->doCompare(QStringLiteral("a\nb"), QStringLiteral("a\nc"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return fake<int (*)()>("fakeRunning")() == 1; }));
    delete controller;
    EXPECT_TRUE(testing_support::waitUntil([&] { return fake<int (*)()>("fakeRunning")() == 0; }, 20000));
    EXPECT_EQ(fake<int (*)()>("fakeCancelled")(), 1);
    // The task outlives its controller and must still end normally, so after resuming it may not
    // rely on the controller's members.
    EXPECT_NO_THROW(runSync(std::move(running), 20000));
    EXPECT_EQ(logged("ERROR", "tqCompare fail"), 0);
}

TEST_F(CompareControllerTest, AComparisonCalledOffBeforeItsCellsAreLaidOutLaysNoneOut)
{
    // The pool gets one thread, and a task that holds it from the moment the
    // line diff returns: the layout of the cells waits behind it while the
    // comparison is called off, and once it runs it must make no line.
    useLibrary(QStringLiteral(FAKE_LINEQUILL));
    struct Row {
        const char* name;
        bool destroy; // else new texts
    };
    const Row rows[] = {{"the controller destroyed", true}, {"new texts", false}};
    QThreadPool* pool = QThreadPool::globalInstance();
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    // The destructor also runs when an ASSERT leaves the test early. It releases the holder before
    // waiting, or the wait would run to its limit, and then gives the global pool its thread count
    // back for whatever uses it next. It is declared after the two flags and so is destroyed
    // before them, while a holder may still read them.
    struct Restore {
        QThreadPool* pool;
        int threads;
        std::atomic<bool>& release;
        ~Restore()
        {
            release = true;
            pool->waitForDone(20000);
            pool->setMaxThreadCount(threads);
        }
    } restore{pool, pool->maxThreadCount(), release};
    // With a single thread, tasks run one after another in the order they were queued, which is
    // what puts the layout behind the holder.
    pool->setMaxThreadCount(1);
    for (const Row& row : rows) {
        release = false;
        holding = false;
        fake<void (*)()>("fakeReset")();
        // The delay gives time to queue the holder while the line diff still has the thread.
        fake<void (*)(int)>("fakeSetDelayMs")(200);
        auto controller = std::make_unique<CompareController>();
        auto running = controller->doCompare(QStringLiteral("a\nb\nc"), QStringLiteral("a\nb\nd"));
        ASSERT_TRUE(testing_support::waitUntil([&] { return fake<int (*)()>("fakeRunning")() == 1; })) << row.name;
        pool->start([&] {
            holding = true;
            while (!release) {
                QThread::msleep(1);
            }
        });
        ASSERT_TRUE(testing_support::waitUntil([&] { return holding.load(); }, 20000)) << row.name;
        // The line diff's answer is in: the comparison now queues its layout.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (row.destroy) {
            controller.reset();
        } else {
            controller->setCompareText(QStringLiteral("x"), QStringLiteral("y"));
        }
        // Read after the new texts have made their own lines. The stamp moves on by one per call,
        // so if the released layout makes no line, the next call returns exactly one more.
        const uint64_t linesBefore = termweave::BufferLine::nextStamp();
        release = true;
        EXPECT_TRUE(pool->waitForDone(20000)) << row.name;
        EXPECT_EQ(termweave::BufferLine::nextStamp(), linesBefore + 1) << row.name;
        EXPECT_NO_THROW(runSync(std::move(running), 20000)) << row.name;
        if (controller) {
            EXPECT_EQ(controller->status, CompareStatus::init) << row.name;
            EXPECT_EQ(shownLines(controller->terminalLeft), (QStringList{"x"})) << row.name;
        }
        EXPECT_EQ(logged("ERROR", "compare throw excetion"), 0) << row.name;
    }
}

TEST_F(CompareControllerTest, AFailedComparisonShowsTheNewTextsUnaligned)
{
    CompareController controller;
    // A good comparison comes first, so that a failure has an earlier result to clear away.
    compareFiveRows(controller);
    struct Case {
        const char* name;
        QString library;
        QByteArray script;
    };
    const Case cases[] = {
        {"library missing", QString(), {}},
        {"no export", QStringLiteral(NO_COMPARE_EXPORT), {}},
        {"tool exits 2", QStringLiteral(REAL_LINEQUILL), "exit 2\n"},
    };
    for (const Case& c : cases) {
        // New assets for each case keep a script or library of the case before from having an
        // effect.
        newAssets();
        useLibrary(c.library);
        if (!c.script.isEmpty()) {
            useScript(c.script);
        }
        console().clear();
        // A failure does not throw to the caller: it shows in the status, the failure text and one
        // error line, while the new texts appear unaligned.
        compare(controller, QStringLiteral("new 1\nnew 2"), QStringLiteral("other"));
        EXPECT_EQ(controller.status, CompareStatus::failed) << c.name;
        EXPECT_FALSE(controller.failureText().isEmpty()) << c.name;
        EXPECT_FALSE(controller.diffResult) << c.name;
        EXPECT_EQ(controller.getChangeCount(), 0) << c.name;
        EXPECT_EQ(controller.getCompareSummary().status, CompareStatus::failed) << c.name;
        EXPECT_EQ(shownLines(controller.terminalLeft), (QStringList{"new 1", "new 2"})) << c.name;
        EXPECT_EQ(shownLines(controller.terminalRight), (QStringList{"other", ""})) << c.name;
        EXPECT_EQ(logged("ERROR", "compare throw excetion:"), 1) << c.name;
        EXPECT_TRUE(tempFiles().isEmpty()) << c.name;
    }
    newAssets();
    // The same controller recovers: the next good comparison clears the failure text.
    compareFiveRows(controller);
    EXPECT_EQ(controller.status, CompareStatus::compared);
    EXPECT_TRUE(controller.failureText().isEmpty());
}

TEST_F(CompareControllerTest, DisplayFlagsFilterRowsAndKeepResultRowNumbers)
{
    CompareController controller;
    compareFiveRows(controller);
    int notified = 0;
    QObject::connect(&controller, &CompareController::changed, [&] { ++notified; });

    controller.setShowNoChanged(false);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(shownKinds(controller), (std::vector<std::optional<DiffType>>{DiffType::changed, DiffType::removed, DiffType::added}));
    EXPECT_EQ(controller.rowMap, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(controller.getRealLine(0) + 1, 2);
    EXPECT_EQ(controller.getRealLine(2), 4);
    EXPECT_EQ(controller.getRealLine(7), 7);
    EXPECT_EQ(controller.terminalLeft.buffer().lineCount(), 3);
    // Setting a flag to the value it already has notifies no one, so the count stays at 1.
    controller.setShowNoChanged(false);
    EXPECT_EQ(notified, 1);

    struct Flag {
        const char* name;
        void (CompareController::*set)(bool);
        std::vector<std::optional<DiffType>> shown;
    };
    const Flag flags[] = {
        {"added hidden", &CompareController::setShowAdded, {DiffType::changed, DiffType::removed}},
        {"removed hidden", &CompareController::setShowRemoved, {DiffType::changed}},
        {"changed hidden", &CompareController::setShowModifyed, {}},
    };
    // The filters add up, since none is switched back on in between: after the unchanged rows,
    // added, removed and changed rows go in turn until no row is left.
    for (const Flag& flag : flags) {
        (controller.*flag.set)(false);
        EXPECT_EQ(shownKinds(controller), flag.shown) << flag.name;
    }
    controller.setShowNoChanged(true);
    controller.setShowAdded(true);
    controller.setShowRemoved(true);
    controller.setShowModifyed(true);
    EXPECT_EQ(controller.rows.size(), 5u);
    EXPECT_TRUE(controller.rowMap == (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(controller.terminalLeft.buffer().getFirstVisibleLine(), 0);

    // A new comparison shows every kind again.
    controller.setShowAdded(false);
    compareFiveRows(controller);
    EXPECT_TRUE(controller.displayOption.showAdded);
}

TEST_F(CompareControllerTest, RowColoursAndCounts)
{
    CompareController controller;
    EXPECT_EQ(controller.getChangeCount(), 0);
    compareFiveRows(controller);
    // Unchanged rows have no colour of their own, and neither has a row number outside the list,
    // such as 5 or -1.
    const std::optional<uint32_t> colours[] = {std::nullopt, CompareTheme::bgRowColorModifyed, std::nullopt,
                                               CompareTheme::bgRowColorRemoved, CompareTheme::bgRowColorAdded};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(controller.getLineBgColor(row), colours[row]) << row;
    }
    EXPECT_EQ(controller.getLineBgColor(5), std::nullopt);
    EXPECT_EQ(controller.getLineBgColor(-1), std::nullopt);
    EXPECT_EQ(controller.getChangeCount(), 3);
    const CompareSummary summary = controller.getCompareSummary();
    EXPECT_EQ(summary.noChangedCount, 2);
    EXPECT_EQ(summary.modifyedCount, 1);
    EXPECT_EQ(summary.removedCount, 1);
    EXPECT_EQ(summary.addedCount, 1);
    EXPECT_EQ(summary.status, CompareStatus::compared);

    // One side empty: the rows are there, but nothing counts as a change.
    compare(controller, QString(), QStringLiteral("p\nq"));
    EXPECT_EQ(controller.getCompareSummary().addedCount, 2);
    EXPECT_EQ(controller.getChangeCount(), 0);
    compare(controller, QStringLiteral("p\nq"), QString());
    EXPECT_EQ(controller.getCompareSummary().removedCount, 2);
    EXPECT_EQ(controller.getChangeCount(), 0);

    // Unchanged texts: no change, and navigation stays put.
    compare(controller, QStringLiteral("p\nq"), QStringLiteral("p\nq"));
    EXPECT_EQ(controller.getChangeCount(), 0);
    controller.gotoNextDiff();
    controller.gotoPreDiff();
    EXPECT_FALSE(controller.getSelectLine());
}

TEST_F(CompareControllerTest, StepsFromDifferenceToDifference)
{
    CompareController controller;
    controller.gotoNextDiff(); // no result yet
    EXPECT_FALSE(controller.getSelectLine());
    compareFiveRows(controller);

    // The second 4 shows that a step past the last difference stays there and does not wrap round.
    const std::vector<int> forward = {1, 3, 4, 4};
    for (const int row : forward) {
        controller.gotoNextDiff();
        EXPECT_EQ(selectedIn(controller.terminalLeft), row);
        EXPECT_EQ(selectedIn(controller.terminalRight), row);
    }
    controller.gotoPreDiff();
    EXPECT_EQ(controller.getSelectLine(), 3);
    // Without a selection the search starts from the far end, so stepping back gives the last
    // difference. Clearing the left terminal is enough, because the current row is taken from
    // there.
    controller.terminalLeft.selection.clear();
    controller.gotoPreDiff();
    EXPECT_EQ(controller.getSelectLine(), 4);

    // With unchanged rows hidden, the difference at result row 1 is shown row 0; navigation works
    // in shown rows and getRealLine translates.
    controller.setShowNoChanged(false);
    controller.terminalLeft.selection.clear();
    controller.gotoNextDiff();
    EXPECT_EQ(controller.getSelectLine(), 0);
    EXPECT_EQ(controller.getRealLine(*controller.getSelectLine()), 1);
}

TEST_F(CompareControllerTest, SelectLineCoversTheWholeLineWithinTheBuffer)
{
    CompareController controller;
    controller.setCompareText(QStringLiteral("abc\n\nxy"), QStringLiteral("1"));
    struct Case {
        int line;
        int selectedLine;
        int endColumn;
    };
    // Columns count from 0 and the end is inclusive, so abc ends at 2, and an empty line ends at
    // 0, not at -1. Line numbers outside the buffer are moved to the nearest line: 99 to 2 and -5
    // to 0.
    const Case cases[] = {{0, 0, 2}, {1, 1, 0}, {99, 2, 1}, {-5, 0, 2}};
    for (const Case& c : cases) {
        controller.selectLine(controller.terminalLeft, c.line);
        const termweave::Selection& selection = controller.terminalLeft.selection;
        ASSERT_TRUE(selection.start && selection.end) << c.line;
        EXPECT_EQ(*selection.start, (termweave::Position{0, c.selectedLine})) << c.line;
        EXPECT_EQ(*selection.end, (termweave::Position{c.endColumn, c.selectedLine})) << c.line;
    }
}

TEST_F(CompareControllerTest, EnsureVisibleScrollsAnAttachedView)
{
    CompareController controller;
    QString left;
    QString right;
    for (int i = 0; i < 60; ++i) {
        left += QStringLiteral("line %1\n").arg(i);
        right += QStringLiteral("line %1\n").arg(i == 50 ? 500 : i);
    }
    compare(controller, left, right);
    ASSERT_EQ(controller.height(), 60);
    // A view 25 rows high over 60 rows of 10 pixels each.
    const double extent = (60 - 25) * 10.0;
    controller.vScrollController.attach(extent);
    // Plays the part of the view: a pixel position is turned into a first row by dividing by the
    // row height and rounding up.
    QObject::connect(&controller.vScrollController, &CompareScrollController::positionChanged,
                     [&](double position) { controller.setScrollOffsetFromTop(static_cast<int>(std::ceil(position / 10))); });
    controller.gotoNextDiff();
    ASSERT_EQ(controller.getSelectLine(), 50);
    // The found row goes to the middle: 12 is half of 25 rows, rounded down. That makes 350 / 35 *
    // 38 = 380, which is beyond the extent of 350, so the buffer stops at 60 - 25 = 35.
    EXPECT_DOUBLE_EQ(controller.vScrollController.position(), extent / 35 * (50 - 12));
    // The buffer keeps its last row at the bottom of the view.
    EXPECT_EQ(controller.terminalLeft.buffer().getFirstVisibleLine(), 35);
    controller.resetScroll();
    EXPECT_EQ(controller.vScrollController.position(), 0);
}

TEST_F(CompareControllerTest, CellsFollowCodePointsWidthsAndChangedCharacters)
{
    CompareController controller;
    const QString left = QString::fromUcs4(U"a路\U0001F600e\u0301x");
    const QString right = QString::fromUcs4(U"a路\U0001F600e\u0301yz");
    DiffResult result;
    result.lines.push_back({DiffType::changed, left, right, CharDiff::diff(left, right)});
    result.lines.push_back({DiffType::same, QStringLiteral("s"), QStringLiteral("s"), {}});
    controller.rebuildDiffView(result);

    const termweave::BufferLine& l = controller.terminalLeft.buffer().line(0);
    // Each code point has its own cell with its width; the combining accent keeps a cell of width
    // 0.
    const std::vector<std::pair<char32_t, int>> cells = {{U'a', 1}, {U'路', 2}, {U'\U0001F600', 2}, {U'e', 1}, {0x301, 0}, {U'x', 1}};
    ASSERT_EQ(l.cells.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(l.cells[i].codePoint(), cells[i].first) << i;
        EXPECT_EQ(l.cells[i].width(), cells[i].second) << i;
    }
    const termweave::TerminalColor changed = termweave::TerminalColor::argb(CompareTheme::bgColorModifyed);
    auto backgrounds = [&](const Terminal& terminal, int line) {
        QString marks;
        for (const termweave::Cell& cell : terminal.buffer().line(line).cells) {
            marks += terminal.attrOf(cell).bgColor() == changed ? QLatin1Char('*') : QLatin1Char('.');
        }
        return marks;
    };
    // The texts part after the accent, so the x on the left and the yz on the right are marked.
    // Marks are counted in cells, not in QString units, where the emoji takes two and would shift
    // them by one.
    EXPECT_EQ(backgrounds(controller.terminalLeft, 0), QStringLiteral(".....*"));
    EXPECT_EQ(backgrounds(controller.terminalRight, 0), QStringLiteral(".....**"));
    EXPECT_EQ(backgrounds(controller.terminalLeft, 1), QStringLiteral("."));
    // The right line has seven cells; by display width it would be 1 + 2 + 2 + 1 + 0 + 1 + 1 = 8.
    EXPECT_EQ(controller.maxColumns, 7);
}

} // namespace
