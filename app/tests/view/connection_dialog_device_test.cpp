// The connection dialog with a server device against the fake server: the
// found device, template on and off, the jump box and protocol rows, the
// spinner closed by the user, failures, and "Save to Template".

#include "view/connection_dialog_env.h"
#include "view/credential_editors.h"

#include "mgr/connection_db.h"
#include "mgr/tenant_domain_mgr.h"
#include "view/credential/jumpbox_page.h"
#include "view/credential/login_template_page.h"
#include "view/credential/private_key_page.h"
#include "view/dlg_select_profile.h"
#include "view/server_view_env.h"
#include "widget/tq/table_view.h"
#include "widget/message_box.h"

#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QJsonObject>

using namespace connection_dialog_test;
using testing_support::runSync;
using view_test::RunningVoid;
using view_test::Running;

namespace {

// Checks that each step in the connection dialog leaves the right working data, server requests
// and message boxes behind. The builders fill the fake server with one small domain, and the
// fixture fetches the server's key and loads the tenants before a dialog is opened. A test either
// runs a step of the dialog to its end or keeps it running while it answers the picker, editor or
// question which that step waits for. Failures and delays are scripted before the request they are
// meant for. The last fixture reuses all this to take pictures.
QJsonObject cliOf(const QString& user, int method, const QString& jumpbox)
{
    // The password is derived from the user, so "u1" gets "u1-pass" and each template has its own.
    // An empty jump box id stands for no jump box.
    return QJsonObject{{"UserName", user},          {"UserPassword", user + "-pass"}, {"EnablePassword", ""},
                       {"EnableUsername", ""},      {"AccessMethod", method},         {"TelnetPort", 23},
                       {"SSHPort", 22},             {"SSHKeyId", ""},                 {"TelnetProxyIdForPallastro", jumpbox},
                       {"decodeChallengeEnable", false}, {"decodeChallengePrivateKeyID", ""}};
}

// The settings go under "connectionTemplete", spelled as in the cached template object that the
// tests read back.
QJsonObject templateOf(const QString& id, const QString& name, const QJsonObject& cli)
{
    return QJsonObject{{"id", id},        {"userId", "alice-id"}, {"name", name},
                       {"description", ""}, {"isDefault", false},   {"connectionTemplete", cli}};
}

// Domain D1 of tenant T1: templates P1 (Telnet, "u1", jump box J1) and P2
// (SSH, "u2", no jump box), one key, device dev1 last used with P1.
void fillServer(testing_support::FakeServer* server)
{
    // The domain's guid D1 is the key under which templates, jump boxes and SSH keys are filed
    // below. A collection under another key would not belong to this domain.
    server->set("tenants", QJsonArray{QJsonObject{{"ID", "T1"}, {"name", "Tenant One"},
                                                  {"domains", QJsonArray{QJsonObject{{"guid", "D1"}, {"name", "Core"}}}}}});
    // The order counts, as the tests choose templates by index: 0 is P1 and 1 is P2. The two
    // differ in user, access method and jump box, so a wrong choice shows in the working data.
    server->set("profiles", QJsonObject{{"D1", QJsonArray{templateOf("P1", "first", cliOf("u1", 0, "J1")),
                                                          templateOf("P2", "second", cliOf("u2", 1, ""))}}});
    server->set("jumpboxes", QJsonObject{{"D1", QJsonArray{QJsonObject{
                                                    {"ID", "J1"}, {"alias", "jb"}, {"ipAddr", "10.0.0.9"}, {"port", 22},
                                                    {"mode", 1}, {"userName", "jbuser"}, {"password", "jb-pass"}}}}});
    server->set("sshKeys", QJsonObject{{"D1", QJsonArray{QJsonObject{{"ID", "K1"}, {"alias", "key one"},
                                                                     {"keyName", "k"}, {"keyContent", "KEYTEXT"},
                                                                     {"userId", "alice-id"}}}}});
    // lastProfileId decides which template a freshly loaded device opens with, here P1.
    server->set("profileRels", QJsonObject{{"dev1", QJsonObject{{"id", "r1"}, {"devId", "dev1"}, {"userId", "alice-id"},
                                                                {"lastProfileId", "P1"}}}});
    // The DriverId given here has to be a key of the drivers set below.
    server->set("sharedSettings",
                QJsonObject{{"dev1", QJsonObject{{"ID", "dev1"}, {"HostName", "router-1"}, {"ManageIp", "10.0.0.1"},
                                                 {"DriverId", "DRV"}, {"SubType", 7},
                                                 {"CliSetting", QJsonObject{{"TelnetPort", 23}, {"SSHPort", 22}}}}}});
    server->set("drivers", QJsonObject{{"DRV", QJsonObject{{"ID", "DRV"}, {"cliParam", QJsonObject{}}}}});
}

// The search hit that a user would click. Its id and domainId must be the keys used in fillServer,
// since the rest of the device is loaded from the server by them.
SearchDeviceInfo dev1()
{
    SearchDeviceInfo info;
    info.id = "dev1";
    info.name = "router-1";
    info.IP = "10.0.0.1";
    info.mainType = 2;
    info.domainId = "D1";
    return info;
}

class DeviceDialogTest : public view_test::ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        runSync(app.connectionDb->initSqlite(), 10000);
        // A static pointer to this test's window, which TearDown sets back to null before the base
        // class takes its own things down.
        MessageBox::homeContext = window.get();
        fillServer(server);
        // The secrets of templates, jump boxes and keys come encrypted for this key.
        const QJsonObject key = server->command({{"cmd", "key"}});
        // Both parts of the key are set before the tenants are loaded, and so before a template,
        // jump box or key can be read from the server.
        app.web->publicKeyModulus = key["modulus"].toString();
        app.web->publicKeyExponent = key["exponent"].toString();
        runSync(app.domainMgr->loadTenants(app.web));
        // Discards what the preparation has logged, so that logged() finds only lines written by
        // the test itself.
        conndb_test::logCapture().take();
    }
    void TearDown() override
    {
        // Dialogs still open at the end are closed while the window and the server they use exist.
        // A layer that refuses to close fails the test.
        EXPECT_TRUE(kit_test::closeOpenLayers());
        MessageBox::homeContext = nullptr;
        ServerViewTest::TearDown();
    }

    // Starts the dialog without waiting for its result, which comes only when the user closes it.
    // The running call is kept in shown, and the dialog that appeared is returned, or null if none
    // did.
    ConnectionDialog* open()
    {
        shown = std::make_unique<Running<std::optional<ConnectionData>>>(
            ConnectionDialog::showFor(window.get(), std::nullopt, ConnectionDlgType::NEW_CONNECT_TYPE));
        return shownDialog();
    }
    // Runs one of the dialog's steps to its end.
    static void run(QCoro::Task<> step)
    {
        // A step that does not finish in 15 seconds is a fatal failure of this helper only; the
        // calling test goes on to its next line.
        RunningVoid running(std::move(step));
        ASSERT_TRUE(running.finish(15000));
    }
    ConnectionDialog* openDevice()
    {
        ConnectionDialog* dialog = open();
        if (dialog) {
            run(dialog->onSearchDevice(dev1()));
        }
        return dialog;
    }
    // Answers the kit's message box (question or warning) with the button; its "title: text".
    static QString answerKitBox(const QString& button)
    {
        DialogRoute* box = view_test::waitForRouteWith(QStringLiteral("messageBox"), 10000);
        if (!box) {
            return QStringLiteral("<no box>");
        }
        // The text is read before the click because the click closes the box. Waiting for the
        // layer to go afterwards keeps the next call from finding the same box again. A box that
        // did not appear gives "<no box>", which then shows up in the failed comparison.
        const QString text = kit_test::titleOf(box) + QStringLiteral(": ") + kit_test::textOf(box);
        kit_test::click(kit_test::buttonOf(box, button));
        waitLayerGone(QStringLiteral("messageBox"));
        return text;
    }
    static bool logged(const QString& text)
    {
        // Taking the log also empties it, so a line can be found once. Two texts from the same
        // step cannot be looked for with two calls.
        return conndb_test::logCapture().take().join('\n').contains(text);
    }
    // The current screen's control (older screens wait hidden for their deletion).
    static QWidget* current(ConnectionDialog* dialog, const QString& name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog->control(name);
    }

    // The editor page of that type in the newest layer that holds one.
    template<typename W>
    static W* shownEditor()
    {
        W* found = nullptr;
        waitUntil([&found] {
            // The loop goes on after a hit, so the last route in the list that holds such a page
            // wins. If none turns up before the wait ends, the result is null.
            for (DialogRoute* route : kit_test::openRoutes()) {
                if (W* page = route->findChild<W*>()) {
                    found = page;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Owns the dialog call in progress. Tests read done to see that the dialog is still open and
    // result for what it returned; a test that opens several dialogs finishes one before storing
    // the next.
    std::unique_ptr<Running<std::optional<ConnectionData>>> shown;
};

// Follows the template id through the switch: P1 from the device's last use, P2 by choice, then
// customizedProfileId with P2 remembered in prevProfileId, and P2 again when the switch is turned
// back on. P2 is chosen first because it is not the first entry, so a fallback to the first would
// be noticed.
TEST_F(DeviceDialogTest, FoundDeviceOpensWithItsTemplateAndTheToggleRestoresTheEarlierOne)
{
    ConnectionDialog* dialog = openDevice();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->mode(), ConnectionDisplayMode::KLConnectionShowAdvance);
    EXPECT_EQ(dialog->hostText(), "router-1(10.0.0.1)");
    EXPECT_FALSE(dialog->workingData().isLocal);
    EXPECT_TRUE(dialog->useTemplate());
    EXPECT_EQ(dialog->templateId(), "P1");
    EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.UserName, "u1");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    run(dialog->onSelectTemplate(1));
    EXPECT_EQ(dialog->templateId(), "P2");
    EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.UserName, "u2");

    dialog->onUseTemplateChanged(false);
    EXPECT_FALSE(dialog->useTemplate());
    EXPECT_EQ(dialog->templateId(), ConnectionDialog::customizedProfileId);
    EXPECT_EQ(dialog->workingData().prevProfileId, "P2");
    EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.UserName, "u2") << "the template's values stay";
    // An edit made while the template is off goes straight into the working data. It has to differ
    // from "u2" so that the later overwriting can be seen.
    typeInto(dialog->field(QStringLiteral("Username:")), "mine");
    EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.UserName, "mine");

    dialog->onUseTemplateChanged(true);
    EXPECT_TRUE(dialog->useTemplate());
    EXPECT_EQ(dialog->templateId(), "P2") << "the template chosen before, not the first";
    EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.UserName, "u2") << "edits in between are overwritten";
}

TEST_F(DeviceDialogTest, TheBoxGrowsToTheDeviceScreenAndShowsTheWholeCheckBoxLabel)
{
    window->resize(1100, 750);
    ConnectionDialog* dialog = openDevice();
    ASSERT_NE(dialog, nullptr);
    // The scroll area around the content shows whether the box has grown enough: a vertical scroll
    // bar would mean that the content is taller than the box. Growing may take some time, so the
    // check is polled.
    auto* content = dialog->window()->findChild<QScrollArea*>(QStringLiteral("dialogContent"));
    ASSERT_NE(content, nullptr);
    // The box first fits the one-line search; the device screen is much taller.
    EXPECT_TRUE(waitUntil([content] { return !content->verticalScrollBar()->isVisible(); }))
        << "the box kept the search screen's height: " << content->height();
    auto* useTemplate = current(dialog, QStringLiteral("Use Login Template: "));
    ASSERT_NE(useTemplate, nullptr);
    // A check box narrower than its size hint would cut off its label.
    EXPECT_GE(useTemplate->width(), useTemplate->sizeHint().width());
}

TEST_F(DeviceDialogTest, JumpboxNoneAndTheDecodeChallengeRowOnlyForSsh)
{
    ConnectionDialog* dialog = openDevice();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->templateId(), "P1");
    // Turning the template off leaves P1's values in place, so the test starts with jump box J1
    // and has something to remove.
    dialog->onUseTemplateChanged(false);
    const CliSetting& cli = dialog->workingData().stDeviceSetting.cliSetting;
    EXPECT_EQ(cli.TelnetProxyIdForPallastro, "J1");
    ASSERT_TRUE(dialog->workingData().jumpbox());
    // Entry 0 is "none" and the jump boxes follow from 1, so the box at position i of the list is
    // chosen with i + 1.
    run(dialog->onSelectJumpbox(0));
    EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.TelnetProxyIdForPallastro, "");
    EXPECT_FALSE(dialog->workingData().jumpbox());
    run(dialog->onSelectJumpbox(1));
    EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.TelnetProxyIdForPallastro, "J1")
        << "entry 1 is the first jump box";

    struct Row {
        const char* protocol;
        bool decodeRow;
        bool passwordRow;
        bool keyRow;
    };
    // The rows are a sequence and not independent cases. SSH comes twice, so its rows are checked
    // both when coming from Telnet and when coming back from the key login.
    for (const Row& r : {Row{"Telnet", false, true, false}, Row{"SSH", true, true, false},
                         Row{"SSH Public Key", false, false, true}, Row{"SSH", true, true, false}}) {
        // The decode challenge is switched on while the protocol is still SSH, right before
        // leaving it. The check after the loop can then tell that the change of protocol has
        // turned it off, and that returning to SSH did not turn it on again.
        if (QString(r.protocol) == QLatin1String("SSH Public Key")) {
            dialog->onDecodeChallengeChanged(true);
        }
        chooseProtocol(dialog, r.protocol);
        // A row that does not apply is expected to be missing altogether, so the test asks whether
        // the control exists and not whether it is visible.
        EXPECT_EQ(current(dialog, QStringLiteral("Decode Challenge:")) != nullptr, r.decodeRow) << r.protocol;
        EXPECT_EQ(current(dialog, QStringLiteral("Password:")) != nullptr, r.passwordRow) << r.protocol;
        EXPECT_EQ(current(dialog, QStringLiteral("Private Key:")) != nullptr, r.keyRow) << r.protocol;
        EXPECT_EQ(dialog->currProtocols(), r.protocol);
    }
    EXPECT_FALSE(dialog->workingData().stDeviceSetting.cliSetting.decodeChallengeEnable)
        << "leaving SSH switched the decode challenge off";
}

TEST_F(DeviceDialogTest, ClosingTheSpinnerShowsNothing)
{
    ConnectionDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Long enough for the Escape to come first on a loaded machine.
    delayNext(QStringLiteral("getDeviceProfileRel/dev1"), 3000);
    // Left running while the delayed request holds it up, which gives the test time to find the
    // spinner and close it.
    RunningVoid searching(dialog->onSearchDevice(dev1()));
    DialogRoute* spinner = nullptr;
    ASSERT_TRUE(waitUntil([&spinner] {
        for (DialogRoute* route : kit_test::openRoutes()) {
            if (route->objectName() == QLatin1String("loadingRoute")) {
                spinner = route;
            }
        }
        return spinner != nullptr;
    }));
    // Escape goes to the spinner's own layer, not to the dialog beneath it. The search must then
    // end by itself, with nothing of the device taken over and no error box.
    QTest::keyClick(spinner, Qt::Key_Escape);
    ASSERT_TRUE(searching.finish(15000));
    EXPECT_EQ(dialog->mode(), ConnectionDisplayMode::Search);
    EXPECT_TRUE(dialog->hostText().isEmpty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_TRUE(logged("search device breaked by user."));
}

TEST_F(DeviceDialogTest, FailedDeviceLoadKeepsTheSearch)
{
    ConnectionDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The first template request is the one made by the loading of the device itself. A failure
    // there is logged with a different text from one in the dialog's later request.
    failNext(QStringLiteral("Profile/list"), QStringLiteral("templates are gone"));
    run(dialog->onSearchDevice(dev1()));
    EXPECT_EQ(dialog->mode(), ConnectionDisplayMode::Search);
    // The error box may appear only after the step has ended, so it is waited for.
    ASSERT_TRUE(waitUntil([this] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(logged("search device excepton:"));
    EXPECT_FALSE(shown->done) << "the dialog stays open";

    // The next try loads the device.
    run(dialog->onSearchDevice(dev1()));
    EXPECT_EQ(dialog->mode(), ConnectionDisplayMode::KLConnectionShowAdvance);
}

TEST_F(DeviceDialogTest, SaveToTemplateGoesThroughThePickerAndAFailedSaveKeepsTheCache)
{
    ConnectionDialog* dialog = openDevice();
    ASSERT_NE(dialog, nullptr);
    dialog->onUseTemplateChanged(false);
    typeInto(dialog->field(QStringLiteral("Username:")), "saved-user");
    // This keeps the template object from before the saves. After a successful save the manager
    // has to return an object with the new user, while this one still says "u1".
    const LoginProfileMgr::ProfilePtr cached = dialog->loginProfileMgr()->getProfileById("P1");
    ASSERT_TRUE(cached);

    struct Try {
        const char* name;
        bool fails;
        QString cachedUser;
    };
    // The failed save comes first, so the cache is expected to hold "u1" after the first round and
    // "saved-user" after the second. In the other order the failure could not be told from the
    // earlier success.
    for (const Try& t : {Try{"failed save", true, "u1"}, Try{"saved", false, "saved-user"}}) {
        boxes.clear();
        // The log is not cleared between the rounds, so requests are counted from here: 0 becomes
        // 1 in the first round and 1 becomes 2 in the second.
        const int saves = requests(QStringLiteral("Profile/save")).size();
        if (t.fails) {
            failNext(QStringLiteral("Profile/save"), QStringLiteral("no space left"));
        }
        // The step waits for two answers in turn, the picker and the confirmation, so it has to
        // keep running while the test gives them.
        RunningVoid saving(dialog->saveToTemplate());
        DialogRoute* picker = view_test::waitForRouteWith(QStringLiteral("dlgSelectProfile"));
        ASSERT_NE(picker, nullptr) << t.name;
        auto* page = picker->findChild<DlgSelectProfile*>();
        // Row 0 is the template named "first", which is P1. The question that follows must quote
        // that name.
        page->tableController()->setSelected(0, true);
        kit_test::click(kit_test::buttonOf(picker, QStringLiteral("OK")));
        EXPECT_EQ(answerKitBox(QStringLiteral("Yes")),
                  "Confirmation: Are you sure you want to update the login template \"first\" with current login "
                  "settings?")
            << t.name;
        ASSERT_TRUE(saving.finish(15000)) << t.name;
        EXPECT_EQ(requests(QStringLiteral("Profile/save")).size(), saves + 1) << t.name;
        if (t.fails) {
            EXPECT_EQ(boxes.size(), 1) << t.name;
            EXPECT_TRUE(boxes.join('\n').contains("no space left")) << boxes.join('\n').toStdString();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        }
        const LoginProfileMgr::ProfilePtr now = dialog->loginProfileMgr()->getProfileById("P1");
        ASSERT_TRUE(now) << t.name;
        EXPECT_EQ(now->connectionTemplete.UserName, t.cachedUser) << t.name;
        EXPECT_EQ(cached->connectionTemplete.UserName, "u1") << t.name << ": the picked object is never edited";
        // Whatever happens to the template, the user's edit in the dialog itself stays.
        EXPECT_EQ(dialog->workingData().stDeviceSetting.cliSetting.UserName, "saved-user") << t.name;
    }
}

TEST_F(DeviceDialogTest, SaveToTemplateWithInvalidSettingsWarnsOnly)
{
    ConnectionDialog* dialog = openDevice();
    ASSERT_NE(dialog, nullptr);
    dialog->onUseTemplateChanged(false);
    chooseProtocol(dialog, "SSH");
    // The challenge is on, but the template's settings came with an empty decode key id. This
    // makes the settings invalid, and the check has to stop the step before the picker opens or
    // anything is sent.
    dialog->onDecodeChallengeChanged(true);
    RunningVoid saving(dialog->saveToTemplate());
    EXPECT_EQ(answerKitBox(QStringLiteral("OK")),
              "Warning: Please select a private key for Decode Challenge to connect.");
    ASSERT_TRUE(saving.finish(15000));
    EXPECT_EQ(view_test::routeWith(QStringLiteral("dlgSelectProfile")), nullptr);
    EXPECT_TRUE(requests(QStringLiteral("Profile/save")).isEmpty());
}

// Runs the same two passes for each kind of entry: first the save is refused, then the same entry
// is made again with success. Each row only supplies how to open the editor, fill it and read the
// outcome.
TEST_F(DeviceDialogTest, EachNewEntrySavesOnTheServerAndIsChosenAndAFailedSaveKeepsTheChoice)
{
    ConnectionDialog* dialog = openDevice();
    ASSERT_NE(dialog, nullptr);
    // Gives completeNewKey a folder of its own, removed at the end of the test.
    QTemporaryDir dir;
    struct Row {
        const char* name;
        QString savePath;
        std::function<QCoro::Task<>()> choose; // picks the "--New ...--" entry
        std::function<void()> fill;            // completes the editor and presses OK
        std::function<QString()> chosen;       // the dialog's choice afterwards
        std::function<QString()> made;         // the id the server stored
    };
    // The OK button belongs to the dialog layer around the page and not to the page, so the layer
    // is looked up first.
    auto submitPage = [](QWidget* page) {
        kit_test::click(kit_test::buttonOf(DialogRoute::of(page), QStringLiteral("OK")));
    };
    const auto profiles = dialog->loginProfileMgr();
    const auto network = dialog->networkSettingMgr();
    // The lambdas read the list sizes when they are called, so they fit both passes. The entry for
    // a new item comes after the existing ones: index 2 with two templates, 1 with one key, and 2
    // with one jump box because "none" takes index 0. The made functions return an empty text
    // unless the list has grown by exactly one.
    const Row rows[] = {
        {"--New Template--", "Profile/save", [&] { return dialog->onSelectTemplate(int(profiles->profiles.size())); },
         [&] {
             auto* page = shownEditor<LoginTemplatePage>();
             ASSERT_NE(page, nullptr);
             QTest::keyClicks(page->control(QStringLiteral("Template Name:"))->findChild<QLineEdit*>(), "third");
             submitPage(page);
         },
         [&] { return dialog->templateId(); },
         [&] { return profiles->profiles.size() == 3 ? profiles->profiles.last()->id : QString(); }},
        {"--New Private Key--", "SSHPrivateKey/save",
         [&] {
             // The row before leaves the dialog with a template in use, which has to be off before
             // the key login can be chosen. In the second pass it is off already and the block is
             // skipped.
             if (dialog->useTemplate()) {
                 dialog->onUseTemplateChanged(false);
                 chooseProtocol(dialog, "SSH Public Key");
             }
             return dialog->onSelectPrivateKey(int(network->sshPrivateKeyList.size()));
         },
         [&] { credential_test::completeNewKey(shownEditor<PrivateKeyPage>(), QDir(dir.path())); },
         [&] { return dialog->workingData().stDeviceSetting.cliSetting.SSHKeyId; },
         [&] { return network->sshPrivateKeyList.size() == 2 ? network->sshPrivateKeyList.last()->ID : QString(); }},
        {"--New Jumpbox--", "Jumpbox/save",
         [&] { return dialog->onSelectJumpbox(int(network->jumpboxList.size()) + 1); },
         [&] { credential_test::completeNewJumpbox(shownEditor<JumpboxPage>()); },
         [&] { return dialog->workingData().stDeviceSetting.cliSetting.TelnetProxyIdForPallastro; },
         [&] { return network->jumpboxList.size() == 2 ? network->jumpboxList.last()->ID : QString(); }},
    };
    for (const Row& row : rows) {
        // A failed save shows the server's error and keeps the previous choice.
        boxes.clear();
        // Read before the step starts, since this is the choice that a refused save must leave in
        // place.
        const QString before = row.chosen();
        failNext(row.savePath, QStringLiteral("save refused"));
        // choose() opens the editor and then waits for it, so it is started first and fill()
        // completes the editor while it runs.
        RunningVoid failing(row.choose());
        row.fill();
        ASSERT_TRUE(failing.finish(15000)) << row.name;
        ASSERT_EQ(boxes.size(), 1) << row.name;
        EXPECT_TRUE(boxes.first().contains("save refused")) << boxes.first().toStdString();
        EXPECT_EQ(row.chosen(), before) << row.name;
        EXPECT_TRUE(row.made().isEmpty()) << row.name << ": nothing new in the cache";
        // The error box of the refused save has to be gone before the editor is opened again.
        waitBoxesGone();

        boxes.clear();
        RunningVoid choosing(row.choose());
        row.fill();
        ASSERT_TRUE(choosing.finish(15000)) << row.name;
        // The refused request counts too, so two are expected. Each kind has its own save path,
        // which keeps the rows from disturbing each other's count.
        EXPECT_EQ(requests(row.savePath).size(), 2) << row.name;
        const QString made = row.made();
        EXPECT_FALSE(made.isEmpty()) << row.name;
        // made is checked for being non-empty first; otherwise two empty texts would pass as a
        // match.
        EXPECT_EQ(row.chosen(), made) << row.name;
        EXPECT_TRUE(boxes.isEmpty()) << row.name << ": " << boxes.join('\n').toStdString();
    }
}

TEST_F(DeviceDialogTest, FailedTemplateLoadWhileSearchingKeepsTheSearch)
{
    ConnectionDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The device's own load reads the templates first; the dialog's read fails.
    delayNext(QStringLiteral("Profile/list"), 0);
    // The zero delay scripted above takes up the first template request, so this failure meets the
    // second one.
    failNext(QStringLiteral("Profile/list"), QStringLiteral("templates are gone"));
    run(dialog->onSearchDevice(dev1()));
    EXPECT_EQ(dialog->mode(), ConnectionDisplayMode::Search);
    EXPECT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    // Only this log line tells the failure from one in the device's own load; for the user both
    // end in the search with one error box. The words are spelled as the dialog logs them.
    EXPECT_TRUE(logged("search device load klsetting faield:"));
    EXPECT_FALSE(shown->done) << "the dialog stays open";
}

TEST_F(DeviceDialogTest, EditTypeReloadsTheDeviceAndTheSessionTabKeepsItsTemplate)
{
    // The two types are told apart by their source: the dialog is given P2, while the server
    // remembers P1 as last used. P1 at the end means that the device was loaded afresh, P2 that
    // the given data was kept.
    struct Row {
        const char* name;
        ConnectionDlgType type;
        int relationReads; // the fresh load reads the device's last template
        QString templateId;
    };
    const Row rows[] = {
        {"EDIT_TYPE", ConnectionDlgType::EDIT_TYPE, 1, "P1"},
        {"EDIT_SESSION_TAB_TYPE", ConnectionDlgType::EDIT_SESSION_TAB_TYPE, 0, "P2"},
    };
    for (const Row& row : rows) {
        // The counts below are absolute, so requests of the previous round must be gone.
        server->command({{"cmd", "reset-log"}});
        ConnectionData given = view_test::deviceData(QStringLiteral("router-1"));
        given.stDeviceSetting.devId = QStringLiteral("dev1");
        given.stDeviceSetting.manageIp = QStringLiteral("10.0.0.1");
        given.stDeviceSetting.profileId = QStringLiteral("P2");
        given.mainType = 2;
        // Differs from the device's name on the server, so a reload that replaced the user's own
        // name would be noticed.
        given.name = QStringLiteral("my favourite");
        shown = std::make_unique<Running<std::optional<ConnectionData>>>(
            ConnectionDialog::showFor(window.get(), given, row.type));
        ConnectionDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr) << row.name;
        // Completing starts after the first frame; its first request shows it began.
        ASSERT_TRUE(waitUntil([dialog] { return !requests(QStringLiteral("Profile/list")).isEmpty() && !dialog->completing(); },
                              15000))
            << row.name;
        EXPECT_EQ(requests(QStringLiteral("getDeviceProfileRel/dev1")).size(), row.relationReads) << row.name;
        EXPECT_EQ(dialog->templateId(), row.templateId) << row.name;
        EXPECT_EQ(dialog->workingData().name, "my favourite") << row.name;
        EXPECT_EQ(dialog->workingData().uniqueId(), given.uniqueId()) << row.name << ": the clone keeps the id";
        EXPECT_TRUE(boxes.isEmpty()) << row.name << ": " << boxes.join('\n').toStdString();
        // Closes the dialog and ends its call before the next round stores a new one in shown.
        kit_test::click(dialog->findChild<QPushButton*>(QStringLiteral("cancel")));
        ASSERT_TRUE(shown->finish()) << row.name;
    }
}

TEST_F(DeviceDialogTest, EditTypeFailuresCloseTheDialogWithoutResult)
{
    struct Row {
        const char* name;
        std::function<void()> script;
    };
    // Both scripts make a template request fail, the first one the first request and the second
    // one the request after it. Between them they cover both points at which an edited device can
    // fail to load.
    const Row rows[] = {
        {"the domain's templates fail",
         [] { failNext(QStringLiteral("Profile/list"), QStringLiteral("server trouble")); }},
        {"the fresh reload fails",
         [] {
             delayNext(QStringLiteral("Profile/list"), 0);
             failNext(QStringLiteral("Profile/list"), QStringLiteral("server trouble"));
         }},
    };
    for (const Row& row : rows) {
        boxes.clear();
        // The script has to be in place before the dialog is shown, because the dialog starts
        // loading on its own.
        row.script();
        ConnectionData given = view_test::deviceData(QStringLiteral("router-1"));
        given.stDeviceSetting.devId = QStringLiteral("dev1");
        given.stDeviceSetting.profileId = QStringLiteral("P2");
        shown = std::make_unique<Running<std::optional<ConnectionData>>>(
            ConnectionDialog::showFor(window.get(), given, ConnectionDlgType::EDIT_TYPE));
        ASSERT_TRUE(shown->finish(15000)) << row.name;
        // There are two layers of optional here: the outer one is set when the call has finished,
        // the inner one when the dialog returned data. Only the inner one may be missing, as
        // finish() has already succeeded.
        EXPECT_FALSE(shown->result && *shown->result) << row.name << ": no result";
        ASSERT_EQ(boxes.size(), 1) << row.name;
        EXPECT_TRUE(boxes.first().contains("server trouble")) << boxes.first().toStdString();
        // Lets the closed layers disappear so that the next round starts with an empty window.
        waitUntil([] { return kit_test::openRoutes().isEmpty(); });
    }
}

} // namespace

// Pictures of the dialog in its three modes for a person to look at: taken
// only when PALLASTRO_SHOTS_DIR names a folder (run under a real display
// server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.
class DeviceDialogShots : public DeviceDialogTest {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
        if (dir.isEmpty()) {
            GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
        }
        DeviceDialogTest::SetUp();
        window->setWindowTitle(QStringLiteral("Tessaro Pallastro"));
        window->setGeometry(0, 0, 1100, 750);
        // Gives the window time to take its new size and be painted before the first picture.
        QTest::qWait(200);
    }
    void shoot(const QString& name) { kit_test::saveScreenshot(window.get(), dir, name); }
    QString dir;
};

// Takes the pictures in the order search, device, edit. The first two come from one dialog; the
// third needs a second dialog, and the pointer is set anew because the first one has been
// cancelled by then.
TEST_F(DeviceDialogShots, SearchServerDeviceAndEditModes)
{
    QJsonArray found;
    // The last part of the address is taken from the size before the append, so the entries end in
    // 1, 2 and 3. All three names contain the typed "rou".
    for (const char* name : {"router-1", "router-2-edge", "router-core-3"}) {
        found.append(QJsonObject{{"ID", QString::fromLatin1(name)}, {"name", QString::fromLatin1(name)},
                                 {"IP", "10.0.0." + QString::number(found.size() + 1)}, {"mainType", 2}, {"subType", 7}});
    }
    server->set(QStringLiteral("devices"), QJsonObject{{"D1", found}});
    ConnectionDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Only an active window can give a widget the keyboard focus, so this comes before setFocus().
    window->activateWindow();
    dialog->searchDropDown()->editor()->setFocus();
    QTest::keyClicks(dialog->searchDropDown()->editor(), QStringLiteral("rou"));
    // Waits for the result and for the list to be on the screen, since a picture taken after the
    // first alone could lack the list.
    waitUntil([dialog] {
        QFrame* list = dialog->searchDropDown()->dropdown()->floatingList();
        return dialog->searchDropDown()->hasResult() && list && list->isVisible();
    }, 15000);
    shoot(QStringLiteral("connection-dialog-search"));

    run(dialog->onSearchDevice(dev1()));
    ASSERT_EQ(dialog->mode(), ConnectionDisplayMode::KLConnectionShowAdvance);
    shoot(QStringLiteral("connection-dialog-device"));
    // Cancelling ends the first dialog's call, after which shown can take the second one.
    kit_test::click(dialog->findChild<QPushButton*>(QStringLiteral("cancel")));
    ASSERT_TRUE(shown->finish());

    ConnectionData given = view_test::deviceData(QStringLiteral("router-1"));
    given.stDeviceSetting.devId = QStringLiteral("dev1");
    given.stDeviceSetting.manageIp = QStringLiteral("10.0.0.1");
    given.mainType = 2;
    given.tenantName = QStringLiteral("Tenant One");
    given.domainName = QStringLiteral("Core");
    // A name unlike that of the device makes it visible in the picture that the user's own name is
    // shown.
    given.name = QStringLiteral("core router (favourite)");
    shown = std::make_unique<Running<std::optional<ConnectionData>>>(
        ConnectionDialog::showFor(window.get(), given, ConnectionDlgType::EDIT_TYPE));
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([dialog] { return !requests(QStringLiteral("Profile/list")).isEmpty() && !dialog->completing(); },
                          15000));
    shoot(QStringLiteral("connection-dialog-edit"));
    kit_test::click(dialog->findChild<QPushButton*>(QStringLiteral("cancel")));
    ASSERT_TRUE(shown->finish());
}
