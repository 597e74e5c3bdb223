// The credential manager frame and the jump box and private key managers
// against the fake server: first domain, the two loads on opening, failed
// loads, tenant and domain choices, saves, deletes and select mode.

#include "view/credential_env.h"

#include "view/credential/jumpbox_manger_page.h"
#include "view/credential/jumpbox_page.h"
#include "view/credential/manager_template.h"
#include "view/credential/private_key_manger_page.h"
#include "view/credential/private_key_page.h"
#include "widget/loading.h"
#include "widget/tq/dropdown.h"

#include <QUuid>

using namespace credential_test;

namespace {

// Runs the jump box and private key managers against a fake server and judges them by the requests
// they send as well as by the rows they show. The stored entries are built from an id and an
// alias, and the fixture spreads them over domains D1 and D2. A test opens a manager as a
// background task, waits until both opening loads are over, and only then uses dropdowns, rows or
// buttons; acting earlier would mix the opening requests into the counts. Clearing the server's
// log starts these counts anew.
QJsonObject box(const QString& id, const QString& alias, int mode, int port, const QString& keyId = {})
{
    return QJsonObject{{"ID", id},     {"alias", alias},       {"ipAddr", "10.0.0." + id.right(1)},
                       {"port", port}, {"mode", mode},         {"password", "pw-" + id},
                       {"SSHKeyId", keyId}, {"loginPrompt", "login:"}};
}

// The secret fields are derived from the id, so a test can tell from the text alone which key it
// got: K1 has the passphrase "pp-K1" and the content "KEY K1".
QJsonObject key(const QString& id, const QString& alias)
{
    return QJsonObject{{"ID", id}, {"alias", alias}, {"keyName", alias + ".pem"}, {"passwordPhrase", "pp-" + id},
                       {"keyContent", "KEY " + id}};
}

// The room for a name depends on the length of the name beside it, and the three dots count too.
// Beside 10 characters 26 fit, so 27 become 23 + 3; beside 20 characters 20 become 15 + 3 = 18,
// and 18 still show whole beside 40.
TEST(ManagerTemplateTest, ShortensNamesSharingRoom)
{
    struct Case {
        const char* name;
        int length;
        int other;
        QString shown;
    };
    // Longer than the longest case, so left(n) really gives n characters.
    const QString a(40, QLatin1Char('a'));
    const Case cases[] = {
        {"25 beside 10 shows whole", 25, 10, a.left(25)},
        {"30 beside 10 is cut to 23", 30, 10, a.left(23) + "..."},
        {"20 beside 20 is cut to 15", 20, 20, a.left(15) + "..."},
        {"18 beside 40 shows whole", 18, 40, a.left(18)},
        {"26 beside 10 shows whole (limit 26)", 26, 10, a.left(26)},
        {"27 beside 10 is cut to 23", 27, 10, a.left(23) + "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ManagerTemplate::shortenName(a.left(c.length), QString(c.other, QLatin1Char('b'))), c.shown) << c.name;
    }
}

// Fills the server for the manager tests and holds the helpers for waiting on an opened page and
// reading its table.
class ManagerTest : public CredentialTest {
protected:
    void SetUp() override
    {
        CredentialTest::SetUp();
        // J1 links to key K1, and J3 has mode 7, which the table shows as an empty text. The
        // address ends in the last character of the id, so J2 gets 10.0.0.2. D1 and D2 differ in
        // their number of boxes, so the row count tells which domain is shown.
        server->set("jumpboxes", QJsonObject{{"D1", QJsonArray{box("J1", "first", 1, 22, "K1"), box("J2", "second", 0, 23),
                                                               box("J3", "odd", 7, 2022)}},
                                             {"D2", QJsonArray{box("J4", "edge", 2, 22)}}});
        server->set("sshKeys", QJsonObject{{"D1", QJsonArray{key("K1", "one"), key("K2", "two")}}});
        server->set("profiles", QJsonObject{{"D1", QJsonArray{}}});
    }

    // Both loads of the opening have ended with the rows shown.
    static bool openedWith(CredentialManagerPage* page, const QString& listPath, int rows)
    {
        // All three must hold at once: both list requests sent, the rows in the table, and just
        // the manager's layer visible. A fading layer still counts as visible and would swallow
        // the next click. The count must be exactly 2, so this fits only the first opening after
        // the log was empty.
        return waitUntil([&] {
            return server->requests(listPath).size() == 2 && page->tableController()->rowCount() == rows
                && visibleRoutes() == 1;
        });
    }

    static QStringList column(CredentialManagerPage* page, const QString& key)
    {
        // Keeps the order of the rows, so one comparison checks both the values and their order.
        QStringList cells;
        for (const TableRow& row : page->tableController()->rows()) {
            cells.append(row.value(key).toString());
        }
        return cells;
    }
};

// The list is asked for twice on opening but the templates once; the exact counts guard both.
TEST_F(ManagerTest, JumpboxManagerLoadsTheFirstDomainTwiceAndTemplatesOnce)
{
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxMangerPage::show(window.get(), false));
    auto* page = shownPage<JumpboxMangerPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(openedWith(page, "Jumpbox/list", 3));
    EXPECT_EQ(server->requests("Profile/list").size(), 1) << "the template manager asks once per domain";
    EXPECT_EQ(page->firstDomain()->guid, "D1") << "no session: the login domain (the first)";
    // The last text is empty because J3's mode 7 has no name to show.
    EXPECT_EQ(column(page, "mode"), (QStringList{"SSH", "Telnet", ""}));
    EXPECT_EQ(column(page, "port"), (QStringList{"22", "23", "2022"}));
    EXPECT_EQ(column(page, "alias"), (QStringList{"first", "second", "odd"}));
    EXPECT_EQ(titleOf(DialogRoute::of(page)), "Jumpbox Manager");
    EXPECT_NE(page->findChild<QWidget*>("normalAddButton"), nullptr);
    // Both requests are looked at, so neither load may go to another domain.
    for (const QJsonValue& request : server->requests("Jumpbox/list")) {
        EXPECT_EQ(header(request, "DomainGuid"), "D1");
        EXPECT_EQ(header(request, "TenantGuid"), "T1");
    }
}

// Choosing a domain loads the templates first and the jump boxes after them; a failure in the
// first step must end the load.
TEST_F(ManagerTest, FailedTemplateLoadStopsBeforeTheJumpboxesAreRead)
{
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxMangerPage::show(window.get(), false));
    auto* page = shownPage<JumpboxMangerPage>();
    ASSERT_TRUE(openedWith(page, "Jumpbox/list", 3));
    // Set only after the opening is complete, so that the first domain loads normally and just the
    // change of domain fails.
    server->override({{"path", ".*Profile/list"}, {"status", 500}});
    page->frame()->domainDropdown()->choose(1); // Edge
    DialogRoute* box = boxTitled("Error");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(textOf(box).startsWith("Failed to load Login Template(s).")) << textOf(box).toStdString();
    ASSERT_TRUE(answer(box));
    // Shows that the template request for D2 did go out, so the missing jump box request below
    // comes from stopping and not from a load that never began.
    EXPECT_EQ(header(server->requests("Profile/list").last(), "DomainGuid"), "D2");
    for (const QJsonValue& request : server->requests("Jumpbox/list")) {
        EXPECT_EQ(header(request, "DomainGuid"), "D1") << "no jump box list for the failed domain";
    }
    // The three rows are still those of D1, as D2 has a single box.
    EXPECT_EQ(page->tableController()->rowCount(), 3);
}

TEST_F(ManagerTest, FailedFirstLoadShowsTheBoxAndCloses)
{
    // Unlike in the tests of later failures, the error is in place before the page opens, so no
    // load ever succeeds.
    server->override({{"path", ".*SSHPrivateKey/list"}, {"status", 500}});
    Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyMangerPage::show(window.get(), false));
    // Both loads of the opening fail, each with its box; the second load's
    // spinner may cover the first box, so the box answered is the top layer.
    for (int i = 0; i < 3 && !task.done; ++i) {
        DialogRoute* box = nullptr;
        waitUntil([&] {
            // A box that was just answered may still be fading out under the same title, so
            // closing layers are passed over. The wait also ends when the task does, which is when
            // no further box will come.
            box = DialogRoute::topmost(window.get());
            return task.done || (box && !box->isClosing() && titleOf(box) == "Error");
        }, 5000);
        if (task.done || !box || titleOf(box) != "Error") {
            break;
        }
        EXPECT_TRUE(textOf(box).startsWith("Failed to load SSH Private Key.")) << textOf(box).toStdString();
        EXPECT_TRUE(answer(box));
    }
    ASSERT_TRUE(waitUntil([&] { return task.done; }));
    // The page has closed itself without a choice, so the caller gets null.
    EXPECT_EQ(*task.result, nullptr);
    EXPECT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
}

// A failed change of domain moves the dropdown and the last-used domain on to D2 while the table
// goes on showing D1.
TEST_F(ManagerTest, FailedLaterLoadKeepsThePageAndItsRows)
{
    struct Case {
        const char* name;
        bool keys;
    };
    for (const Case& c : {Case{"key manager", true}, Case{"jump box manager", false}}) {
        // Each pass starts from fresh server data, an empty log and a new window, since openedWith
        // counts requests from zero.
        server->reset();
        SetUp();
        // The two managers give different result types, so there is a holder for each and only one
        // is filled per pass. Both are declared inside the loop and thus end with the pass.
        std::unique_ptr<Background<NetworkSettingMgr::KeyPtr>> keys;
        std::unique_ptr<Background<NetworkSettingMgr::JumpboxPtr>> boxes;
        CredentialManagerPage* page = nullptr;
        if (c.keys) {
            keys.reset(new Background(PrivateKeyMangerPage::show(window.get(), false)));
            page = shownPage<PrivateKeyMangerPage>();
        } else {
            boxes.reset(new Background(JumpboxMangerPage::show(window.get(), false)));
            page = shownPage<JumpboxMangerPage>();
        }
        ASSERT_NE(page, nullptr) << c.name;
        // The numbers of keys and jump boxes that SetUp puts into D1.
        const int rows = c.keys ? 2 : 3;
        ASSERT_TRUE(openedWith(page, c.keys ? "SSHPrivateKey/list" : "Jumpbox/list", rows)) << c.name;
        // A copy of the rows, to compare with the table after the failed load.
        const QList<TableRow> before = page->tableController()->rows();

        server->override({{"path", c.keys ? ".*SSHPrivateKey/list" : ".*Jumpbox/list"}, {"status", 500}});
        page->frame()->domainDropdown()->choose(1); // Edge
        DialogRoute* box = boxTitled("Error");
        ASSERT_NE(box, nullptr) << c.name;
        ASSERT_TRUE(answer(box)) << c.name;
        ASSERT_TRUE(waitUntil([] { return openRoutes().size() == 1; })) << c.name;
        EXPECT_EQ(page->frame()->domainName(), "Edge") << c.name;
        EXPECT_EQ(page->tableController()->rows(), before) << c.name << ": rows of the previous domain";
        EXPECT_EQ(app.domainMgr->lastUseDomainId.value_or(""), "D2") << c.name;
        // The manager must be closed before the next pass resets the server and replaces the
        // window.
        DialogRoute::of(page)->pop();
        waitUntil([] { return openRoutes().isEmpty(); });
    }
}

// Index 0 is the entry already shown in both dropdowns, so choosing it must neither send a request
// nor count as using the domain.
TEST_F(ManagerTest, RechoosingTheShownTenantOrDomainLoadsNothing)
{
    Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyMangerPage::show(window.get(), false));
    auto* page = shownPage<PrivateKeyMangerPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(openedWith(page, "SSHPrivateKey/list", 2));
    ManagerTemplate* frame = page->frame();
    EXPECT_EQ(frame->tenantItems(), (QStringList{"Tenant One", "Tenant Two", "Empty Tenant"}));
    EXPECT_EQ(frame->domainItems(), (QStringList{"Core", "Edge"}));
    // Drops the opening requests, so that anything found in the log afterwards comes from the two
    // choices.
    server->command({{"cmd", "reset-log"}});
    frame->tenantDropdown()->choose(0);
    frame->domainDropdown()->choose(0);
    // There is no event to wait for when nothing should happen; the short pause gives an unwanted
    // request time to appear.
    QTest::qWait(50);
    EXPECT_TRUE(server->requests("/api/").isEmpty());
    EXPECT_FALSE(app.domainMgr->lastUseDomainId.has_value());
}

// Index 2 is the tenant that the base fixture adds without domains. With no domain to load, the
// page clears its domain name and list, sends nothing and keeps D1's two rows.
TEST_F(ManagerTest, TenantWithoutDomainsGivesNoneAndKeepsTheRows)
{
    Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyMangerPage::show(window.get(), false));
    auto* page = shownPage<PrivateKeyMangerPage>();
    ASSERT_TRUE(openedWith(page, "SSHPrivateKey/list", 2));
    server->command({{"cmd", "reset-log"}});
    page->frame()->tenantDropdown()->choose(2);
    QTest::qWait(50);
    EXPECT_EQ(page->frame()->tenantName(), "Empty Tenant");
    EXPECT_EQ(page->frame()->domainName(), "");
    EXPECT_TRUE(page->frame()->domainItems().isEmpty());
    EXPECT_EQ(page->tableController()->rowCount(), 2);
    EXPECT_TRUE(server->requests("/api/").isEmpty());
}

// Follows the last-used domain through two managers: first the key manager sets it, then the jump
// box manager in select mode starts from it.
TEST_F(ManagerTest, TenantChoiceKeepsTheLastUsedDomainDomainChoiceSetsIt)
{
    {
        // The inner block ends this task and its page before the second manager is opened.
        Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyMangerPage::show(window.get(), false));
        auto* page = shownPage<PrivateKeyMangerPage>();
        ASSERT_TRUE(openedWith(page, "SSHPrivateKey/list", 2));
        page->frame()->tenantDropdown()->choose(1); // Tenant Two, its first domain Lab
        // Two requests come from the opening and one from each choice, so the counts go 3, 4, 5. A
        // single open layer means that nothing lies over the page any more and the next choice can
        // be made.
        ASSERT_TRUE(waitUntil([&] { return server->requests("SSHPrivateKey/list").size() == 3 && openRoutes().size() == 1; }));
        EXPECT_EQ(page->frame()->domainName(), "Lab");
        EXPECT_FALSE(app.domainMgr->lastUseDomainId.has_value()) << "a tenant choice leaves it";
        EXPECT_EQ(header(server->requests("SSHPrivateKey/list").last(), "DomainGuid"), "D3");

        // Going back to the first tenant loads again, as its domain is no longer the one shown.
        page->frame()->tenantDropdown()->choose(0);
        ASSERT_TRUE(waitUntil([&] { return server->requests("SSHPrivateKey/list").size() == 4 && openRoutes().size() == 1; }));
        page->frame()->domainDropdown()->choose(1); // Edge
        ASSERT_TRUE(waitUntil([&] { return server->requests("SSHPrivateKey/list").size() == 5 && openRoutes().size() == 1; }));
        EXPECT_EQ(app.domainMgr->lastUseDomainId.value_or(""), "D2");
        // Closing the route from outside also ends the task.
        DialogRoute::of(page)->pop();
        ASSERT_TRUE(waitUntil([&] { return task.done; }));
    }
    server->command({{"cmd", "reset-log"}});
    Background<NetworkSettingMgr::JumpboxPtr> select(JumpboxMangerPage::show(window.get(), true));
    auto* page = shownPage<JumpboxMangerPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->firstDomain()->guid, "D2") << "select mode starts on the last-used domain";
    // One row is D2's only box J4; D1 would give three.
    ASSERT_TRUE(openedWith(page, "Jumpbox/list", 1));
    EXPECT_EQ(page->frame()->domainName(), "Edge");
    EXPECT_EQ(page->findChild<QWidget*>("normalAddButton"), nullptr) << "no Add in select mode";
    EXPECT_EQ(titleOf(DialogRoute::of(page)), "Select Jumpbox");
}

// Covers both ends of select mode: OK without a row only informs and keeps the manager open, OK
// with a row ends the task with that jump box.
TEST_F(ManagerTest, SelectModeReturnsTheManagersLinkedJumpbox)
{
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxMangerPage::show(window.get(), true));
    auto* page = shownPage<JumpboxMangerPage>();
    ASSERT_TRUE(openedWith(page, "Jumpbox/list", 3));
    DialogRoute* route = DialogRoute::of(page);
    click(buttonOf(route, "OK"));
    DialogRoute* info = boxTitled("Information");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(textOf(info), "Please select at least one jumpbox.");
    ASSERT_TRUE(answer(info));
    ASSERT_EQ(openRoutes().size(), 1) << "the manager stays";

    page->tableController()->clickRow(0, false);
    // Fetched before OK is pressed, because the page may be gone once the task is done.
    const NetworkSettingMgr::JumpboxPtr expected = page->networkSettingMgr()->jumpboxList.at(0);
    click(buttonOf(route, "OK"));
    ASSERT_TRUE(waitUntil([&] { return task.done; }));
    ASSERT_EQ(*task.result, expected) << "the manager's own object";
    // The box stores only the id K1; the passphrase "pp-K1" shows that the link leads to the key
    // loaded from the server.
    ASSERT_NE((*task.result)->linkedKey, nullptr);
    EXPECT_EQ((*task.result)->linkedKey->ID, "K1");
    EXPECT_EQ((*task.result)->linkedKey->passwordPhrase, "pp-K1");
}

// A save must go to the domain whose keys are on screen, whatever the web client has selected by
// then.
TEST_F(ManagerTest, NewKeyGetsAUuidAndSavesToTheLastLoadedDomain)
{
    Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyMangerPage::show(window.get(), false));
    auto* page = shownPage<PrivateKeyMangerPage>();
    ASSERT_TRUE(openedWith(page, "SSHPrivateKey/list", 2));
    // With the selection moved to D3, a save that simply used the current one would carry T2 and
    // D3 in its headers instead of T1 and D1.
    app.web->setTenantDomain("T2", "D3"); // another flow's selection meanwhile
    click(page->findChild<QPushButton*>("normalAddButton"));
    auto* editor = shownPage<PrivateKeyPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(titleOf(DialogRoute::of(editor)), "New Private Key");
    QTemporaryDir dir;
    const QString file = dir.filePath("id_new");
    // The line break at the end is part of the check: the content has to reach the server
    // unchanged.
    testing_support::writeFile(file, "NEW KEY TEXT\n");
    typeInto(editor->aliasField(), "three");
    typeInto(editor->passphraseField(), "pp-new");
    typeInto(editor->confirmField(), "pp-new");
    ASSERT_TRUE(editor->loadKeyFile(file));
    click(buttonOf(DialogRoute::of(editor), "OK"));
    // The third row appears after the save, so the request is in the log from here on.
    ASSERT_TRUE(waitUntil([&] { return page->tableController()->rowCount() == 3; }));
    const QJsonArray saves = server->requests("SSHPrivateKey/save");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(header(saves[0], "DomainGuid"), "D1");
    EXPECT_EQ(header(saves[0], "TenantGuid"), "T1");
    const QJsonObject sent = bodyOf(saves[0]);
    // Random is version 4 of the UUID; a text that is no UUID would parse to a null one and fail
    // here.
    EXPECT_EQ(QUuid::fromString(sent["ID"].toString()).version(), QUuid::Random);
    EXPECT_EQ(sent["keyName"].toString(), "id_new");
    EXPECT_EQ(sent["keyContent"].toString(), "NEW KEY TEXT\n");
    EXPECT_EQ(page->tableController()->rows().last().value("alias").toString(), "three");
}

// Rows are deleted one request at a time, and the first failure leaves the remaining ones alone.
TEST_F(ManagerTest, MultiDeleteStopsAtTheFirstError)
{
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxMangerPage::show(window.get(), false));
    auto* page = shownPage<JumpboxMangerPage>();
    ASSERT_TRUE(openedWith(page, "Jumpbox/list", 3));
    // Only J1 fails, and it is placed in the middle of the selection: J2 succeeds before it, and
    // J3 would come after it.
    server->override({{"path", ".*Jumpbox/remove/J1"}, {"status", 500}});
    TableViewController* rows = page->tableController();
    // Clicked in the order 1, 0, 2, so that the selection order J2, J1, J3 differs from the order
    // in the table.
    rows->clickRow(1, false);
    rows->clickRow(0, true);
    rows->clickRow(2, true);
    const QList<TQMenuItem> menu = page->_buildContextMenu(0);
    ASSERT_EQ(menu.size(), 1) << "no Edit with several rows selected";
    EXPECT_EQ(menu[0].text, "Delete");
    menu[0].callback();
    DialogRoute* confirm = boxTitled("Confirmation");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(textOf(confirm), "Are you sure you want to delete the Jumpbox?");
    ASSERT_TRUE(answer(confirm, "Yes"));
    DialogRoute* error = boxTitled("Error");
    ASSERT_NE(error, nullptr);
    const QStringList removes = requestLines("Jumpbox/remove");
    // Two requests and not three: J3 is never tried.
    EXPECT_EQ(removes.size(), 2);
    EXPECT_TRUE(removes.value(0).endsWith("/remove/J2")) << "selection order";
    EXPECT_TRUE(removes.value(1).endsWith("/remove/J1"));
    for (const QJsonValue& request : server->requests("Jumpbox/remove")) {
        EXPECT_EQ(header(request, "DomainGuid"), "D1");
    }
    ASSERT_TRUE(answer(error));
    // Only J2 has left the manager's list, 3 - 1 = 2, while J1 stays because the server refused
    // it.
    EXPECT_EQ(page->networkSettingMgr()->jumpboxList.size(), 2);
    EXPECT_EQ(rows->rowCount(), 3) << "the table is not refreshed after a failure";
}

// The warnings are asked for through the page's methods, because the menu would not offer these
// actions without a fitting row.
TEST_F(ManagerTest, EditAndDeleteWithoutSelectionWarn)
{
    Background<NetworkSettingMgr::KeyPtr> task(PrivateKeyMangerPage::show(window.get(), false));
    auto* page = shownPage<PrivateKeyMangerPage>();
    ASSERT_TRUE(openedWith(page, "SSHPrivateKey/list", 2));
    struct Case {
        const char* name;
        std::function<void()> act;
        QString text;
    };
    const Case cases[] = {
        {"edit past the rows", [&] { detach(page->editItem(5)); }, "Please select the private key to be edited first."},
        {"delete with none selected", [&] { detach(page->deleteItem()); },
         "Please select the private key to be deleted first."},
    };
    for (const Case& c : cases) {
        // Returns with the action still running, as it goes on only after its warning is answered.
        c.act();
        DialogRoute* warn = boxTitled("Warning");
        ASSERT_NE(warn, nullptr) << c.name;
        EXPECT_EQ(textOf(warn), c.text) << c.name;
        ASSERT_TRUE(answer(warn)) << c.name;
        // The warning has to be gone before the next case looks for a box with the same title.
        waitUntil([] { return openRoutes().size() == 1; });
    }
    // With exactly one row selected the menu offers Edit as well as Delete.
    page->tableController()->clickRow(1, false);
    const QList<TQMenuItem> menu = page->_buildContextMenu(1);
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[0].text, "Edit");
    EXPECT_EQ(menu[1].text, "Delete");
}

} // namespace

namespace {

TEST_F(ManagerTest, Screenshots)
{
    // Also gives the window its look and size, so it has to run before the page is opened; when no
    // folder is named, the test is skipped here.
    if (!prepareShots(window.get())) {
        GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
    }
    Background<NetworkSettingMgr::JumpboxPtr> task(JumpboxMangerPage::show(window.get(), false));
    auto* page = shownPage<JumpboxMangerPage>();
    ASSERT_TRUE(openedWith(page, "Jumpbox/list", 3));
    page->tableController()->clickRow(1, false);
    EXPECT_TRUE(shoot(window.get(), QStringLiteral("cred-shot.png")));
    // Left running, since the editor must stay open over the manager while the second picture is
    // taken.
    detach(page->editItem(0));
    auto* editor = shownPage<JumpboxPage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(shoot(window.get(), QStringLiteral("cred-editor.png")));
}

} // namespace
