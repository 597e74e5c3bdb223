// Session and execution logs: file names from an injected clock, whole lines
// written in blocks into real files, the final writes, and the switch.

#include "mgr/command_mgrs.h"
#include "mgr/conndb_env.h"
#include "putty/session_log_addon.h"
#include "putty/session_test_env.h"
#include "putty/small_addons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using testing_support::readFile;
using testing_support::waitUntil;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives a real terminal without a connection: tests pass device output to onMessage and read back
// the files the log add-on writes. Both clocks are replaced, so idle time and file names do not
// depend on when the test runs.
class SessionLogAddonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        ASSERT_TRUE(folder.isValid());
        // The switch and the folder must be set before a test asks for an execution log path,
        // because with the switch off genExecutionLogFile returns an empty string.
        app.executionLogMgr->setEnableExecutionLog(true);
        app.executionLogMgr->setExecutionLogFolder(folder.path());
        term = std::make_unique<PuttyTerminal>(session_test::deviceData(2222), std::nullopt, 60);
        // Two rows: the buffer holds only lines that were written (the
        // unused rows of a taller screen would be logged as empty lines).
        term->terminal().resize(80, 2);
        term->use(std::make_unique<CrlfFixupAddon>());
        logs = term->use(std::make_unique<SessionLogAddon>());
        // The lambda reads the member at each call, so a test moves time simply by assigning to
        // now.
        logs->setClock([this] { return now; });
        logs->setWallClock([] { return QDateTime(QDate(2024, 1, 31), QTime(15, 4, 5)); });
        // Taking the captured lines empties the capture, so a test sees only what was logged after
        // its setup.
        conndb_test::logCapture().take();
    }
    void TearDown() override { app.executionLogMgr->setEnableExecutionLog(false); }

    // Empty parts are dropped, so the final line end adds no line, but an empty line in the log
    // would not be counted either. Tests that care about those compare the raw text.
    static QStringList linesOf(const QString& path)
    {
        return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Writes finish asynchronously, hence the wait. The count must match exactly: a file that has
    // grown past n when it is looked at no longer satisfies the condition.
    static bool hasLines(const QString& path, int n)
    {
        return waitUntil([&] { return linesOf(path).size() == n; }, 5000);
    }

    // Declared before term and so destroyed after it: the folder still exists while the terminal
    // and its log add-on are going away.
    QTemporaryDir folder;
    Clock::time_point now = Clock::now();
    std::unique_ptr<PuttyTerminal> term;
    SessionLogAddon* logs = nullptr;
};

TEST_F(SessionLogAddonTest, ExecutionLogNamesCarryTheTimeAndStayInTheFolder)
{
    const QString first = logs->genExecutionLogFile(QStringLiteral("R1"));
    EXPECT_EQ(first, QDir(folder.path()).filePath(QStringLiteral("R1_2024_01_31_3_04_05_PM.log")));
    // The name alone reserves nothing; the file has to exist for the next request with the same
    // name and second to move on to the "_{1}" suffix.
    ASSERT_TRUE(testing_support::writeFile(first, {}));
    // This add-on is attached to no terminal: making a name takes just the wall clock, the
    // connection name and the log manager's folder.
    SessionLogAddon second;
    second.setWallClock([] { return QDateTime(QDate(2024, 1, 31), QTime(15, 4, 5)); });
    EXPECT_EQ(QFileInfo(second.genExecutionLogFile(QStringLiteral("R1"))).fileName(),
              QStringLiteral("R1_2024_01_31_3_04_05_PM_{1}.log"));

    // Characters that could split or redirect a path become underscores. "R1/Gi0" must give R1_Gi0
    // rather than a subfolder, and "../x" gives __x, which the folder check below finds directly
    // in the log folder.
    const struct {
        const char* name;
        const char* connection;
        const char* file;
    } rows[] = {
        {"separators", "a b:c-d*e", "a_b_c_d_e_2024_01_31_3_04_05_PM.log"},
        {"slash", "R1/Gi0", "R1_Gi0_2024_01_31_3_04_05_PM.log"},
        {"parent folder", "../x", "__x_2024_01_31_3_04_05_PM.log"},
        {"tab", "R\t1", "R_1_2024_01_31_3_04_05_PM.log"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SessionLogAddon addon;
        addon.setWallClock([] { return QDateTime(QDate(2024, 1, 31), QTime(15, 4, 5)); });
        const QString path = addon.genExecutionLogFile(QString::fromUtf8(row.connection));
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(row.file));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        EXPECT_EQ(addon.genLogFileName(QString::fromUtf8(row.connection)), QString::fromUtf8(row.file));
    }

    // Switched off: no path, and nothing is ever written.
    app.executionLogMgr->setEnableExecutionLog(false);
    EXPECT_EQ(logs->genExecutionLogFile(QStringLiteral("R9")), QString());
    term->onMessage(1, QStringLiteral("one\ntwo\n"));
    logs->flushLogs(true);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("R9*")}, QDir::Files), QStringList());
}

TEST_F(SessionLogAddonTest, LongBurstsAreWrittenInBlocksAndTheTailAtTheEnd)
{
    const QString path = logs->genExecutionLogFile(QStringLiteral("R1"));
    // After message i the buffer holds i + 1 lines, the last one empty and still growing. The
    // first block is therefore due at i = 100 with 101 lines, and the second at i = 201 with 202
    // lines, of which 201 are finished. A third would need 303 lines, more than this burst brings.
    for (int i = 1; i <= 250; ++i) {
        term->onMessage(1, QStringLiteral("line %1\n").arg(i));
        if (i == 99) {
            EXPECT_EQ(logs->lastFlushLineCount, 0) << "nothing before 101 new lines";
        }
        if (i == 100) {
            EXPECT_EQ(logs->lastFlushLineCount, 101);
        }
    }
    // Two blocks while the burst goes on; the growing last line always waits.
    ASSERT_TRUE(hasLines(path, 201));
    EXPECT_EQ(linesOf(path).first(), QStringLiteral("line 1"));
    EXPECT_EQ(linesOf(path).last(), QStringLiteral("line 201"));

    term->onMessage(1, QStringLiteral("R1#"));
    // The idle limit lies between the two times tried: 900 ms after the last output the timer
    // leaves the rest unwritten, at 1050 ms it writes it. That brings the file from 201 to 250
    // lines, without the unfinished prompt.
    now = logs->lastRecvTime + 900ms;
    logs->timer().fire();
    EXPECT_FALSE(logs->isFlushed);
    now = logs->lastRecvTime + 1050ms;
    logs->timer().fire();
    EXPECT_TRUE(logs->isFlushed);
    ASSERT_TRUE(hasLines(path, 250)) << "the prompt line still waits";
    // Closing writes the tail.
    term->release();
    ASSERT_TRUE(hasLines(path, 251));
    EXPECT_EQ(linesOf(path).last(), QStringLiteral("R1#"));
}

TEST_F(SessionLogAddonTest, ABurstLongerThanTheBufferIsWrittenWhole)
{
    // Once the buffer is full its line count stands still; the blocks must
    // still be written while lines leave its top.
    app.config->pair()->setString("terminalView", "maxrow", "150");
    // The row limit is taken from the configuration when the terminal is built, so 150 is set just
    // around this constructor and put back at once for terminals made later.
    PuttyTerminal small(session_test::deviceData(2222), std::nullopt, 60);
    app.config->pair()->setString("terminalView", "maxrow", "4096");
    small.terminal().resize(80, 2);
    small.use(std::make_unique<CrlfFixupAddon>());
    auto* smallLogs = small.use(std::make_unique<SessionLogAddon>());
    smallLogs->setClock([this] { return now; });
    const QString path = smallLogs->genExecutionLogFile(QStringLiteral("B1"));
    for (int i = 1; i <= 1000; ++i) {
        small.onMessage(1, QStringLiteral("line %1\n").arg(i));
    }
    // Guards the test's own premise: of about 1000 lines some 150 stay in the buffer, so about 850
    // must have left its top. Without that the case would not differ from an ordinary burst.
    ASSERT_GT(small.removedLines, 800);
    smallLogs->flushLogs(true);
    ASSERT_TRUE(hasLines(path, 1000)) << linesOf(path).size();
    const QStringList lines = linesOf(path);
    // The count alone could hide one lost line and one doubled line, so each position is compared
    // with its number.
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_EQ(lines.at(i - 1), QStringLiteral("line %1").arg(i));
    }
}

TEST_F(SessionLogAddonTest, SessionLogStartsAtTheLastLineAndTurningItOffWritesIt)
{
    term->onMessage(1, QStringLiteral("banner\nR1#"));
    const QString path = folder.filePath(QStringLiteral("mine.log"));
    // The return value is the path used before, empty the first time. Logging begins with the line
    // the cursor is on: "banner" stays out, while the "R1#" already shown becomes the start of
    // "R1#show clock".
    EXPECT_EQ(logs->turnOnSessionLog(path), QString());
    term->onMessage(1, QStringLiteral("show clock\n10:00\nR1#"));
    // Turning off also writes the unfinished last line, which is why the closing "R1#" is the
    // third line. The path is kept, and the next turnOnSessionLog returns it.
    logs->turnOffSessionLog();
    ASSERT_TRUE(hasLines(path, 3));
    EXPECT_EQ(linesOf(path), (QStringList{"R1#show clock", "10:00", "R1#"}));
    EXPECT_FALSE(logs->sessionLogFile.enabled);
    EXPECT_EQ(logs->sessionLogFile.path, path);

    // Disconnection writes the last line too.
    const QString other = folder.filePath(QStringLiteral("other.log"));
    EXPECT_EQ(logs->turnOnSessionLog(other), path);
    term->onMessage(1, QStringLiteral("exit"));
    // The line "R1#" was in the first log as its last line, and it starts the new one too, now
    // completed to "R1#exit".
    term->onDisConnected();
    ASSERT_TRUE(hasLines(other, 1));
    EXPECT_EQ(linesOf(other), QStringList{"R1#exit"});
}

// A taller screen, as sessions have: the device can redraw what was logged.
class RedrawnLogTest : public SessionLogAddonTest {
protected:
    void SetUp() override
    {
        SessionLogAddonTest::SetUp();
        // Must follow the base setup, which makes the screen two rows high. With ten rows, lines
        // already logged are still on the screen, where cursor movements can reach and change
        // them.
        term->terminal().resize(80, 10);
        path = logs->genExecutionLogFile(QStringLiteral("R1"));
    }
    // The file as it is once every queued write is done.
    QString logText(const QString& expected)
    {
        // The result of the wait is ignored on purpose: on a mismatch the text is returned as it
        // stands, and the caller's comparison then shows the difference.
        waitUntil([&] { return QString::fromUtf8(readFile(path)) == expected; }, 2000);
        return QString::fromUtf8(readFile(path));
    }
    static QString joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

    QString path;
};

TEST_F(RedrawnLogTest, OutputBelowAClearScreenIsLoggedOnce)
{
    QStringList expected;
    QString before;
    for (int i = 1; i <= 14; ++i) {
        before += QStringLiteral("L%1\n").arg(i);
        expected << QStringLiteral("L%1").arg(i);
    }
    // Fourteen lines and the prompt need 15 rows on a screen of 10, so some lines have scrolled
    // away while others are still there to be erased. The flush leaves the prompt out, so the
    // expected text ends at L14.
    term->onMessage(1, before + QStringLiteral("Router>"));
    logs->flushLogs();
    ASSERT_EQ(logText(joined(expected)), joined(expected));

    // ESC[H moves the cursor home and ESC[2J erases the screen, so the new output lands on rows
    // whose earlier text is already in the file. It must be appended even so, with L1 to L14
    // neither repeated nor lost.
    QString after = QStringLiteral("\x1b[H\x1b[2JRouter>show x\nA1\nA2\nRouter>show y\n");
    expected << QStringLiteral("Router>show x") << QStringLiteral("A1") << QStringLiteral("A2")
             << QStringLiteral("Router>show y");
    for (int i = 1; i <= 12; ++i) {
        after += QStringLiteral("C%1\n").arg(i);
        expected << QStringLiteral("C%1").arg(i);
    }
    term->onMessage(1, after + QStringLiteral("Router>"));
    logs->flushLogs();
    EXPECT_EQ(logText(joined(expected)), joined(expected));
    // Release writes the waiting prompt, which adds the final "Router>" line.
    term->release();
    expected << QStringLiteral("Router>");
    EXPECT_EQ(logText(joined(expected)), joined(expected));
}

TEST_F(RedrawnLogTest, ALineWrittenWhileGrowingIsCompletedInPlace)
{
    term->onMessage(1, QStringLiteral("banner\nR1#"));
    const QString mine = folder.filePath(QStringLiteral("mine.log"));
    logs->turnOnSessionLog(mine);
    term->onMessage(1, QStringLiteral("show clock\n10:00\nR1#"));
    // Viewing the log writes it out, the prompt line too.
    logs->flushSessionLog(true);
    ASSERT_TRUE(waitUntil([&] { return readFile(mine) == "R1#show clock\n10:00\nR1#"; }, 2000)) << readFile(mine).toStdString();
    term->onMessage(1, QStringLiteral("show users\nnone\nR1#"));
    logs->flushLogs();
    // The same case in the middle of a word: "R1#sh" is written first, and the rest must make it
    // "R1#show ip", not a second line. The line end after the last prompt comes with
    // turnOffSessionLog.
    term->onMessage(1, QStringLiteral("sh"));
    logs->flushSessionLog(true);
    term->onMessage(1, QStringLiteral("ow ip\nup\nR1#"));
    logs->turnOffSessionLog();
    const QByteArray expected = "R1#show clock\n10:00\nR1#show users\nnone\nR1#show ip\nup\nR1#\n";
    EXPECT_TRUE(waitUntil([&] { return readFile(mine) == expected; }, 2000)) << readFile(mine).toStdString();
}

TEST_F(RedrawnLogTest, ARedrawIsLoggedOnlyWhereItChangedTheText)
{
    term->onMessage(1, QStringLiteral("A\nB\nR1#"));
    logs->flushLogs();
    // The first line written again as it was, the cursor back at the prompt.
    term->onMessage(1, QStringLiteral("\x1b[1;1H\x1b[KA\x1b[3;4H"));
    logs->flushLogs();
    // A prompt redrawn with CR and erase-line, the same text.
    term->onMessage(1, QStringLiteral("\r\x1b[KR1#"));
    logs->flushLogs();
    // This time the row changes from "A" to "A2". The log is not rewritten: the new text is
    // appended after "B", and the old "A" stays where it was.
    term->onMessage(1, QStringLiteral("\x1b[1;1H\x1b[KA2\x1b[3;4H"));
    logs->flushLogs();
    term->release();
    EXPECT_EQ(logText(QStringLiteral("A\nB\nA2\nR1#\n")), QStringLiteral("A\nB\nA2\nR1#\n"));
}

TEST_F(RedrawnLogTest, AFullScreenProgramsOwnScreenIsNotLogged)
{
    // ESC[?1049h switches to the alternate screen and ESC[?1049l switches back. The flushes in
    // between happen while the pages are showing, so they would reveal page text leaking into the
    // log.
    term->onMessage(1, QStringLiteral("R1#less file\n\x1b[?1049h\x1b[H\x1b[2Jpage one\n~\n~"));
    logs->flushLogs();
    term->onMessage(1, QStringLiteral("\x1b[H\x1b[2Jpage two\n~\n~"));
    logs->flushLogs();
    term->onMessage(1, QStringLiteral("\x1b[?1049lR1#"));
    logs->flushLogs();
    term->release();
    EXPECT_EQ(logText(QStringLiteral("R1#less file\nR1#\n")), QStringLiteral("R1#less file\nR1#\n"));
}

TEST_F(RedrawnLogTest, ATypedClearKeepsTheLineItWasTypedOn)
{
    term->onMessage(1, QStringLiteral("one\nR1#"));
    logs->flushLogs();
    term->onMessage(1, QStringLiteral("clear"));
    term->onInputData(QStringLiteral("\r"));
    // The line end and the clear-screen arrive in one message, so "R1#clear" is finished and
    // erased before any flush can see it. The log must still hold it, between "one" and the next
    // prompt.
    term->onMessage(1, QStringLiteral("\n\x1b[H\x1b[2JR1#"));
    term->onMessage(1, QStringLiteral("show x\nx1\nR1#"));
    logs->flushLogs();
    term->release();
    const QString expected = QStringLiteral("one\nR1#clear\nR1#show x\nx1\nR1#\n");
    EXPECT_EQ(logText(expected), expected);
}

TEST_F(SessionLogAddonTest, UnwritableLogIsLoggedAndTheSessionGoesOn)
{
    // A folder that is a file: no one can write below it, root neither.
    const QString notAFolder = folder.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(testing_support::writeFile(notAFolder, "x"));
    logs->turnOnSessionLog(notAFolder + QStringLiteral("/no.log"));
    term->onMessage(1, QStringLiteral("a\nb\n"));
    logs->turnOffSessionLog();
    // Each poll empties the capture, so the lines are collected here; otherwise a message taken in
    // one round would be missing in the next, and from the failure text.
    QStringList seen;
    EXPECT_TRUE(waitUntil([&] {
        seen += conndb_test::logCapture().take();
        return !conndb_test::linesWith(seen, QStringLiteral("session log not written")).isEmpty();
    })) << seen.join('\n').toStdString();
    // A failed write must not disturb the terminal: output received afterwards still reaches the
    // screen.
    term->onMessage(1, QStringLiteral("still here"));
    EXPECT_TRUE(session_test::screenText(*term).contains(QStringLiteral("still here")));
}

TEST_F(SessionLogAddonTest, ExecutionLogFolderFallsBackWhenItCannotBeMade)
{
    ExecutionLogMgr mgr;
    // Folders cannot be created under /proc, so the getter has to answer with the default folder,
    // which must exist as a directory by then.
    mgr.setExecutionLogFolder(QStringLiteral("/proc/no/such/folder"));
    EXPECT_EQ(mgr.getExecutionLogFolder(), ExecutionLogMgr::getDefaultLogFolder());
    EXPECT_TRUE(QFileInfo(ExecutionLogMgr::getDefaultLogFolder()).isDir());
    app.executionLogMgr->setExecutionLogFolder(folder.path());
}

} // namespace
