// The auto-login end to end: our plink against the simulated device, the
// whole add-on pipeline and the real emulator. The session logs itself in,
// enables, hops through a jump box and answers a key's pass phrase, without
// any keystroke; what it types never passes the input add-ons.

#include "autologin/auto_login_frame.h"
#include "mgr/conndb_env.h"
#include "putty/auto_login_addon.h"
#include "putty/cli_record_addon.h"
#include "putty/session_test_env.h"
#include "putty/small_addons.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using conndb_test::ScopedEnv;
using putty_test::SimDevice;
using testing_support::waitUntil;

namespace {

// The four values differ from each other and from ordinary log text, because expectNoSecrets looks
// for them as plain substrings. A common word here could turn up in a log for another reason and
// fail the check.
const QString kPassword = QStringLiteral("Pw-7x1q");
const QString kEnablePassword = QStringLiteral("En-9k2z");
const QString kNestedPassword = QStringLiteral("Ns-4c8v");
const QString kPhrase = QStringLiteral("Pp-3m5w");

// The prompts of the simulated router; the SSH password prompt is plink's own.
QString routerSetting(const QString& hostname = QStringLiteral("Router"))
{
    // One arg call fills both places, since it replaces each occurrence of the lowest-numbered
    // marker. With "Switch" the two prompts become "Switch>" and "Switch#".
    return QStringLiteral(R"({"EnableCmd": "enable", "CliSetting": {"TelnetPort": 23, "SSHPort": 22, 
        "LoginPrompt": "Username:", "PasswordPrompt": "password:", "EnablePasswordPrompt": "Password:",
        "NonprivilegePrompt": "%1>", "PrivilegePrompt": "%1#"}})")
        .arg(hostname);
}

// Runs whole logins without typing anything itself. A test starts a simulated device, describes
// the connection in a ConnectionData, calls open and then waits for the prompt at which the login
// should come to rest. The screen shows how far the engine got, the journal shows whether input
// passed the add-ons, and expectNoSecrets searches what was logged.
class AutoLoginPlinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        session_test::setUpRecording();
        app.config->auditLogEnabled = false;
        // The frame's dump is logged in debug mode: it must not leak either.
        app.config->pair()->setString("pallastro", "debug", "1");
        // An empty list holds no command back. One test puts its own list here before it opens the
        // session.
        app.config->pair()->setString("autocommand", "notsend", "[]");
        assets = std::make_unique<ScopedEnv>("PALLASTRO_ASSETS_DIR", putty_test::buildAssetsDir().toUtf8());
        // Empties the capture, so that later checks see only lines logged by this test.
        conndb_test::logCapture().take();
    }
    void TearDown() override
    {
        // The terminal is null when a test has already reset it or stopped before open.
        if (term) {
            testing_support::runSync(term->disconnect(), 10000);
        }
        // The configuration belongs to the global app, which outlives the fixture, so both
        // settings are put back for the tests that follow.
        app.config->pair()->setString("pallastro", "debug", "0");
        app.config->pair()->setString("autocommand", "notsend", "[]");
    }

    // The pipeline in the order a session gets it, with an observer last.
    void open(ConnectionData data)
    {
        term = std::make_unique<PuttyTerminal>(std::move(data), std::nullopt, 30);
        term->use(std::make_unique<PuttyDebugAddon>());
        term->use(std::make_unique<ReloginAddon>());
        // The terminal owns the add-on and this is a plain pointer into it. It must not be used
        // after term is reset, until the next open sets it again.
        autoLogin = term->use(std::make_unique<AutoLoginAddon>());
        term->use(std::make_unique<CliRecordAddon>());
        term->use(std::make_unique<CrlfFixupAddon>());
        // The name "J" is the prefix that inputHooks filters on, so the two must change together.
        // Being last, the observer sees what the add-ons before it let through.
        term->use(std::make_unique<session_test::RecordingAddon>(QStringLiteral("J"), journal));
        term->terminal().resize(80, 24);
        term->onResize(80, 24);
    }
    bool screenHas(const QString& text, int timeoutMs = 20000)
    {
        return waitUntil([&] { return session_test::screenText(*term).contains(text); }, timeoutMs);
    }
    // The text of the last non-blank line.
    QString bottomLine()
    {
        // Rows below the cursor are still blank on a 24-row screen, so the search goes upwards
        // from the end. Trimming makes a prompt with a trailing space equal to the bare prompt
        // text.
        for (int i = term->getLineCount() - 1; i >= 0; --i) {
            const QString line = session_test::lineText(*term, i).trimmed();
            if (!line.isEmpty()) {
                return line;
            }
        }
        return {};
    }
    // Compares the whole line, so an intermediate "Router>enable" does not pass for "Router>". The
    // wait is needed because the output arrives in pieces.
    bool bottomIs(const QString& text)
    {
        return waitUntil([&] { return bottomLine() == text; }, 20000);
    }
    QStringList inputHooks() const
    {
        return journal->filter(QRegularExpression(QStringLiteral("^J\\.(beforeInput|afterInput|paste):")));
    }
    // No secret in any log file, the captured console or the frame's dump.
    void expectNoSecrets(const QStringList& secrets)
    {
        QJsonArray dump;
        // In a helper this assertion leaves just the helper. It guards the dereference below when
        // no frame was built.
        ASSERT_TRUE(autoLogin->autoLoginFrame);
        autoLogin->autoLoginFrame->saveToJson(dump);
        // Taking the capture also empties it, so a second call in the same test covers only what
        // was logged since the first.
        const QString everything = putty_test::allLogs() + conndb_test::logCapture().take().join('\n')
                                   + QString::fromUtf8(QJsonDocument(dump).toJson());
        for (const QString& secret : secrets) {
            EXPECT_FALSE(everything.contains(secret)) << secret.toStdString();
        }
    }

    std::unique_ptr<ScopedEnv> assets;
    std::unique_ptr<PuttyTerminal> term;
    AutoLoginAddon* autoLogin = nullptr;
    // Shared with the recording add-on, which writes the entries that inputHooks reads.
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
};

TEST_F(AutoLoginPlinkTest, LogsInAndEnablesOverSshAndTelnet)
{
    SimDevice device({QStringLiteral("--password"), kPassword, QStringLiteral("--enable-password"), kEnablePassword});
    ASSERT_TRUE(device.ok());
    // 1 selects the SSH port and 0 the telnet port of the same device. Over SSH the password
    // prompt comes from plink, over telnet from the device, and one setting has to match both.
    for (const int accessMethod : {1, 0}) {
        SCOPED_TRACE(accessMethod ? "ssh" : "telnet");
        ConnectionData data =
            session_test::deviceData(accessMethod ? device.sshPort : device.telnetPort, accessMethod, kPassword);
        data.stDeviceSetting.cliSetting.EnablePassword = kEnablePassword;
        data.devSetting = routerSetting();
        open(data);
        ASSERT_TRUE(bottomIs(QStringLiteral("Router#"))) << session_test::screenText(*term).toStdString();
        // The echoed command shows that the privileged prompt was reached by typing enable at the
        // first prompt.
        EXPECT_TRUE(session_test::screenText(*term).contains(QStringLiteral("Router>enable")));
        EXPECT_TRUE(autoLogin->autoLoginFrame->isFinished());
        EXPECT_TRUE(inputHooks().isEmpty()) << inputHooks().join('\n').toStdString();
        EXPECT_EQ(term->cliRecorder->count(), 0) << "typed by the engine, so not recorded";
        expectNoSecrets({kPassword, kEnablePassword});
        testing_support::runSync(term->disconnect(), 10000);
        term.reset();
        // Without this, entries from the SSH round would be counted against the telnet round.
        journal->clear();
    }
}

TEST_F(AutoLoginPlinkTest, HopsThroughTheJumpBoxToTheNestedDevice)
{
    SimDevice device({QStringLiteral("--jump-box"), QStringLiteral("--password"), kPassword,
                      QStringLiteral("--nested-password"), kNestedPassword, QStringLiteral("--enable-password"),
                      kEnablePassword});
    ASSERT_TRUE(device.ok());
    // Port 22 and the nested password describe the target as the jump box sees it. The port plink
    // really connects to is box->port.
    ConnectionData data = session_test::deviceData(22, 1, kNestedPassword);
    data.stDeviceSetting.cliSetting.EnablePassword = kEnablePassword;
    data.devSetting = routerSetting(QStringLiteral("Switch"));
    auto box = std::make_shared<Jumpbox>();
    box->ipAddr = QStringLiteral("127.0.0.1");
    box->port = device.sshPort;
    box->mode = 1;
    box->userName = QStringLiteral("admin");
    box->password = kPassword;
    box->passwordPrompt = QStringLiteral("password:");
    // The box shows "Router>" and the target "Switch>", so the prompt tells which of the two is
    // answering.
    box->commandPrompt = QStringLiteral("Router>");
    box->SSHCommand = QStringLiteral("ssh -l $(USERNAME) -p $(PORT) $(IP)");
    data.setJumpbox(box);
    open(data);
    ASSERT_TRUE(bottomIs(QStringLiteral("Switch#"))) << session_test::screenText(*term).toStdString();
    const QString screen = session_test::screenText(*term);
    EXPECT_TRUE(screen.contains(QStringLiteral("Router>ssh -l admin -p 22 127.0.0.1"))) << screen.toStdString();
    EXPECT_TRUE(inputHooks().isEmpty());
    expectNoSecrets({kPassword, kNestedPassword, kEnablePassword});
}

TEST_F(AutoLoginPlinkTest, PreProcessScriptAnswersTheKeyPassPhrase)
{
    // Declared before the device, so the folder with the public key is removed only after the
    // device is gone.
    QTemporaryDir keys;
    const QString keyPath = keys.path() + QStringLiteral("/id");
    const QByteArray keyText = putty_test::makeKey(keyPath, kPhrase);
    ASSERT_FALSE(keyText.isEmpty());
    SimDevice device({QStringLiteral("--auth"), QStringLiteral("publickey"), QStringLiteral("--authorized-key"),
                      keyPath + QStringLiteral(".pub"), QStringLiteral("--enable-password"), kEnablePassword});
    ASSERT_TRUE(device.ok());
    // The password is empty and the device is started for public keys, so the login depends on the
    // key.
    ConnectionData data = session_test::deviceData(device.sshPort, 2, QString());
    data.stDeviceSetting.cliSetting.EnablePassword = kEnablePassword;
    data.devSetting = routerSetting();
    auto key = std::make_shared<NsSshPrivateKey>();
    key->ID = QStringLiteral("key1");
    // The connection carries the text of the private key, not its path.
    key->keyContent = QString::fromUtf8(keyText);
    key->passwordPhrase = kPhrase;
    data.setPrivateKey(key);
    open(data);
    ASSERT_TRUE(bottomIs(QStringLiteral("Router#"))) << session_test::screenText(*term).toStdString();
    EXPECT_TRUE(session_test::screenText(*term).contains(QStringLiteral("Passphrase for key")));
    expectNoSecrets({kPhrase, kEnablePassword});
}

TEST_F(AutoLoginPlinkTest, NotSendListStopsTheEnable)
{
    // The list has "ENABLE" while the configured command is "enable": the match ignores case.
    app.config->pair()->setString("autocommand", "notsend", R"(["ENABLE"])");
    SimDevice device({QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(device.ok());
    ConnectionData data = session_test::deviceData(device.sshPort, 1, kPassword);
    data.devSetting = routerSetting();
    open(data);
    ASSERT_TRUE(bottomIs(QStringLiteral("Router>"))) << session_test::screenText(*term).toStdString();
    // The prompt was scanned when it was written: the enable step was used
    // up there without being typed.
    const AutoLoginFrame& frame = *autoLogin->autoLoginFrame;
    ASSERT_EQ(frame.modeIndex, 1);
    EXPECT_EQ(frame.modeScripts[1]->actions[0].count, 1);
    EXPECT_TRUE(frame.modeScripts[1]->completedItems.isEmpty());
    // The counter checked above shows that the step has already been handled, so the text is not
    // missing merely because it is still to come.
    EXPECT_FALSE(session_test::screenText(*term).contains(QStringLiteral("enable")));
}

TEST_F(AutoLoginPlinkTest, UnusableScriptShowsTheFailureAndTypesNothing)
{
    SimDevice device({QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(device.ok());
    // Three ways to be unusable: JSON that is an array instead of an object, a login script whose
    // item has nothing but an ExpectStr, and a "hex:" prompt followed by characters that are not
    // hex digits.
    const QString badSettings[] = {
        QStringLiteral("[1]"),
        QStringLiteral(R"({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "LoginScript": {"UseLoginScript": true,
            "NonePrivate": {"ExpectItems": [{"ExpectStr": "password:"}]}}}})"),
        QStringLiteral(R"({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "PasswordPrompt": "hex:zz"}})"),
    };
    for (const QString& setting : badSettings) {
        SCOPED_TRACE(setting.toStdString());
        ConnectionData data = session_test::deviceData(device.sshPort, 1, kPassword);
        data.devSetting = setting;
        open(data);
        ASSERT_TRUE(screenHas(AutoLoginAddon::buildFailedText)) << session_test::screenText(*term).toStdString();
        // The session itself goes on: the device's password prompt still appears and stays
        // unanswered.
        ASSERT_TRUE(screenHas(QStringLiteral("password: ")));
        EXPECT_FALSE(autoLogin->autoLoginFrame) << "nothing can be typed";
        const QStringList errors = conndb_test::linesWith(
            conndb_test::logCapture().take(),
            QStringLiteral("Failed to Build autologin script,will not send any autologin command,Error: "));
        // The capture is emptied in each round, so this means one error per session.
        EXPECT_EQ(errors.size(), 1);
        testing_support::runSync(term->disconnect(), 10000);
        term.reset();
    }
}

} // namespace
