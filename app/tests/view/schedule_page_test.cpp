// The schedule page and its three dialogs, offscreen against the fake
// server, every message box answered by script.

#include "view/server_view_env.h"

#include "mgr/command_mgrs.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "util/config.h"
#include "util/coro.h"
#include "view/schedule_dialogs.h"
#include "view/schedule_page.h"
#include "widget/toast_notification.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"

#include <QLineEdit>
#include <QUrlQuery>

using namespace view_test;
using kit_test::buttonOf;
using kit_test::click;

namespace {

// Builds a frequency as the dialogs take it, for tests that open them without the page or a server
// list. The editor's text shows how the last two numbers read: interval 2 with unit 2 is "every 2
// days", interval 1 with unit 1 is "every 1 hour".
ScheduleFrequency frequency(const QString& id, const QString& name, int interval, int unit, bool isDefault = false)
{
    ScheduleFrequency f;
    f.id = id;
    f.name = name;
    f.interval = interval;
    f.unit = unit;
    f.isDefault = isDefault;
    return f;
}

// Tests refer to these by position: 0 is Hourly, 1 is "Every 2 days" and 2 is Weekly, the one
// marked as default. Changing the order breaks their expected indexes.
const QList<ScheduleFrequency> threeFrequencies{frequency("f1", "Hourly", 1, 1), frequency("f2", "Every 2 days", 2, 2),
                                                frequency("f3", "Weekly", 1, 3, true)};

// The server's frequency list of a device, in this order.
QJsonObject offered(const QStringList& names)
{
    QJsonObject list;
    for (int i = 0; i < names.size(); ++i) {
        // QJsonObject sorts its keys, so the numbered keys carry the order, which holds for up to
        // ten names. The interval is the position plus one: in Hourly, Daily, Weekly the last
        // becomes id-Weekly with interval 3 and unit 2, numbers that the request body test checks.
        list.insert(QStringLiteral("k%1").arg(i), QJsonObject{{"id", "id-" + names[i]}, {"name", names[i]},
                                                               {"interval", i + 1}, {"unit", 2}});
    }
    return list;
}

QJsonObject conflictJson(const QString& command, int kind)
{
    // One entry of the server's answer to the conflict check. Both settings are filled in whatever
    // the kind is: 0 stands for a differing frequency, 1 for a differing description and 2 for
    // both.
    return QJsonObject{{"command", command},
                       {"conflict", kind},
                       {"conflict_description",
                        QJsonObject{{"createBy", "bob"},
                                    {"lastModifiedBy", "carol"},
                                    {"oldSetting", QJsonObject{{"freqency", "Hourly"}, {"description", "old"}}},
                                    {"newSetting", QJsonObject{{"freqency", "Daily"}, {"description", "new"}}}}}};
}

// Prepares the fake server and the shared app, and holds the steps the page tests have in common.
// openPage() starts the page and keeps its pending call in running, addRows() goes through the
// editor, and submit() only starts the submit. From there the flow is the full command check if a
// command has a longer form, the CheckConflict request, the conflict dialog if conflicts come
// back, the Upinsert request and the success notification. A test ends it with closeSuccess(), or
// with Cancel on the page followed by running->finish().
class ScheduleTest : public ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        // The sessions here belong to T1 and its domain D1. T2 is there for the test that switches
        // the shared client to another tenant.
        server->set("tenants", QJsonArray{QJsonObject{
                                   {"ID", "T1"}, {"name", "Tenant One"},
                                   {"domains", QJsonArray{QJsonObject{{"guid", "D1"}, {"name", "Core"}}}}},
                               QJsonObject{{"ID", "T2"}, {"name", "Tenant Two"},
                                           {"domains", QJsonArray{QJsonObject{{"guid", "D3"}, {"name", "Lab"}}}}}});
        // The app is shared between tests, so the device types are loaded once and found again by
        // later tests. Type 5 is the default sub type of openPage() and gives the "Cisco Router"
        // text in the check dialog.
        if (!app.deviceIconMgr->find(5)) {
            // The device types come from the server as at login; the icons
            // count as fresh, so none is downloaded.
            server->set("deviceTypes",
                        QJsonObject{{"T1", QJsonArray{QJsonObject{
                                               {"deviceType", QJsonObject{{"ID", 5},
                                                                          {"typeName", "Cisco Router"},
                                                                          {"defaultDriverId", "drv"},
                                                                          {"icons", QJsonObject{{"defaultIconID", "I5"}}}}}}}}});
            app.config->pair()->setString("deviceicon", "expireday", "30");
            app.config->setIconLastUpdate(QDateTime::currentDateTime());
            // The tenants are loaded before the device types, which the server holds per tenant.
            // runSync() waits for the first load to end before the second starts.
            testing_support::runSync(app.domainMgr->loadTenants(app.web));
            testing_support::runSync(app.deviceIconMgr->loadAllDeviceTypes());
            ASSERT_TRUE(app.deviceIconMgr->find(5).has_value());
        }
        server->set("frequencies", QJsonObject{{"DEV", offered({"Hourly", "Daily", "Weekly"})}});
        server->set("scheduleCount", QJsonObject{{"DEV", 3}});
        // "show version" is the sole full command known for T1. So "sh ver" brings up the check
        // dialog, while "show clock" passes without one.
        app.fullCmdMgr->setFullCmdList(QStringLiteral("T1"), {definition(QStringLiteral("show version"))});
        // These filters belong to the shared app, and some tests set them. Without clearing, a
        // leftover "show" or "reload" rule would decide which commands the next test may add.
        app.limitCmdMgr->include.clear();
        app.limitCmdMgr->exclude.clear();
        app.limitCmdMgr->startWith.clear();
        // This comes last so that the request counts in a test leave out the loads made above.
        server->command({{"cmd", "reset-log"}});
    }

    // Opens the page for a session of host R1 and waits for its loading.
    SchedulePage* openPage(const QString& command, int subType = 5, bool waitLoaded = true)
    {
        Connection* connection = testing_support::DataConnections::add(deviceData(QStringLiteral("R1"), subType));
        // Assigning to running destroys the previous call, so a test that opens several pages
        // closes and finishes one before it opens the next.
        running = std::make_unique<RunningVoid>(
            SchedulePage::show(window.get(), connection->connectionData.uniqueId(), command));
        SchedulePage* page = waitForPage<SchedulePage>(QStringLiteral("SchedulePage"));
        if (page && waitLoaded) {
            // EXPECT is used because gtest's ASSERT macros work only in functions that return
            // void. The page is returned even when the wait fails, and callers check it for null.
            EXPECT_TRUE(waitUntil([page] { return page->loaded(); }, 15000));
        }
        return page;
    }
    // Adds rows through the editor.
    void addRows(SchedulePage* page, const QString& commands, const QString& description = {})
    {
        // A comma-separated text makes several rows, all with this description and with the
        // frequency the editor preselects. A failed ASSERT in here ends this helper but not the
        // calling test.
        click(page->findChild<QPushButton*>(QStringLiteral("normalAddButton")));
        auto* editor = waitForPage<ScheduleEditPage>(QStringLiteral("ScheduleEditPage"));
        ASSERT_NE(editor, nullptr);
        editor->commandField()->setText(commands);
        editor->descriptionField()->setText(description);
        click(buttonOf(DialogRoute::of(editor), QStringLiteral("OK")));
        // The editor must be gone before the caller goes on, because a second addRows() looks for
        // it by the same name.
        ASSERT_TRUE(waitLayerGone(QStringLiteral("ScheduleEditPage")));
    }
    // This returns before the submit is over. The caller goes on with the dialog it expects, with
    // waitSubmitEnded() or with closeSuccess().
    void submit(SchedulePage* page) { click(buttonOf(DialogRoute::of(page), QStringLiteral("Submit"))); }
    // Waits for the submit to end with the page still open.
    void waitSubmitEnded(SchedulePage* page)
    {
        // The page is read on every poll, so this fits submits that leave it open. After a
        // successful one the page closes, and closeSuccess() is the right wait.
        ASSERT_TRUE(waitUntil([page] { return !page->submitting(); }, 15000));
    }
    static QStringList sentCommands(const QString& path)
    {
        const QJsonArray found = requests(path);
        QStringList commands;
        // Reads the latest request to the path, so earlier submits in the same test do not mix in.
        // No request at all also gives an empty list, so a test that must tell the two apart
        // counts the requests as well.
        if (!found.isEmpty()) {
            for (const QJsonValue& item : bodyOf(found.last()).toArray()) {
                commands.append(item.toObject()["command"].toString());
            }
        }
        return commands;
    }
    // Closes the success notification and waits for the page to close.
    void closeSuccess()
    {
        DialogRoute* note = waitForRouteWith(QStringLiteral("scheduleSuccessContent"));
        ASSERT_NE(note, nullptr);
        // OK on the notification is what lets the page's own show() call end, so finish() can
        // succeed only after this click.
        click(buttonOf(note, QStringLiteral("OK")));
        ASSERT_TRUE(running->finish());
    }
    static QStringList tableColumn(TableViewController* table, const QString& key)
    {
        QStringList values;
        // Gives one column as text in row order, so that a whole table column can be compared with
        // a string list.
        for (const TableRow& row : table->rows()) {
            values.append(row.value(key).toString());
        }
        return values;
    }

    // Holds the show() call of the page opened last. Its done flag tells whether that page has
    // closed.
    std::unique_ptr<RunningVoid> running;
};

// ---- the dialogs ----

TEST_F(ScheduleTest, EditorSplitsCleansAndFiltersNewCommands)
{
    // Under these rules a command must start with "show" and must not be "reload".
    app.limitCmdMgr->startWith = QStringList{QStringLiteral("show")};
    app.limitCmdMgr->exclude = QStringList{QStringLiteral("reload")};
    struct Row {
        const char* name;
        const char* commands;
        QStringList rows; // empty: refused
        QString box;
    };
    // In the first text the parts are trimmed to "show version", "show clock", an empty part and
    // "SHOW VERSION". The empty one is dropped and the last counts as a repeat, so the first
    // spelling stays and two rows remain. In the third text one refused command rejects the whole
    // input, although "show clock" alone would pass.
    const Row rows[] = {
        {"repeats ignoring case", "show version, show clock,,SHOW VERSION ", {"show version", "show clock"}, {}},
        {"nothing but commas", " ,  , ", {}, "Warning: The command cannot be empty."},
        {"one refused by the filter", "show clock, reload", {}, "Warning: " + app.limitCmdMgr->makeRuleMessage()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        boxes.clear();
        // The flag true opens the editor for new commands, with an editable command field and the
        // filter applied. The next test passes false for editing.
        Running<std::optional<QList<ScheduleCmdInfo>>> editing(
            ScheduleEditPage::show(window.get(), QStringLiteral("R1"), true, threeFrequencies));
        auto* editor = waitForPage<ScheduleEditPage>(QStringLiteral("ScheduleEditPage"));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(kit_test::titleOf(DialogRoute::of(editor)), "New Schedule Command Execution for R1");
        EXPECT_FALSE(editor->commandField()->lineEdit()->isReadOnly());
        EXPECT_EQ(editor->selectedFrequency(), 2); // the default
        // Moves away from the preselected entry, so that f2 in the result proves the choice was
        // used and not the default.
        editor->selectFrequency(1);
        editor->commandField()->setText(row.commands);
        editor->descriptionField()->setText(QStringLiteral("nightly\ncheck"));
        click(buttonOf(DialogRoute::of(editor), QStringLiteral("OK")));
        if (row.rows.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
            EXPECT_EQ(boxes, QStringList{row.box});
            ASSERT_TRUE(waitBoxesGone());
            // A refused input must leave the editor open with the typed text unchanged, so the
            // user can correct it.
            EXPECT_FALSE(editing.done);
            EXPECT_EQ(editor->commandField()->text(), row.commands);
            click(buttonOf(DialogRoute::of(editor), QStringLiteral("Cancel")));
            ASSERT_TRUE(editing.finish());
            // Cancel gives an empty optional, which a caller can tell from a list of commands.
            EXPECT_FALSE(editing.result->has_value());
            continue;
        }
        ASSERT_TRUE(editing.finish());
        ASSERT_TRUE(editing.result->has_value());
        // The first star reaches the optional held by editing, the second the list inside it. The
        // reference stays valid because editing lives until the end of the round.
        const QList<ScheduleCmdInfo>& made = **editing.result;
        QStringList commands;
        for (const ScheduleCmdInfo& r : made) {
            commands.append(r.inputCommand);
            // The editor fills inputCommand with what was typed. The full form in command is not
            // its business and stays empty.
            EXPECT_EQ(r.command, "");
            EXPECT_EQ(r.description, "nightly\ncheck");
            EXPECT_EQ(r.frequency.id, "f2");
        }
        EXPECT_EQ(commands, row.rows);
        EXPECT_TRUE(boxes.isEmpty());
    }
}

TEST_F(ScheduleTest, EditorEditsDescriptionAndFrequencyOnly)
{
    // The rules would refuse "reload in 5", so the edit passing below shows that they apply to new
    // commands alone.
    app.limitCmdMgr->startWith = QStringList{QStringLiteral("show")};
    app.limitCmdMgr->exclude = QStringList{QStringLiteral("reload")};
    ScheduleCmdInfo row;
    row.inputCommand = QStringLiteral("reload in 5");
    row.description = QStringLiteral("old");
    row.frequency = threeFrequencies[1];
    Running<std::optional<QList<ScheduleCmdInfo>>> editing(
        ScheduleEditPage::show(window.get(), QStringLiteral("R1"), false, threeFrequencies, row));
    auto* editor = waitForPage<ScheduleEditPage>(QStringLiteral("ScheduleEditPage"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(editor)), "Edit Schedule Command Execution for R1");
    EXPECT_TRUE(editor->commandField()->lineEdit()->isReadOnly());
    EXPECT_EQ(editor->selectedFrequency(), 1);
    auto* line = editor->findChild<QLabel*>(QStringLiteral("primaryFrequency"));
    EXPECT_EQ(line->text(), "Primary frequency for device R1 is every 2 days");
    // The choice is made on the dropdown itself, and the label must follow it. Interval 2 gives
    // the plural "2 days" and interval 1 the singular "1 hour".
    static_cast<PopupDropdown*>(editor->frequencyDropdown())->choose(0);
    EXPECT_EQ(line->text(), "Primary frequency for device R1 is every 1 hour");
    editor->descriptionField()->setText(QStringLiteral("new"));
    click(buttonOf(DialogRoute::of(editor), QStringLiteral("OK")));
    ASSERT_TRUE(editing.finish());
    ASSERT_TRUE(editing.result->has_value());
    // Editing answers with a list, as adding does, but it must hold exactly the one edited row.
    ASSERT_EQ((*editing.result)->size(), 1);
    const ScheduleCmdInfo edited = (*editing.result)->first();
    EXPECT_EQ(edited.inputCommand, "reload in 5");
    EXPECT_EQ(edited.description, "new");
    EXPECT_EQ(edited.frequency.name, "Hourly");
    EXPECT_TRUE(boxes.isEmpty()) << "the filter is not asked when editing";
}

TEST_F(ScheduleTest, EditorStartsAtTheFirstFrequencyWhenNoneQualifies)
{
    // Works on a copy, so clearing the mark on Weekly leaves the shared list as other tests expect
    // it. With no default left, selection falls back to index 0.
    QList<ScheduleFrequency> noDefault = threeFrequencies;
    noDefault[2].isDefault = false;
    Running<std::optional<QList<ScheduleCmdInfo>>> editing(
        ScheduleEditPage::show(window.get(), QStringLiteral("R1"), true, noDefault));
    auto* editor = waitForPage<ScheduleEditPage>(QStringLiteral("ScheduleEditPage"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedFrequency(), 0);
    click(buttonOf(DialogRoute::of(editor), QStringLiteral("Cancel")));
    ASSERT_TRUE(editing.finish());
}

TEST_F(ScheduleTest, CheckDialogAnswers)
{
    ScheduleCmdInfo row;
    row.inputCommand = QStringLiteral("sh ver");
    row.command = QStringLiteral("show version");
    // A null button stands for the dialog's close button. It gives the same empty answer as
    // Cancel, and both differ from "No", which is a real answer of false: go on with the commands
    // as typed.
    const struct {
        const char* button;
        std::optional<bool> answer;
    } rows[] = {{"Execute", true}, {"No", false}, {"Cancel", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button ? r.button : "close button");
        Running<std::optional<bool>> checking(ScheduleCheckPage::show(window.get(), {row}, QStringLiteral("Cisco Router")));
        auto* page = waitForPage<ScheduleCheckPage>(QStringLiteral("ScheduleCheckPage"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Check for Full CLI Command");
        EXPECT_EQ(tableColumn(page->table(), "input"), QStringList{"sh ver"});
        EXPECT_EQ(tableColumn(page->table(), "full"), QStringList{"show version"});
        EXPECT_EQ(tableColumn(page->table(), "type"), QStringList{"Cisco Router"});
        DialogRoute* route = DialogRoute::of(page);
        click(r.button ? buttonOf(route, r.button) : route->findChild<QPushButton*>(QStringLiteral("dialogClose")));
        ASSERT_TRUE(checking.finish());
        EXPECT_EQ(*checking.result, r.answer);
    }
}

TEST_F(ScheduleTest, ConflictDialogDecisionsAndTips)
{
    ScheduleConflict frequencyOnly{"show clock", 0, "", "", "Hourly", "Daily", "bob", "carol"};
    ScheduleConflict descriptionOnly{"show version", 1, "old", "new", "", "", "bob", "carol"};
    ScheduleConflict both{"show ip route", 2, "old", "new", "Hourly", "Daily", "bob", "carol"};
    // The tip shows only what the kind says is in conflict: frequencies for 0, descriptions for 1,
    // and for 2 the frequency line first and the description below it. The lines holding a single
    // space are part of the expected text.
    EXPECT_EQ(ScheduleConflictPage::conflictTip(frequencyOnly),
              "show clock\n\n  Old Setting:\n      Hourly\n \n  New Setting:\n      Daily\n \n"
              "Create by: bob\nLast Modified by: carol");
    EXPECT_EQ(ScheduleConflictPage::conflictTip(descriptionOnly),
              "show version\n\n  Old Setting:\n      old\n \n  New Setting:\n      new\n \n"
              "Create by: bob\nLast Modified by: carol");
    EXPECT_EQ(ScheduleConflictPage::conflictTip(both),
              "show ip route\n\n  Old Setting:\n      Hourly\n      old\n \n  New Setting:\n      Daily\n      new\n \n"
              "Create by: bob\nLast Modified by: carol");

    // In this table skip is the index of the conflict to turn to Skip. Untouched conflicts count
    // as true, so skipping index 1 of three gives true, false, true. The cancelled row also makes
    // a choice first, to show that Cancel discards it.
    const struct {
        const char* name;
        int skip; // -1: untouched
        std::optional<QList<bool>> answer;
        bool cancel;
    } rows[] = {{"untouched", -1, QList<bool>{true, true, true}, false},
                {"second skipped", 1, QList<bool>{true, false, true}, false},
                {"cancelled", 0, std::nullopt, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Running<std::optional<QList<bool>>> resolving(
            ScheduleConflictPage::show(window.get(), {frequencyOnly, descriptionOnly, both}));
        auto* page = waitForPage<ScheduleConflictPage>(QStringLiteral("ScheduleConflictPage"));
        ASSERT_NE(page, nullptr);
        DialogRoute* route = DialogRoute::of(page);
        EXPECT_EQ(kit_test::titleOf(route), "Reslove Schedule Command Execution Conflict");
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("conflictTotal"))->text(), "Total: 3");
        if (r.skip >= 0) {
            QList<PopupDropdown*> actions;
            // The dropdowns sit in table cells that may not exist as soon as the page does, so
            // indexing into the list has to wait until all three are found.
            ASSERT_TRUE(waitUntil([&] {
                actions = page->findChildren<PopupDropdown*>(QStringLiteral("conflictAction"));
                return actions.size() == 3;
            }));
            // Entry 1 of the dropdown is "Skip", which stores false for that conflict.
            actions[r.skip]->choose(1);
            EXPECT_EQ(page->decisions().value(r.skip), false);
            // The stored decision must also become visible. The dropdowns are looked up afresh on
            // each poll, so the check holds even if the cells are rebuilt after the choice.
            ASSERT_TRUE(waitUntil([&] {
                for (PopupDropdown* d : page->findChildren<PopupDropdown*>(QStringLiteral("conflictAction"))) {
                    if (d->textLabel()->text() == QLatin1String("Skip")) {
                        return true;
                    }
                }
                return false;
            }));
        }
        click(buttonOf(route, r.cancel ? "Cancel" : "OK"));
        ASSERT_TRUE(resolving.finish());
        EXPECT_EQ(*resolving.result, r.answer);
    }
}

// ---- the page: opening ----

TEST_F(ScheduleTest, OpeningAddsTheGivenCommandWithTheDefaultFrequency)
{
    // The preselection depends on the length of the list: with exactly three frequencies it is the
    // third, with two or four it is the first, and with none the row gets an empty frequency.
    const struct {
        const char* name;
        QStringList offered;
        const char* chosen;
    } rows[] = {{"three: the third", {"Hourly", "Daily", "Weekly"}, "Weekly"},
                {"two: the first", {"Hourly", "Daily"}, "Hourly"},
                {"four: the first", {"Hourly", "Daily", "Weekly", "Monthly"}, "Hourly"},
                {"none: empty", {}, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->set("frequencies", QJsonObject{{"DEV", offered(row.offered)}});
        // Without this reset the count of one GetFrequency request would fail from the second
        // round on.
        server->command({{"cmd", "reset-log"}});
        SchedulePage* page = openPage(QStringLiteral("  show version  "));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Schedule Command Execution for R1");
        ASSERT_EQ(page->rows().size(), 1);
        // The spaces around the given command are trimmed before it becomes a row.
        EXPECT_EQ(page->rows()[0].inputCommand, "show version");
        EXPECT_EQ(page->rows()[0].frequency.name, row.chosen);
        EXPECT_EQ(tableColumn(page->table(), "command"), QStringList{"show version"});
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("scheduleHint"))->text(),
                  "3 Command Execution Schedulers for R1");
        const QJsonArray asked = requests(QStringLiteral("GetFrequency"));
        ASSERT_EQ(asked.size(), 1);
        // The request body is a list of device ids, here with one entry.
        EXPECT_EQ(bodyOf(asked[0]).toArray(), QJsonArray{"DEV"});
        EXPECT_EQ(header(asked[0], "TenantGuid"), "T1");
        EXPECT_EQ(header(asked[0], "DomainGuid"), "D1");
        EXPECT_EQ(requests(QStringLiteral("ScheduleCliCommand/GetList")).size(), 1);
        if (row.offered.isEmpty()) {
            // Without frequencies nothing can be added or edited.
            click(page->findChild<QPushButton*>(QStringLiteral("normalAddButton")));
            page->table()->setSelected(0, true);
            // The returned call is kept in a variable so that it lives on while events are
            // processed. An editor opened by mistake would then have its chance to appear before
            // the check for null.
            auto editing = page->onEdit();
            QCoreApplication::processEvents();
            EXPECT_EQ(routeWith(QStringLiteral("ScheduleEditPage")), nullptr);
        }
        // The page must be closed in every round, since the next openPage() replaces running.
        click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
        ASSERT_TRUE(running->finish());
    }
}

TEST_F(ScheduleTest, LoadFailures)
{
    // Without frequencies the load stops early: no row is added for the given command and the
    // schedule count is never asked for. The page still reports itself as loaded, otherwise the
    // wait in openPage() would fail.
    failNext("GetFrequency", "no monitor");
    SchedulePage* page = openPage(QStringLiteral("show clock"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(boxes, QStringList{"Error: Failed to get the frequency information.\nno monitor"});
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("ScheduleCliCommand/GetList")).isEmpty());
    ASSERT_TRUE(waitBoxesGone());
    // The add button must stay without effect after the failed load, just as with an empty
    // frequency list.
    click(page->findChild<QPushButton*>(QStringLiteral("normalAddButton")));
    QCoreApplication::processEvents();
    EXPECT_EQ(routeWith(QStringLiteral("ScheduleEditPage")), nullptr);
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());

    boxes.clear();
    // A failed count is the milder case. The frequencies have arrived, so the row is added, and
    // the hint falls back to 0 although the server holds 3.
    failNext("ScheduleCliCommand/GetList", "busy");
    page = openPage(QStringLiteral("show clock"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(boxes, QStringList{"Error: Failed to get the schedule task count information.\nbusy"});
    EXPECT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("scheduleHint"))->text(),
              "0 Command Execution Schedulers for R1");
    ASSERT_TRUE(waitBoxesGone());
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

TEST_F(ScheduleTest, ClosingDuringTheLoadDropsTheReply)
{
    // Empties the captured log, so the reply line looked for below cannot come from an earlier
    // test.
    conndb_test::logCapture().take();
    // The reply is held back for 800 ms, which leaves time to close the page while the load is
    // still pending. For the same reason openPage() is told not to wait.
    delayNext("GetFrequency", 800);
    SchedulePage* page = openPage(QStringLiteral("show clock"), 5, false);
    ASSERT_NE(page, nullptr);
    // A QPointer turns null when the page is deleted, so the wait below can see the deletion
    // without touching a dead object.
    QPointer<SchedulePage> guard(page);
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    // The late reply arrives with no page left; nothing else is asked.
    QStringList seen;
    // take() removes the lines it returns, so they are gathered in seen over all polls and can be
    // printed if the reply never shows up.
    const bool replied = waitUntil([&] {
        seen += conndb_test::logCapture().take();
        return !conndb_test::linesWith(seen, "schedule frequencys response").isEmpty();
    }, 15000);
    ASSERT_TRUE(replied) << seen.join('\n').toStdString();
    // One more round of events gives a wrongly sent follow-up request or a box the chance to
    // appear before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests(QStringLiteral("ScheduleCliCommand/GetList")).isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ScheduleTest, AddReplacesARowWithTheSameCommand)
{
    SchedulePage* page = openPage(QStringLiteral("show clock"));
    ASSERT_NE(page, nullptr);
    addRows(page, QStringLiteral("show version, show ip route"), QStringLiteral("first"));
    // "show version" replaces the existing row at its place, index 1, and takes the description
    // "second". "Show Clock" is appended, because the page compares exactly while the editor drops
    // repeats within one input regardless of case.
    addRows(page, QStringLiteral("show version, Show Clock"), QStringLiteral("second"));
    QStringList rows;
    for (const ScheduleCmdInfo& r : page->rows()) {
        rows.append(r.inputCommand + "=" + r.description);
    }
    // Exact comparison: "Show Clock" is another row than "show clock".
    EXPECT_EQ(rows, (QStringList{"show clock=", "show version=second", "show ip route=first", "Show Clock=second"}));
    EXPECT_EQ(tableColumn(page->table(), "command").size(), 4);

    // Delete asks first.
    page->table()->setSelected(0, true);
    // The answer must be queued before the delete starts, because the question box is answered by
    // script as soon as it shows.
    answers = QStringList{"Yes"};
    // onDelete() waits for the box, so its call is kept in a variable while the row count is
    // polled.
    auto deleting = page->onDelete();
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 3; }));
    EXPECT_EQ(boxes.last(), "Warning: Are you sure you want to delete the selected item?");
    ASSERT_TRUE(waitBoxesGone());
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

TEST_F(ScheduleTest, EditChangesTheSelectedRow)
{
    SchedulePage* page = openPage(QStringLiteral("show clock"));
    ASSERT_NE(page, nullptr);
    addRows(page, QStringLiteral("show version"), QStringLiteral("before"));
    // Row 0 is the command given on opening and row 1 the one just added, so the edit below must
    // change row 1 alone.
    page->table()->setSelected(1, true);
    auto editing = page->onEdit();
    auto* editor = waitForPage<ScheduleEditPage>(QStringLiteral("ScheduleEditPage"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(editor)), "Edit Schedule Command Execution for R1");
    EXPECT_EQ(editor->commandField()->text(), "show version");
    EXPECT_TRUE(editor->commandField()->lineEdit()->isReadOnly());
    // The new row was given Weekly, the default among three, and that is index 2 in the offered
    // list.
    EXPECT_EQ(editor->selectedFrequency(), 2) << "the row's frequency, found by name";
    editor->selectFrequency(0);
    editor->descriptionField()->setText(QStringLiteral("after"));
    click(buttonOf(DialogRoute::of(editor), QStringLiteral("OK")));
    // value(1) gives a default row when the index does not exist, so the poll cannot run past the
    // end of the list.
    ASSERT_TRUE(waitUntil([page] { return page->rows().value(1).description == QLatin1String("after"); }));
    EXPECT_EQ(page->rows()[1].inputCommand, "show version");
    EXPECT_EQ(page->rows()[1].frequency.name, "Hourly");
    EXPECT_EQ(page->rows()[0].description, "");
    // Row 0 keeping Weekly shows that the new frequency went to the selected row only.
    EXPECT_EQ(tableColumn(page->table(), "frequency"), (QStringList{"Weekly", "Hourly"}));
    ASSERT_TRUE(waitLayerGone(QStringLiteral("ScheduleEditPage")));
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

// ---- the page: submitting ----

TEST_F(ScheduleTest, SubmitWithoutRowsShowsTheToast)
{
    // An empty command adds no row, so the page opens with nothing to submit.
    SchedulePage* page = openPage(QString());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->rows().isEmpty());
    submit(page);
    // The hint is a toast and not a message box, so it needs no answer, and the page stays open
    // without sending a request.
    ASSERT_TRUE(waitUntil([] { return app.toastNotification->current() != nullptr; }));
    EXPECT_EQ(app.toastNotification->current()->shownText(), "Please add at least one command.");
    EXPECT_TRUE(requests(QStringLiteral("CheckConflict")).isEmpty());
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

TEST_F(ScheduleTest, FullCommandsAreOfferedAndSentAsChosen)
{
    // "No" sends the command as typed and "Execute" sends its full form. When the two differ in
    // case only, there is nothing to ask, and the spelling from the full command list is sent:
    // "SHOW VERSION" goes out as "show version".
    const struct {
        const char* name;
        const char* typed;
        const char* button; // none: the check does not come up
        const char* sent;
    } rows[] = {{"kept as typed", "sh ver", "No", "sh ver"},
                {"full command", "sh ver", "Execute", "show version"},
                {"differs in case only", "SHOW VERSION", nullptr, "show version"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the requests of the round before, so the commands read at the end belong to this
        // one.
        server->command({{"cmd", "reset-log"}});
        SchedulePage* page = openPage(row.typed);
        ASSERT_NE(page, nullptr);
        submit(page);
        if (row.button) {
            auto* check = waitForPage<ScheduleCheckPage>(QStringLiteral("ScheduleCheckPage"));
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(tableColumn(check->table(), "input"), QStringList{row.typed});
            EXPECT_EQ(tableColumn(check->table(), "full"), QStringList{"show version"});
            EXPECT_EQ(tableColumn(check->table(), "type"), QStringList{"Cisco Router"});
            click(buttonOf(DialogRoute::of(check), row.button));
        }
        closeSuccess();
        // In the round without a button this confirms that the submit reached its end with no
        // check dialog on screen.
        EXPECT_EQ(routeWith(QStringLiteral("ScheduleCheckPage")), nullptr);
        // The conflict check and the store must carry the same command, or the server would check
        // one and store another.
        EXPECT_EQ(sentCommands("CheckConflict"), QStringList{row.sent});
        EXPECT_EQ(sentCommands("Upinsert"), QStringList{row.sent});
    }
}

TEST_F(ScheduleTest, BodiesCarryTheSessionsTenantAndDomain)
{
    SchedulePage* page = openPage(QStringLiteral("sh ver"));
    ASSERT_NE(page, nullptr);
    submit(page);
    // The submit is now halfway and waits for an answer, which opens the gap in which another
    // session can change the shared client.
    auto* check = waitForPage<ScheduleCheckPage>(QStringLiteral("ScheduleCheckPage"));
    ASSERT_NE(check, nullptr);
    // Meanwhile a session of another tenant loads its full commands, which
    // selects that tenant on the shared client.
    auto other = app.fullCmdMgr->query(app.web, QStringLiteral("T2"));
    testing_support::runSync(std::move(other));
    // This confirms that the switch took place. Without it the header checks below would pass even
    // if the requests used whatever tenant the client had selected.
    EXPECT_EQ(app.web->tenantGuid, "T2");
    click(buttonOf(DialogRoute::of(check), QStringLiteral("Execute")));
    closeSuccess();

    for (const char* path : {"CheckConflict", "Upinsert"}) {
        SCOPED_TRACE(path);
        const QJsonArray sent = requests(path);
        ASSERT_EQ(sent.size(), 1);
        // The headers must name the tenant and domain of the page's own session, not T2, which the
        // client was left with.
        EXPECT_EQ(header(sent[0], "TenantGuid"), "T1");
        EXPECT_EQ(header(sent[0], "DomainGuid"), "D1");
        const QJsonObject item = bodyOf(sent[0]).toArray().at(0).toObject();
        EXPECT_EQ(item["deviceId"].toString(), "DEV");
        EXPECT_EQ(item["command"].toString(), "show version");
        EXPECT_EQ(item["description"].toString(), "");
        const QJsonObject f = item["frequency"].toObject();
        // The row holds the default, the third of three offered frequencies, so its interval is 3
        // and its unit 2, as offered() builds them.
        EXPECT_EQ(f["id"].toString(), "id-Weekly");
        EXPECT_EQ(f["name"].toString(), "Weekly");
        EXPECT_EQ(f["interval"].toInt(), 3);
        EXPECT_EQ(f["unit"].toInt(), 2);
        // The two bodies share the fields above and differ here: the conflict check sends a
        // deviceType, the store sends isEnable and two more numbers in the frequency. That
        // deviceType is 2 and not the session's sub type 5.
        if (QLatin1String(path) == QLatin1String("CheckConflict")) {
            EXPECT_EQ(item["deviceType"].toInt(), 2);
        } else {
            EXPECT_EQ(item["isEnable"], QJsonValue(true));
            EXPECT_EQ(f["category"].toInt(), 0);
            EXPECT_EQ(f["nodetype"].toInt(), 0);
        }
    }
}

TEST_F(ScheduleTest, ConflictsDecideWhichRowsAreStored)
{
    // The numbers in skipped count conflicts, not page rows. In the first case "show clock" is row
    // 1 of the page but conflict 0, and skipping it must still leave "show version" to be stored.
    const struct {
        const char* name;
        QStringList conflicting;
        QList<int> skipped;
        QStringList stored; // empty: no Upinsert at all
    } rows[] = {{"one of two skipped", {"show clock"}, {0}, {"show version"}},
                {"one of two overwritten", {"show clock"}, {}, {"show version", "show clock"}},
                {"all skipped", {"show version", "show clock"}, {0, 1}, {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->command({{"cmd", "reset-log"}});
        QJsonArray conflicts;
        for (const QString& c : row.conflicting) {
            conflicts.append(conflictJson(c, 0));
        }
        // The conflicts are set before the submit, since the page asks for them during it.
        server->set("conflicts", conflicts);
        SchedulePage* page = openPage(QStringLiteral("show version"));
        ASSERT_NE(page, nullptr);
        addRows(page, QStringLiteral("show clock"));
        submit(page);
        auto* resolve = waitForPage<ScheduleConflictPage>(QStringLiteral("ScheduleConflictPage"));
        ASSERT_NE(resolve, nullptr);
        for (int i : row.skipped) {
            resolve->setDecision(i, false);
        }
        click(buttonOf(DialogRoute::of(resolve), QStringLiteral("OK")));
        // The success notification is expected in all three cases, even when every row was skipped
        // and nothing was stored.
        closeSuccess();
        // sentCommands() gives an empty list for a missing request too, so the count is what
        // proves that no Upinsert was sent.
        EXPECT_EQ(requests(QStringLiteral("Upinsert")).size(), row.stored.isEmpty() ? 0 : 1);
        EXPECT_EQ(sentCommands("Upinsert"), row.stored);
    }
}

TEST_F(ScheduleTest, CancelledOrFailedSubmitKeepsThePage)
{
    // The conflict is on the full form, "show version", which is what the server gets after
    // "Execute".
    server->set("conflicts", QJsonArray{conflictJson("show version", 2)});
    SchedulePage* page = openPage(QStringLiteral("sh ver"));
    ASSERT_NE(page, nullptr);
    const auto rowsBefore = page->rows().size();

    // Cancel in the check: nothing is asked.
    submit(page);
    auto* check = waitForPage<ScheduleCheckPage>(QStringLiteral("ScheduleCheckPage"));
    ASSERT_NE(check, nullptr);
    click(buttonOf(DialogRoute::of(check), QStringLiteral("Cancel")));
    // A cancelled submit shows no notification, so the page's submitting flag is the sign that it
    // has ended.
    waitSubmitEnded(page);
    // The next submit opens a dialog with the same name, so the old one has to be gone first.
    ASSERT_TRUE(waitLayerGone(QStringLiteral("ScheduleCheckPage")));
    EXPECT_TRUE(requests(QStringLiteral("CheckConflict")).isEmpty());

    // Cancel in the conflicts: nothing is stored.
    submit(page);
    check = waitForPage<ScheduleCheckPage>(QStringLiteral("ScheduleCheckPage"));
    ASSERT_NE(check, nullptr);
    click(buttonOf(DialogRoute::of(check), QStringLiteral("Execute")));
    auto* resolve = waitForPage<ScheduleConflictPage>(QStringLiteral("ScheduleConflictPage"));
    ASSERT_NE(resolve, nullptr);
    click(buttonOf(DialogRoute::of(resolve), QStringLiteral("Cancel")));
    waitSubmitEnded(page);
    ASSERT_TRUE(waitLayerGone(QStringLiteral("ScheduleConflictPage")));
    // One request for two submits: the first was cancelled before the server was asked.
    EXPECT_EQ(requests(QStringLiteral("CheckConflict")).size(), 1);
    EXPECT_TRUE(requests(QStringLiteral("Upinsert")).isEmpty());
    ASSERT_EQ(page->rows().size(), rowsBefore);
    EXPECT_EQ(page->rows()[0].inputCommand, "sh ver");
    EXPECT_EQ(page->rows()[0].command, "") << "a new submit starts from the typed rows";

    // Refusals: the conflict check, then the store.
    server->set("conflicts", QJsonArray{});
    // In the first round the conflict check is refused. In the second it passes with no conflicts,
    // so the refusal comes from the store. Both must show the same box and leave the page open.
    for (const char* path : {"CheckConflict", "Upinsert"}) {
        SCOPED_TRACE(path);
        boxes.clear();
        // The failure applies to the next request on this path, so it is armed right before the
        // submit.
        failNext(path, "refused");
        submit(page);
        check = waitForPage<ScheduleCheckPage>(QStringLiteral("ScheduleCheckPage"));
        ASSERT_NE(check, nullptr);
        click(buttonOf(DialogRoute::of(check), QStringLiteral("No")));
        waitSubmitEnded(page);
        EXPECT_EQ(boxes, QStringList{"Error: Failed to schedule the command.\nrefused"});
        ASSERT_TRUE(waitBoxesGone());
        EXPECT_FALSE(running->done);
    }
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

TEST_F(ScheduleTest, UnauthorisedSubmitLogsOutFirst)
{
    SchedulePage* page = openPage(QStringLiteral("show version"));
    ASSERT_NE(page, nullptr);
    // Answers one conflict check with status 401 and an empty body, as a server does when the
    // login no longer counts.
    server->override({{"path", ".*CheckConflict"}, {"times", 1}, {"status", 401}, {"raw", ""}});
    submit(page);
    waitSubmitEnded(page);
    // An unauthorised reply ends the login and sends a logout request, instead of being treated
    // like an ordinary refusal.
    EXPECT_FALSE(app.loginStatus->isLogin);
    EXPECT_FALSE(requests(QStringLiteral("Session/Logout")).isEmpty());
    ASSERT_FALSE(boxes.isEmpty());
    // The wording of this error is left open. What matters is that an error box came up and that
    // it is not the general text for a failed schedule.
    EXPECT_TRUE(boxes.last().startsWith("Error: ")) << boxes.join('\n').toStdString();
    EXPECT_FALSE(boxes.last().contains("Failed to schedule the command."));
    EXPECT_TRUE(requests(QStringLiteral("Upinsert")).isEmpty());
    ASSERT_TRUE(waitBoxesGone());
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

TEST_F(ScheduleTest, UnknownDeviceTypeStopsWithAWarning)
{
    // No device type 99 was loaded in SetUp(), so its name cannot be looked up at submit time.
    SchedulePage* page = openPage(QStringLiteral("show version"), 99);
    ASSERT_NE(page, nullptr);
    // Drops the lines written while opening, so that the single warning counted below comes from
    // the submit.
    conndb_test::logCapture().take();
    submit(page);
    waitSubmitEnded(page);
    const QStringList lines = conndb_test::linesWith(conndb_test::logCapture().take(), "get device type fail");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("WARN")) << lines[0].toStdString();
    // The submit ends at the failed lookup: no request is sent, no box is shown, the log holds the
    // warning and the page stays open.
    EXPECT_TRUE(requests(QStringLiteral("CheckConflict")).isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(running->done);
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

TEST_F(ScheduleTest, LinksOpenTheDevicesSchedulePage)
{
    // The target names the session's tenant T1, domain D1 and device DEV. The link on the page and
    // the one in the notification must both lead to it.
    const QString expected = QStringLiteral(
        "/preventiveAutomationManager.html?t=T1&d=D1&ac=refresh-cli-list&ap=null#/schedule-cli-commands?deviceId=DEV");
    SchedulePage* page = openPage(QStringLiteral("show version"));
    ASSERT_NE(page, nullptr);
    click(page->findChild<QPushButton*>(QStringLiteral("scheduleManagerLink")));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    ASSERT_TRUE(waitBoxesGone());
    // The target contains its own ?, & and #, so it travels encoded as one query item of the
    // opened address. It has to be taken out with full decoding before it can be compared.
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("redirect_url", QUrl::FullyDecoded), expected);

    submit(page);
    DialogRoute* note = waitForRouteWith(QStringLiteral("scheduleSuccessContent"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(kit_test::titleOf(note), "Notification");
    // Following the link leaves the notification open, so closeSuccess() can still find it and
    // click OK.
    click(note->findChild<QPushButton*>(QStringLiteral("scheduleSuccessLink")));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue("redirect_url", QUrl::FullyDecoded), expected);
    EXPECT_TRUE(QUrlQuery(opened[1]).queryItemValue("ticket").startsWith("T-"));
    closeSuccess();
}

} // namespace
