// The compare pane's menus and its own behaviour (height, title, failures,
// recording while a result is on show) on sessions made of data only, with
// cmdhis.db, the real line diff library and the fake server. Delays run on
// a hand-driven clock.

#include "view/server_view_env.h"

#include "compare/compare_controller.h"
#include "compare/compare_dialog.h"
#include "compare/compare_menus.h"
#include "compare/compare_pane.h"
#include "compare/compare_pane_controller.h"
#include "mgr/command_mgrs.h"
#include "mgr/local_cmd_db.h"
#include "putty/cli_recorder.h"
#include "putty/putty_terminal.h"
#include "util/config.h"
#include "util/coro.h"
#include "widget/manual_timer.h"
#include "widget/toast_notification.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_pop_menu.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVariantAnimation>

using namespace view_test;

namespace {

// Builds a record whose time is n seconds after a fixed base, so a larger n is a newer command.
// Two records with different n never share a time, and the dialog tests rely on that to tell
// captures apart. The data size is the text's character count, so it is 0 when no data is passed.
LocalCmd command(const QString& table, const QString& text, int n, const QString& data = {})
{
    LocalCmd cmd(table, HistoryClock::fromMicros(1'700'000'000'000'000LL + n * 1'000'000LL));
    cmd.command = text;
    cmd.data = data;
    cmd.dataSize = data.size();
    return cmd;
}

// Flattens the title bar into one comparable string: left items by object name, a bar, then right
// items as plus signs, with a minus for whatever is hidden. One hidden item on each side might
// read "cmdListMenu - | + + -".
QString titleState(ComparePane* pane)
{
    QStringList shown;
    for (QWidget* w : pane->leftItems()) {
        shown.append(w->isVisible() ? w->objectName() : QStringLiteral("-"));
    }
    shown.append(QStringLiteral("|"));
    for (QWidget* w : pane->rightItems()) {
        shown.append(w->isVisible() ? QStringLiteral("+") : QStringLiteral("-"));
    }
    return shown.join(QLatin1Char(' '));
}

// Fixture for panes and menus. The hand-driven clock is shared by every pane and menu built here,
// so a delay passes when a test calls fire() and active() tells how many timers are waiting. Other
// asynchronous work, such as database loads and server replies, still has to be awaited with
// waitUntil.
class CompareMenusTest : public ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        assets = std::make_unique<conndb_test::ScopedEnv>(
            "PALLASTRO_ASSETS_DIR", (testing_support::binDir() + QStringLiteral("/assets")).toUtf8());
        // The command database has to be ready before a test saves a record or a pane loads its
        // list from it.
        testing_support::runSync(app.localCmdDb->init(), 10000);
        // The factory is static and must be replaced before a pane is built. TearDown empties it
        // again, because the clock behind it belongs to this fixture and dies with it.
        ComparePane::timerFactory() = clock.factory();
        app.fullCmdMgr->setFullCmdList(QStringLiteral("T1"), {definition(QStringLiteral("show terminal"))});
        // Limits the recorded commands to those beginning with "show". countShow uses the same
        // prefix to work out how many stored records a pane should list, so the two have to change
        // together.
        app.limitCmdMgr->startWith = {QStringLiteral("show")};
        app.loginStatus->isLogin = true;
    }
    void TearDown() override
    {
        // The panes are owned by this vector although they sit in the test window. Destroying them
        // first takes them out of the window, so it cannot delete them a second time, and their
        // timers end while the clock still exists.
        panes.clear();
        ComparePane::timerFactory() = {};
        app.limitCmdMgr->startWith.clear();
        ServerViewTest::TearDown();
        assets.reset();
    }

    // Fills the connection's command list in memory, without the database or a pane. The position
    // doubles as the time offset, so index 0 is the oldest and count - 1 the newest. Positions
    // without a given text become "show c0", "show c1" and so on.
    ComparePaneController* controllerWith(int count, Connection* connection, const QStringList& texts = {})
    {
        ComparePaneController* controller = connection->cmparePaneController;
        for (int i = 0; i < count; ++i) {
            controller->cmdList.append(command(connection->connectionData.uniqueId(),
                                               i < texts.size() ? texts.at(i) : QString("show c%1").arg(i), i));
        }
        return controller;
    }
    // A pane in the test window on a session whose table holds the records.
    ComparePane* paneFor(Connection* connection, const QList<LocalCmd>& stored, int width = 1400)
    {
        // The records are saved before the pane is built so that its first load can find them.
        for (const LocalCmd& cmd : stored) {
            testing_support::runSync(app.localCmdDb->saveCommand(cmd));
        }
        // The 500 is the greatest height the pane may be dragged to; the drag test expects a pull
        // far beyond it to stop there.
        auto pane = std::make_unique<ComparePane>(connection->connectionData.uniqueId(), 500,
                                                  connection->cmparePaneController, window.get());
        // The pane starts collapsed to its title, and the default width is large enough for every
        // title item on the right to show.
        pane->setGeometry(0, 0, width, ComparePane::collapsedHeight);
        pane->show();
        ComparePaneController* controller = connection->cmparePaneController;
        // The list loads asynchronously, and choosing a command by index makes sense only once it
        // is there. With no stored records the expected count is 0.
        waitUntil([&] { return controller->cmdList.size() == countShow(stored); });
        // Moving the pointer does not move the pane, so the returned raw pointer stays good until
        // panes is cleared, either in TearDown or at the end of a table row.
        panes.push_back(std::move(pane));
        return panes.back().get();
    }
    static int countShow(const QList<LocalCmd>& list)
    {
        int n = 0;
        for (const LocalCmd& cmd : list) {
            n += cmd.command.startsWith(QStringLiteral("show")) ? 1 : 0;
        }
        return n;
    }
    // The newest command against the first local capture.
    void chooseCaptures(ComparePane* pane)
    {
        // Expects a pane made from terminalCaptures: index 1 is the newer capture, whose text is
        // then loaded into the left side.
        pane->cmdListMenu()->onMenuSelectCmd(1);
        ASSERT_TRUE(waitUntil([&] { return !pane->compareController()->leftText.isEmpty(); }));
        // Choosing a command also schedules a baseline refresh. Running it here gets the baseline
        // list loaded before a choice is made from it, and leaves no refresh timer waiting, which
        // matters to the test that counts exactly one active timer after Compare.
        clock.fire(ComparePane::refreshDelayMs);
        ASSERT_TRUE(waitUntil([&] { return !pane->isLoadingBaseline(); }));
        // Local captures are numbered from localBase, so this value picks local entry 0, while a
        // plain 0 would pick the first server baseline.
        pane->baselineMenu()->onSelectedBaseline(BaselineMenu::localBase);
        // Only the older capture contains "80", the newer one having 96 columns, so this shows
        // that the right side received the intended text.
        ASSERT_TRUE(waitUntil([&] { return pane->compareController()->rightText.contains("80"); }));
    }
    // Compare pressed and finished; the minimum time is left running.
    void pressCompare(ComparePane* pane)
    {
        // The controller reaches the compared status before the pane shows the result, because the
        // pane keeps its comparing state until the minimum time runs out. A caller that wants the
        // result on show must fire the clock afterwards, as compared() does.
        kit_test::click(pane->findChild<QPushButton*>(QStringLiteral("compareButton")));
        ASSERT_TRUE(waitUntil([&] { return pane->compareController()->status == CompareStatus::compared; }));
    }
    void compared(ComparePane* pane)
    {
        // A fatal assertion in a helper leaves only that helper, so each nested call is wrapped to
        // stop the outer one too.
        ASSERT_NO_FATAL_FAILURE(chooseCaptures(pane));
        ASSERT_NO_FATAL_FAILURE(pressCompare(pane));
        clock.fire();
        ASSERT_TRUE(pane->isCompared());
    }
    // Two one-line outputs of the same command that differ only in the width, 80 in the older and
    // 96 in the newer. Comparing them therefore gives exactly one change.
    QList<LocalCmd> terminalCaptures(Connection* connection)
    {
        const QString table = connection->connectionData.uniqueId();
        return {command(table, QStringLiteral("show terminal"), 1, QStringLiteral("Length: 24 lines, Width: 80 columns")),
                command(table, QStringLiteral("show terminal"), 2, QStringLiteral("Length: 24 lines, Width: 96 columns"))};
    }

    // Declared before the panes so that it is destroyed after them, even if TearDown did not get
    // to clear them.
    kit_test::ManualClock clock;
    std::unique_ptr<conndb_test::ScopedEnv> assets;
    std::vector<std::unique_ptr<ComparePane>> panes;
};

TEST_F(CompareMenusTest, CommandMenuKeepsTheNewestFifteenAtTheTopAndTheRestUnderMore)
{
    // With 101 commands, indexes 86 to 100 fill the fifteen top places and 1 to 85 go under
    // "More". That makes 100 entries in total, so the oldest command, index 0, is left out. With
    // 16 commands the top holds 1 to 15 and "More" holds just index 0.
    const struct {
        const char* name;
        int count;
        int moreFirst; // -1: no "More"
        int moreLast;
    } rows[] = {
        {"fifteen", 15, -1, -1},
        {"sixteen", 16, 0, 0},
        {"hundred and one", 101, 1, 85},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Connection* connection = testing_support::DataConnections::add(deviceData());
        ComparePaneController* controller = controllerWith(row.count, connection);
        CmdListMenu menu(connection->connectionData.uniqueId(), controller, {}, clock.factory(), window.get());
        menu.openMenu();
        ASSERT_NE(menu.menu(), nullptr);
        QList<int> top;
        QList<int> more;
        for (QAction* action : menu.menu()->actions()) {
            if (action->menu()) {
                EXPECT_EQ(action->text(), "More");
                for (QAction* inner : action->menu()->actions()) {
                    more.append(inner->data().toInt());
                }
            } else if (!action->isSeparator() && action->data().toInt() < 1000) {
                // A command's action carries its list index as data. The menu's other entries use
                // numbers from 1000 up, which is how they are kept out of this list.
                top.append(action->data().toInt());
            }
        }
        EXPECT_EQ(top.size(), std::min(row.count, 15));
        // Within the top part the newest command comes last, so the order is oldest to newest
        // there as it is under "More".
        EXPECT_EQ(top.last(), row.count - 1);
        if (row.moreFirst < 0) {
            EXPECT_TRUE(more.isEmpty());
        } else {
            ASSERT_FALSE(more.isEmpty());
            EXPECT_EQ(more.first(), row.moreFirst);
            EXPECT_EQ(more.last(), row.moreLast);
        }
        menu.menu()->close();
        testing_support::DataConnections::clear();
    }
}

TEST_F(CompareMenusTest, AChoiceUnderMoreActsOnlyAfterItsDelayAndCaseOnlyChangesKeepTheCommand)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    QStringList texts;
    for (int i = 0; i < 16; ++i) {
        texts.append(QStringLiteral("show c%1").arg(i));
    }
    // The newest command repeats the text of index 0 in capitals. Going from one to the other
    // changes the index but must not count as a change of command.
    texts[15] = QStringLiteral("SHOW C0");
    ComparePaneController* controller = controllerWith(16, connection, texts);
    QList<std::pair<bool, bool>> calls;
    CmdListMenu::Callbacks callbacks;
    // The first flag says whether the selected index changed, the second whether the command text
    // did, ignoring case. Recording both lets the test check the number of calls as well as their
    // content.
    callbacks.onSelectCmdList = [&calls](bool index, bool cmd) { calls.append({index, cmd}); };
    CmdListMenu menu(connection->connectionData.uniqueId(), controller, callbacks, clock.factory(), window.get());

    // Of sixteen commands index 0 is the one pushed under "More". The selection moves at once, but
    // the callback waits for the delay timer, so a listener hears of it only after the clock is
    // fired.
    menu.onMenuSelectCmd(0); // under "More"
    EXPECT_EQ(controller->selCmdIndex, 0);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(clock.active(CmdListMenu::moreDelayMs), 1);
    clock.fire(CmdListMenu::moreDelayMs);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0), std::make_pair(true, true));

    menu.onMenuSelectCmd(15); // top level: at once
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(1), std::make_pair(true, false)) << "only the case differs";
    // Choosing the selected entry again still calls back, with both flags false, so listeners must
    // be ready for a call that reports no change.
    menu.onMenuSelectCmd(15);
    EXPECT_EQ(calls.at(2), std::make_pair(false, false));
    // An index past the end is dropped without a callback, which is why the count stays at three.
    menu.onMenuSelectCmd(99); // outside the list
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(CompareMenusTest, ADirectConnectionOffersNoServerItems)
{
    // A direct connection loses the server entries from the command menu altogether, yet keeps
    // them greyed out in the view's context menu. The two menus therefore need different
    // expectations for the same rule.
    const struct {
        const char* name;
        bool isLocal;
        QStringList commandItems;
        bool history;
        QStringList viewMenu; // with a selection in the left pane, command and local baseline chosen
    } rows[] = {
        {"server device", false,
         {"Save Command Output", "Schedule Command Execution", "View CLI Records"}, true,
         {"Copy", "Search in Tessaro", "Share", "Save command output", "Schedule command execution"}},
        {"direct connection", true, {"View CLI Records"}, false,
         {"Copy", "Search in Tessaro (disabled)", "Share (disabled)", "Save command output (disabled)",
          "Schedule command execution (disabled)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionData data = deviceData();
        data.isLocal = row.isLocal;
        Connection* connection = testing_support::DataConnections::add(data);
        ComparePane* pane = paneFor(connection, terminalCaptures(connection));
        pane->cmdListMenu()->onMenuSelectCmd(1);
        pane->cmdListMenu()->openMenu();
        QStringList items;
        for (QAction* action : pane->cmdListMenu()->menu()->actions()) {
            // Numbers from 1000 up mark the fixed entries, as opposed to commands from the list.
            if (!action->isSeparator() && action->data().toInt() >= 1000) {
                items.append(action->text());
            }
        }
        EXPECT_EQ(items, row.commandItems);
        pane->cmdListMenu()->menu()->close();
        EXPECT_EQ(pane->findChild<QPushButton*>(QStringLiteral("refreshBaselineButton"))->isVisible(), !row.isLocal);

        // The refresh scheduled by the command choice has to finish first, so that the baseline
        // menu opens on a settled list.
        clock.fire(ComparePane::refreshDelayMs);
        waitUntil([&] { return !pane->isLoadingBaseline(); });
        pane->baselineMenu()->openMenu();
        const QList<QAction*> baselineItems = pane->baselineMenu()->menu()->actions();
        ASSERT_FALSE(baselineItems.isEmpty());
        EXPECT_EQ(baselineItems.at(0)->text().startsWith("View History - "), row.history);
        pane->baselineMenu()->menu()->close();

        pane->baselineMenu()->onSelectedBaseline(BaselineMenu::localBase);
        pane->compareController()->setCompareText(QStringLiteral("abc"), QStringLiteral("abd"));
        pane->compareController()->selectLine(pane->compareController()->terminalLeft, 0);
        pane->onCompareViewMenu({}, pane->compareController()->terminalLeft);
        ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
        QStringList entries;
        for (QAction* action : TQPopMenu::shownMenu()->actions()) {
            entries.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        }
        EXPECT_EQ(entries, row.viewMenu);
        TQPopMenu::shownMenu()->close();
        // The pane was built on the connection's controller, so it has to go before the
        // connections are cleared for the next row.
        panes.clear();
        testing_support::DataConnections::clear();
    }
}

TEST_F(CompareMenusTest, DragsStayBetweenTheTitleAndTheLimitAndACollapseKeepsTheExpandedHeight)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    ComparePane* pane = paneFor(connection, {});
    // The rows share one pane, and each drag starts where the last one ended: collapsed up to 500,
    // down 100 to 400, down to the 32 of the title, then up 200 to 232. Reordering them would
    // change the expected heights. Reaching the title leaves the expanded height at 400, and only
    // a drag that ends above it stores a new one.
    const struct {
        const char* name;
        int dy; // how far the bar's top ends below the strip's bottom edge
        double height;
        double expanded;
    } rows[] = {
        {"up beyond the limit", -1000, 500, 500},
        {"down by a hundred", 100, 400, 400},
        {"below the title", 1000, 32, 400},
        {"up from collapsed", -200, 232, 232},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pane->startDrag();
        // dragTo takes a position, not a distance, so the offset is added to the position noted by
        // startDrag. Downward is positive and makes the pane lower.
        pane->dragTo(pane->dragStartY() + row.dy);
        EXPECT_EQ(pane->height(), row.height);
        EXPECT_EQ(pane->expandedHeight(), row.expanded);
    }
    // The collapse button animates down to the title and back to the kept height.
    kit_test::click(pane->findChild<QPushButton*>(QStringLiteral("collapseButton")));
    ASSERT_TRUE(waitUntil([&] { return pane->height() == 32; }));
    EXPECT_EQ(pane->expandedHeight(), 232);
    kit_test::click(pane->findChild<QPushButton*>(QStringLiteral("collapseButton")));
    // Waits for the animation to stop as well as for the height, since the final value alone does
    // not show that the animation has ended.
    ASSERT_TRUE(waitUntil([&] { return pane->animation()->state() == QAbstractAnimation::Stopped && pane->height() == 232; }));
}

TEST_F(CompareMenusTest, AQuickComparisonShowsComparingUntilTheMinimumTimeRanOut)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    ComparePane* pane = paneFor(connection, terminalCaptures(connection));
    ASSERT_NO_FATAL_FAILURE(chooseCaptures(pane));
    ASSERT_NO_FATAL_FAILURE(pressCompare(pane));
    auto* comparing = pane->findChild<QLabel*>(QStringLiteral("comparingLabel"));
    EXPECT_TRUE(comparing->isVisible());
    EXPECT_FALSE(pane->findChild<QPushButton*>(QStringLiteral("compareButton"))->isVisible());
    // The one waiting timer is the minimum display time. The comparison itself is already finished
    // here, so the label is still visible because of that timer alone.
    ASSERT_EQ(clock.active(), 1);
    clock.fire();
    EXPECT_FALSE(comparing->isVisible());
    EXPECT_EQ(pane->findChild<QPushButton*>(QStringLiteral("changesButton"))->text(), "1 changes");
    EXPECT_TRUE(pane->findChild<QPushButton*>(QStringLiteral("nextDiffButton"))->isVisible());
}

TEST_F(CompareMenusTest, NarrowingHidesTheTitleItemsFromTheLowestPriority)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    QList<LocalCmd> stored = terminalCaptures(connection);
    ComparePane* pane = paneFor(connection, stored);
    ASSERT_NO_FATAL_FAILURE(compared(pane));

    // From wide to narrow, every state keeps a prefix of each half's priority list.
    QStringList seen;
    for (int width = 1400; width >= 0; width -= 10) {
        // The qualified call reads the widget's actual height instead of the pane's own height(),
        // so the resize changes nothing but the width.
        pane->resize(width, pane->QWidget::height());
        const QString state = titleState(pane);
        // Successive widths often give the same picture, so a state is recorded only when it
        // differs from the last one.
        if (seen.isEmpty() || seen.last() != state) {
            seen.append(state);
        }
    }
    // The six right-hand items must disappear one at a time from the end. The steps of 10 are fine
    // enough for each stage to be seen, so a skipped stage or an item coming back would break the
    // match.
    const QStringList rightOrder = {"+ + + + + +", "+ + + + + -", "+ + + + - -", "+ + + - - -", "+ + - - - -",
                                    "+ - - - - -", "- - - - - -"};
    QStringList rightSeen;
    for (const QString& state : seen) {
        // Takes what follows the bar, so "cmdListMenu - | + + -" yields "+ + -". Changes in the
        // left half alone then leave repeats, which the next check drops.
        const QString right = state.section(QStringLiteral("| "), 1);
        if (rightSeen.isEmpty() || rightSeen.last() != right) {
            rightSeen.append(right);
        }
    }
    EXPECT_EQ(rightSeen, rightOrder) << seen.join(" / ").toStdString();
    EXPECT_TRUE(seen.first().startsWith("cmdListMenu fromSessionNote")) << seen.first().toStdString();
    EXPECT_TRUE(seen.last().startsWith("cmdListMenu -") || seen.last().startsWith("- -")) << seen.last().toStdString();

    // Screenshots of the pane at three widths, when asked for.
    const QByteArray shots = qgetenv("COMPARE_PANE_SHOTS");
    // The variable names the directory for the pictures; when it is unset or empty nothing is
    // written. Events are processed before each grab so that the new size has been laid out.
    if (!shots.isEmpty()) {
        pane->setHeight(220);
        for (int width : {1100, 620, 330}) {
            pane->resize(width, pane->QWidget::height());
            QCoreApplication::processEvents();
            pane->grab().save(QDir(QString::fromUtf8(shots)).filePath(QStringLiteral("compare-pane-%1.png").arg(width)));
        }
    }
}

TEST_F(CompareMenusTest, ACommandRecordedWhileAResultIsOnShowOnlyRenewsTheList)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    const QList<LocalCmd> stored = terminalCaptures(connection);
    ComparePane* pane = paneFor(connection, stored);
    ASSERT_NO_FATAL_FAILURE(compared(pane));
    const QString left = pane->compareController()->leftText;
    const QString right = pane->compareController()->rightText;

    ComparePaneController* controller = connection->cmparePaneController;
    // The new record is written to the database directly, and the recorder's signal below tells
    // the pane to reload its list.
    testing_support::runSync(app.localCmdDb->saveCommand(
        command(connection->connectionData.uniqueId(), QStringLiteral("show version"), 3, QStringLiteral("v1"))));
    emit connection->terminal->cliRecorder->changed();
    ASSERT_TRUE(waitUntil([&] { return controller->cmdList.size() == 3; }));
    // The new command goes to the end as index 2, so the compared one keeps index 1. Selection,
    // texts and result must all survive the reload, because the user is still reading them.
    EXPECT_EQ(controller->selCmdIndex, 1);
    EXPECT_EQ(controller->selLocalIndex, 0);
    EXPECT_TRUE(pane->isCompared());
    EXPECT_EQ(pane->compareController()->leftText, left);
    EXPECT_EQ(pane->compareController()->rightText, right);
    EXPECT_EQ(clock.active(ComparePane::refreshDelayMs), 0) << "no baseline refresh";
}

TEST_F(CompareMenusTest, AFailedBaselineListEmptiesTheServerPartAndTheRightSide)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    ComparePane* pane = paneFor(connection, terminalCaptures(connection));
    ComparePaneController* controller = connection->cmparePaneController;
    pane->cmdListMenu()->onMenuSelectCmd(1);
    ASSERT_TRUE(waitUntil([&] { return !pane->compareController()->leftText.isEmpty(); }));
    // Plants one selected server baseline. Without it the list would be empty from the start, and
    // the wait below would pass before the failed request had any effect.
    controller->serverBaseineList = {BaselineCmd()};
    controller->selectServerBaseline(0);
    // The failure is armed before the clock fires, because firing the refresh is what sends the
    // request.
    failNext(QStringLiteral("CliCommandSummary"), QStringLiteral("Baselines are resting."));
    clock.fire(ComparePane::refreshDelayMs);
    ASSERT_TRUE(waitUntil([&] { return controller->serverBaseineList.isEmpty(); }));
    EXPECT_EQ(controller->selServerIndex, -1);
    EXPECT_EQ(controller->selLocalIndex, -1);
    EXPECT_TRUE(pane->compareController()->rightText.isEmpty());
    QStringList lines;
    {
        // The log can be written from other threads, so the lines are copied under its mutex and
        // examined after the lock is released.
        std::lock_guard lock(conndb_test::logCapture().mutex);
        lines = conndb_test::logCapture().lines;
    }
    EXPECT_FALSE(conndb_test::linesWith(lines, QStringLiteral("load server baseline fail")).isEmpty());
}

TEST_F(CompareMenusTest, AnUnfetchableServerBaselineFailsTheComparisonWithTheServersText)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    ComparePane* pane = paneFor(connection, terminalCaptures(connection));
    pane->cmdListMenu()->onMenuSelectCmd(1);
    ASSERT_TRUE(waitUntil([&] { return !pane->compareController()->leftText.isEmpty(); }));
    // Set before the refresh delay is fired, so that the list request already finds this baseline.
    // The list loads normally, and it is the later request for the baseline's text that fails.
    server->set("baselines", QJsonArray{QJsonObject{{"command", "show terminal"},
                                                    {"executeTime", "2024-03-01T10:00:00Z"},
                                                    {"tags", QJsonArray{}},
                                                    {"location", QJsonObject{{"id", 9}}}}});
    clock.fire(ComparePane::refreshDelayMs);
    ComparePaneController* controller = connection->cmparePaneController;
    ASSERT_TRUE(waitUntil([&] { return controller->serverBaseineList.size() == 1; }));
    failNext(QStringLiteral("DeDeviceData/CliCommand"), QStringLiteral("Baseline is archived."));
    pane->baselineMenu()->onSelectedBaseline(0);
    // The failed fetch is reported by a toast as soon as the baseline is chosen, before Compare is
    // pressed.
    ASSERT_TRUE(waitUntil([] { return app.toastNotification->current() != nullptr; }));
    kit_test::click(pane->findChild<QPushButton*>(QStringLiteral("compareButton")));
    // The minimum-time timer may not have been started yet when this is reached, so the clock is
    // fired repeatedly until it reports that at least one timer ran.
    ASSERT_TRUE(waitUntil([&] { return clock.fire() > 0; }));
    auto* failed = pane->findChild<QLabel*>(QStringLiteral("compareFailedLabel"));
    ASSERT_TRUE(waitUntil([&] { return failed->isVisible(); }));
    EXPECT_EQ(failed->text(), "Compare failed");
    EXPECT_TRUE(failed->toolTip().contains("Baseline is archived.")) << failed->toolTip().toStdString();
    EXPECT_FALSE(pane->findChild<QPushButton*>(QStringLiteral("changesButton"))->isVisible()) << "never 0 changes";
}

TEST_F(CompareMenusTest, AFailedTagDeletionSaysSoAndKeepsTheLists)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    ComparePane* pane = paneFor(connection, terminalCaptures(connection));
    pane->cmdListMenu()->onMenuSelectCmd(1);
    // The refresh from the command choice is used up here; otherwise it would still be counted as
    // waiting in the last check.
    clock.fire(ComparePane::refreshDelayMs);
    ASSERT_TRUE(waitUntil([&] { return !pane->isLoadingBaseline(); }));
    failNext(QStringLiteral("DeleteUserTag/tag-9"), QStringLiteral("Tag is locked."));
    Running<bool> deleting(pane->onDeleteTag(QStringLiteral("tag-9")));
    // The coroutine must run to its end even though the request fails: finish() tells that it
    // completed, while its result of false tells that the tag was not deleted.
    ASSERT_TRUE(deleting.finish());
    EXPECT_EQ(deleting.result, false);
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(boxes.at(0).contains("Failed to delete tag.")) << boxes.at(0).toStdString();
    EXPECT_TRUE(boxes.at(0).contains("Tag is locked.")) << boxes.at(0).toStdString();
    // A waiting refresh would mean that the lists are about to be reloaded, which a failed
    // deletion must not cause.
    EXPECT_EQ(clock.active(ComparePane::refreshDelayMs), 0);
}

// The number is both the day in March 2024 and the id in the location, so it must be from 1 to 31
// and a larger one is newer. These baselines are all later than the local captures, whose base
// time falls in November 2023.
BaselineCmd serverBaseline(int n)
{
    BaselineCmd b;
    b.command = QStringLiteral("show terminal");
    b.time = QDateTime(QDate(2024, 3, n), QTime(10, 0));
    b.location = QStringLiteral(R"({"id":%1})").arg(n);
    return b;
}

// Adds the dialog to the pane fixture and reuses its database, captures and server. The baseline
// texts are served by location, so what a dialog compares depends on the numbers given to
// serverBaseline.
class CompareDialogTest : public CompareMenusTest {
protected:
    // The keys must be spelled exactly as in serverBaseline, since the location string is what
    // identifies a text. Each call replaces the whole set.
    void serveBaselines(const QList<std::pair<int, QString>>& texts)
    {
        QJsonObject data;
        for (const auto& [n, text] : texts) {
            data.insert(QStringLiteral(R"({"id":%1})").arg(n), text);
        }
        server->set("baselineData", data);
    }
    // A missing argument leaves the choice to the dialog, which then uses the connection's
    // selection, whereas an empty list says that there are no such captures or baselines. The
    // caller owns the dialog and must let it go before the window is torn down.
    std::unique_ptr<CompareDialog> open(Connection* connection, std::optional<CompareItem> left = std::nullopt,
                                        std::optional<QList<LocalCmd>> local = std::nullopt,
                                        std::optional<QList<BaselineCmd>> serverList = std::nullopt)
    {
        auto dialog = std::make_unique<CompareDialog>(connection, left, local, serverList, window.get());
        dialog->show();
        return dialog;
    }
    static bool comparedIn(CompareDialog* dialog)
    {
        // While it works the label reads "Compareing..." and after a failure "Compare failed".
        // Neither has this ending, so a failed comparison makes the wait return false.
        return waitUntil([dialog] { return dialog->changesLabel()->text().endsWith(QStringLiteral("Changes")); });
    }
    static QStringList boxTexts(CompareDialog* dialog)
    {
        QStringList out;
        for (TextCheckBox* box : dialog->summaryBoxes()) {
            QStringList parts;
            for (QLabel* label : box->findChildren<QLabel*>()) {
                parts.append(label->text());
            }
            out.append(parts.join(QString()).trimmed());
        }
        return out;
    }
};

TEST_F(CompareDialogTest, TheOlderOutputStandsLeftAndTheRightSideFallsBack)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    const QList<LocalCmd> captures = terminalCaptures(connection);
    for (const LocalCmd& cmd : captures) {
        testing_support::runSync(app.localCmdDb->saveCommand(cmd));
    }
    const QList<BaselineCmd> baselines = {serverBaseline(1)};
    ComparePaneController* selection = connection->cmparePaneController;
    // The newer capture is the selected command in every row. The rows vary only the chosen local
    // baseline and the lists handed to the dialog.
    selection->cmdList = captures;
    selection->selectCommand(1);
    selection->localBaseineList = captures;
    selection->serverBaseineList = baselines;
    // The older item goes left whichever was chosen. In the third row the capture is from November
    // 2023 and the baseline from March 2024, so the capture stands left. In the last row nothing
    // else is left to compare with, and the command meets itself.
    const struct {
        const char* name;
        int selLocal;
        QList<LocalCmd> local;
        QList<BaselineCmd> serverList;
        QString left;
        QString right;
    } rows[] = {
        {"older local baseline chosen", 0, captures, baselines, "local 0", "local 1"},
        {"nothing chosen: first other local capture", -1, captures, baselines, "local 0", "local 1"},
        {"no other local capture: the server baseline", -1, {captures.at(1)}, baselines, "local 1", "server 0"},
        {"nothing else: the command on both sides", -1, {}, {}, "local 1", "local 1"},
    };
    auto name = [&](const std::optional<CompareItem>& item) {
        if (!item) {
            return QStringLiteral("none");
        }
        if (const auto* local = std::get_if<LocalCmd>(&*item)) {
            // Identifies a capture by its time, since both have the same command text.
            return QStringLiteral("local %1").arg(local->time == captures.at(0).time ? 0 : 1);
        }
        return QStringLiteral("server 0");
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An index of -1 clears the choice left by the row before.
        selection->selectLocalBaseline(row.selLocal);
        auto dialog = open(connection, std::nullopt, row.local, row.serverList);
        EXPECT_EQ(name(dialog->leftItem()), row.left);
        EXPECT_EQ(name(dialog->rightItem()), row.right);
        EXPECT_EQ(dialog->strCommand(), "show terminal");
    }
}

TEST_F(CompareDialogTest, AChoiceFetchesOnlyItsSideAndShowsZerosMeanwhile)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    const QString head = QStringLiteral("Line 0, Location: \"\", Type: \"xterm\"\n");
    // Baselines 1 and 2 differ in the width only, giving two unchanged lines and one modified.
    // Baseline 3 repeats 1 and adds a fourth line, so it also gives one change, but of another
    // kind.
    serveBaselines({{1, head + "Length: 24 lines, Width: 80 columns\ntail"},
                    {2, head + "Length: 24 lines, Width: 96 columns\ntail"},
                    {3, head + "Length: 24 lines, Width: 80 columns\ntail\nextra line"}});
    const QList<BaselineCmd> baselines = {serverBaseline(1), serverBaseline(2), serverBaseline(3)};
    auto dialog = open(connection, CompareItem(baselines.at(0)), QList<LocalCmd>{}, baselines);
    ASSERT_TRUE(comparedIn(dialog.get()));
    EXPECT_EQ(dialog->changesLabel()->text(), "1 Changes");
    EXPECT_EQ(boxTexts(dialog.get()), (QStringList{"2 Unchanged", "0 Added", "0 Removed", "1 Modified"}));

    // Empties the request log so that the count below covers only what the new choice fetches. The
    // delay holds that reply back long enough to see the interim label and the zeros.
    server->command({{"cmd", "reset-log"}});
    delayNext(QStringLiteral("DeDeviceData/CliCommand"), 800);
    dialog->onSelectedCommandRight(2);
    EXPECT_EQ(dialog->rightSelector()->text(), CompareDialog::getCommandTitle(CompareItem(baselines.at(2))));
    EXPECT_EQ(dialog->changesLabel()->text(), "Compareing...");
    EXPECT_EQ(boxTexts(dialog.get()), (QStringList{"0 Unchanged", "0 Added", "0 Removed", "0 Modified"}));
    ASSERT_TRUE(comparedIn(dialog.get()));
    EXPECT_EQ(dialog->changesLabel()->text(), "1 Changes");
    const QJsonArray fetched = requests(QStringLiteral("DeDeviceData/CliCommand"));
    ASSERT_EQ(fetched.size(), 1) << "the left text is kept";
    EXPECT_EQ(fetched.at(0).toObject()["body"].toString(), R"({"id":3})");

    // The same item again does nothing.
    dialog->onSelectedCommandRight(2);
    EXPECT_EQ(requests(QStringLiteral("DeDeviceData/CliCommand")).size(), 1);

    // Hiding the unchanged rows keeps each row's own number.
    kit_test::click(dialog->summaryBoxes().at(0));
    CompareController* controller = dialog->controller();
    ASSERT_TRUE(waitUntil([&] { return controller->rows.size() == 1; }));
    EXPECT_EQ(controller->getRealLine(0), 3);
}

TEST_F(CompareDialogTest, AnUnfetchableBaselineFailsAndTheSelectorNamesTheTextOnShow)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    // The right side starts with baseline 2, the first one that is not on the left. Baseline 3 is
    // given no text here, and its fetch is made to fail below.
    serveBaselines({{1, "a"}, {2, "b"}});
    const QList<BaselineCmd> baselines = {serverBaseline(1), serverBaseline(2), serverBaseline(3)};
    auto dialog = open(connection, CompareItem(baselines.at(0)), QList<LocalCmd>{}, baselines);
    ASSERT_TRUE(comparedIn(dialog.get()));
    const QString shown = dialog->rightSelector()->text();
    failNext(QStringLiteral("DeDeviceData/CliCommand"), QStringLiteral("Baseline is archived."));
    dialog->onSelectedCommandRight(2);
    ASSERT_TRUE(waitUntil([&] { return dialog->changesLabel()->text() == QStringLiteral("Compare failed"); }));
    EXPECT_TRUE(dialog->changesLabel()->toolTip().contains("Baseline is archived."))
        << dialog->changesLabel()->toolTip().toStdString();
    // The choice is taken back on failure, so the selector keeps naming baseline 2, whose text is
    // still on show.
    EXPECT_EQ(dialog->rightSelector()->text(), shown);
    EXPECT_EQ(boxTexts(dialog.get()), (QStringList{"0 Unchanged", "0 Added", "0 Removed", "0 Modified"}));
    ASSERT_TRUE(app.toastNotification->current() != nullptr);
}

TEST_F(CompareDialogTest, ClosingTheShownDialogFromItsTitleBarFreesItWholly)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    serveBaselines({{1, "a\nb\nc"}, {2, "a\nB\nc"}});
    const QList<BaselineCmd> baselines = {serverBaseline(1), serverBaseline(2)};
    // The coroutine belongs to the dialog's lifetime and is not awaited here, because the test has
    // to go on and close the dialog itself.
    detach(CompareDialog::showFor(window.get(), connection, CompareItem(baselines.at(0)), QList<LocalCmd>{},
                                  baselines));
    // Guarded pointers turn null when their object is deleted, so they can be tested after the
    // close where plain ones would dangle.
    QPointer<DialogRoute> route = waitForRouteWith(QStringLiteral("CompareDialog"));
    ASSERT_NE(route, nullptr);
    QPointer<CompareDialog> dialog = route->findChild<CompareDialog*>(QStringLiteral("CompareDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(comparedIn(dialog));
    // The compared rows are on show in both views before the dialog goes.
    ASSERT_FALSE(dialog->controller()->rows.empty());
    kit_test::click(route->findChild<QPushButton*>(QStringLiteral("dialogClose")));
    ASSERT_TRUE(waitUntil([&] {
        // Qt holds back deletions requested with deleteLater until control returns to a suitable
        // event loop, so they are delivered explicitly on each pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !route;
    }));
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(CompareDialogTest, SavingACaptureThePaneNeverLoadedUploadsItsOwnText)
{
    Connection* connection = testing_support::DataConnections::add(deviceData());
    const QList<LocalCmd> captures = terminalCaptures(connection);
    for (const LocalCmd& cmd : captures) {
        testing_support::runSync(app.localCmdDb->saveCommand(cmd));
    }
    // Copies of the saved records without their text, as a list entry looks before its data is
    // loaded. The dialog must fetch the text from the database by itself, which the comparison
    // below shows it did.
    LocalCmd unloaded = captures.at(0);
    unloaded.data.clear();
    LocalCmd other = captures.at(1);
    other.data.clear();
    auto dialog = open(connection, CompareItem(unloaded), QList<LocalCmd>{other}, QList<BaselineCmd>{});
    ASSERT_TRUE(comparedIn(dialog.get()));
    dialog->onCompareViewMenu({}, dialog->controller()->terminalLeft);
    ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
    QAction* save = nullptr;
    for (QAction* action : TQPopMenu::shownMenu()->actions()) {
        if (action->text() == QStringLiteral("Save command output")) {
            save = action;
        }
    }
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    // Triggering an action from code does not close the menu as a click would, so it is hidden by
    // hand before the save page is looked for.
    TQPopMenu::shownMenu()->hide();
    DialogRoute* page = waitForRouteWith(QStringLiteral("SaveCmdPage"));
    ASSERT_NE(page, nullptr);
    server->command({{"cmd", "reset-log"}});
    kit_test::click(kit_test::buttonOf(page, QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([] { return !requests(QStringLiteral("UpdateToHistory")).isEmpty(); }));
    const QJsonObject item = bodyOf(requests(QStringLiteral("UpdateToHistory")).at(0)).toArray().at(0).toObject();
    // The item handed to the dialog had empty data, so this text, the one with 80 columns, must
    // have come from the database record.
    EXPECT_EQ(item["data"].toString(), captures.at(0).data);
}

} // namespace
