// The session client with our own plink against the simulated device, over
// SSH and Telnet on loopback; keys converted by the real puttygen.
#include "putty/putty_test_env.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using conndb_test::ScopedEnv;
using putty_test::Event;
using putty_test::makeKey;
using putty_test::Recorder;
using putty_test::SimDevice;
using testing_support::readFile;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Runs the session client with a real plink process against a simulated device on loopback, from
// login to the end of the process. A typical test starts a device, makes a client that reports to
// the fixture's Recorder, connects, and waits for recorded output or events before it checks the
// status. Those waits are needed because connect() yields true once plink has started; whether the
// session came up is told later by the connected event. Several tests also check that no plink,
// key file or logged password is left behind.
const QString kHost = QStringLiteral("127.0.0.1");
const QString kPassword = QStringLiteral("Pw-7f3c-secret");
const QString kPhrase = QStringLiteral("Pp-91ab-phrase");

// Each test gets a fresh fixture, so the recorder starts empty. The client is a local of the test
// body and is therefore destroyed before the recorder it reports to.
class PlinkSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        // Held by a pointer so that it can be made here and last until the fixture is destroyed. A
        // test that needs another tools folder puts a ScopedEnv of its own on top.
        assets = std::make_unique<ScopedEnv>("PALLASTRO_ASSETS_DIR", putty_test::buildAssetsDir().toUtf8());
        conndb_test::logCapture().take();
    }

    // Every line of every log file of the user data folder.
    static QString allLogs() { return putty_test::allLogs(); }

    std::unique_ptr<ScopedEnv> assets;
    Recorder rec;
};

TEST_F(PlinkSessionTest, SshLoginResizeAndRemoteExit)
{
    SimDevice device({QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(device.ok());
    auto client = putty_test::makeClient(rec, ConnProtocol::emSsh);
    // A size set before connect() must already hold when the session starts. The order is columns,
    // then rows: 100, 30 comes back from the device as a length of 30 and a width of 100.
    client->setTermSize(100, 30);
    ASSERT_TRUE(runSync(client->connect(kHost, {}, kPassword, device.sshPort, QStringLiteral("admin"))));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("password: ")));
    // Connected on plink's first output, the password prompt.
    ASSERT_GE(rec.indexOf(Event::connected), 0);
    EXPECT_TRUE(rec.of(Event::connected).front().success);
    EXPECT_TRUE(client->isPasswordPrompt());
    client->send(kPassword + QLatin1Char('\r'));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Router>")));
    // The password was typed at plink's prompt, so it must not turn up in the output shown to the
    // user.
    EXPECT_FALSE(rec.output().contains(kPassword));

    client->send(QStringLiteral("show terminal\r"));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Length: 30 lines, Width: 100 columns"))) << rec.output().toStdString();
    // This time the session is live, so the new size has to travel through the running plink.
    // Asking the device again proves that it got there.
    client->setTermSize(132, 40);
    client->send(QStringLiteral("show terminal\r"));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Length: 40 lines, Width: 132 columns"))) << rec.output().toStdString();

    client->send(QStringLiteral("exit\r"));
    ASSERT_TRUE(rec.waitFor(Event::disconnected));
    // An end from the far side leaves emExited, whereas a disconnect asked for by the client ends
    // in emDisconnected.
    EXPECT_EQ(client->status(), PuttyClientStatus::emExited);
    EXPECT_TRUE(rec.of(Event::error).empty());

    // Every line of the client ends with where it connects and which client it is.
    const QString suffix = QStringLiteral(",connection:127.0.0.1:%1,ConnProtocol.emSsh,object:").arg(device.sshPort);
    const QStringList lines =
        QString::fromUtf8(readFile(app.fileSys->getUserDataDir() + QStringLiteral("log/putty.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The suffix is escaped because its dots must match literally. After it only the digits of the
    // object number may follow up to the end of the line.
    const QRegularExpression ending(QRegularExpression::escape(suffix) + QStringLiteral("\\d+$"));
    int ours = 0;
    for (const QString& line : lines) {
        // The log may hold lines of other clients, so lines are picked by this device's port.
        if (line.contains(suffix)) {
            ++ours;
            EXPECT_TRUE(ending.match(line).hasMatch()) << line.toStdString();
        }
    }
    // Without a minimum the loop above would also pass if no line had matched the suffix.
    EXPECT_GE(ours, 10);
    EXPECT_FALSE(allLogs().contains(kPassword));
}

TEST_F(PlinkSessionTest, TelnetLoginAndReconnect)
{
    SimDevice device({QStringLiteral("--password"), kPassword});
    ASSERT_TRUE(device.ok());
    auto client = putty_test::makeClient(rec, ConnProtocol::emTelnet);
    // Used for both sessions. It waits for each prompt before it answers, since input sent before
    // the session is connected is dropped.
    auto login = [&] {
        ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Username:")));
        client->send(QStringLiteral("admin\r"));
        ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Password:")));
        client->send(kPassword + QLatin1Char('\r'));
        ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Router>"))) << rec.output().toStdString();
    };
    ASSERT_TRUE(runSync(client->connect(kHost, {}, {}, device.telnetPort)));
    login();
    // Taken now because the reconnect replaces the process, and the old one has to be looked up by
    // its number afterwards.
    const qint64 first = client->process()->processId();

    // Drops what the first session recorded, so that the note checked below can only come from the
    // reconnect.
    rec.events.clear();
    ASSERT_TRUE(runSync(client->reconnect(), 10000));
    ASSERT_FALSE(rec.events.empty());
    const auto notes = rec.of(Event::message);
    ASSERT_FALSE(notes.empty());
    // Level 0 marks the client's own notes and level 1 the output of plink. The device's first
    // output may already be in the list, so the note is searched for by its level.
    const auto reconnecting = std::find_if(notes.begin(), notes.end(), [](const Event& e) { return e.level == 0; });
    ASSERT_NE(reconnecting, notes.end());
    EXPECT_EQ(reconnecting->text, QStringLiteral("\r\nReconnecting to 127.0.0.1...\r\n"));
    // The old plink must be gone by the time reconnect() has finished, not at some later point.
    EXPECT_TRUE(putty_test::processGone(first));
    login();
    EXPECT_EQ(client->status(), PuttyClientStatus::emConnected);
    EXPECT_TRUE(runSync(client->disconnect()));
    EXPECT_FALSE(allLogs().contains(kPassword));
}

TEST_F(PlinkSessionTest, RefusedPortFailsTheAttempt)
{
    testing_support::RefusingPort refusing;
    ASSERT_GT(refusing.port, 0);
    auto client = putty_test::makeClient(rec, ConnProtocol::emSsh);
    // True although nobody listens on the port: plink itself started, and the refusal arrives
    // later as a failed connected event.
    ASSERT_TRUE(runSync(client->connect(kHost, {}, {}, refusing.port, QStringLiteral("admin"))));
    ASSERT_TRUE(rec.waitFor(Event::disconnected));
    ASSERT_EQ(rec.of(Event::connected).size(), 1u);
    const Event failed = rec.of(Event::connected).front();
    EXPECT_FALSE(failed.success);
    // The text begins with a blank because the words up to and including the colon of plink's
    // "FATAL ERROR:" are cut off and the rest is kept as it is.
    EXPECT_TRUE(failed.text.startsWith(QStringLiteral(" Network error: "))) << failed.text.toStdString();
    EXPECT_EQ(client->status(), PuttyClientStatus::emExited);
}

TEST_F(PlinkSessionTest, SilentDeviceTimesOutAndPlinkIsGone)
{
    SimDevice device({QStringLiteral("--silent")});
    ASSERT_TRUE(device.ok());
    // A session counts as connected on plink's first output. A device that says nothing therefore
    // keeps the client connecting until the limit, here one second, runs out.
    auto client = putty_test::makeClient(rec, ConnProtocol::emTelnet, {.secondsTimeout = 1});
    ASSERT_TRUE(runSync(client->connect(kHost, {}, {}, device.telnetPort)));
    const qint64 pid = client->process()->processId();
    ASSERT_TRUE(rec.waitFor(Event::connected));
    EXPECT_FALSE(rec.of(Event::connected).front().success);
    EXPECT_EQ(rec.of(Event::connected).front().text, QStringLiteral("connection timeout"));
    ASSERT_TRUE(rec.waitFor(Event::disconnected));
    // The disconnected event comes from plink's exit, which can be handled before the client's own
    // disconnect has ended, so the final status needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return client->status() == PuttyClientStatus::emDisconnected; }));
    EXPECT_EQ(client->process(), nullptr);
    EXPECT_TRUE(putty_test::processGone(pid));
}

TEST_F(PlinkSessionTest, PlinkIsGivenTheSessionsConnectLimit)
{
    SimDevice device;
    ASSERT_TRUE(device.ok());
    // The first row uses 17 because it can't be mistaken for the default of 60, which the second
    // row expects when no limit is given.
    const struct {
        const char* name;
        std::optional<int> secondsTimeout;
        QByteArray expected;
    } rows[] = {
        {"a limit of its own", 17, "PALLASTRO_CONNECT_TIMEOUT=17"},
        {"the default limit", std::nullopt, "PALLASTRO_CONNECT_TIMEOUT=60"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A recorder for each row keeps the events of one client out of the next one's.
        Recorder recorder;
        auto client = putty_test::makeClient(recorder, ConnProtocol::emSsh, {.secondsTimeout = row.secondsTimeout});
        ASSERT_TRUE(runSync(client->connect(kHost, {}, {}, device.sshPort, QStringLiteral("admin"))));
        const qint64 pid = client->process()->processId();
        // Until plink's own program runs, the child still has our environment.
        EXPECT_TRUE(waitUntil([&] {
            // Entries in environ are separated by NUL bytes. Splitting there compares whole
            // entries, so a limit of 170 would not pass for 17.
            return readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(row.expected);
        }, 10000));
        runSync(client->disconnect());
    }
}

TEST_F(PlinkSessionTest, EncryptedKeyLogsInThroughPuttygenAndLeavesNoFile)
{
    QTemporaryDir keys;
    const QString keyPath = keys.path() + QStringLiteral("/id");
    const QByteArray key = makeKey(keyPath, kPhrase);
    ASSERT_FALSE(key.isEmpty());
    // The device is given the public half of the key and asks for public key login, so reaching
    // the router prompt shows that the converted private key works.
    SimDevice device({QStringLiteral("--auth"), QStringLiteral("publickey"), QStringLiteral("--authorized-key"),
                      keyPath + QStringLiteral(".pub")});
    ASSERT_TRUE(device.ok());
    auto client = putty_test::makeClient(rec, ConnProtocol::emSsh);
    // The key is converted before plink starts, so this wait covers a run of puttygen too and is
    // given 30 seconds.
    ASSERT_TRUE(runSync(client->connect(kHost, QString::fromUtf8(key), kPhrase, device.sshPort,
                                        QStringLiteral("admin")),
                        30000));
    ASSERT_FALSE(client->keyFile().isEmpty());
    // This header belongs to PuTTY's own key format, version 3, so the file holds the converted
    // key and not the text that was passed in.
    EXPECT_TRUE(readFile(client->keyFile()).startsWith("PuTTY-User-Key-File-3:"));
    EXPECT_TRUE(client->getPlinkParameters().contains(QStringLiteral("-i")));
    // The converted file keeps the pass phrase: plink asks for it.
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Passphrase for key"), 20000)) << rec.output().toStdString();
    client->send(kPhrase + QLatin1Char('\r'));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Router>"), 20000)) << rec.output().toStdString();
    // The one temporary file is the key file. It has to stay while the session runs and is checked
    // again after the exit.
    EXPECT_EQ(putty_test::tempFiles().size(), 1u);

    client->send(QStringLiteral("exit\r"));
    ASSERT_TRUE(rec.waitFor(Event::disconnected));
    // The exit both deletes the file and clears its path, so a later connect can't pick up a name
    // that no longer exists.
    EXPECT_EQ(client->keyFile(), QString());
    EXPECT_EQ(putty_test::tempFiles(), QStringList());
    EXPECT_FALSE(allLogs().contains(kPhrase));
}

TEST_F(PlinkSessionTest, MissingPlinkFailsAndDeletesTheKeyFile)
{
    QTemporaryDir keys;
    const QByteArray key = makeKey(keys.path() + QStringLiteral("/id"), QString());
    ASSERT_FALSE(key.isEmpty());
    // A tools folder with puttygen but no plink.
    QTemporaryDir tools;
    ASSERT_TRUE(QDir().mkpath(tools.path() + QStringLiteral("/bin/linux")));
    // With puttygen present the key is converted first, so a key file exists when the start of
    // plink fails. Without it there would be nothing to delete and the last checks would prove
    // nothing.
    ASSERT_TRUE(QFile::link(putty_test::buildAssetsDir() + QStringLiteral("/bin/linux/puttygen"),
                            tools.path() + QStringLiteral("/bin/linux/puttygen")));
    // Overrides the folder set in SetUp for the rest of this test. It is declared after the
    // temporary folder and so ends before that folder is removed.
    ScopedEnv noPlink("PALLASTRO_ASSETS_DIR", tools.path().toUtf8());
    auto client = putty_test::makeClient(rec, ConnProtocol::emSsh);
    // False here, unlike for a refused port, because no plink process came into being.
    EXPECT_FALSE(runSync(client->connect(kHost, QString::fromUtf8(key), {}, 22, QStringLiteral("admin")), 30000));
    // The failed start is still reported through the connected event, exactly once, so a caller
    // that listens to events alone learns of it too.
    ASSERT_EQ(rec.of(Event::connected).size(), 1u);
    EXPECT_FALSE(rec.of(Event::connected).front().success);
    EXPECT_TRUE(rec.of(Event::connected).front().text.startsWith(QStringLiteral("plink start failed, ")))
        << rec.of(Event::connected).front().text.toStdString();
    EXPECT_EQ(client->status(), PuttyClientStatus::emExited);
    EXPECT_EQ(client->keyFile(), QString());
    EXPECT_EQ(putty_test::tempFiles(), QStringList());
}

// Run by the next test as a program of its own, which that test then kills.
TEST_F(PlinkSessionTest, HoldsASessionUntilKilledHelper)
{
    // A missing or non-numeric variable gives 0, so an ordinary run of all tests skips this one.
    const int port = qEnvironmentVariableIntValue("PALLASTRO_PUTTY_KILL_HELPER_PORT");
    if (port <= 0) {
        GTEST_SKIP() << "runs only inside KilledProgramLeavesNoPlink";
    }
    auto client = putty_test::makeClient(rec, ConnProtocol::emTelnet);
    ASSERT_TRUE(runSync(client->connect(kHost, {}, {}, port)));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Username:")));
    // The parent test reads this line with a pattern, so the wording here and the pattern there
    // must change together.
    std::printf("plink pid %lld\n", static_cast<long long>(client->process()->processId()));
    // Standard output is a pipe here and so buffered in blocks; without the flush the parent would
    // not see the line while this program sleeps.
    std::fflush(stdout);
    // The condition never holds, so this keeps the session up for 60 seconds. If the parent fails
    // to kill this program, it ends by itself after that.
    waitUntil([] { return false; }, 60000);
}

TEST_F(PlinkSessionTest, KilledProgramLeavesNoPlink)
{
    // The helper process has this variable set, so it can't start a further copy of itself even if
    // this test were selected there.
    if (qEnvironmentVariableIsSet("PALLASTRO_PUTTY_KILL_HELPER_PORT")) {
        GTEST_SKIP();
    }
    SimDevice device;
    ASSERT_TRUE(device.ok());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PALLASTRO_PUTTY_KILL_HELPER_PORT"), QString::number(device.telnetPort));
    program.setProcessEnvironment(env);
    // Starts this same test binary again, limited by the filter to the helper. Renaming the helper
    // or the fixture means changing this string as well.
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=PlinkSessionTest.HoldsASessionUntilKilledHelper")});
    QByteArray out;
    // The line end is part of the pattern so that a number cut off between two reads is not taken
    // for the whole one: "plink pid 12" does not match while "34" is still to come.
    const QRegularExpression pidLine(QStringLiteral("plink pid (\\d+)\n"));
    ASSERT_TRUE(waitUntil([&] {
        out += program.readAllStandardOutput();
        // Also stops when the helper has ended, so an early failure there is reported at once with
        // its output instead of after 20 seconds.
        return pidLine.match(QString::fromUtf8(out)).hasMatch() || program.state() == QProcess::NotRunning;
    }, 20000));
    const auto match = pidLine.match(QString::fromUtf8(out));
    ASSERT_TRUE(match.hasMatch()) << out.constData();
    const qint64 plink = match.captured(1).toLongLong();
    // Plink has to be alive at this point, or its absence after the kill would say nothing.
    ASSERT_FALSE(putty_test::processGone(plink));
    // On Linux this sends SIGKILL, so no destructor or signal handler of the helper runs, and
    // plink has to go without the client stopping it.
    program.kill();
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_TRUE(waitUntil([&] { return putty_test::processGone(plink); }, 10000));
}

} // namespace
