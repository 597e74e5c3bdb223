// The automation dialog against the fake server: the devices and their
// commands, the integer fields, and the CLI node it adds (read from the
// server's request log).

#include "view/server_view_env.h"

#include "compare/compare_pane_controller.h"
#include "mgr/connection_mgr.h"
#include "mgr/incident_mgr.h"
#include "model/incident_info.h"
#include "view/automation_command_dialog.h"
#include "view/result_notifycation.h"
#include "widget/manual_timer.h"
#include "widget/search_dropdown.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/table_view.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace view_test;
using kit_test::buttonOf;
using kit_test::click;
using testing_support::runSync;

namespace {

// Drives the dialog through its widgets and its coroutine methods, then checks what it holds,
// which message boxes appear and what JSON reaches the fake server. In the fixture, session()
// prepares a connection, open() starts the dialog's task and waits for its page, run() presses the
// button, and closeNotification() lets the task end after a successful send. These steps share
// `running`, `dialog` and `clock`, so open() has to come before the others. Tests that end with
// the dialog still open leave it to TearDown to close.
SearchDeviceInfo device(const QString& id, const QString& name, int subType = 7)
{
    SearchDeviceInfo info;
    info.id = id;
    info.name = name;
    info.subType = subType;
    info.domainId = QStringLiteral("D1");
    return info;
}

// Reads one column in row order, so a test can compare a table with a plain list. An empty table
// gives an empty list.
QStringList rowsOf(const TableViewController* table, const char* key)
{
    QStringList out;
    for (const TableRow& row : table->rows()) {
        out.append(row.value(QLatin1String(key)).toString());
    }
    return out;
}

// Holds one dialog task at a time. open() overwrites `running` and `dialog`, so a test that opens
// a second dialog first lets the first one finish.
class AutomationDialogTest : public ServerViewTest {
protected:
    // Popping the route lets the task of show() complete, and finish() waits for that, before the
    // base class takes its environment down.
    void TearDown() override
    {
        // `running` is null when a test stopped before open(), and done when the notification has
        // already closed the dialog.
        if (running && !running->done) {
            if (DialogRoute* route = routeWith(QStringLiteral("AutomationCommandDialog"))) {
                route->pop();
                running->finish();
            }
        }
        ServerViewTest::TearDown();
        // The map belongs to the app-wide manager, not to the fixture, so the INC-7 entry from
        // session() is taken out here. One test expects this map to be empty after its run.
        app.incidentMgr->curSelectedInfos.clear();
    }
    // A server device session whose compare pane lists two commands, the
    // second one selected.
    Connection* session(bool withIncident)
    {
        // The name R1 and the sub type 5 come back later as the dialog's first device and in the
        // request body.
        Connection* connection = testing_support::DataConnections::add(deviceData(QStringLiteral("R1"), 5));
        ComparePaneController* pane = connection->cmparePaneController;
        LocalCmd a;
        a.command = QStringLiteral("show version");
        LocalCmd b;
        b.command = QStringLiteral("show run");
        pane->cmdList = {a, b};
        // Index 1 is "show run", which becomes the first command row of the dialog. A test sets -1
        // to start without any command.
        pane->selCmdIndex = 1;
        if (withIncident) {
            // The incident on the connection and the choice in the manager are tied by the id
            // INC-7. The dialog needs both to show a map and runbook: M1 and RB1 go into the
            // request, "Core map" and "Checks" into the texts. Without them both header texts read
            // "None".
            auto incident = std::make_shared<IncidentInfo>();
            incident->incidentId = QStringLiteral("INC-7");
            incident->name = QStringLiteral("Core outage");
            connection->incident = incident;
            app.incidentMgr->curSelectedInfos.insert(
                QStringLiteral("INC-7"),
                CurSelectedIncidentInfo{QStringLiteral("M1"), QStringLiteral("Core map"), QStringLiteral("RB1"),
                                        QStringLiteral("Checks")});
        }
        return connection;
    }
    AutomationCommandDialog* open(Connection* connection)
    {
        // The dialog gets its timers from the manual clock, so the repeat row appears when a test
        // fires the delay and not after real time.
        running = std::make_unique<RunningVoid>(AutomationCommandDialog::show(
            window.get(), connection, {QStringLiteral("show version"), QStringLiteral("show run")}, clock.factory()));
        // The page is kept in the fixture for run() and also returned, and callers check it for
        // null before they use it.
        dialog = waitForPage<AutomationCommandDialog>(QStringLiteral("AutomationCommandDialog"));
        return dialog;
    }
    // Presses "Run Automation" and waits until that press has been handled.
    void run()
    {
        bool finished = false;
        // Connected before the click, so a press that is handled inside the click itself is not
        // missed.
        const QMetaObject::Connection link = QObject::connect(
            dialog, &AutomationCommandDialog::submitFinished, dialog, [&finished] { finished = true; });
        click(buttonOf(DialogRoute::of(dialog), QStringLiteral("Run Automation")));
        // A successful send waits for the notification: the test closes it.
        waitUntil([&finished] { return finished || routeWith(QStringLiteral("ResultNotifycation")); });
        // The lambda writes to the local `finished`. On the success path the wait can end at the
        // notification, with the signal still to come, so the link must be gone before this frame
        // is.
        QObject::disconnect(link);
    }
    ResultNotifycation* notification() { return waitForPage<ResultNotifycation>(QStringLiteral("ResultNotifycation")); }
    // The dialog's task waits for this notification, so OK has to be clicked before finish() can
    // succeed. The assertions here end this helper but not the calling test.
    void closeNotification()
    {
        ResultNotifycation* page = notification();
        ASSERT_NE(page, nullptr);
        click(buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
        ASSERT_TRUE(running->finish()) << "the dialog closes after the notification";
    }
    // Gives the body of the latest request. With nothing sent it is an empty object, so a
    // comparison fails instead of last() being called on an empty array.
    QJsonObject lastNode()
    {
        const QJsonArray sent = requests(QStringLiteral("addCliNode"));
        return sent.isEmpty() ? QJsonObject() : bodyOf(sent.last()).toObject();
    }
    // Pastes the text into a field as the user would (one edit).
    static void paste(QLineEdit* field, const QString& text)
    {
        // Typing 1500 key by key would pass through 1, 15 and 150, each an edit of its own. A
        // paste brings the final text at once, and selectAll() makes it replace the old content.
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }

    // Declared before `running` and so destroyed after it, because the dialog's task was started
    // with this clock's factory.
    kit_test::ManualClock clock;
    std::unique_ptr<RunningVoid> running;
    // Does not own the page and is not reset when the dialog closes. After closeNotification() it
    // must not be used until open() has set it again.
    AutomationCommandDialog* dialog = nullptr;
};

TEST_F(AutomationDialogTest, OpensWithTheSessionDeviceAndTheSelectedCommand)
{
    AutomationCommandDialog* d = open(session(true));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(d)), "Automate CLI Command Execution");
    ASSERT_EQ(d->devices.size(), 1);
    EXPECT_EQ(d->devices[0].id, "DEV");
    EXPECT_EQ(d->devices[0].name, "R1");
    EXPECT_EQ(d->devices[0].subType, 5);
    // The session's device is selected from the start, so the command table below already shows
    // its commands.
    EXPECT_EQ(d->deviceTableController()->getAllSelected(), QList<int>{0});
    EXPECT_EQ(rowsOf(d->commandTableController(), "text"), QStringList{"show run"});
    // The incident text is the name followed by the id in brackets, and the map text joins the map
    // and runbook names with a slash.
    EXPECT_EQ(d->incidentText(), "Core outage(INC-7)");
    EXPECT_EQ(d->mapRunbookText(), "Core map/Checks");

    // The id matches the listed device while the name differs, which shows that the id decides
    // what counts as a duplicate.
    runSync(d->onSearchDevice(device(QStringLiteral("DEV"), QStringLiteral("R1 again"))));
    EXPECT_EQ(d->devices.size(), 1) << "the same id is listed once";

    // The repeat row comes 200 ms after opening.
    EXPECT_FALSE(d->repeatRow()->isVisibleTo(d));
    // The result 1 means that exactly one timer of this length was waiting.
    EXPECT_EQ(clock.fire(AutomationCommandDialog::showRepeatDelayMs), 1);
    EXPECT_TRUE(d->showRepeat);
    EXPECT_TRUE(d->repeatRow()->isVisibleTo(d));
}

TEST_F(AutomationDialogTest, CommandsBelongToTheSelectedDeviceAndGoWithIt)
{
    AutomationCommandDialog* d = open(session(false));
    ASSERT_NE(d, nullptr);
    // "show run" is already there from the compare pane, so adding it again must leave one copy.
    // The three spaces of the next call count as a command and are not trimmed.
    runSync(d->_addCommand(QStringLiteral("show run")));
    runSync(d->_addCommand(QStringLiteral("   ")));
    EXPECT_EQ(d->deviceCommands.value("DEV"), (QStringList{"show run", "   "})) << "once each, spaces kept";

    runSync(d->onSearchDevice(device(QStringLiteral("SW2"), QStringLiteral("switch-2"))));
    // The new device is added at the end and takes over the selection, so the command table
    // switches to its own, still empty list.
    EXPECT_EQ(d->deviceTableController()->getAllSelected(), QList<int>{1});
    EXPECT_TRUE(rowsOf(d->commandTableController(), "text").isEmpty());
    d->commandText()->setText(QStringLiteral("show clock"));
    // This goes through the text box and the button instead of _addCommand(). The wait follows
    // because the click does not hand back a task to run to its end.
    click(buttonOf(DialogRoute::of(d), QStringLiteral("Add Command")));
    EXPECT_TRUE(waitUntil([d] { return d->deviceCommands.value("SW2") == QStringList{"show clock"}; }));
    EXPECT_EQ(d->commandText()->text(), "show clock") << "the box keeps its text";

    // With no row selected a command has no device to belong to, so the dialog warns.
    d->deviceTableController()->clearSelect();
    runSync(d->_addCommand(QStringLiteral("show ip")));
    EXPECT_TRUE(waitUntil([this] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes.value(0), "Warning: Please select device first");

    // Deleting the first device drops its commands; added again it starts empty.
    d->deviceTableController()->setSelected(0, true);
    // Works on the selected row 0, which is DEV. switch-2 then moves up from row 1 to row 0.
    d->_deleteDevice();
    EXPECT_EQ(rowsOf(d->deviceTableController(), "name"), QStringList{"switch-2"});
    EXPECT_FALSE(d->deviceCommands.contains("DEV"));
    EXPECT_TRUE(rowsOf(d->commandTableController(), "text").isEmpty()) << "nothing selected after the rebuild";
    // Adding DEV again selects it, so an empty table here means its old commands did not come back
    // with the id.
    runSync(d->onSearchDevice(device(QStringLiteral("DEV"), QStringLiteral("R1"))));
    EXPECT_TRUE(rowsOf(d->commandTableController(), "text").isEmpty());

    d->deviceTableController()->clearSelect();
    // The rows are now switch-2 and DEV, so row 0 is SW2. Its one command, "show clock", has index
    // 0 and is the one deleted below.
    d->deviceTableController()->setSelected(0, true);
    d->_onDeleteCommand(0);
    EXPECT_TRUE(d->deviceCommands.value("SW2").isEmpty());
}

TEST_F(AutomationDialogTest, IntegerFieldsWarnThenBringTheValueIntoRange)
{
    AutomationCommandDialog* d = open(session(false));
    ASSERT_NE(d, nullptr);
    // The repeat row is hidden until this delay has passed, so it is fired before the radio button
    // is clicked.
    clock.fire(AutomationCommandDialog::showRepeatDelayMs);
    click(d->findChild<QRadioButton*>(QStringLiteral("automationRepeat")));
    // The value 2 stands for the repeat choice, and choosing it also enables the times field
    // checked below.
    EXPECT_EQ(d->runOption, 2);
    auto* times = d->findChild<IntergerTextField*>(QStringLiteral("automationRepeatTimes"));
    ASSERT_NE(times, nullptr);
    ASSERT_TRUE(times->lineEdit()->isEnabled());

    // One edit and its expected result. `shown` and `value` are separate because an emptied field
    // stays empty while its value becomes 0.
    struct Row {
        const char* name;
        QString typed;
        QString warning; // empty: none
        QString shown;
        int value;
    };
    // 1500 is brought down to 1000 with one warning. The 20 digits of the third row do not fit an
    // int, yet they must end at the maximum as well and not at 0. The order matters: the first row
    // leaves 1000 in the field, so the empty row has something to delete.
    const QList<Row> rows{
        {"above the maximum", "1500", "Warning: Enter an integer between 0 and 1000.", "1000", 1000},
        {"empty is zero, silently", "", "", "", 0},
        {"too long for an int", "99999999999999999999", "Warning: Enter an integer between 0 and 1000.", "1000",
         1000},
        {"inside the range", "7", "", "7", 7},
    };
    for (const Row& row : rows) {
        boxes.clear();
        // No row expects -1, so a change away from it shows that the edit has been handled.
        // Without this the wait could end at once on the value left by the row before.
        d->repeatTimes = -1;
        if (row.typed.isEmpty()) {
            // Select and Delete make a real edit to an empty text, with no need for an empty
            // clipboard to paste from.
            times->lineEdit()->setFocus();
            times->lineEdit()->selectAll();
            QTest::keyClick(times->lineEdit(), Qt::Key_Delete);
        } else {
            paste(times->lineEdit(), row.typed);
        }
        ASSERT_TRUE(waitUntil([d] { return d->repeatTimes != -1; })) << row.name;
        EXPECT_EQ(d->repeatTimes, row.value) << row.name;
        EXPECT_EQ(times->text(), row.shown) << row.name;
        // The whole list is compared, so a second warning for the same edit would fail too.
        EXPECT_EQ(boxes, row.warning.isEmpty() ? QStringList() : QStringList{row.warning}) << row.name;
    }
}

TEST_F(AutomationDialogTest, OnceAndRepeatOptionsAndDevicesWithoutCommands)
{
    Connection* connection = session(true);
    AutomationCommandDialog* d = open(connection);
    ASSERT_NE(d, nullptr);
    // SW2 gets no command on purpose: one command on any device is enough to send, and this device
    // still has to appear in the request.
    runSync(d->onSearchDevice(device(QStringLiteral("SW2"), QStringLiteral("switch-2"), 9)));
    d->repeatTimes = 5; // whatever the fields hold, Once sends zeros
    run();
    const QJsonObject once = lastNode();
    EXPECT_EQ(once.value("options").toObject(),
              (QJsonObject{{"runOnce", true}, {"repeatTimes", 0}, {"intervalSeconds", 0}}));
    EXPECT_EQ(once.value("mapInfo").toObject().value("mapId").toString(), "M1");
    EXPECT_EQ(once.value("runbookId").toString(), "RB1");
    // The items follow the order of the device list. A device without commands is sent with an
    // empty array and is not left out.
    const QJsonArray items = once.value("retrieveItems").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"deviceId", "DEV"}, {"deviceName", "R1"}, {"deviceSubType", 5},
                                                {"commands", QJsonArray{"show run"}}}));
    EXPECT_EQ(items[1].toObject(), (QJsonObject{{"deviceId", "SW2"}, {"deviceName", "switch-2"},
                                                {"deviceSubType", 9}, {"commands", QJsonArray{}}}));
    // The tenant and the domain travel in the headers, not in the body checked above.
    const QJsonValue sent = requests(QStringLiteral("addCliNode")).last();
    EXPECT_EQ(header(sent, "TenantGuid"), "T1");
    EXPECT_EQ(header(sent, "DomainGuid"), "D1");
    ResultNotifycation* page = notification();
    ASSERT_NE(page, nullptr);
    // Two devices still give one link. Its label ends with R1, the first device, and its address
    // joins tenant, domain, map, runbook and the node id from the server.
    ASSERT_EQ(page->items().size(), 1);
    EXPECT_EQ(page->items()[0].url, "map.html?t=T1&d=D1&id=M1&rba=RB1&rbNodeId=node-1");
    EXPECT_EQ(page->items()[0].label, "Core map/Checks/R1");
    closeNotification();

    // The first dialog has closed, so `d` is stale. From here the test uses `dialog`, which open()
    // has just set.
    open(connection);
    ASSERT_NE(dialog, nullptr);
    clock.fire(AutomationCommandDialog::showRepeatDelayMs);
    click(dialog->findChild<QRadioButton*>(QStringLiteral("automationRepeat")));
    paste(dialog->findChild<IntergerTextField*>(QStringLiteral("automationRepeatTimes"))->lineEdit(), "2");
    paste(dialog->findChild<IntergerTextField*>(QStringLiteral("automationRepeatMinutes"))->lineEdit(), "2");
    paste(dialog->findChild<IntergerTextField*>(QStringLiteral("automationRepeatSeconds"))->lineEdit(), "30");
    // The seconds are pasted last, so the wait is on that field before the button is pressed.
    ASSERT_TRUE(waitUntil([this] { return dialog->repeatSeconds == 30; }));
    run();
    // 2 minutes and 30 seconds are sent as one number: 2 * 60 + 30 = 150.
    EXPECT_EQ(lastNode().value("options").toObject(),
              (QJsonObject{{"runOnce", false}, {"repeatTimes", 2}, {"intervalSeconds", 150}}));
    closeNotification();
}

TEST_F(AutomationDialogTest, NothingToRunWarnsAndSendsNothing)
{
    Connection* connection = session(true);
    // With nothing selected in the pane the dialog opens with its device but without a command, so
    // half of what the warning asks for is missing.
    connection->cmparePaneController->selCmdIndex = -1;
    AutomationCommandDialog* d = open(connection);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(rowsOf(d->commandTableController(), "text").isEmpty());
    // No notification comes here, so run() returns on submitFinished.
    run();
    EXPECT_EQ(boxes, QStringList{"Warning: Please add at least one device and one command."});
    EXPECT_TRUE(requests(QStringLiteral("addCliNode")).isEmpty());
    EXPECT_FALSE(running->done);
}

TEST_F(AutomationDialogTest, WithoutMapOrRunbookOneIsCreatedAfterConfirmation)
{
    AutomationCommandDialog* d = open(session(false));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->incidentText(), "None");
    EXPECT_EQ(d->mapRunbookText(), "None");
    const QString question = "Confirmation: A map and runbook will be automatically created due to no selected "
                             "map/runbook. Are you sure you want to continue?";
    // The reply for the confirmation box has to be set before the press that raises it.
    answers = {QStringLiteral("No")};
    run();
    EXPECT_EQ(boxes, QStringList{question});
    // Saying No stops before the first server call, and the task goes on, so the same dialog can
    // be used again below.
    EXPECT_TRUE(requests(QStringLiteral("createEmptyMapForQuorvel")).isEmpty());
    EXPECT_FALSE(running->done);

    // Emptied so that the next check sees the boxes of the second press alone.
    boxes.clear();
    answers = {QStringLiteral("Yes")};
    run();
    EXPECT_EQ(boxes, QStringList{question});
    ASSERT_EQ(requests(QStringLiteral("createEmptyMapForQuorvel")).size(), 1);
    EXPECT_EQ(header(requests(QStringLiteral("createEmptyMapForQuorvel")).first(), "TenantGuid"), "T1");
    // The request path ends with the id of the new map, so the runbook can only be asked for after
    // the map exists.
    EXPECT_EQ(requests(QStringLiteral("getOrCreateDefaultRunbook/map-1")).size(), 1);
    EXPECT_EQ(d->mapRunbookText(), "Map map-1/Default Runbook") << "the header shows the new map";
    // The node is sent with the new ids, map-1 and rb-default-map-1, and not with the empty choice
    // the dialog opened with.
    const QJsonObject node = lastNode();
    EXPECT_EQ(node.value("mapInfo").toObject().value("mapId").toString(), "map-1");
    EXPECT_EQ(node.value("runbookId").toString(), "rb-default-map-1");
    ResultNotifycation* page = notification();
    ASSERT_NE(page, nullptr);
    const QString url = page->items().value(0).url;
    EXPECT_EQ(url, "map.html?t=T1&d=D1&id=map-1&rba=rb-default-map-1&rbNodeId=node-1");
    EXPECT_FALSE(url.contains("&i=")) << "no incident in the link";
    EXPECT_EQ(page->items().value(0).label, "Map map-1/Default Runbook/R1");
    EXPECT_TRUE(app.incidentMgr->curSelectedInfos.isEmpty()) << "not stored as any incident's choice";
    closeNotification();
}

TEST_F(AutomationDialogTest, FailedMapCreationOrSendKeepsTheDialogFilled)
{
    AutomationCommandDialog* d = open(session(true));
    ASSERT_NE(d, nullptr);
    runSync(d->onSearchDevice(device(QStringLiteral("SW2"), QStringLiteral("switch-2"))));
    // SW2 was added last and is selected, so the command goes to it and DEV keeps its own.
    runSync(d->_addCommand(QStringLiteral("show clock")));
    // Fails one request. The second press further down meets a working server without more setup.
    failNext(QStringLiteral("addCliNode"), QStringLiteral("Runbook is locked."));
    run();
    // The box joins the dialog's own sentence and the server's message with a line break.
    EXPECT_EQ(boxes, QStringList{"Error: Failed to add Cli Node to the Runbook.\nRunbook is locked."});
    EXPECT_FALSE(running->done) << "the dialog stays open";
    EXPECT_EQ(d->devices.size(), 2);
    EXPECT_EQ(d->deviceCommands.value("DEV"), QStringList{"show run"});
    EXPECT_EQ(d->deviceCommands.value("SW2"), QStringList{"show clock"});

    // A second press sends again and, this time, succeeds and closes.
    boxes.clear();
    run();
    EXPECT_TRUE(boxes.isEmpty());
    // The log holds the refused request as well, so one failure and one success make 2.
    EXPECT_EQ(requests(QStringLiteral("addCliNode")).size(), 2);
    closeNotification();
}

TEST_F(AutomationDialogTest, FailedMapCreationShowsTheErrorAndStays)
{
    AutomationCommandDialog* d = open(session(false));
    ASSERT_NE(d, nullptr);
    answers = {QStringLiteral("Yes")};
    failNext(QStringLiteral("createEmptyMapForQuorvel"), QStringLiteral("No quota."));
    run();
    // The confirmation is box 0 and the error box 1. The size is asserted first because the next
    // line reads by index.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], "Error: Failed to create Map(s).\nNo quota.");
    EXPECT_EQ(d->mapRunbookText(), "None");
    // A failed map creation ends the submit, so no node is sent and the header text stays as it
    // was.
    EXPECT_TRUE(requests(QStringLiteral("addCliNode")).isEmpty());
    EXPECT_FALSE(running->done);
}

} // namespace
