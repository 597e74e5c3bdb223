// The full-command definition page and its editor against the fake server.

#include "mgr/command_mgrs.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/session_env.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/login_status.h"
#include "net/server_data_env.h"
#include "util/coro.h"
#include "view/device_type_view.h"
#include "view/full_cmd_edit_page.h"
#include "view/full_cmd_page.h"
#include "widget/kit_test_support.h"
#include "widget/util_widgets.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_text_field.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>

using namespace server_data_test;
using kit_test::buttonOf;
using kit_test::openRoutes;
using kit_test::textOf;
using kit_test::waitForRoutes;
using testing_support::waitUntil;

namespace {

// Gives cmd and cmdRaw the same text, so it fits only lower-case commands; cases where the two
// differ write the object out. It serves both as server data and as the expected submit body,
// which is compared exactly, so the key spellings must stay as they are.
QJsonObject def(const QString& cmd, int mode, bool all, const QString& types)
{
    return {{"cmd", cmd}, {"cmdRaw", cmd}, {"mode", mode}, {"isAllDevcieType", all}, {"deviceTypes", types}};
}

// Types differ in id and name only; the driver and icon ids are shared, as no test here looks at
// them.
QJsonObject typeJson(int id, const QString& name)
{
    return QJsonObject{{"deviceType", QJsonObject{{"ID", id}, {"typeName", name}, {"defaultDriverId", "drv"},
                                                  {"icons", QJsonObject{{"defaultIconID", "I"}}}}}};
}

// The entries are deliberately useful to the tests: they are not in alphabetical order, "1,3,99"
// holds a number with no matching type, and "4,2" is not in the order of the type names.
QJsonArray tenantOneDefinitions()
{
    return QJsonArray{def("show version", 1, true, ""), def("show interfaces", 1, false, "1,3,99"),
                      def("display version", 0, false, "4,2"), def("ping $ip", 0, false, "5"),
                      def("show clock", 1, false, "1")};
}

// Runs the page against the fake server with two tenants: T1 has five definitions and five device
// types, T2 has one of each. The helpers find dialogs by counting open layers, so each call must
// say how many layers are expected at that moment.
class FullCmdPageTest : public ServerDataTest {
protected:
    void SetUp() override
    {
        ServerDataTest::SetUp();
        window = kit_test::shownWindow();
        // The application's session manager is replaced by the fixture's own before any page
        // opens, and the former pointer is kept for TearDown.
        _savedSessions = app.connectionMgr;
        app.connectionMgr = &sessions;
        server->set("deviceTypes",
                    QJsonObject{{"T1", QJsonArray{typeJson(1, "router"), typeJson(2, "Core Switch"),
                                                  typeJson(3, "access switch"), typeJson(4, "Firewall"),
                                                  typeJson(5, "Load Balancer")}},
                                {"T2", QJsonArray{typeJson(7, "Lab Router")}}});
        server->set("fullCmds", QJsonObject{{"T1", tenantOneDefinitions()},
                                            {"T2", QJsonArray{def("show running-config", 1, true, "")}}});
        // The page picks its tenant from this list, so it must be loaded before a page opens. The
        // log is cleared afterwards, so the page's first list load counts as request one.
        runSync(app.domainMgr->loadTenants(app.web));
        server->command({{"cmd", "reset-log"}});
    }
    void TearDown() override
    {
        // Open layers are closed before the window they were opened over is destroyed, and the
        // global pointer is put back before the fixture's session manager dies with the fixture.
        EXPECT_TRUE(kit_test::closeOpenLayers());
        window.reset();
        app.connectionMgr = _savedSessions;
    }

    // Opens the page and waits for its first list.
    FullCmdPage* openPage(int expectedRows = 5)
    {
        // The task is detached because it goes along with the open page, and the test has to carry
        // on while the page is up.
        detach(FullCmdPage::open(window.get()));
        DialogRoute* route = waitForRoutes(1);
        if (!route) {
            return nullptr;
        }
        auto* page = route->findChild<FullCmdPage*>();
        // The default of 5 is tenant T1's list. A negative count skips the wait, for callers who
        // do not know which tenant comes up; 0 is met by a page that never loads. A wrong count is
        // reported, but the page is still returned.
        if (page && expectedRows >= 0) {
            EXPECT_TRUE(waitUntil([page, expectedRows] { return page->shown().size() == expectedRows; }));
        }
        return page;
    }
    // Counts since the last reset-log, not since the start of the test.
    static int listRequests() { return int(server->requests("FullCmd/GetAll").size()); }
    static QJsonArray submits()
    {
        QJsonArray bodies;
        for (const QJsonValue& entry : server->requests("FullCmd/Submit")) {
            bodies.append(bodyOf(entry));
        }
        return bodies;
    }
    // The entries of shown() are positions in definitions(), so the result is a row of the
    // filtered table. A command hidden by the search gives -1, just like an unknown one.
    static int rowOf(FullCmdPage* page, const QString& cmd)
    {
        for (int row = 0; row < page->shown().size(); ++row) {
            if (page->definitions().at(page->shown().at(row)).cmd == cmd) {
                return row;
            }
        }
        return -1;
    }
    // The open layer (none that is closing) that holds a child of that type
    // or name, once there are that many layers.
    template<typename W>
    static W* inLayer(int routes, const QString& name = {})
    {
        // Polls until the layer count is exact and a match exists. The pointer is cleared on each
        // try, so a widget found earlier that may have gone since is never returned; after a
        // timeout the result is null.
        W* found = nullptr;
        waitUntil([&] {
            found = nullptr;
            const QList<DialogRoute*> open = openRoutes();
            if (open.size() != routes) {
                return false;
            }
            for (DialogRoute* route : open) {
                for (W* child : route->findChildren<W*>()) {
                    // An empty name accepts any child of the type. Otherwise the object name or
                    // the visible text may match, which lets a button be found by its label. The
                    // loops do not stop at a hit, so the last match wins.
                    if (name.isEmpty() || child->objectName() == name || child->property("text").toString() == name) {
                        found = child;
                    }
                }
            }
            return found != nullptr;
        });
        return found;
    }
    // The editor opened over the page.
    static FullCmdEditPage* editor() { return inLayer<FullCmdEditPage>(2); }
    // ASSERT_TRUE returns from this helper only: if the button is missing, the failure is recorded
    // but the calling test goes on.
    static void press(const QString& button, int routes)
    {
        QPushButton* b = inLayer<QPushButton>(routes, button);
        ASSERT_TRUE(b) << button.toStdString();
        b->click();
    }
    // The text of the message box, once there are that many layers.
    static QString boxText(int routes)
    {
        // An empty result means that no message box appeared in time at this layer count.
        QLabel* text = inLayer<QLabel>(routes, QStringLiteral("msgBoxText"));
        return text ? text->text() : QString();
    }

    std::unique_ptr<QWidget> window;
    // Holds no session unless a test opens one, so the page falls back to the first tenant, T1.
    ConnectionMgr sessions;

private:
    ConnectionMgr* _savedSessions = nullptr;
};

// Checks the choice by the tenant header of the requests as well as by the dropdown's text, so a
// page that shows one tenant but loads another would fail.
TEST_F(FullCmdPageTest, OpeningSelectsTheSelectedSessionsTenant)
{
    const struct {
        const char* name;
        QString sessionTenant; // empty: no session
        QString selected;
        QString shownName;
    } rows[] = {
        {"no session: the first tenant", "", "T1", "Tenant One"},
        {"session of the second tenant", "T2", "T2", "Tenant Two"},
        {"session of an unknown tenant: the first", "T9", "T1", "Tenant One"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh manager for each row keeps one row's session from deciding the next row's
        // tenant.
        ConnectionMgr local;
        app.connectionMgr = &local;
        if (!row.sessionTenant.isEmpty()) {
            openServerSession(local, row.sessionTenant, "D1");
        }
        server->command({{"cmd", "reset-log"}});
        // The tenants have lists of different lengths, so no row count is given; the request count
        // below is the signal that loading has begun.
        FullCmdPage* page = openPage(-1);
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([] { return listRequests() == 1; }));
        EXPECT_EQ(header(server->requests("FullCmd/GetAll").first(), "TenantGuid"), row.selected);
        EXPECT_EQ(header(server->requests("getAllDisplayDeviceTypes").first(), "TenantGuid"), row.selected);
        EXPECT_EQ(page->tenantDropdown()->textLabel()->text(), row.shownName);
        EXPECT_EQ(page->tenantDropdown()->items(), (QStringList{"Tenant One", "Tenant Two"}));
        // The page must be fully gone before the next round, because openPage waits for exactly
        // one open route.
        waitForRoutes(1)->pop();
        waitUntil([] { return openRoutes().isEmpty(); });
        // Put back before the local manager goes out of scope, so the global pointer does not
        // dangle between rounds.
        app.connectionMgr = &sessions;
    }
}

TEST_F(FullCmdPageTest, WithoutTenantsNothingLoadsAndNewOrDeleteStop)
{
    server->set("tenants", QJsonArray{});
    runSync(app.domainMgr->loadTenants(app.web));
    server->command({{"cmd", "reset-log"}});
    FullCmdPage* page = openPage(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->tenantDropdown()->textLabel()->text(), "");
    // Takes out what was logged while opening the page, so that the message found next comes from
    // this refresh.
    conndb_test::logCapture().take();
    runSync(page->refresh());
    EXPECT_FALSE(conndb_test::linesWith(conndb_test::logCapture().take(), "no select tenant").isEmpty());

    // The editor still opens and can be saved without a tenant; the stop comes after Save, before
    // any request.
    auto adding = page->addNew();
    FullCmdEditPage* edit = editor();
    ASSERT_TRUE(edit);
    edit->commandField()->setText("show clock");
    // With no device types loaded there is nothing to tick, so the all-types flag is what gets the
    // input past the check for at least one type.
    edit->controller()->allDeviceType = true;
    press("Save", 2);
    runSync(std::move(adding));

    auto deleting = page->deleteSelected();
    press("Yes", 2);
    runSync(std::move(deleting));
    // The log was cleared before the page opened, so this covers opening, refreshing, adding and
    // deleting together.
    EXPECT_TRUE(requestLines().isEmpty()) << requestLines().join('\n').toStdString();
}

TEST_F(FullCmdPageTest, RowsCellsSearchAndCounter)
{
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    QStringList order;
    for (const FullCmdInfo& info : page->definitions()) {
        order.append(info.cmd);
    }
    // The server sends "show version" first; the page lists the commands alphabetically.
    EXPECT_EQ(order, (QStringList{"display version", "ping $ip", "show clock", "show interfaces", "show version"}));
    EXPECT_EQ(page->counter()->text(), "Items: 5/5");
    // Type names are sorted by name without regard to case, not by number: "4,2" gives "Core
    // Switch, Firewall". The unknown 99 in "1,3,99" is left out. Mode 1 reads "Show Command" and
    // mode 0 "Unknown".
    const struct {
        QString cmd;
        QString mode;
        QString types;
    } cells[] = {
        {"display version", "Unknown", "Core Switch, Firewall"},
        {"ping $ip", "Unknown", "Load Balancer"},
        {"show clock", "Show Command", "router"},
        {"show interfaces", "Show Command", "access switch, router"},
        {"show version", "Show Command", "All Device Type"},
    };
    for (const auto& cell : cells) {
        SCOPED_TRACE(cell.cmd.toStdString());
        const int row = rowOf(page, cell.cmd);
        ASSERT_GE(row, 0);
        EXPECT_EQ(page->commandCellText(row), cell.cmd);
        EXPECT_EQ(page->modeCellText(row), cell.mode);
        EXPECT_EQ(page->deviceTypeCellText(row), cell.types);
    }

    // The search ignores case: "VER" matches "display version" and "show version", hence 2 of 5.
    // The highlighted part keeps the command's own letters, "ver".
    page->searchText()->setText("VER");
    EXPECT_EQ(page->counter()->text(), "Items: 2/5");
    ASSERT_EQ(page->shown().size(), 2);
    EXPECT_EQ(page->commandCellText(0),
              "display <span style=\"background-color:#ffff00;color:#000000;\">ver</span>sion");
    EXPECT_EQ(page->table()->rowCount(), 2);
    page->searchText()->setText("");
    EXPECT_EQ(page->counter()->text(), "Items: 5/5");
    // The manager resolves shortened words: "disp ver" finds "display version", whose types "4,2"
    // include 4. With no match, value_or gives an empty definition and the comparison fails
    // instead of reading an empty optional.
    EXPECT_EQ(app.fullCmdMgr->getFullCmd("T1", "disp ver", 4).value_or(FullCmdInfo()).cmd, "display version");
}

TEST_F(FullCmdPageTest, AddButtonAndDoubleTapOpenTheEditor)
{
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    page->findChild<QPushButton*>("normalAddButton")->click();
    FullCmdEditPage* added = editor();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->commandField()->text(), "");
    press("Cancel", 2);
    // The closed editor's layer holds input back until it is gone.
    ASSERT_TRUE(waitUntil([this] { return window->findChildren<DialogRoute*>().size() == 1; }));

    const int row = rowOf(page, "ping $ip");
    // The table may not have built the row's widget yet, and the double click needs a real widget
    // to land on.
    ASSERT_TRUE(waitUntil([page, row] { return page->tableView()->rowWidget(row) != nullptr; }));
    QWidget* rowWidget = page->tableView()->rowWidget(row);
    // This is a real mouse event, unlike the click() calls elsewhere, so the closing layer had to
    // be gone first.
    QTest::mouseDClick(rowWidget, Qt::LeftButton, {}, rowWidget->rect().center());
    FullCmdEditPage* edited = editor();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->commandField()->text(), "ping $ip");
    EXPECT_EQ(edited->mode(), CommandModeType::unknown);
    // "ping $ip" is set for type 5 alone, so one of the tenant's five types is ticked.
    EXPECT_EQ(edited->counter()->text(), "Device Type:  1/5 Selected");
    press("Cancel", 2);
    ASSERT_TRUE(waitUntil([] { return openRoutes().size() == 1; }));
    EXPECT_TRUE(submits().isEmpty());
}

TEST_F(FullCmdPageTest, NewSubmitsOnceThenReloadsIntoTheManager)
{
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    auto adding = page->addNew();
    FullCmdEditPage* edit = editor();
    ASSERT_TRUE(edit);
    EXPECT_EQ(kit_test::titleOf(waitForRoutes(2)), "New Command");
    EXPECT_EQ(edit->commandField()->text(), "");
    EXPECT_EQ(edit->mode(), CommandModeType::showCommand);
    // Three lines become one definition: the blank one is skipped, and "SHOW TECH" repeats the
    // first apart from case. The submit then carries "Show Tech" as the raw text and "show tech"
    // as cmd.
    edit->commandField()->setText(" Show Tech \n\nSHOW TECH");
    // The order of ticking is kept: 4 before 2 is sent as "4,2".
    edit->controller()->toggleType(4, true, 5);
    edit->controller()->toggleType(2, true, 5);
    press("Save", 2);
    runSync(std::move(adding));

    ASSERT_EQ(submits().size(), 1);
    EXPECT_EQ(submits().first().toObject(),
              (QJsonObject{{"upsert", QJsonArray{QJsonObject{{"cmd", "show tech"},
                                                             {"cmdRaw", "Show Tech"},
                                                             {"mode", 1},
                                                             {"isAllDevcieType", false},
                                                             {"deviceTypes", "4,2"}}}},
                           {"delete", QJsonArray{}}}));
    // One request from opening the page and one reload after the submit.
    EXPECT_EQ(listRequests(), 2);
    EXPECT_EQ(page->definitions().size(), 6);
    // The reload also reaches the shared manager: "sh tech" resolves for type 2, one of the two
    // chosen types.
    const std::optional<FullCmdInfo> found = app.fullCmdMgr->getFullCmd("T1", "sh tech", 2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->cmdRaw, "Show Tech");
}

// A definition is identified by its lower-case cmd. Changing that text therefore sends the new
// entry and deletes the old one, whereas a change of case, types or mode only overwrites the entry
// under the same cmd.
TEST_F(FullCmdPageTest, EditSubmitsOnlyRealChanges)
{
    const struct {
        const char* name;
        std::function<void(FullCmdEditPage*)> change;
        std::optional<QJsonObject> sent; // none: no call
    } rows[] = {
        {"text only: upsert the new, delete the old",
         [](FullCmdEditPage* e) { e->commandField()->setText("show clock detail"); },
         QJsonObject{{"upsert", QJsonArray{def("show clock detail", 1, false, "1")}},
                     {"delete", QJsonArray{"show clock"}}}},
        {"nothing changed: no call", [](FullCmdEditPage*) {}, std::nullopt},
        {"only the raw text's case: same cmd, nothing deleted",
         [](FullCmdEditPage* e) { e->commandField()->setText("Show Clock"); },
         QJsonObject{{"upsert", QJsonArray{QJsonObject{{"cmd", "show clock"}, {"cmdRaw", "Show Clock"}, {"mode", 1},
                                                       {"isAllDevcieType", false}, {"deviceTypes", "1"}}}},
                     {"delete", QJsonArray{}}}},
        {"one type swapped for another",
         [](FullCmdEditPage* e) {
             e->controller()->toggleType(1, false, 5);
             e->controller()->toggleType(3, true, 5);
         },
         QJsonObject{{"upsert", QJsonArray{def("show clock", 1, false, "3")}}, {"delete", QJsonArray{}}}},
        {"mode changed", [](FullCmdEditPage* e) { e->setMode(CommandModeType::unknown); },
         QJsonObject{{"upsert", QJsonArray{def("show clock", 0, false, "1")}}, {"delete", QJsonArray{}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round's submit alters the server's list, so the original definitions are restored
        // before the page loads.
        server->set("fullCmds", QJsonObject{{"T1", tenantOneDefinitions()}});
        FullCmdPage* page = openPage();
        ASSERT_TRUE(page);
        // Cleared after the first load: the one list request expected below is the reload, and an
        // unchanged edit must leave the log empty.
        server->command({{"cmd", "reset-log"}});
        // editSelected works on the table's selection, so the row is clicked first. It is looked
        // up by command because its position depends on sorting.
        page->table()->clickRow(rowOf(page, "show clock"), false);
        auto editing = page->editSelected();
        FullCmdEditPage* edit = editor();
        ASSERT_TRUE(edit);
        EXPECT_EQ(kit_test::titleOf(waitForRoutes(2)), "Edit Command");
        EXPECT_EQ(edit->commandField()->text(), "show clock");
        EXPECT_EQ(edit->mode(), CommandModeType::showCommand);
        EXPECT_EQ(edit->controller()->selectedIds(), QList<int>{1});
        row.change(edit);
        press("Save", 2);
        runSync(std::move(editing));
        if (row.sent) {
            ASSERT_EQ(submits().size(), 1);
            EXPECT_EQ(submits().first().toObject(), *row.sent);
            EXPECT_EQ(listRequests(), 1) << "reloaded after the submit";
        } else {
            EXPECT_TRUE(requestLines().isEmpty());
        }
        waitForRoutes(1)->pop();
        waitUntil([] { return openRoutes().isEmpty(); });
    }
}

TEST_F(FullCmdPageTest, DeleteAsksAndActsOnYesOnly)
{
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    server->command({{"cmd", "reset-log"}});
    page->table()->clickRow(rowOf(page, "ping $ip"), false);

    // The task stays pending while the question is open; it can finish only after a button is
    // pressed, so runSync comes last.
    auto refused = page->deleteSelected();
    EXPECT_EQ(boxText(2), "Are you sure you want to delete the selected item?");
    press("No", 2);
    runSync(std::move(refused));
    EXPECT_TRUE(submits().isEmpty());

    // The row is not clicked again: refusing leaves the selection in place, and the same command
    // is deleted now.
    auto confirmed = page->deleteSelected();
    press("Yes", 2);
    runSync(std::move(confirmed));
    ASSERT_EQ(submits().size(), 1);
    // Deleting sends the command's text, not a row number or id, and the key for upserts is
    // present but empty.
    EXPECT_EQ(submits().first().toObject(),
              (QJsonObject{{"upsert", QJsonArray{}}, {"delete", QJsonArray{"ping $ip"}}}));
    EXPECT_EQ(page->definitions().size(), 4);
}

TEST_F(FullCmdPageTest, FailuresShowTheServersText)
{
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    // Makes a single submit fail through the result code in the reply's body. The override is used
    // up after one call, so each expected failure needs its own.
    auto failSubmit = [](const char* desc) {
        server->override({{"path", ".*FullCmd/Submit"},
                          {"times", 1},
                          {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 7}, {"ResultDesc", desc}}}}}});
    };

    failSubmit("Not allowed.");
    page->table()->clickRow(rowOf(page, "show clock"), false);
    auto deleting = page->deleteSelected();
    press("Yes", 2);
    // The question no longer counts as open after Yes, so the error box is the second layer, not
    // the third.
    EXPECT_EQ(boxText(2), "Failed to delete the full command.\nNot allowed.");
    EXPECT_EQ(kit_test::titleOf(DialogRoute::of(inLayer<QLabel>(2, QStringLiteral("msgBoxText")))), "Error");
    press("OK", 2);
    runSync(std::move(deleting));
    EXPECT_EQ(page->definitions().size(), 5) << "a failed submit leaves the list";

    failSubmit("Tenant locked.");
    auto adding = page->addNew();
    FullCmdEditPage* edit = editor();
    ASSERT_TRUE(edit);
    edit->commandField()->setText("show arp");
    edit->controller()->allDeviceType = true;
    press("Save", 2);
    // Two layers here means that the editor has already closed when the submit fails: the box
    // stands over the page, not over the editor.
    EXPECT_EQ(boxText(2), "Failed to submit the full command.\nTenant locked.");
    press("OK", 2);
    runSync(std::move(adding));
    // The log still holds the failed delete, so the newest body is the one to look at.
    EXPECT_EQ(submits().last().toObject()["upsert"].toArray().first().toObject(),
              def("show arp", 1, true, "")) << "all types: no type numbers sent";

    server->override({{"path", ".*FullCmd/GetAll"},
                      {"times", 1},
                      {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 9}, {"ResultDesc", "Busy."}}}}}});
    auto loading = page->refresh();
    EXPECT_EQ(boxText(2), "Failed to get the full command list.\nBusy.");
    press("OK", 2);
    runSync(std::move(loading));
    EXPECT_EQ(page->definitions().size(), 5) << "a failed load leaves the list";

    // The server no longer knows the session: logged out first, then the reply's text alone.
    server->override({{"path", ".*FullCmd/GetAll"}, {"times", 1}, {"status", 401}});
    // Cleared so that the logout counted below can only come from this refresh.
    server->command({{"cmd", "reset-log"}});
    auto unauthorized = page->refresh();
    const QString shown = boxText(2);
    // A refused session takes another path than a failed load: the usual first line is missing,
    // and by the time the box is up the logout has been sent and the login flag is down.
    EXPECT_FALSE(shown.startsWith("Failed to get")) << shown.toStdString();
    EXPECT_EQ(server->requests("Session/Logout").size(), 1) << requestLines().join('\n').toStdString();
    EXPECT_FALSE(app.loginStatus->isLogin);
    press("OK", 2);
    runSync(std::move(unauthorized));
}

TEST_F(FullCmdPageTest, FailedDeviceTypeLoadShowsNoNamesAndNoMessage)
{
    // No times limit is given, unlike the other overrides, as the type list should keep failing
    // when the editor opens as well.
    server->override({{"path", ".*getAllDisplayDeviceTypes"}, {"status", 500}});
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    // The numbers cannot be turned into names without the type list, so the cell is empty. The
    // text for all types needs no list and still shows.
    EXPECT_EQ(page->deviceTypeCellText(rowOf(page, "show clock")), "");
    EXPECT_EQ(page->deviceTypeCellText(rowOf(page, "show version")), "All Device Type");
    EXPECT_EQ(openRoutes().size(), 1);
    auto adding = page->addNew();
    FullCmdEditPage* edit = editor();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->counter()->text(), "Device Type:  0/0 Selected");
    press("Cancel", 2);
    runSync(std::move(adding));
    EXPECT_TRUE(submits().isEmpty());
}

TEST_F(FullCmdPageTest, TenantChangeEmptiesAtOnceAndDropsTheFormerTenantsReply)
{
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    // A copy, because changing the tenant empties the page's list. It is "display version", which
    // applies to type 4, the number used for the lookup at the end.
    const FullCmdInfo before = page->definitions().first();
    // Tenant One's next list is held back until Tenant Two's has come.
    server->override({{"path", ".*FullCmd/GetAll"},
                      {"times", 1},
                      {"delayMs", 1200},
                      {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}},
                                           {"data", QJsonArray{def("show stale", 1, true, "")}}}}});
    server->command({{"cmd", "reset-log"}});
    auto stale = page->refresh();
    // The held reply is meant for one request only. Tenant One's must have reached the server
    // before the tenant changes, or Tenant Two's request could use it up instead.
    ASSERT_TRUE(waitUntil([] { return listRequests() == 1; }));
    // The argument is a position in the dropdown, so 1 is Tenant Two. The two checks that follow
    // do not wait: the list must be empty before any reply comes.
    page->changeTenant(1);
    EXPECT_TRUE(page->definitions().isEmpty());
    EXPECT_EQ(page->counter()->text(), "Items: 0/0");
    ASSERT_TRUE(waitUntil([page] { return page->definitions().size() == 1; }));
    EXPECT_EQ(page->definitions().first().cmd, "show running-config");
    // The held reply arrives and changes nothing.
    runSync(std::move(stale));
    EXPECT_EQ(page->definitions().first().cmd, "show running-config");
    EXPECT_EQ(page->tenantDropdown()->textLabel()->text(), "Tenant Two");
    // "show stale" is defined for all device types, so a lookup with any type would find it had it
    // been stored.
    EXPECT_FALSE(app.fullCmdMgr->getFullCmd("T1", "show stale", 1)) << "a dropped reply reaches no manager";
    EXPECT_TRUE(app.fullCmdMgr->getFullCmd("T1", before.cmd, 4)) << "the former tenant's definitions stay";
    page->changeTenant(1);
    // A real change empties the list at once, as seen above, so a size of 1 right after the call
    // shows that nothing was reloaded.
    EXPECT_EQ(page->definitions().size(), 1) << "the same tenant again does nothing";
}

TEST_F(FullCmdPageTest, ClosingWithAReplyInFlightIsHarmless)
{
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    // Both replies are held back long enough for the page to be closed while they are under way.
    server->override({{"path", ".*FullCmd/GetAll"}, {"times", 1}, {"delayMs", 300}});
    server->override({{"path", ".*FullCmd/Submit"}, {"times", 1}, {"delayMs", 300}});
    server->command({{"cmd", "reset-log"}});
    auto loading = page->refresh();
    page->table()->clickRow(0, false);
    auto deleting = page->deleteSelected();
    press("Yes", 2);
    // Closing earlier could stop the delete before its request went out, and the case would then
    // not be tested.
    ASSERT_TRUE(waitUntil([] { return !server->requests("FullCmd/Submit").isEmpty(); }));
    // Becomes null when the page is destroyed. Only then are the two tasks run to their end, so
    // both have to resume without their page.
    QPointer<FullCmdPage> guard(page);
    waitForRoutes(1)->pop();
    ASSERT_TRUE(waitUntil([guard] { return guard.isNull(); }));
    runSync(std::move(loading));
    runSync(std::move(deleting));
    EXPECT_TRUE(openRoutes().isEmpty()) << "no box over a closed page";
}

// Shares the page's server data, but these tests use the editor without the page below it: the
// editor is layer 1 and a message box layer 2.
class FullCmdEditPageTest : public FullCmdPageTest {};

TEST_F(FullCmdEditPageTest, BuildsOneDefinitionPerDistinctTrimmedLine)
{
    DeviceTypeViewController types;
    // Given as 5, 2 and not in ascending order, to show that the chosen order goes into the
    // definitions unsorted.
    types.setSelectedIds({5, 2});
    const struct {
        const char* name;
        QString text;
        QStringList raws;
    } rows[] = {
        {"trimmed lines, empty skipped, case doubles dropped", " show version \n\nSHOW VERSION", {"show version"}},
        {"each line trimmed on its own", "  show ip route\t\n  show arp  ", {"show ip route", "show arp"}},
        {"raw keeps its case, cmd is lower case", "Show Clock", {"Show Clock"}},
        {"only blanks", " \n \t", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Called without an open editor; text, mode and type selection are all it is given.
        const QList<FullCmdInfo> built = FullCmdEditPage::buildDefinitions(row.text, CommandModeType::unknown, types);
        QStringList raws;
        for (const FullCmdInfo& info : built) {
            raws.append(info.cmdRaw);
            EXPECT_EQ(info.cmd, info.cmdRaw.toLower());
            EXPECT_EQ(info.mode, CommandModeType::unknown);
            EXPECT_EQ(info.deviceTypes, (QList<int>{5, 2})) << "in the order chosen";
        }
        EXPECT_EQ(raws, row.raws);
    }
    // Types 5 and 2 are still selected here, so the empty list below shows that the flag takes
    // precedence over them.
    types.allDeviceType = true;
    const QList<FullCmdInfo> all = FullCmdEditPage::buildDefinitions("ping", CommandModeType::showCommand, types);
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all.first().deviceTypes.isEmpty()) << "all types: sent as an empty text";
    EXPECT_TRUE(all.first().isAllDevcieType);
}

TEST_F(FullCmdEditPageTest, InputChecksInOrderKeepTheEditorOpen)
{
    auto types = std::make_shared<DeviceTypeMgr>();
    // The type list is loaded before the editor opens, so its counter can show five types at once.
    runSync(types->querySort("T1"));
    FullCmdInfo given;
    // The definition has no command but two types, so the editor starts with 2 of 5 ticked and the
    // first Save can fail on the missing text alone.
    given.deviceTypes = {3, 1};
    auto editing = FullCmdEditPage::open(window.get(), true, given, types);
    DialogRoute* route = waitForRoutes(1);
    ASSERT_TRUE(route);
    auto* edit = route->findChild<FullCmdEditPage*>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->counter()->text(), "Device Type:  2/5 Selected");
    EXPECT_EQ(edit->commandField()->plainTextEdit() != nullptr, true) << "New takes one command per line";

    // Save is looked up with one open layer each time, which holds only if a refused input leaves
    // the editor open and its message box has closed.
    press("Save", 1);
    EXPECT_EQ(boxText(2), "The command cannot be empty.");
    press("OK", 2);
    edit->commandField()->setText("show vlan");
    // Both types are cleared once the text is filled in, so the second Save fails on the device
    // types alone.
    edit->controller()->toggleType(3, false, 5);
    edit->controller()->toggleType(1, false, 5);
    EXPECT_EQ(edit->counter()->text(), "Device Type:  0/5 Selected");
    press("Save", 1);
    EXPECT_EQ(boxText(2), "Please select at least one device type.");
    press("OK", 2);

    // The filter reaches the list; choosing every type by the root sets the flag.
    edit->typeSearch()->setText("SWITCH");
    // The filter is stored in lower case, whatever was typed.
    EXPECT_EQ(edit->controller()->filterText, "switch");
    // Under a filter the root box ticks only the types that match: "access switch" (3) and "Core
    // Switch" (2), in name order. Both were off or never chosen before, so the selection comes
    // from this click, and the counter stays at 2 of 5.
    edit->typeView()->rowsWidget()->findChild<QCheckBox*>("deviceTypeRoot")->click();
    EXPECT_EQ(edit->controller()->selectedIds(), (QList<int>{3, 2}));
    EXPECT_EQ(edit->counter()->text(), "Device Type:  2/5 Selected");
    press("Save", 1);
    // The task ends only with this accepted Save, the third, and hands over the definitions built
    // from the editor.
    const QList<FullCmdInfo> saved = runSync(std::move(editing));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().cmd, "show vlan");
    EXPECT_EQ(saved.first().deviceTypes, (QList<int>{3, 2}));
}

// Pictures for a person to look at: written only when PALLASTRO_SHOTS_DIR
// names a folder and the run has a real display (xvfb-run with
// QT_QPA_PLATFORM=xcb), grabbed from the whole screen with ImageMagick.
TEST_F(FullCmdPageTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
    if (dir.isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set or there is no display";
    }
    // An ASSERT in this lambda leaves the lambda only, so a failed grab is recorded and the test
    // goes on to the next picture.
    auto shoot = [&dir](const QString& name) {
        QTest::qWait(600); // past the fades and colour animations
        QProcess grab;
        grab.start("import", {"-window", "root", dir + "/" + name + ".png"});
        ASSERT_TRUE(grab.waitForFinished(20000));
        EXPECT_EQ(grab.exitCode(), 0) << grab.readAllStandardError().toStdString();
    };
    window->resize(1000, 700);
    // The whole screen is grabbed, not the window, so the window is put in the top left corner.
    window->move(0, 0);
    FullCmdPage* page = openPage();
    ASSERT_TRUE(page);
    page->searchText()->setText("ver");
    page->table()->clickRow(0, false);
    shoot("fullcmd-page");

    // The search for "ver" is still active, so rowOf looks through the filtered rows; a command
    // without "ver" would give -1 here.
    page->table()->clickRow(rowOf(page, "display version"), false);
    auto editing = page->editSelected();
    FullCmdEditPage* edit = editor();
    ASSERT_TRUE(edit);
    // "sw" leaves the two switch types in the list, so the picture shows a filtered tree.
    edit->typeSearch()->setText("sw");
    shoot("fullcmd-editor");
    // Closing the editor lets the pending edit task finish; without it runSync would wait on an
    // open dialog.
    press("Cancel", 2);
    runSync(std::move(editing));
}

} // namespace
