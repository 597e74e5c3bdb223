// Command recording end to end: our plink against the simulated device, the
// real emulator and cmdhis.db. The end-of-output delay is shortened; its
// exact timing is covered with an injected clock in the recorder suite.

#include "mgr/conndb_env.h"
#include "putty/cli_record_addon.h"
#include "putty/session_test_env.h"
#include "putty/small_addons.h"

#include <gtest/gtest.h>

using conndb_test::ScopedEnv;
using putty_test::SimDevice;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

using namespace std::chrono_literals;

class CliRecordPlinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        session_test::setUpRecording();
        app.config->auditLogEnabled = false;
        assets = std::make_unique<ScopedEnv>("PALLASTRO_ASSETS_DIR", putty_test::buildAssetsDir().toUtf8());
    }
    void TearDown() override
    {
        if (term) {
            runSync(term->disconnect(), 10000);
        }
    }

    void open(int port, const char* maxrow = "4096")
    {
        app.config->pair()->setString("terminalView", "maxrow", maxrow);
        term = std::make_unique<PuttyTerminal>(session_test::deviceData(port), std::nullopt, 30);
        app.config->pair()->setString("terminalView", "maxrow", "4096");
        term->use(std::make_unique<ReloginAddon>());
        recorder = term->use(std::make_unique<CliRecordAddon>());
        recorder->recvEndDelay = 150ms;
        term->use(std::make_unique<CrlfFixupAddon>());
        QObject::connect(term->cliRecorder, &CliRecorder::changed, [this] { ++stored; });
        term->terminal().resize(80, 24);
        term->onResize(80, 24);
        // Logging in is the auto-login's part; here the test answers the prompt.
        ASSERT_TRUE(screenHas(QStringLiteral("password: ")));
        term->puttyClient().send(QStringLiteral("secret\r"));
    }
    bool screenHas(const QString& text)
    {
        return waitUntil([&] { return session_test::screenText(*term).contains(text); }, 10000);
    }
    // Types a command as keys, then Enter once the device echoed it.
    void type(const QString& command, const QString& until)
    {
        term->onInputData(command);
        ASSERT_TRUE(screenHas(command));
        term->onInputData(QStringLiteral("\r"));
        ASSERT_TRUE(screenHas(until)) << session_test::screenText(*term).toStdString();
    }
    QList<LocalCmd> rows() { return runSync(app.localCmdDb->getList(term->cliRecorder->tableName, 100)); }
    QString dataOf(const LocalCmd& row)
    {
        return runSync(app.localCmdDb->getCommandData(row)).value_or(QStringLiteral("<none>"));
    }

    std::unique_ptr<ScopedEnv> assets;
    std::unique_ptr<PuttyTerminal> term;
    CliRecordAddon* recorder = nullptr;
    int stored = 0;
};

TEST_F(CliRecordPlinkTest, ShowVersionIsStoredWithoutTheTrailingPrompt)
{
    SimDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort));
    ASSERT_TRUE(screenHas(QStringLiteral("Router>")));
    // Enter on a bare prompt is not a command.
    term->onInputData(QStringLiteral("\r"));
    EXPECT_EQ(term->cliRecorder->count(), 0);
    type(QStringLiteral("show version"), QStringLiteral("uptime"));
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }, 10000));
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).command, QStringLiteral("show version"));
    const QString data = dataOf(saved.at(0));
    EXPECT_TRUE(data.startsWith(QStringLiteral("Router>show version\n"))) << data.toStdString();
    EXPECT_FALSE(data.trimmed().endsWith(QStringLiteral("Router>"))) << data.toStdString();
    EXPECT_TRUE(term->isLoggedIn);
}

TEST_F(CliRecordPlinkTest, LongOutputBeyondTheLineLimitIsStoredFromTheFirstRemainingLine)
{
    SimDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort, "40"));
    ASSERT_TRUE(screenHas(QStringLiteral("Router>")));
    type(QStringLiteral("terminal length 0"), QStringLiteral("Router>"));
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }, 10000));
    term->onInputData(QStringLiteral("show interfaces"));
    ASSERT_TRUE(screenHas(QStringLiteral("show interfaces")));
    term->onInputData(QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return stored == 2; }, 10000));
    ASSERT_EQ(term->cliRecorder->count(), 1) << "the earlier command left the buffer";
    EXPECT_LT(term->cliRecorder->commands().at(0).line, 0);
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 2);
    const QString data = dataOf(saved.at(1));
    EXPECT_FALSE(data.contains(QStringLiteral("show interfaces"))) << "its own line left the top";
    EXPECT_TRUE(data.startsWith(session_test::lineText(*term, 0) + QLatin1Char('\n'))) << data.toStdString();
    EXPECT_LE(data.count(QLatin1Char('\n')), 40);
}

TEST_F(CliRecordPlinkTest, DisconnectionStoresTheLastCommandWithoutAPrompt)
{
    // A second between output lines: the session closes in the middle of the output.
    SimDevice device({QStringLiteral("--slow"), QStringLiteral("1000")});
    ASSERT_TRUE(device.ok());
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort));
    ASSERT_TRUE(screenHas(QStringLiteral("Router>")));
    recorder->recvEndDelay = 1h;
    term->onInputData(QStringLiteral("show version"));
    ASSERT_TRUE(screenHas(QStringLiteral("show version")));
    term->onInputData(QStringLiteral("\r"));
    ASSERT_TRUE(screenHas(QStringLiteral("Simulated IOS Software")));
    ASSERT_EQ(term->cliRecorder->count(), 1);
    runSync(term->disconnect(), 10000);
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }, 10000));
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 1);
    const QString data = dataOf(saved.at(0));
    EXPECT_TRUE(data.startsWith(QStringLiteral("Router>show version\nSimulated IOS Software"))) << data.toStdString();
    EXPECT_FALSE(data.contains(QStringLiteral("uptime"))) << data.toStdString();
}

} // namespace
