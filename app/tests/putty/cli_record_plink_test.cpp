// Command recording end to end: our plink against the simulated device, the
// real emulator and cmdhis.db. The end-of-output delay is shortened; its
// exact timing is covered with an injected clock in the recorder suite.

#include "mgr/command_mgrs.h"
#include "mgr/conndb_env.h"
#include "putty/cli_record_addon.h"
#include "putty/session_log_addon.h"
#include "putty/session_test_env.h"
#include "putty/small_addons.h"
#include "support/fake_server.h"
#include "util/file_sys.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using conndb_test::ScopedEnv;
using testing_support::FakeServer;
using putty_test::SimDevice;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

using namespace std::chrono_literals;

// Records commands typed into a live session and reads them back from the database. open builds
// the terminal, waits for the password prompt and normally answers it; the test then types through
// onInputData, and the recorder stores a command once its output has ended or the session closes.
// Since storing is asynchronous, tests wait on the stored counter before they read rows. The
// recorder's list holds what was captured, while rows and dataOf show what reached the database.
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

    // Its assertions end just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    // Otherwise a test would go on with a session that never reached its prompt.
    void open(int port, const char* maxrow = "4096", bool answer = true)
    {
        // The limit has to be in place before the terminal is constructed. It is put back straight
        // afterwards, so that a small limit does not stay in the shared configuration.
        app.config->pair()->setString("terminalView", "maxrow", maxrow);
        term = std::make_unique<PuttyTerminal>(session_test::deviceData(port), std::nullopt, 30);
        app.config->pair()->setString("terminalView", "maxrow", "4096");
        term->use(std::make_unique<ReloginAddon>());
        recorder = term->use(std::make_unique<CliRecordAddon>());
        // These tests run on the real clock, so the short delay sets how long each one waits for
        // its command to be stored.
        recorder->recvEndDelay = 150ms;
        term->use(std::make_unique<CrlfFixupAddon>());
        // Counts notices of finished storing runs, not rows; one run may store several commands.
        QObject::connect(term->cliRecorder, &CliRecorder::changed, [this] { ++stored; });
        term->terminal().resize(80, 24);
        term->onResize(80, 24);
        // Logging in is the auto-login's part; here the test answers the prompt.
        ASSERT_TRUE(screenHas(QStringLiteral("password: ")));
        // Without an answer the session stays at the password prompt, which the paste test needs.
        if (answer) {
            // Goes straight to the client instead of through onInputData, the path the tests use
            // for keystrokes.
            term->puttyClient().send(QStringLiteral("secret\r"));
        }
    }
    bool screenHas(const QString& text)
    {
        return waitUntil([&] { return session_test::screenText(*term).contains(text); }, 10000);
    }
    // Types a command as keys, then Enter once the device echoed it.
    void type(const QString& command, const QString& until)
    {
        term->onInputData(command);
        // Waiting for the echo puts the command on the screen before Enter. An Enter that
        // overtakes the echo leaves the command pending, a case with its own test below.
        ASSERT_TRUE(screenHas(command));
        term->onInputData(QStringLiteral("\r"));
        ASSERT_TRUE(screenHas(until)) << session_test::screenText(*term).toStdString();
    }
    // Types text as keys without waiting for its echo.
    void typeAhead(const QString& text) { term->onInputData(text); }
    // Reads at most 100 rows of this session's own table, the oldest first, so at(1) is the second
    // command stored.
    QList<LocalCmd> rows() { return runSync(app.localCmdDb->getList(term->cliRecorder->tableName, 100)); }
    QString dataOf(const LocalCmd& row)
    {
        // The marker makes a row without data fail a comparison with a readable message.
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
    // The text is trimmed first, so a prompt followed by a line break would be caught too.
    EXPECT_FALSE(data.trimmed().endsWith(QStringLiteral("Router>"))) << data.toStdString();
    EXPECT_TRUE(term->isLoggedIn);
}

TEST_F(CliRecordPlinkTest, LongOutputBeyondTheLineLimitIsStoredFromTheFirstRemainingLine)
{
    SimDevice device;
    ASSERT_TRUE(device.ok());
    // The limit of 40 lines is smaller than the output of "show interfaces", so the command's own
    // line is pushed out while output still arrives.
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort, "40"));
    ASSERT_TRUE(screenHas(QStringLiteral("Router>")));
    // Turns paging off, so the long output runs through without stopping for a key.
    type(QStringLiteral("terminal length 0"), QStringLiteral("Router>"));
    // The first command must be stored before the second starts; the later wait for 2 then refers
    // to the long output.
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }, 10000));
    term->onInputData(QStringLiteral("show interfaces"));
    ASSERT_TRUE(screenHas(QStringLiteral("show interfaces")));
    term->onInputData(QStringLiteral("\r"));
    // Waits for the storing instead of for text on the screen, as the command line itself scrolls
    // away.
    ASSERT_TRUE(waitUntil([&] { return stored == 2; }, 10000));
    ASSERT_EQ(term->cliRecorder->count(), 1) << "the earlier command left the buffer";
    // Line numbers count from the first line still held, so a negative one means that the command
    // has left the top. It stays in the list because its output is still there.
    EXPECT_LT(term->cliRecorder->commands().at(0).line, 0);
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 2);
    const QString data = dataOf(saved.at(1));
    EXPECT_FALSE(data.contains(QStringLiteral("show interfaces"))) << "its own line left the top";
    EXPECT_TRUE(data.startsWith(session_test::lineText(*term, 0) + QLatin1Char('\n'))) << data.toStdString();
    // Each stored line ends in a line break, so the number of breaks is the number of lines and
    // cannot exceed the limit.
    EXPECT_LE(data.count(QLatin1Char('\n')), 40);
}

TEST_F(CliRecordPlinkTest, DisconnectionStoresTheLastCommandWithoutAPrompt)
{
    // A second between output lines: the session closes in the middle of the output.
    SimDevice device({QStringLiteral("--slow"), QStringLiteral("1000")});
    ASSERT_TRUE(device.ok());
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort));
    ASSERT_TRUE(screenHas(QStringLiteral("Router>")));
    // With an hour's delay the timer cannot end the output during the test, so the disconnection
    // must be what stores it. This has to follow open, which sets the delay to 150 ms.
    recorder->recvEndDelay = 1h;
    term->onInputData(QStringLiteral("show version"));
    ASSERT_TRUE(screenHas(QStringLiteral("show version")));
    term->onInputData(QStringLiteral("\r"));
    // The first output line is here and the next is about a second away, which leaves time to
    // close the session in between.
    ASSERT_TRUE(screenHas(QStringLiteral("Simulated IOS Software")));
    ASSERT_EQ(term->cliRecorder->count(), 1);
    runSync(term->disconnect(), 10000);
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }, 10000));
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 1);
    const QString data = dataOf(saved.at(0));
    EXPECT_TRUE(data.startsWith(QStringLiteral("Router>show version\nSimulated IOS Software"))) << data.toStdString();
    // The uptime line comes later in the output. Its absence shows that the session really was cut
    // in the middle.
    EXPECT_FALSE(data.contains(QStringLiteral("uptime"))) << data.toStdString();
}

TEST_F(CliRecordPlinkTest, ACommandKeepsThePromptCharacterItContains)
{
    app.config->setPromptSpliters({QStringLiteral(">"), QStringLiteral("#"), QStringLiteral("$")});
    // The parser has to load its rules again after the splitters change, or "$" would not count as
    // the end of a prompt.
    CommandLineParser::loadParserRule();
    SimDevice device({QStringLiteral("--prompt-end"), QStringLiteral("$ ")});
    ASSERT_TRUE(device.ok());
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort));
    ASSERT_TRUE(screenHas(QStringLiteral("Router$ ")));
    // The command has a "$" of its own. Cutting "Router$ echo PALLASTRO-MARK-$((6*7))" at the last
    // one would leave "((6*7))"; the cut belongs after the prompt.
    const QString command = QStringLiteral("echo PALLASTRO-MARK-$((6*7))");
    // The device prints the argument back without evaluating it. Waiting for the output and the
    // next prompt together avoids a match on the echoed command line.
    type(command, QStringLiteral("\nPALLASTRO-MARK-$((6*7))\nRouter$"));
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }, 10000));
    ASSERT_EQ(term->cliRecorder->count(), 1);
    EXPECT_EQ(term->cliRecorder->commands().at(0).cmd, command);
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).command, command);
    EXPECT_TRUE(dataOf(saved.at(0)).startsWith(QStringLiteral("Router$ ") + command + QLatin1Char('\n')));
}

TEST_F(CliRecordPlinkTest, ACommandTypedAheadOfItsEchoIsRecordedWhole)
{
    // Every answer of the device, its echo included, comes 400 ms late.
    SimDevice device({QStringLiteral("--echo-delay"), QStringLiteral("400")});
    ASSERT_TRUE(device.ok());
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort));
    ASSERT_TRUE(screenHas(QStringLiteral("Router>")));
    const struct {
        const char* name;
        QString echoedFirst; // typed and echoed before the rest
        QString rest;        // typed with Enter before any of it was echoed
    } cases[] = {
        {"nothing echoed at Enter", QString(), QStringLiteral("show version")},
        {"half echoed at Enter", QStringLiteral("show"), QStringLiteral(" terminal")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both cases share one session, so each waits for one more than the count it started with.
        const int before = stored;
        if (!row.echoedFirst.isEmpty()) {
            typeAhead(row.echoedFirst);
            const QString shown = QStringLiteral("Router>") + row.echoedFirst;
            // Compares the whole cursor line: it must be exactly "Router>show", which proves that
            // the first half is echoed and that no earlier output is still being written.
            ASSERT_TRUE(waitUntil(
                [&] { return session_test::lineText(*term, term->terminal().buffer().currentLineIndex()) == shown; },
                10000));
        }
        typeAhead(row.rest);
        typeAhead(QStringLiteral("\r"));
        // Checked at once, well inside the 400 ms before the echo. The command is held back until
        // the device has shown it.
        EXPECT_EQ(recorder->pendingCount(), 1) << "Enter came before the echo";
        ASSERT_TRUE(waitUntil([&] { return stored == before + 1; }, 10000)) << session_test::screenText(*term).toStdString();
        EXPECT_EQ(recorder->pendingCount(), 0);
        // In the second case "show" was on the screen at Enter and " terminal" was not, yet the
        // result is "show terminal".
        EXPECT_EQ(term->cliRecorder->commands().last().cmd, row.echoedFirst + row.rest);
        EXPECT_EQ(rows().last().command, row.echoedFirst + row.rest);
    }
}

TEST_F(CliRecordPlinkTest, APastedPasswordIsNoCommandAndReachesNoLogOrDatabase)
{
    const QString password = QStringLiteral("Pasted-Secret-7q");
    FakeServer server;
    ASSERT_TRUE(server.start().isEmpty());
    session_test::useFakeServer(server);
    // SetUp turns the audit off; it is needed here because the uploads are among the things
    // searched.
    app.config->auditLogEnabled = true;
    QTemporaryDir logFolder;
    app.executionLogMgr->setEnableExecutionLog(true);
    app.executionLogMgr->setExecutionLogFolder(logFolder.path());
    SimDevice device({QStringLiteral("--password"), password});
    ASSERT_TRUE(device.ok());
    ASSERT_NO_FATAL_FAILURE(open(device.sshPort, "4096", false));
    auto* logs = term->use(std::make_unique<SessionLogAddon>());
    const QString executionLog = logs->genExecutionLogFile(QStringLiteral("R1"));
    ASSERT_TRUE(term->isPasswordPromptShown());
    // The password and the first command as one pasted block, as the
    // clipboard gives them (LF only).
    term->terminal().paste((password + QStringLiteral("\nshow terminal\n")).toStdString());
    // Read without waiting: the prompt state ends while the block is being sent, so the line after
    // the LF already counts as ordinary input.
    EXPECT_FALSE(term->puttyClient().isPasswordPrompt()) << "the answer ended at its LF";
    ASSERT_TRUE(screenHas(QStringLiteral("Router>show terminal\n")));
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }, 10000)) << session_test::screenText(*term).toStdString();
    ASSERT_EQ(term->cliRecorder->count(), 1);
    EXPECT_EQ(term->cliRecorder->commands().at(0).cmd, QStringLiteral("show terminal"));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().at(0).command, QStringLiteral("show terminal"));
    ASSERT_TRUE(waitUntil([&] { return !server.requests(QStringLiteral("UploadLiveAuditLog")).isEmpty(); }, 10000));
    runSync(term->disconnect(), 10000);
    term->release();
    app.executionLogMgr->setEnableExecutionLog(false);

    // The audit records the command and nothing of the answer.
    QStringList audited;
    for (const QJsonValue& request : server.requests(QStringLiteral("UploadLiveAuditLog"))) {
        audited << request.toObject().value("body").toString();
    }
    // Shows that uploads with real content were searched. With no upload at all, the next check
    // would pass without proving anything.
    EXPECT_TRUE(audited.join('\n').contains(QStringLiteral("show terminal"))) << audited.join('\n').toStdString();
    EXPECT_FALSE(audited.join('\n').contains(password));
    // Neither does any file the program wrote: logs, databases, the execution log.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(executionLog).size() > 0; }, 5000));
    QStringList files;
    // Covers both folders with their subfolders and hidden files, so a copy in a side file of a
    // database would be found as well.
    for (const QString& folder : {app.fileSys->getUserDataDir(), logFolder.path()}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
    }
    // This and the next check make sure that the search reached the execution log and the command
    // database.
    ASSERT_TRUE(files.contains(executionLog));
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const QString& f) { return f.endsWith("cmdhis.db"); }));
    for (const QString& file : files) {
        EXPECT_FALSE(testing_support::readFile(file).contains(password.toUtf8())) << file.toStdString();
    }
    // The terminal is a fixture member and would outlive the device, the server and the log
    // folder, which are local to this test.
    term.reset();
}

} // namespace
