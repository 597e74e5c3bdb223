// The login template manager against the fake server: domain changes,
// deleting several templates, and applying a template to device groups with
// the request log as the witness.

#include "view/credential_env.h"

#include "view/credential/login_template_manger_page.h"
#include "view/credential/login_template_page.h"
#include "view/credential/manager_template.h"
#include "view/dlg_select_device_group.h"
#include "widget/tq/dropdown.h"

using namespace credential_test;

namespace {

// One login template in the server's JSON form. The password follows from the id, "pw-P1" for P1,
// so each template has its own; the other connection values are the same for all.
QJsonObject profile(const QString& id, const QString& name, const QString& description)
{
    return QJsonObject{{"id", id},
                       {"userId", "alice-id"},
                       {"name", name},
                       {"description", description},
                       {"isDefault", false},
                       {"connectionTemplete", QJsonObject{{"UserName", "admin"}, {"UserPassword", "pw-" + id},
                                                          {"AccessMethod", 1}, {"SSHPort", 22}, {"TelnetPort", 23}}}};
}

// One node of the device group tree. With folder set, the node holds its children and is not
// itself a group a template can be applied to.
QJsonObject group(const QString& id, const QString& name, bool folder = false, QJsonArray children = {})
{
    return QJsonObject{{"ID", id}, {"Name", name}, {"Type", 1}, {"isFolder", folder}, {"children", children}};
}

// Replaces a kit field's text (one line or several) as a user would.
void retype(TQTextField* field, const QString& text)
{
    QWidget* editor = field->editor();
    editor->setFocus();
    // With everything selected, the first typed character replaces the old text. An empty text
    // types nothing, and the old one stays.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
}

// Fixture for the template manager over the credential tests' environment. It fills the fake
// server with two domains whose content differs, opens the dialog as a background task and reads
// its table, menu and boxes. The domain a request was meant for is taken from its DomainGuid
// header in the server's log.
class LoginTemplateManagerTest : public CredentialTest {
protected:
    void SetUp() override
    {
        CredentialTest::SetUp();
        // D1 has two templates and D2 one, so the row count alone tells which domain the table
        // shows.
        server->set("profiles", QJsonObject{{"D1", QJsonArray{profile("P1", "Cisco Core", "core routers"),
                                                              profile("P2", "Juniper", "edge")}},
                                            {"D2", QJsonArray{profile("P3", "Edge Only", "")}}});
        server->set("jumpboxes", QJsonObject{});
        server->set("sshKeys", QJsonObject{});
        // D1 has a folder with two groups and a group beside it; D2 has a group of its own.
        // Finding G3 therefore proves that the tree of D1 was loaded.
        server->set("deviceGroups",
                    QJsonObject{{"D1", QJsonArray{group("F1", "Sites", true, {group("G1", "West"), group("G2", "East")}),
                                                  group("G3", "Lab")}},
                                {"D2", QJsonArray{group("G9", "Edge Only")}}});
    }

    // Shows the manager and returns it when its loads are done, or null if it does not appear. It
    // must run against a request log without earlier jump box reads, because it waits for exactly
    // two.
    LoginTemplateMangerPage* openPage()
    {
        // The show call finishes only when the dialog closes, so it runs beside the test and is
        // kept in task for as long as it is needed.
        task = std::make_unique<Background<bool>>(showAndTrue(window.get()));
        auto* page = shownPage<LoginTemplateMangerPage>();
        if (!page) {
            return nullptr;
        }
        // Both loads of the opening: the jump boxes are read twice.
        waitUntil([page] {
            // A single visible route means that the manager is alone again, with no spinner or box
            // above it that would hold back input.
            return server->requests("Jumpbox/list").size() == 2 && page->tableController()->rowCount() == 2
                && visibleRoutes() == 1;
        });
        return page;
    }
    // Gives the show call a result, as Background<bool> needs one. It is static and takes the
    // window as an argument, so the coroutine does not depend on the fixture object.
    static QCoro::Task<bool> showAndTrue(QWidget* context)
    {
        auto shown = LoginTemplateMangerPage::show(context);
        co_await std::move(shown);
        co_return true;
    }
    // The template names in the order of the rows, so a comparison also checks the sorting.
    QStringList names(LoginTemplateMangerPage* page) const
    {
        QStringList out;
        for (const TableRow& row : page->tableController()->rows()) {
            out.append(row.value("name").toString());
        }
        return out;
    }
    // The menu's texts for a row, without opening a menu on screen. The entries depend on the
    // current selection, so select the rows first.
    static QStringList menuOf(LoginTemplateMangerPage* page, int index)
    {
        QStringList out;
        for (const TQMenuItem& item : page->_buildContextMenu(index)) {
            out.append(item.text);
        }
        return out;
    }
    // Starts "Apply to Selected Device Groups" on the row through its menu.
    static void applyFromMenu(LoginTemplateMangerPage* page, int row)
    {
        // Selects this row alone, as a right click by a user would find it; with more rows
        // selected the apply entry is missing from the menu.
        page->tableController()->clickRow(row, false);
        for (const TQMenuItem& item : page->_buildContextMenu(row)) {
            if (item.text == "Apply to Selected Device Groups") {
                // Running the entry's callback is the same as choosing it. The boxes it opens are
                // answered by the caller.
                item.callback();
                return;
            }
        }
        // Records the failure but does not end the test; the caller then fails at the box that
        // never comes.
        ADD_FAILURE() << "no apply entry";
    }

    // Keeps the show call alive. Each openPage replaces it.
    std::unique_ptr<Background<bool>> task;
};

TEST_F(LoginTemplateManagerTest, OpensOnTheFirstDomainWithItsTemplates)
{
    LoginTemplateMangerPage* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tableController()->rowCount(), 2);
    EXPECT_EQ(titleOf(DialogRoute::of(page)), "Login Template Manager");
    EXPECT_EQ(names(page), (QStringList{"Cisco Core", "Juniper"}));
    EXPECT_EQ(page->tableController()->rows().first().value("description").toString(), "core routers");
    QStringList headers;
    for (const TableHader& header : page->tableController()->headers()) {
        // Title, key and width share go into one string per column, so a single comparison covers
        // all three and the column order.
        headers.append(header.title + ":" + header.key + ":" + QString::number(header.flex));
    }
    EXPECT_EQ(headers, (QStringList{"Template Name:name:40", "Description:description:60"}));
    EXPECT_EQ(page->currentDomain()->guid, "D1");
    EXPECT_NE(page->findChild<QWidget*>("normalAddButton"), nullptr);
    // The manager is closed through its frame and works through its menu and add button, so its
    // button row must be empty.
    EXPECT_EQ(kit_test::buttonTexts(DialogRoute::of(page)), QStringList()) << "no action buttons";
}

TEST_F(LoginTemplateManagerTest, FailedDomainChangeKeepsRowsAndTheCurrentDomain)
{
    LoginTemplateMangerPage* page = openPage();
    ASSERT_NE(page, nullptr);
    // The templates of Edge arrive, its jump boxes do not: the load fails.
    server->override({{"path", ".*Jumpbox/list"}, {"status", 500}, {"times", 1}});
    page->frame()->domainDropdown()->choose(1);
    DialogRoute* box = boxTitled("Error");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(answer(box));
    ASSERT_TRUE(waitUntil([] { return visibleRoutes() == 1; }));
    // After the failure the dropdown already names Edge, while the rows and currentDomain stay
    // with D1. Everything that acts on a row has to go by currentDomain, as the apply below
    // proves.
    EXPECT_EQ(page->frame()->domainName(), "Edge");
    EXPECT_EQ(names(page), (QStringList{"Cisco Core", "Juniper"}));
    EXPECT_EQ(page->currentDomain()->guid, "D1");

    // Apply still works on the domain and the template the rows show.
    server->command({{"cmd", "reset-log"}});
    applyFromMenu(page, 0);
    auto* groups = shownPage<DlgSelectDeviceGroup>();
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(groups->treeController().getNode("G3"), nullptr) << "the groups of the shown domain";
    groups->_onCheckboxChanged("G3", true);
    click(buttonOf(DialogRoute::of(groups), "OK"));
    ASSERT_TRUE(answer(boxTitled("Confirmation"), "Yes"));
    ASSERT_TRUE(answer(boxTitled("Notification")));
    const QJsonArray applied = server->requests("Profile/apply");
    ASSERT_EQ(applied.size(), 1);
    // Row 0 is "Cisco Core", so its id P1 must be sent, under the header of the domain the rows
    // came from and not the one in the dropdown.
    EXPECT_EQ(bodyOf(applied.first())["profile"].toObject()["id"].toString(), "P1");
    EXPECT_EQ(header(applied.first(), "DomainGuid"), "D1");
    EXPECT_EQ(header(server->requests("DeviceGroup/tree").first(), "DomainGuid"), "D1");

    // A change that loads becomes the current domain. The way back to the
    // first domain settles before the next choice, as the spinner makes a user wait.
    const auto profileLoads = server->requests("Profile/list").size();
    page->frame()->domainDropdown()->choose(0);
    ASSERT_TRUE(waitUntil([profileLoads] {
        return server->requests("Profile/list").size() > profileLoads && visibleRoutes() == 1;
    }, 15000));
    page->frame()->domainDropdown()->choose(1);
    // One row is the mark of D2, and the wait also lets the spinner go before the domain is read.
    ASSERT_TRUE(waitUntil([page] { return page->tableController()->rowCount() == 1 && visibleRoutes() == 1; }, 15000));
    EXPECT_EQ(page->currentDomain()->guid, "D2");
}

// Add through the real editor: a refused save adds no row and selects none;
// a kept one gets its row selected. (The server client turns every answer
// without an error into a true result, so a refusal is an error reply.)
TEST_F(LoginTemplateManagerTest, AddSelectsTheNewRowOnlyWhenTheServerKeepsIt)
{
    LoginTemplateMangerPage* page = openPage();
    ASSERT_NE(page, nullptr);
    TableViewController* rows = page->tableController();
    // Fills in the editor and presses OK, but does not wait for the save. An ASSERT in a lambda
    // leaves only the lambda, which is why both calls are wrapped in ASSERT_NO_FATAL_FAILURE.
    const auto add = [page](const QString& name) {
        // Emptied for each add, so the refused save does not show up in the count taken after the
        // second.
        server->command({{"cmd", "reset-log"}});
        click(page->findChild<QPushButton*>("normalAddButton"));
        auto* editor = shownPage<LoginTemplatePage>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(titleOf(DialogRoute::of(editor)), "New Login Template");
        typeInto(editor->field("Template Name:"), name);
        retype(editor->field("Description:"), "spine");
        typeInto(editor->field("Username:"), "netops");
        click(buttonOf(DialogRoute::of(editor), "OK"));
    };

    // One refusal: the reply arrives as a normal answer whose body carries result code 1 and the
    // reason. The second add meets the server's usual behaviour.
    server->override({{"path", ".*Profile/save"},
                      {"times", 1},
                      {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 1}, {"ResultDesc", "name taken"}}}}}});
    ASSERT_NO_FATAL_FAILURE(add("Arista"));
    DialogRoute* box = boxTitled("Error");
    ASSERT_NE(box, nullptr);
    // The server's reason has to reach the user inside the error text.
    EXPECT_TRUE(textOf(box).contains("name taken")) << textOf(box).toStdString();
    ASSERT_TRUE(answer(box));
    ASSERT_TRUE(waitUntil([] { return visibleRoutes() == 1; }));
    EXPECT_EQ(names(page), (QStringList{"Cisco Core", "Juniper"}));
    EXPECT_EQ(rows->getAllSelected(), QList<int>{});

    // Row 0 is selected first, so the test can tell that the selection moves to the new row: the
    // result must be {2}, not {0, 2} or {0}.
    rows->clickRow(0, false);
    ASSERT_NO_FATAL_FAILURE(add("Arista"));
    // The new template becomes the third row, index 2. The selection comes after the reload, so it
    // is awaited and not read at once.
    ASSERT_TRUE(waitUntil([rows] { return rows->getAllSelected() == QList<int>{2} && visibleRoutes() == 1; }))
        << "selected: " << rows->getAllSelected().size() << ", rows: " << rows->rowCount();
    EXPECT_EQ(names(page), (QStringList{"Cisco Core", "Juniper", "Arista"}));
    const QJsonArray saves = server->requests("Profile/save");
    ASSERT_EQ(saves.size(), 1);
    const QJsonObject sent = bodyOf(saves[0]);
    EXPECT_EQ(sent["name"].toString(), "Arista");
    EXPECT_EQ(sent["description"].toString(), "spine");
    // The client makes the id of a new template itself, as a random UUID.
    EXPECT_EQ(QUuid::fromString(sent["id"].toString()).version(), QUuid::Random) << "a new template's id";
    EXPECT_EQ(header(saves[0], "DomainGuid"), "D1");
}

// Edit through the real editor saves the edited template under its own id.
TEST_F(LoginTemplateManagerTest, EditSavesTheEditedTemplate)
{
    LoginTemplateMangerPage* page = openPage();
    ASSERT_NE(page, nullptr);
    server->command({{"cmd", "reset-log"}});
    page->tableController()->clickRow(1, false);
    // Row 1 is "Juniper" with the id P2. The use of value(0) in the next line gives an empty entry
    // if the menu has none, so the check fails cleanly before menu[0] is used.
    QList<TQMenuItem> menu = page->_buildContextMenu(1);
    ASSERT_EQ(menu.value(0).text, "Edit");
    menu[0].callback();
    auto* editor = shownPage<LoginTemplatePage>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(titleOf(DialogRoute::of(editor)), "Edit Login Template");
    retype(editor->field("Description:"), "edge and border");
    click(buttonOf(DialogRoute::of(editor), "OK"));
    ASSERT_TRUE(waitUntil([] { return server->requests("Profile/save").size() == 1; }));
    const QJsonObject sent = bodyOf(server->requests("Profile/save")[0]);
    EXPECT_EQ(sent["id"].toString(), "P2");
    EXPECT_EQ(sent["name"].toString(), "Juniper");
    EXPECT_EQ(sent["description"].toString(), "edge and border");
    // The table changes after the save has been answered. Reading with value(1) also holds while a
    // reload leaves fewer rows, where an index would run past the end.
    ASSERT_TRUE(waitUntil([page] {
        return page->tableController()->rows().value(1).value("description").toString() == "edge and border";
    }));
    EXPECT_EQ(names(page), (QStringList{"Cisco Core", "Juniper"}));
    // Asks the server for its stored data, since the sent request alone does not prove that the
    // change was kept. The template must still be second in D1: replaced, not added again.
    const QJsonObject stored = server->command({{"cmd", "state"}})["state"].toObject()["profiles"].toObject();
    EXPECT_EQ(stored["D1"].toArray().at(1).toObject()["description"].toString(), "edge and border");
}

TEST_F(LoginTemplateManagerTest, TwoSelectedRowsOfferOnlyDeleteAndOneQuestion)
{
    LoginTemplateMangerPage* page = openPage();
    ASSERT_NE(page, nullptr);
    TableViewController* rows = page->tableController();
    // One selected row offers all three entries. The second click, with true, adds row 0 to the
    // selection, and the menu shrinks to Delete.
    rows->clickRow(1, false);
    EXPECT_EQ(menuOf(page, 1), (QStringList{"Edit", "Delete", "Apply to Selected Device Groups"}));
    rows->clickRow(0, true);
    const QList<TQMenuItem> menu = page->_buildContextMenu(0);
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0].text, "Delete");
    menu[0].callback();
    DialogRoute* confirm = boxTitled("Confirmation");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(textOf(confirm),
              "Are you sure to delete the template(s)? All related device setting will be delete together.");
    ASSERT_TRUE(answer(confirm, "Yes"));
    ASSERT_TRUE(waitUntil([rows] { return rows->rowCount() == 0; }));
    // The order is part of the check: P2 goes first, as the row that was selected first and also
    // lies lower in the table.
    EXPECT_EQ(requestLines("Profile/remove"),
              (QStringList{"POST /api/Pallastro/Profile/remove/P2", "POST /api/Pallastro/Profile/remove/P1"}));
    EXPECT_EQ(visibleRoutes(), 1) << "one question only";
}

// One table of cases for the apply command, from a failed group load to a refused apply. Each case
// names the replies to disturb, the groups to tick and the box that must come last; the request
// log then shows what was sent and for which domain.
TEST_F(LoginTemplateManagerTest, ApplyOutcomes)
{
    struct Case {
        const char* name;
        QJsonObject groupsOverride; // empty: the groups load
        QJsonObject applyOverride;  // empty: the apply succeeds
        QStringList tick;           // groups ticked before OK
        QString finalTitle;
        QString finalText; // what the last box starts with
    };
    // The request itself succeeds with status 200 and the error sits in the body, so the page must
    // look at the result code and not at the status alone.
    const QJsonObject failing{{"status", 200},
                              {"body", QJsonObject{{"operationResult",
                                                    QJsonObject{{"ResultCode", 5}, {"ResultDesc", "server says no"}}}}}};
    const Case cases[] = {
        {"group load fails", failing, {}, {}, "Error", "Failed to load device group.\n"},
        {"no group ticked", {}, {}, {}, "Notification", "Successfully applied to the Device Groups"},
        {"a folder ticked", {}, {}, {"F1"}, "Notification", "Successfully applied to the Device Groups"},
        {"apply fails", {}, failing, {"G3"}, "Error", "Failed applied to the Device Groups\n"},
    };
    for (const Case& c : cases) {
        // Every case begins again from the start. The server is reset before SetUp fills it, since
        // the other order would wipe the templates, and the base TearDown removes the former
        // case's window.
        server->reset();
        CredentialTest::TearDown();
        SetUp();
        LoginTemplateMangerPage* page = openPage();
        ASSERT_NE(page, nullptr) << c.name;
        // Drops the requests of the opening, so the counts below cover the apply alone.
        server->command({{"cmd", "reset-log"}});
        if (!c.groupsOverride.isEmpty()) {
            // The case is constant, so the path is added to a copy. The same failing reply serves
            // both addresses this way.
            QJsonObject item = c.groupsOverride;
            item["path"] = ".*DeviceGroup/tree";
            server->override(item);
        }
        if (!c.applyOverride.isEmpty()) {
            QJsonObject item = c.applyOverride;
            item["path"] = ".*Profile/apply";
            server->override(item);
        }
        applyFromMenu(page, 1);
        // When the groups cannot be loaded there is no choice to make and no question; the error
        // is the next box.
        if (c.groupsOverride.isEmpty()) {
            auto* groups = shownPage<DlgSelectDeviceGroup>();
            ASSERT_NE(groups, nullptr) << c.name;
            for (const QString& key : c.tick) {
                groups->_onCheckboxChanged(key, true);
            }
            click(buttonOf(DialogRoute::of(groups), "OK"));
            DialogRoute* confirm = boxTitled("Confirmation");
            ASSERT_NE(confirm, nullptr) << c.name;
            EXPECT_EQ(textOf(confirm), "Are you sure you want to apply this login template to the selected device group(s)?");
            ASSERT_TRUE(answer(confirm, "Yes")) << c.name;
        }
        DialogRoute* last = boxTitled(c.finalTitle);
        ASSERT_NE(last, nullptr) << c.name;
        // Only the beginning is compared, because the error texts go on with the server's own
        // words, which are checked separately below.
        EXPECT_TRUE(textOf(last).startsWith(c.finalText)) << c.name << ": " << textOf(last).toStdString();
        if (c.finalTitle == "Error") {
            EXPECT_TRUE(textOf(last).contains("server says no")) << c.name << ": the server's text in " << textOf(last).toStdString();
        }
        ASSERT_TRUE(answer(last)) << c.name;
        const QJsonArray applied = server->requests("Profile/apply");
        if (c.groupsOverride.isEmpty()) {
            ASSERT_EQ(applied.size(), 1) << c.name;
            const QJsonObject body = bodyOf(applied.first());
            // The request always asks for chosen groups and never for all of them. This matters
            // most when nothing is ticked, as an empty list must not turn into "everywhere".
            EXPECT_FALSE(body["applyAll"].toBool()) << c.name;
            EXPECT_TRUE(body["applyGroup"].toBool()) << c.name;
            EXPECT_EQ(body["profile"].toObject()["name"].toString(), "Juniper") << c.name;
            QStringList ids;
            for (const QJsonValue& id : body["deviceGroupIds"].toArray()) {
                ids.append(id.toString());
            }
            // A ticked folder stands for the groups in it: ticking F1 sends G1 and G2 in tree
            // order, and not F1 itself.
            const QStringList expected = c.tick.contains("F1") ? QStringList{"G1", "G2"} : c.tick;
            EXPECT_EQ(ids, expected) << c.name;
            EXPECT_EQ(header(applied.first(), "TenantGuid"), "T1") << c.name;
            EXPECT_EQ(header(applied.first(), "DomainGuid"), "D1") << c.name;
        } else {
            // Without a group list no apply may go out.
            EXPECT_TRUE(applied.isEmpty()) << c.name;
        }
        const QJsonArray trees = server->requests("DeviceGroup/tree");
        // The groups are read once for each apply, under the tenant and domain of the rows, and
        // this holds for the failed load too.
        ASSERT_EQ(trees.size(), 1) << c.name;
        EXPECT_EQ(header(trees.first(), "TenantGuid"), "T1") << c.name;
        EXPECT_EQ(header(trees.first(), "DomainGuid"), "D1") << c.name;
    }
}

TEST_F(LoginTemplateManagerTest, CancelledGroupChoiceAsksNothingAndSendsNothing)
{
    LoginTemplateMangerPage* page = openPage();
    ASSERT_NE(page, nullptr);
    applyFromMenu(page, 0);
    auto* groups = shownPage<DlgSelectDeviceGroup>();
    ASSERT_NE(groups, nullptr);
    // Cancel ends the command: the manager must be the only route left, with no confirmation after
    // it, and no request may have been sent.
    click(buttonOf(DialogRoute::of(groups), "Cancel"));
    ASSERT_TRUE(waitUntil([] { return visibleRoutes() == 1; }));
    EXPECT_TRUE(server->requests("Profile/apply").isEmpty());

    // Index 7 lies past the two rows. The call answers with a warning and does not reach into the
    // table; it runs detached because the test itself has to close that box.
    detach(page->applyToDevicegroup(7));
    DialogRoute* warning = boxTitled("Warning");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(textOf(warning), "Please select the template to be aplly first.");
    answer(warning);
}

} // namespace
