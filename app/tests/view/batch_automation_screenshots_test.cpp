// Pictures of the batch command bar with its target picker, the execution-log
// dialog and the automation dialog for a person to look at: taken only when
// PALLASTRO_SHOTS_DIR names a folder (run under a real display server, e.g.
// xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.

#include "view/server_view_env.h"

#include "compare/compare_pane_controller.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/incident_mgr.h"
#include "model/incident_info.h"
#include "util/coro.h"
#include "view/automation_command_dialog.h"
#include "view/batch_command_view.h"
#include "view/execution_log_dialog.h"
#include "widget/manual_timer.h"
#include "widget/widget_look.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

using namespace view_test;

namespace {

// Fills the bar and the two dialogs with example data and hands each state to shoot(). The dialog
// tests hold the dialog's task in a local, wait for the page, take the picture, close the layers
// and then finish the task, in that order. The bar test lets its picker run detached and leaves
// the closing to TearDown.
QCoro::Task<> showExecutionLog(QWidget* context, ExecutionLogSetting setting)
{
    // Awaiting the dialog's task and dropping its result gives a plain Task<>, which RunningVoid
    // can hold. `setting` is a by-value parameter, so it lives in this coroutine's frame while the
    // dialog is open.
    auto shown = ExecutionLogDialog::show(context, setting);
    co_await std::move(shown);
}

class BatchAutomationShots : public kit_test::ShotsOf<ServerViewTest> {
protected:
    // The tasks that wait for the dialogs live in the tests' frames: each
    // test closes its dialogs before it returns.
    static void closeAll() { EXPECT_TRUE(kit_test::closeOpenLayers()); }
    void TearDown() override
    {
        // Closes what a test left open, such as the detached picker, before the base class tears
        // down.
        closeAll();
        kit_test::ShotsOf<ServerViewTest>::TearDown();
        // applyChoice() in the bar test changes the app-wide manager, so the choice is set back to
        // all sessions for later tests.
        app.batchCmdMgr->setAllConnection(true);
    }
};

TEST_F(BatchAutomationShots, BarWithItsTargetPicker)
{
    QStringList ids;
    for (const char* name : {"core-router-01", "edge-switch-02", "branch-fw-03"}) {
        ConnectionData data = deviceData(QString::fromLatin1(name));
        // The string_view compares the characters, where == on two char pointers would compare
        // addresses. Only the third session becomes local.
        data.isLocal = std::string_view(name) == "branch-fw-03";
        ids.append(testing_support::DataConnections::add(data)->connectionData.uniqueId());
    }
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* terminal = new QWidget;
    terminal->setStyleSheet(QStringLiteral("background: #101010;"));
    column->addWidget(terminal, 1);
    auto* bar = new BatchCommandView();
    column->addWidget(bar);
    bar->field()->setText(QStringLiteral("show version;show clock"));
    // Two of the three sessions are chosen, so the bar shows a count instead of "All Connections".
    bar->applyChoice({ids[0], ids[2]});
    // Runs the event loop for a moment so the window can lay out and paint before the picture.
    QTest::qWait(200);
    shoot(QStringLiteral("batch-bar"));
    // The task stays pending while the picker is open, so waiting for it here would block the
    // picture.
    detach(bar->chooseTargets());
    shoot(QStringLiteral("batch-bar-picker"));
}

TEST_F(BatchAutomationShots, ExecutionLogDialog)
{
    ExecutionLogSetting setting{true, QStringLiteral("/home/alice/.local/share/Tessaro/Pallastro/cli_log")};
    RunningVoid running(showExecutionLog(window.get(), setting));
    ASSERT_NE(waitForPage<ExecutionLogDialog>(QStringLiteral("ExecutionLogDialog")), nullptr);
    shoot(QStringLiteral("execution-log"));
    // The task ends when its dialog closes, so the layers are closed before finish().
    closeAll();
    EXPECT_TRUE(running.finish());
}

TEST_F(BatchAutomationShots, AutomationDialog)
{
    Connection* connection = testing_support::DataConnections::add(deviceData(QStringLiteral("core-router-01"), 5));
    LocalCmd cmd;
    cmd.command = QStringLiteral("show interfaces status");
    connection->cmparePaneController->cmdList = {cmd};
    connection->cmparePaneController->selCmdIndex = 0;
    auto incident = std::make_shared<IncidentInfo>();
    incident->incidentId = QStringLiteral("INC-1042");
    incident->name = QStringLiteral("Packet loss on the core uplinks");
    connection->incident = incident;
    app.incidentMgr->curSelectedInfos.insert(
        incident->incidentId, CurSelectedIncidentInfo{QStringLiteral("M1"), QStringLiteral("Core network"),
                                                      QStringLiteral("RB1"), QStringLiteral("Uplink checks")});
    // No timer factory is passed, so this dialog runs on real time and the test has to wait for
    // the repeat row below.
    RunningVoid running(AutomationCommandDialog::show(
        window.get(), connection, {QStringLiteral("show interfaces status"), QStringLiteral("show version")}));
    auto* dialog = waitForPage<AutomationCommandDialog>(QStringLiteral("AutomationCommandDialog"));
    ASSERT_NE(dialog, nullptr);
    testing_support::runSync(dialog->_addCommand(QStringLiteral("show logging | include LINK")));
    SearchDeviceInfo other;
    other.id = QStringLiteral("SW2");
    other.name = QStringLiteral("edge-switch-02");
    other.subType = 5;
    // Adding the second device selects it, so the command added next belongs to edge-switch-02 and
    // the picture shows that device's list.
    testing_support::runSync(dialog->onSearchDevice(other));
    testing_support::runSync(dialog->_addCommand(QStringLiteral("show mac address-table")));
    QTest::qWait(300); // the repeat row
    kit_test::click(dialog->findChild<QRadioButton*>(QStringLiteral("automationRepeat")));
    shoot(QStringLiteral("automation"));
    closeAll();
    EXPECT_TRUE(running.finish());
    // Removes the map choice again, since the manager is shared with other tests.
    app.incidentMgr->curSelectedInfos.clear();
}

} // namespace
