// The jump-box test with our plink against the simulated device: Telnet and
// SSH logins, a pass-phrase key, enable, time-outs, a refused port, closing
// while connecting; no secret in any log.

#include "putty/putty_test_env.h"
#include "view/credential_env.h"

#include "util/config.h"
#include "view/credential/jumpbox_test_page.h"

#include <QDirIterator>
#include <QPushButton>

using conndb_test::ScopedEnv;
using putty_test::SimDevice;
using namespace credential_test;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
// The secrets differ from each other, so a failed check tells by its text which one got into a
// log.
const QString kPassword = QStringLiteral("Pw-7f3c-secret");
const QString kEnable = QStringLiteral("En-2b9d-secret");
const QString kPhrase = QStringLiteral("Pp-91ab-phrase");

// Runs the jump-box page in a window of its own. A test starts a simulated device, describes it
// with jumpbox(), opens the page with start(), waits with finished() and then compares the log
// lines. The time-out comes from the config file, so a test that needs another value calls
// setTimeout before start.
class JumpboxTestPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        // Kept as a member so that it lasts as long as the fixture, since plink is started long
        // after SetUp has returned.
        assets = std::make_unique<ScopedEnv>("PALLASTRO_ASSETS_DIR", putty_test::buildAssetsDir().toUtf8());
        // Long enough for a login on a busy machine; the tests of the
        // time-out itself shorten it.
        setTimeout(30);
        window = kit_test::shownWindow();
        MessageBox::homeContext = window.get();
    }
    void TearDown() override { closeLayers(window); }

    static void setTimeout(int seconds)
    {
        // The file is written anew with this one setting, and the reload makes the running config
        // take it up.
        testing_support::writeFile(app.fileSys->getConfigFile(),
                                   QStringLiteral("[pallastro]\ntestjumpbox.timeout=%1\n").arg(seconds).toUtf8());
        app.config->reload();
    }

    // Mode 0 is Telnet, 1 is SSH with a password and 2 is SSH with a key. The prompts are the
    // defaults, so a test whose device asks in other words must set them itself.
    static NetworkSettingMgr::JumpboxPtr jumpbox(int mode, int port)
    {
        auto box = std::make_shared<Jumpbox>();
        box->setDefaultPrompt();
        box->mode = mode;
        box->ipAddr = kHost;
        box->port = port;
        box->userName = QStringLiteral("admin");
        box->password = kPassword;
        return box;
    }

    // Opens the test on the jump box; the page once shown.
    JumpboxTestPage* start(const NetworkSettingMgr::JumpboxPtr& box)
    {
        // The task is held in the fixture because the page runs inside it. A second start replaces
        // the task, so a loop has to close the first page before it opens the next.
        runner = std::make_unique<QCoro::Task<>>(JumpboxTestPage::show(window.get(), box));
        return shownPage<JumpboxTestPage>();
    }

    // The log's lines without their times (each checked to be hh:mm:ss).
    static QStringList linesOf(const QString& log)
    {
        // Hours run from 01 to 12, so "09:41:07 " passes while "00:15:00 " and "13:05:00 " fail.
        // The time and its blank take nine characters, which is why the text begins at index 9.
        static const QRegularExpression time(QStringLiteral("^(0[1-9]|1[0-2]):[0-5]\\d:[0-5]\\d $"));
        QStringList lines;
        for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            EXPECT_TRUE(time.match(line.left(9)).hasMatch()) << line.toStdString();
            lines.append(line.mid(9));
        }
        return lines;
    }

    // Completion covers success and failure alike; the last line of the log tells which of them it
    // was.
    static bool finished(JumpboxTestPage* page)
    {
        return waitUntil([page] { return page->status() == TestConnStatus::TEST_COMPLETE; }, 20000);
    }

    // Every line of every log file of the user data folder.
    static QString allLogs()
    {
        QString text;
        QDirIterator it(app.fileSys->getUserDataDir() + QStringLiteral("log"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            text += QString::fromUtf8(testing_support::readFile(it.next()));
        }
        // The captured log messages are added to the file contents, so a secret is found in either
        // place.
        return text + conndb_test::logCapture().take().join(QLatin1Char('\n'));
    }

    // A secret counts as found when it appears whole. The list must hold no empty string, because
    // every text contains it and the check would fail.
    static void expectNoSecret(const QString& text, const QStringList& secrets)
    {
        for (const QString& secret : secrets) {
            EXPECT_FALSE(text.contains(secret)) << "a secret in the logs: " << secret.toStdString();
        }
    }

    // Members are destroyed in reverse order: the task goes first, then the window its page was
    // shown in, and the environment setting last.
    std::unique_ptr<ScopedEnv> assets;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QCoro::Task<>> runner;
};

// Runs the same login over Telnet and SSH. The user name shows up as a sent line for Telnet alone,
// which is why the expected answers differ between the cases.
TEST_F(JumpboxTestPageTest, TelnetAndSshLoginsSucceed)
{
    SimDevice device({QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(device.ok());
    struct Case {
        const char* name;
        int mode;
        int port;
        QString prefix;
        QStringList answers; // the lines between "Connect" and the end
    };
    // The log shows one star for each character, so the password of 14 characters appears as 14
    // stars.
    const QString stars(kPassword.size(), QLatin1Char('*'));
    const Case cases[] = {
        {"telnet", 0, device.telnetPort, "Telnet login to Jumpbox 127.0.0.1",
         {"Sending username:\"admin\"", "Sending password:\"" + stars + "\"", "Sending \"exit\" command"}},
        {"ssh", 1, device.sshPort, "SSH login to Jumpbox 127.0.0.1",
         {"Sending password:\"" + stars + "\"", "Sending \"exit\" command"}},
    };
    QString logs;
    for (const Case& c : cases) {
        auto box = jumpbox(c.mode, c.port);
        // The device's own prompts are set here because the default login prompt gets no match
        // from it, as the time-out test below relies on.
        box->loginPrompt = QStringLiteral("Username:");
        box->passwordPrompt = QStringLiteral("Password:");
        JumpboxTestPage* page = start(box);
        ASSERT_NE(page, nullptr) << c.name;
        ASSERT_TRUE(finished(page)) << c.name << page->log().toStdString();
        QStringList lines = linesOf(page->log());
        // Two lines are taken from the front and one from the back, so a shorter log has to stop
        // the test here. What remains in between is compared with the answers; for Telnet that
        // leaves three lines.
        ASSERT_GE(lines.size(), 3) << c.name;
        EXPECT_EQ(lines.takeFirst(), c.prefix) << c.name;
        EXPECT_EQ(lines.takeFirst(), "Connect to Jumpbox 127.0.0.1 successfully") << c.name;
        EXPECT_EQ(lines.takeLast(), "---Jumpbox is tested successfully---") << c.name;
        // The device closing the session after "exit" may come before the
        // one second that follows the last answer.
        if (!lines.isEmpty() && lines.last() == c.prefix + " is disconnected") {
            lines.removeLast();
        }
        EXPECT_EQ(lines, c.answers) << c.name << "\n" << page->log().toStdString();
        EXPECT_TRUE(page->loggedIn());
        logs += page->log();
        // The next round looks for a shown page again, so the old dialog has to be gone or it
        // could be picked up instead.
        DialogRoute::of(page)->pop();
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); })) << c.name;
    }
    // The check comes after both logins, so it covers the two page logs together with the files
    // written by them.
    expectNoSecret(logs + allLogs(), {kPassword});
}

TEST_F(JumpboxTestPageTest, SshWithAPassPhraseKey)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("id_ed25519");
    // The private key goes to keyPath and its public half to the same path with ".pub", which the
    // device is told to accept.
    const QByteArray keyText = putty_test::makeKey(keyPath, kPhrase);
    ASSERT_FALSE(keyText.isEmpty());
    SimDevice device({QStringLiteral("--auth"), QStringLiteral("publickey"), QStringLiteral("--authorized-key"),
                      keyPath + QStringLiteral(".pub")});
    ASSERT_TRUE(device.ok());
    auto box = jumpbox(2, device.sshPort);
    // With no password and a device that takes public keys, the login can succeed through the key
    // alone.
    box->password.clear();
    box->linkedKey = std::make_shared<NsSshPrivateKey>();
    box->linkedKey->ID = QStringLiteral("K1");
    box->linkedKey->passwordPhrase = kPhrase;
    box->linkedKey->keyContent = QString::fromUtf8(keyText);
    box->SSHKeyId = QStringLiteral("K1");
    JumpboxTestPage* page = start(box);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(finished(page)) << page->log().toStdString();
    const QStringList lines = linesOf(page->log());
    // value() gives an empty string for a missing index, so a short log fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(lines.value(0), "SSH login to Jumpbox 127.0.0.1");
    EXPECT_EQ(lines.value(1), "Connect to Jumpbox 127.0.0.1 successfully");
    EXPECT_EQ(lines.value(2), "Sending \"exit\" command") << "the pass phrase is answered without a line";
    EXPECT_EQ(lines.last(), "---Jumpbox is tested successfully---");
    // No secret, and no line of the key text, anywhere.
    QStringList secrets{kPhrase};
    for (const QByteArray& line : keyText.split('\n')) {
        // The marker lines are the same for other keys and so prove nothing. Short pieces could
        // match by chance, and the empty piece after the final line break would match everything.
        if (line.size() > 20 && !line.startsWith("-----")) {
            secrets.append(QString::fromUtf8(line));
        }
    }
    expectNoSecret(page->log() + allLogs(), secrets);
}

// Both cases pass the SSH login and send "enable", so the outcome rests on the enable password
// alone. A session stuck at that prompt must count as a failed test.
TEST_F(JumpboxTestPageTest, EnableCountsOnlyOnceItsPromptIsAnswered)
{
    SimDevice device({QStringLiteral("--password"), kPassword, QStringLiteral("--enable-password"), kEnable});
    ASSERT_TRUE(device.ok());
    struct Case {
        const char* name;
        QString enablePassword;
        bool success;
    };
    for (const Case& c : {Case{"right enable password", kEnable, true}, Case{"wrong enable password", "nope", false}}) {
        // The wrong password's prompt comes again and is left unanswered.
        setTimeout(c.success ? 30 : 2);
        auto box = jumpbox(1, device.sshPort);
        box->enableCmd = QStringLiteral("enable");
        box->enablePasswordPrompt = QStringLiteral("Password:");
        box->enablePassword = c.enablePassword;
        box->enablePrompt = QStringLiteral("#");
        JumpboxTestPage* page = start(box);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(finished(page)) << c.name << page->log().toStdString();
        const QStringList lines = linesOf(page->log());
        EXPECT_TRUE(lines.contains("Sending \"enable\" command")) << c.name;
        // "exit" is sent once the enable prompt "#" has been reached, so its line has to be
        // missing after a wrong password.
        EXPECT_EQ(lines.contains("Sending \"exit\" command"), c.success) << c.name;
        EXPECT_EQ(lines.last(), c.success ? "---Jumpbox is tested successfully---" : "---Jumpbox is tested unsuccessfully---")
            << c.name << "\n" << page->log().toStdString();
        if (!c.success) {
            EXPECT_TRUE(lines.contains("CLI timeout(2) seconds, disconnect to Jumpbox 127.0.0.1")) << c.name;
        }
        expectNoSecret(page->log() + allLogs(), {kPassword, kEnable});
        DialogRoute::of(page)->pop();
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
    }
}

// Covers a device whose prompt isn't recognised and one that sends nothing. Both end by time-out,
// but the silent one must not be reported as connected.
TEST_F(JumpboxTestPageTest, UnansweredPromptsTimeOut)
{
    struct Case {
        const char* name;
        QStringList deviceArgs;
        bool connects;
    };
    const Case cases[] = {
        {"default login prompt over Telnet", {}, true},
        {"silent device", {QStringLiteral("--silent")}, false},
    };
    setTimeout(2);
    for (const Case& c : cases) {
        // Each case has a device of its own, which goes away at the end of the round, after its
        // page has been closed.
        SimDevice device(c.deviceArgs);
        ASSERT_TRUE(device.ok()) << c.name;
        JumpboxTestPage* page = start(jumpbox(0, device.telnetPort));
        ASSERT_NE(page, nullptr) << c.name;
        ASSERT_TRUE(finished(page)) << c.name;
        QStringList expected{"Telnet login to Jumpbox 127.0.0.1"};
        if (c.connects) {
            expected.append("Connect to Jumpbox 127.0.0.1 successfully");
        }
        expected.append("CLI timeout(2) seconds, disconnect to Jumpbox 127.0.0.1");
        // linesOf splits at line feeds, so a carriage return in front of one stays at the end of
        // the line and belongs to the expected text.
        expected.append("Telnet login to Jumpbox 127.0.0.1 is disconnected\r");
        expected.append("---Jumpbox is tested unsuccessfully---");
        EXPECT_EQ(linesOf(page->log()), expected) << c.name << "\n" << page->log().toStdString();
        // The page can report completion while plink is still shutting down, so the test waits for
        // the process before it closes the dialog.
        ASSERT_TRUE(waitUntil([page] { return !page->client() || !page->client()->isLive(); })) << c.name;
        DialogRoute::of(page)->pop();
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
    }
}

// A refused connection gives three lines: the login, the error and the result. The error is
// compared by its beginning, because the rest of the text comes from the system.
TEST_F(JumpboxTestPageTest, RefusedPortFailsWithPlinksError)
{
    testing_support::RefusingPort refusing;
    ASSERT_GT(refusing.port, 0);
    JumpboxTestPage* page = start(jumpbox(1, refusing.port));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(finished(page));
    const QStringList lines = linesOf(page->log());
    ASSERT_EQ(lines.size(), 3) << page->log().toStdString();
    EXPECT_TRUE(lines[1].startsWith("Connect to Jumpbox 127.0.0.1 failed ,error: Network error: "))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "---Jumpbox is tested unsuccessfully---");
}

// Zero does not mean "no limit": the test fails before the device's greeting counts, so the log
// has no "Connect" line even though the device would answer.
TEST_F(JumpboxTestPageTest, TimeoutZeroFailsAtOnce)
{
    setTimeout(0);
    SimDevice device({QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(device.ok());
    JumpboxTestPage* page = start(jumpbox(0, device.telnetPort));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(finished(page));
    const QStringList lines = linesOf(page->log());
    EXPECT_EQ(lines, (QStringList{"Telnet login to Jumpbox 127.0.0.1", "CLI timeout(0) seconds, disconnect to Jumpbox 127.0.0.1",
                                  "Telnet login to Jumpbox 127.0.0.1 is disconnected\r",
                                  "---Jumpbox is tested unsuccessfully---"}));
}

// A silent device keeps the page waiting, which gives the test time to close it in the middle of a
// connection.
TEST_F(JumpboxTestPageTest, ClosingWhileConnectingLeavesNoPlink)
{
    SimDevice device({QStringLiteral("--silent")});
    ASSERT_TRUE(device.ok());
    JumpboxTestPage* page = start(jumpbox(0, device.telnetPort));
    ASSERT_NE(page, nullptr);
    qint64 pid = 0;
    ASSERT_TRUE(waitUntil([&] {
        // Client and process appear some time after the page, and processId() is 0 until the
        // process has started. The id is copied out because the page may be gone when it is
        // needed.
        pid = page->client() && page->client()->process() ? page->client()->process()->processId() : 0;
        return pid > 0;
    }));
    EXPECT_EQ(page->status(), TestConnStatus::TEST_INIT);
    const QString before = page->log();
    // The pointer turns null when the page is deleted, so the test can tell whether the log may
    // still be read after the click.
    QPointer<JumpboxTestPage> guard(page);
    auto* close = DialogRoute::of(page)->findChild<QPushButton*>(QStringLiteral("dialogClose"));
    ASSERT_NE(close, nullptr);
    kit_test::click(close);
    // Closing must end plink as well; the process is looked up by its id, without going through
    // the page.
    ASSERT_TRUE(waitUntil([&] { return putty_test::processGone(pid); }));
    if (guard) {
        EXPECT_EQ(guard->log(), before) << "no line after closing";
    }
    ASSERT_TRUE(waitUntil([&] { return !guard; })) << "the page goes with its dialog";
    // Past the time-out: nothing fires into the closed page.
    QTest::qWait(100);
}

} // namespace

namespace {

TEST_F(JumpboxTestPageTest, Screenshot)
{
    // The skip leaves the test body at once, so no device is started when pictures are not wanted.
    if (!prepareShots(window.get())) {
        GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
    }
    SimDevice device({QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(device.ok());
    auto box = jumpbox(0, device.telnetPort);
    box->loginPrompt = QStringLiteral("Username:");
    box->passwordPrompt = QStringLiteral("Password:");
    JumpboxTestPage* page = start(box);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(finished(page));
    EXPECT_TRUE(shoot(window.get(), QStringLiteral("cred-test-log.png")));
}

} // namespace
