// The connection dialog's direct connection: the validation rules in their
// order, rows by protocol, ports, the returned data, titles and links.

#include "view/connection_dialog_env.h"

#include "mgr/connection_db.h"
#include "net/login_status.h"
#include "view/server_view_env.h"
#include "widget/message_box.h"
#include "widget/tq/tq_controls.h"

using namespace connection_dialog_test;
using testing_support::runSync;
using view_test::Running;

namespace {

// Fixture that gives each test a connection database, a home window for message boxes and one
// pending dialog call. Tests that act as a user go through open(), then connect(), and read the
// outcome from shown. Tests of a single rule build a ConnectionDialog themselves and question it
// without showing it.
class DirectDialogTest : public view_test::ServerViewTest {
protected:
    void SetUp() override
    {
        // The base goes first, since the next lines already use app and window.
        ServerViewTest::SetUp();
        runSync(app.connectionDb->initSqlite(), 10000);
        MessageBox::homeContext = window.get();
    }
    void TearDown() override
    {
        // EXPECT rather than ASSERT, so a layer that refuses to close fails the test but the rest
        // of the teardown still runs.
        EXPECT_TRUE(kit_test::closeOpenLayers());
        // homeContext is static and outlives the test, so it is cleared before the base teardown.
        MessageBox::homeContext = nullptr;
        ServerViewTest::TearDown();
    }

    // Starts the dialog call and keeps it in shown, replacing any earlier one, then waits for the
    // dialog to appear. Returns null when none comes, so callers assert on it first.
    ConnectionDialog* open(std::optional<ConnectionData> data, ConnectionDlgType type)
    {
        shown = std::make_unique<Running<std::optional<ConnectionData>>>(
            ConnectionDialog::showFor(window.get(), std::move(data), type));
        return shownDialog();
    }
    // Connect: the warning's text, or "" when the dialog closed with data.
    QString connect(ConnectionDialog* dialog)
    {
        submit(dialog);
        // A short wait tells success from a warning: accepted input ends the call, while a warning
        // leaves it pending behind a message box.
        if (shown->finish(300)) {
            return QString();
        }
        DialogRoute* box = view_test::waitForRouteWith(QStringLiteral("messageBox"), 5000);
        if (!box) {
            // With neither a box nor a result, a slow close gets five more seconds. The marker
            // text matches no expected warning and is not empty, so it can't pass for either
            // outcome.
            return shown->finish(5000) ? QString() : QStringLiteral("<no box>");
        }
        // Title and text are joined, so one comparison covers both.
        const QString text = kit_test::titleOf(box) + QStringLiteral(": ") + kit_test::textOf(box);
        kit_test::click(kit_test::buttonOf(box, QStringLiteral("OK")));
        // The box must be gone before returning, or the next connect() could pick up this old one.
        waitLayerGone(QStringLiteral("messageBox"));
        return text;
    }

    // The result is optional twice: the outer level says whether the call has finished, the inner
    // whether it returned data. Tests check both before reading it.
    std::unique_ptr<Running<std::optional<ConnectionData>>> shown;
};

// A local device that passes validation as it stands with method 0, so a test has to break only
// what it is about.
ConnectionData localData(int method = 0)
{
    ConnectionData data;
    data.isLocal = true;
    // Differs from the host, so a test can see whether the name was replaced.
    data.name = QStringLiteral("old name");
    data.stDeviceSetting.hostname = QStringLiteral("10.0.0.1");
    data.stDeviceSetting.manageIp = QStringLiteral("10.0.0.1");
    // The rows below use 0 for Telnet, 1 for SSH and 2 for SSH Public Key.
    data.stDeviceSetting.cliSetting.AccessMethod = method;
    return data;
}

// Several rows carry more than one fault, and the message expected shows which rule is asked
// first: address before user name, and user name or private key before port.
TEST_F(DirectDialogTest, ValidationRulesFirstFailureWins)
{
    const QString ip = QStringLiteral("Please enter an IP address to connect.");
    const QString user = QStringLiteral("Please enter the Username to connect.");
    const QString decode = QStringLiteral("Please select a private key for Decode Challenge to connect.");
    const QString key = QStringLiteral("Please select a private key to connect.");
    const QString port = QStringLiteral("Invalid port. Please enter a port between 1 and 65535.");
    struct Row {
        const char* name;
        std::function<void(ConnectionData&)> change;
        QString expected;
    };
    const Row rows[] = {
        {"no address, no user, bad port", [](ConnectionData& d) {
             // Three faults at once, as localData() sets no user name either. The hostname stays
             // filled, so the address rule goes by manageIp.
             d.stDeviceSetting.manageIp.clear();
             d.stDeviceSetting.cliSetting.AccessMethod = 1;
             d.stDeviceSetting.cliSetting.SSHPort = 0;
         }, ip},
        {"SSH without user, bad port", [](ConnectionData& d) {
             d.stDeviceSetting.cliSetting.AccessMethod = 1;
             d.stDeviceSetting.cliSetting.SSHPort = 0;
         }, user},
        {"direct decode challenge without a key object", [](ConnectionData& d) {
             d.stDeviceSetting.cliSetting.AccessMethod = 1;
             // The user name is filled in so that the check gets past that rule.
             d.stDeviceSetting.cliSetting.UserName = QStringLiteral("u");
             d.stDeviceSetting.cliSetting.decodeChallengeEnable = true;
         }, decode},
        {"server decode challenge without a key id", [](ConnectionData& d) {
             d.isLocal = false;
             d.stDeviceSetting.cliSetting.AccessMethod = 1;
             d.stDeviceSetting.cliSetting.decodeChallengeEnable = true;
             // A key object is present here but freshly built, which isn't enough for a server
             // device.
             d.setDecodeChallengePrivateKey(std::make_shared<NsSshPrivateKey>());
         }, decode},
        {"public key without a key", [](ConnectionData& d) {
             d.stDeviceSetting.cliSetting.AccessMethod = 2;
             d.stDeviceSetting.cliSetting.UserName = QStringLiteral("u");
             d.stDeviceSetting.cliSetting.SSHPort = 0;
         }, key},
        {"Telnet port 0", [](ConnectionData& d) { d.stDeviceSetting.cliSetting.TelnetPort = 0; }, port},
        {"server device without a user name", [](ConnectionData& d) {
             // The same missing user name that fails a local SSH device passes here, because
             // isLocal is false.
             d.isLocal = false;
             d.stDeviceSetting.cliSetting.AccessMethod = 1;
         }, QString()},
        {"Telnet without a user name", [](ConnectionData&) {}, QString()},
    };
    for (const Row& row : rows) {
        // Fresh data for each row, so no change leaks into the next.
        ConnectionData data = localData();
        row.change(data);
        ConnectionDialog dialog(nullptr, data, ConnectionDlgType::EDIT_SESSION_TAB_TYPE);
        EXPECT_EQ(dialog.validInput(), row.expected) << row.name;
    }
}

// One dialog stays open throughout. Each refused Connect is followed by the input that cures it,
// so the steps depend on their order.
TEST_F(DirectDialogTest, DirectConnectWithoutTextThenPortsAndProtocols)
{
    ConnectionDialog* dialog = open(std::nullopt, ConnectionDlgType::NEW_CONNECT_TYPE);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->mode(), ConnectionDisplayMode::Search);
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("submit")), nullptr) << "no buttons while searching";
    // Calls the handler directly with an empty host, which skips the search and leaves the address
    // missing.
    dialog->onDirectConnect(QString());
    ASSERT_TRUE(waitUntil([dialog] { return dialog->findChild<QPushButton*>(QStringLiteral("submit")) != nullptr; }));
    EXPECT_EQ(connect(dialog), QStringLiteral("Tessaro Pallastro: Please enter an IP address to connect."));
    typeInto(dialog->hostField(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog->field(QStringLiteral("Username:")), nullptr) << "Telnet asks the user name at the prompt";
    EXPECT_EQ(dialog->field(QStringLiteral("Port:"))->text(), QStringLiteral("23"));
    chooseProtocol(dialog, QStringLiteral("SSH"));
    ASSERT_NE(dialog->field(QStringLiteral("Username:")), nullptr);
    EXPECT_EQ(dialog->field(QStringLiteral("Port:"))->text(), QStringLiteral("22"));
    EXPECT_EQ(connect(dialog), QStringLiteral("Tessaro Pallastro: Please enter the Username to connect."));
    typeInto(dialog->field(QStringLiteral("Username:")), QStringLiteral("admin"));
    chooseProtocol(dialog, QStringLiteral("SSH Public Key"));
    ASSERT_NE(dialog->control(QStringLiteral("Private Key:")), nullptr);
    // Asking for the key and not the user name also shows that "admin" survived the change of
    // protocol.
    EXPECT_EQ(connect(dialog), QStringLiteral("Tessaro Pallastro: Please select a private key to connect."));
    chooseProtocol(dialog, QStringLiteral("Telnet"));
    // The values just outside 1 to 65535 on both sides, and an empty field.
    for (const char* port : {"0", "65536", ""}) {
        typeInto(dialog->field(QStringLiteral("Port:")), QLatin1String(port));
        EXPECT_EQ(connect(dialog),
                  QStringLiteral("Tessaro Pallastro: Invalid port. Please enter a port between 1 and 65535."))
            << port;
    }
    typeInto(dialog->field(QStringLiteral("Port:")), QStringLiteral("65535"));
    EXPECT_EQ(connect(dialog), QString());
    ASSERT_TRUE(shown->result && *shown->result);
    const ConnectionData& data = **shown->result;
    EXPECT_TRUE(data.isLocal);
    // No name was entered, so the host serves as the name.
    EXPECT_EQ(data.name, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(data.stDeviceSetting.manageIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(data.stDeviceSetting.cliSetting.TelnetPort, 65535);
    EXPECT_EQ(data.stDeviceSetting.profileId, QStringLiteral("DEVICE_CUSTOMIZED_PROFILE"));
}

TEST_F(DirectDialogTest, PortOneIsAcceptedAndTheNameIsTheHost)
{
    ConnectionData data = localData(0);
    ConnectionDialog* dialog = open(data, ConnectionDlgType::EDIT_SESSION_TAB_TYPE);
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->field(QStringLiteral("Port:")), QStringLiteral("1"));
    typeInto(dialog->hostField(), QStringLiteral("10.2.2.2"));
    EXPECT_EQ(connect(dialog), QString());
    ASSERT_TRUE(shown->result && *shown->result);
    EXPECT_EQ((*shown->result)->name, QStringLiteral("10.2.2.2"));
    EXPECT_EQ((*shown->result)->uniqueId(), data.uniqueId()) << "a clone that keeps the unique id";
    EXPECT_EQ(data.name, QStringLiteral("old name")) << "the caller's data is left alone";
}

// Setting SSH first is the control: the flag survives it, so the change to SSH Public Key is what
// clears it.
TEST_F(DirectDialogTest, SwitchingAwayFromSshClearsTheDecodeChallenge)
{
    ConnectionData data = localData(1);
    data.stDeviceSetting.cliSetting.decodeChallengeEnable = true;
    ConnectionDialog dialog(nullptr, data, ConnectionDlgType::EDIT_SESSION_TAB_TYPE);
    dialog.setCurrProtocols(QStringLiteral("SSH"));
    EXPECT_TRUE(dialog.workingData().stDeviceSetting.cliSetting.decodeChallengeEnable);
    dialog.setCurrProtocols(QStringLiteral("SSH Public Key"));
    EXPECT_FALSE(dialog.workingData().stDeviceSetting.cliSetting.decodeChallengeEnable);
}

TEST_F(DirectDialogTest, TitlesHostEditingAndLinksByTypeAndLogin)
{
    // Method 2, because the Private Key link is checked below.
    ConnectionData data = localData(2);
    // Sixty characters are too long for the tab title, which is expected to keep 48 and add "...".
    data.name = QString(60, QLatin1Char('n'));
    struct Row {
        const char* name;
        ConnectionDlgType type;
        bool loggedIn;
        QString title;
        bool hostEditable;
        QString link;
        QString submit;
    };
    const Row rows[] = {
        {"tab edit, logged out", ConnectionDlgType::EDIT_SESSION_TAB_TYPE, false,
         QStringLiteral("Edit Connection of ") + QString(48, QLatin1Char('n')) + QStringLiteral("..."), true,
         QStringLiteral("None"), QStringLiteral("Connect")},
        {"property, logged in", ConnectionDlgType::EDIT_TYPE, true, QStringLiteral("Connection Property"), false,
         QStringLiteral("Select"), QStringLiteral("Save")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before opening, so the dialog is built in that login state.
        app.loginStatus->isLogin = row.loggedIn;
        ConnectionDialog* dialog = open(data, row.type);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->dlgTitle(), row.title);
        EXPECT_EQ(kit_test::titleOf(DialogRoute::of(dialog)), row.title);
        EXPECT_EQ(dialog->hostField()->lineEdit()->isEnabled(), row.hostEditable);
        for (const char* name : {"Jumpbox:", "Private Key:"}) {
            auto* link = qobject_cast<LinkWithDelete*>(dialog->control(QLatin1String(name)));
            ASSERT_NE(link, nullptr) << name;
            EXPECT_EQ(link->link()->text(), row.link) << name;
            EXPECT_EQ(link->link()->isEnabled(), row.loggedIn) << name << ": pressing it does nothing logged out";
        }
        EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("submit"))->text(), row.submit);
        DialogRoute::of(dialog)->pop();
        // Popping the route must also end the pending call, before the next pass replaces shown.
        ASSERT_TRUE(shown->finish());
        // Otherwise the next pass could find this dialog instead of its own.
        waitLayerGone(QStringLiteral("connectionDialog"));
    }
}

} // namespace
