// Pictures of the Connection Manager (nested folders and the legend), the
// login template manager and the device group tree for a person to look at:
// taken only when PALLASTRO_SHOTS_DIR names a folder (under a real display
// server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.

#include "view/credential_env.h"

#include "mgr/connection_db.h"
#include "view/connection_mgr_dlg.h"
#include "view/credential/login_template_manger_page.h"
#include "view/dlg_select_device_group.h"

#include <QProcess>

using namespace credential_test;

namespace {

// The environment check comes before the base SetUp, so a run without a picture folder skips
// before this fixture prepares anything. GTEST_SKIP returns from SetUp and keeps the test body
// from running, while TearDown still runs.
class FavouritesShots : public CredentialTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PALLASTRO_SHOTS_DIR").isEmpty()) {
            GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
        }
        // prepareShots takes the fixture's window, so the base SetUp has to run first.
        CredentialTest::SetUp();
        prepareShots(window.get());
    }
};

// Makes one saved row of the tree. An empty parentId puts it at the top level; otherwise it names
// the folder row that holds it.
ConnectionDbData row(const QString& id, const QString& name, const QString& parentId, const QString& type)
{
    ConnectionDbData record;
    // A folder has no connection behind it, so it gets just the four fields set at the end.
    if (type != ConnectionDbData::folderType) {
        ConnectionData data;
        // A direct row is local; a device row is not, and therefore depends on the tenant and
        // domain set below to be listed.
        data.isLocal = type == ConnectionDbData::directType;
        data.name = name;
        data.stDeviceSetting.hostname = QStringLiteral("10.1.1.1");
        // Server devices show only for the user's domains.
        data.tenantId = QStringLiteral("T1");
        data.domainId = QStringLiteral("D1");
        record.loadFromConnection(data);
    }
    // These come after loadFromConnection, so the fixed ids, parents and types win over whatever
    // the load has put there.
    record.id = id;
    record.name = name;
    record.parentId = parentId;
    record.type = type;
    return record;
}

TEST_F(FavouritesShots, ConnectionManagerTemplateManagerAndGroupTree)
{
    // The database has to be set up before the table can be emptied. QProcess::execute blocks
    // until the tool ends, so the delete is over before the first row is saved.
    runSync(app.connectionDb->initSqlite(), 15000);
    QProcess::execute("sqlite3", {ConnectionDb::getDbPath(), "DELETE FROM CONNECTION;"});
    const QString folder = ConnectionDbData::folderType;
    const QString direct = ConnectionDbData::directType;
    const QString device = ConnectionDbData::deviceType;
    // Parents stand before their children. The deepest path is f-dc, f-west, f-racks, c-r1: three
    // folders and a device. The other rows add a second top folder, a long label and two entries
    // outside any folder.
    QList<ConnectionDbData> rows{
        row("f-dc", "Data Centre", "", folder),         row("f-west", "West Hall", "f-dc", folder),
        row("f-racks", "Racks 1-4", "f-west", folder),   row("c-r1", "rack1-tor-sw", "f-racks", device),
        row("c-r2", "rack2-tor-sw", "f-racks", device),  row("c-core", "Core-R1", "f-west", device),
        row("c-oob", "oob-console", "f-west", direct),   row("f-lab", "Lab", "", folder),
        row("c-lab", "lab-router-with-a-rather-long-name", "f-lab", direct),
        row("c-home", "home-gw", "", direct),            row("c-Edge", "Edge-FW", "", device)};
    for (ConnectionDbData& record : rows) {
        runSync(app.connectionDb->saveSession(record), 15000);
    }
    // The returned task belongs to the open dialog, so it is kept here and awaited only after the
    // dialog has been popped.
    auto managing = ConnectionMgrDlg::show(window.get());
    ConnectionMgrDlg* manager = shownPage<ConnectionMgrDlg>();
    ASSERT_NE(manager, nullptr);
    // The tap below names a node by its row id, so the tree must have loaded its rows first.
    ASSERT_TRUE(waitUntil([manager] { return manager->loaded(); }));
    manager->_onNodeTap("c-core");
    ASSERT_TRUE(shoot(window.get(), "connection_manager.png"));
    // Popping comes before runSync: the other way round the test would wait on a dialog that
    // nobody closes. The wait for no open routes keeps this dialog out of the next page's
    // pictures.
    DialogRoute::of(manager)->pop();
    runSync(std::move(managing));
    waitUntil([] { return openRoutes().isEmpty(); });

    // Both replies are set before the page that asks for them opens. The two profiles under D1 are
    // the two rows waited for below.
    server->set("profiles", QJsonObject{{"D1", QJsonArray{QJsonObject{{"id", "P1"}, {"userId", "alice-id"},
                                                                      {"name", "Cisco IOS default"},
                                                                      {"description", "enable with the shared secret"},
                                                                      {"isDefault", true},
                                                                      {"connectionTemplete", QJsonObject{}}},
                                                          QJsonObject{{"id", "P2"}, {"userId", "alice-id"},
                                                                      {"name", "Junos SSH"},
                                                                      {"description", "key login through jump box"},
                                                                      {"isDefault", false},
                                                                      {"connectionTemplete", QJsonObject{}}}}}});
    // G1 and G2 sit inside the folder F1, G3 stands at the top level, and F2 is a second folder
    // that is not expanded by the test.
    server->set("deviceGroups",
                QJsonArray{QJsonObject{{"ID", "F1"}, {"Name", "Sites"}, {"isFolder", true},
                                       {"children", QJsonArray{QJsonObject{{"ID", "G1"}, {"Name", "West Hall"}},
                                                               QJsonObject{{"ID", "G2"}, {"Name", "East Hall"}}}}},
                           QJsonObject{{"ID", "G3"}, {"Name", "Lab routers"}},
                           QJsonObject{{"ID", "F2"}, {"Name", "Regions"}, {"isFolder", true},
                                       {"children", QJsonArray{QJsonObject{{"ID", "G4"}, {"Name", "EMEA"}}}}}});
    auto templates = LoginTemplateMangerPage::show(window.get());
    auto* page = shownPage<LoginTemplateMangerPage>();
    ASSERT_NE(page, nullptr);
    // Waiting for the rows alone is not enough for a clean picture: just one route may still be
    // visible, so the closed manager must be gone too.
    ASSERT_TRUE(waitUntil([page] { return page->tableController()->rowCount() == 2 && visibleRoutes() == 1; }));
    page->tableController()->clickRow(0, false);
    ASSERT_TRUE(shoot(window.get(), "login_template_manager.png"));

    // Detached because the group dialog opens within this call and stays open for the picture;
    // awaiting it here would block.
    detach(page->applyToDevicegroup(0));
    auto* groups = shownPage<DlgSelectDeviceGroup>();
    ASSERT_NE(groups, nullptr);
    // F1 is opened first so that the ticks on its children G1 and G2 show in the picture; G3 needs
    // no expanding.
    groups->_expandNode("F1", true);
    groups->_onCheckboxChanged("G1", true);
    groups->_onCheckboxChanged("G2", true);
    groups->_onCheckboxChanged("G3", true);
    ASSERT_TRUE(shoot(window.get(), "device_group_tree.png"));
}

} // namespace
