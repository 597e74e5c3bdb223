// The command recorder and the command-recording add-on over the real
// emulator and a real cmdhis.db: capture on Enter and paste, the end of an
// output decided by an injected clock, line ranges and lines leaving the top.

#include "mgr/conndb_env.h"
#include "putty/cli_record_addon.h"
#include "putty/session_test_env.h"
#include "putty/small_addons.h"

#include <gtest/gtest.h>

using session_test::lineText;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives the recorder without any device process. Tests write device output with onMessage and
// keys with onInputData, then move a clock of their own and fire the timer by hand, so the end of
// an output is decided exactly. The terminal, the add-on and the database are real; storing is
// asynchronous, so tests wait on the stored counter or run saveCommands to its end before they
// read rows. The last tests use a bare CliRecorder to check line arithmetic alone.
class CliRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        session_test::setUpRecording();
        app.config->auditLogEnabled = false;
        term = std::make_unique<PuttyTerminal>(session_test::deviceData(2222), std::nullopt, 60);
        term->terminal().resize(80, 24);
        recorder = term->use(std::make_unique<CliRecordAddon>());
        term->use(std::make_unique<CrlfFixupAddon>());
        // The recorder asks this function for the time, so assigning to now moves its clock. Time
        // stands still between assignments.
        recorder->setClock([this] { return now; });
        QObject::connect(term->cliRecorder, &CliRecorder::changed, [this] { ++stored; });
        conndb_test::logCapture().take();
    }

    // The user types a command at the prompt (the device echoes it) and presses Enter.
    void enter(const QString& command)
    {
        // The echo is written before Enter because the command is taken from the screen line,
        // prompt included, and not from the keys.
        term->onMessage(1, command);
        term->onInputData(QStringLiteral("\r"));
    }
    QList<LocalCmd> rows()
    {
        return runSync(app.localCmdDb->getList(term->cliRecorder->tableName, 100));
    }
    QString dataOf(const LocalCmd& row)
    {
        return runSync(app.localCmdDb->getCommandData(row)).value_or(QStringLiteral("<none>"));
    }
    // Lets the timer run at a moment of the injected clock.
    void tickAt(Clock::duration sinceOutput)
    {
        // Measured from the last output and not from the previous tick: 900 ms followed by 1000 ms
        // means 1000 ms after the output, not 1900.
        now = recorder->lastRecvTime + sinceOutput;
        // Runs the timer's handler at once, whatever real time has passed.
        recorder->timer().fire();
    }

    Clock::time_point now = Clock::now();
    std::unique_ptr<PuttyTerminal> term;
    CliRecordAddon* recorder = nullptr;
    int stored = 0;
};

TEST_F(CliRecorderTest, OutputIsStoredOnceTheDelayPassedAndAPromptEndsIt)
{
    term->onMessage(1, QStringLiteral("R1#"));
    enter(QStringLiteral("show  version"));
    ASSERT_EQ(term->cliRecorder->count(), 1);
    // The captured command keeps both spaces as shown on the screen; they are reduced to one when
    // it is stored.
    EXPECT_EQ(term->cliRecorder->commands().at(0).cmd, QStringLiteral("show  version"));
    EXPECT_EQ(term->cliRecorder->commands().at(0).line, 0);
    EXPECT_EQ(conndb_test::linesWith(conndb_test::logCapture().take(), QStringLiteral("terminal enter")).size(), 1);

    term->onMessage(1, QStringLiteral("\nVersion 1.0\nUptime 5 days\n"));
    EXPECT_TRUE(recorder->timer().isActive()) << "armed by the output";
    term->onMessage(1, QStringLiteral("\nR1#"));
    // 900 ms is short of the one-second delay, so this tick stores nothing and only sets the timer
    // again.
    tickAt(900ms);
    EXPECT_TRUE(recorder->timer().isActive()) << "armed again for the rest of the delay";
    EXPECT_FALSE(recorder->isLastCmdSaved);
    tickAt(1000ms);
    EXPECT_FALSE(recorder->isLastCmdSaved) << "only more than the delay ends an output";
    tickAt(1050ms);
    EXPECT_TRUE(recorder->isLastCmdSaved);
    EXPECT_FALSE(recorder->timer().isActive()) << "an idle session runs no timer";
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }));
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).command, QStringLiteral("show version"));
    EXPECT_EQ(dataOf(saved.at(0)), QStringLiteral("R1#show  version\nVersion 1.0\nUptime 5 days\n\n"));
    EXPECT_TRUE(term->isLoggedIn) << "a bare prompt counts as the login";

    // An output that does not end at a prompt is not stored.
    enter(QStringLiteral("show clock"));
    term->onMessage(1, QStringLiteral("\r\n10:00 (still busy"));
    tickAt(1050ms);
    // A wait that is meant to run out: it gives a wrong store 200 ms to show itself.
    EXPECT_FALSE(waitUntil([&] { return stored == 2; }, 200));
    // Enter on a bare prompt captures nothing.
    term->onMessage(1, QStringLiteral("\r\nR1#"));
    term->onInputData(QStringLiteral("\r"));
    EXPECT_EQ(term->cliRecorder->count(), 2);
    // The earlier output now ends at a prompt, so the same delay stores "show clock" this time.
    tickAt(1050ms);
    ASSERT_TRUE(waitUntil([&] { return stored == 2; }));
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(CliRecorderTest, PasteCapturesItsFirstLineAndDisconnectionStoresWithoutAPrompt)
{
    term->onMessage(1, QStringLiteral("R1#"));
    term->onPaste(QStringLiteral("  \r\n"));
    EXPECT_EQ(term->cliRecorder->count(), 0) << "an empty first line";
    term->onPaste(QStringLiteral("show clock"));
    EXPECT_EQ(term->cliRecorder->count(), 0) << "no line break, no command";
    // Three complete lines are pasted, but only the first becomes a command, without its leading
    // spaces.
    term->onPaste(QStringLiteral("  show users\nshow ip\nshow arp\n"));
    ASSERT_EQ(term->cliRecorder->count(), 1);
    EXPECT_EQ(term->cliRecorder->commands().at(0).cmd, QStringLiteral("show users"));

    term->onMessage(1, QStringLiteral("show users\r\nLine User\r\n  0 con 0 admin"));
    // The output has no prompt after it. A disconnection stores it all the same, up to the last
    // line on the screen.
    term->onDisConnected();
    ASSERT_TRUE(waitUntil([&] { return stored == 1; }));
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(dataOf(saved.at(0)), QStringLiteral("R1#show users\nLine User\n  0 con 0 admin\n"));
}

TEST_F(CliRecorderTest, NothingTypedOrPastedAtADevicePasswordPromptIsACommand)
{
    term->onMessage(1, QStringLiteral("R1>"));
    term->onInputData(QStringLiteral("enable"));
    term->onMessage(1, QStringLiteral("enable"));
    term->onInputData(QStringLiteral("\r"));
    ASSERT_EQ(term->cliRecorder->count(), 1);
    // The device does not echo the answer; the line keeps its prompt.
    term->onMessage(1, QStringLiteral("\r\nPassword: "));
    EXPECT_TRUE(term->isPasswordPromptShown());
    // The "#" matters: a line with it could be split like a prompt followed by the command
    // "secret". The password prompt has to rule that out.
    term->onInputData(QStringLiteral("typed#secret"));
    term->onInputData(QStringLiteral("\r"));
    EXPECT_EQ(term->cliRecorder->count(), 1);
    // The answer must not be left waiting for an echo either, as later output could then turn it
    // into a command.
    EXPECT_EQ(recorder->pendingCount(), 0);

    // The answer pasted with the next command: the command counts once the
    // device has shown it at its prompt.
    term->onMessage(1, QStringLiteral("\r\n% Bad secrets\r\nR1>enable\r\nPassword: "));
    // The first line answers the prompt and is dropped. The second is a command the device has not
    // shown yet, so it is pending and the count stays at 1.
    term->onPaste(QStringLiteral("pasted#secret\nshow clock\n"));
    EXPECT_EQ(term->cliRecorder->count(), 1);
    EXPECT_EQ(recorder->pendingCount(), 1);
    term->onMessage(1, QStringLiteral("\r\nR1#show clock\r\n10:00\r\nR1#"));
    ASSERT_EQ(term->cliRecorder->count(), 2);
    EXPECT_EQ(term->cliRecorder->commands().at(1).cmd, QStringLiteral("show clock"));
    // The line number is that of the prompt where the device echoed the command, not the line
    // where the paste took place.
    EXPECT_EQ(lineText(*term, term->cliRecorder->commands().at(1).line), QStringLiteral("R1#show clock"));
    for (const CmdInputInfo& info : term->cliRecorder->commands()) {
        EXPECT_FALSE(info.cmd.contains(QLatin1String("secret")));
    }
    EXPECT_TRUE(conndb_test::linesWith(conndb_test::logCapture().take(), QStringLiteral("secret")).isEmpty());
}

TEST_F(CliRecorderTest, AReleasedSessionStoresNothingAtItsLateDisconnection)
{
    term->onMessage(1, QStringLiteral("R1#"));
    enter(QStringLiteral("show version"));
    term->onMessage(1, QStringLiteral("show version\r\nuptime is 1 day\r\nR1#"));
    ASSERT_EQ(term->cliRecorder->count(), 1);
    // The tab goes before the output ended; the killed plink's end is
    // handled afterwards, when the table may already have been dropped.
    term->release();
    // A timer left running could fire after the tab is gone and start a store.
    EXPECT_FALSE(recorder->timer().isActive());
    term->onDisConnected();
    // Also asks for storing directly and waits for it to finish, so the two checks below do not
    // pass just because they come too early.
    runSync(term->saveCommands());
    EXPECT_EQ(stored, 0);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(CliRecorderTest, BlankCommandsAndEmptyRangesAreSkippedWithAWarning)
{
    // Added directly, because Enter on a blank line would never put such an entry in the list. It
    // takes index 0 and the two real commands take 1 and 2.
    CmdInputInfo blank;
    blank.line = 0;
    term->cliRecorder->add(blank);
    term->onMessage(1, QStringLiteral("R1#"));
    enter(QStringLiteral("show one"));
    term->onMessage(1, QStringLiteral("\r\n1\r\nR1#"));
    enter(QStringLiteral("show two"));
    term->onMessage(1, QStringLiteral("\r\n2\r\nR1#"));
    ASSERT_EQ(term->cliRecorder->count(), 3);
    // Stores everything not yet stored in one run, without the timer. The first range ends at the
    // next command's line, the second before the prompt at the bottom.
    runSync(term->saveCommands());
    const QStringList logs = conndb_test::logCapture().take();
    EXPECT_EQ(conndb_test::linesWith(logs, QStringLiteral("save to db, cmd is empty")).size(), 1);
    const QList<LocalCmd> saved = rows();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).command, QStringLiteral("show one"));
    EXPECT_EQ(dataOf(saved.at(0)), QStringLiteral("R1#show one\n1\n"));
    EXPECT_EQ(dataOf(saved.at(1)), QStringLiteral("R1#show two\n2\n"));
    EXPECT_EQ(stored, 1) << "one notice per storing run";
    // Stored commands stay in the list and are found by their time.
    EXPECT_EQ(term->cliRecorder->find(term->cliRecorder->commands().at(2).time()), 2);
    // A time that belongs to no command gives no index.
    EXPECT_EQ(term->cliRecorder->find(HistoryClock::fromMicros(1)), std::nullopt);
    // Nothing new: a second run stores nothing again.
    runSync(term->saveCommands());
    // Entries already stored are passed over, and a run that stores nothing gives no notice.
    EXPECT_EQ(stored, 1);
}

// Screen lines for the range tables; commands sit on given lines.
struct RangeRow {
    const char* name;
    QStringList lines;
    QList<int> commandLines;
    int index;
    QList<int> expected;
};

TEST_F(CliRecorderTest, LineRangesFollowTheNextCommandOrTheLastLineBeforeBarePrompts)
{
    const RangeRow rows[] = {
        {"next command ends it", {"R1#a", "x", "R1#b", "y"}, {0, 2}, 0, {0, 2}},
        {"bare prompts at the bottom left out", {"R1#a", "x", "R1#", "R1>"}, {0}, 0, {0, 2}},
        {"empty line stops the search", {"R1#a", "x", "", "R1#"}, {0}, 0, {0, 3}},
        {"only prompts below", {"R1#a", "R1#", "R1#"}, {0}, 0, {0, 0}},
        {"nothing below", {"R1#a"}, {0}, 0, {0, 0}},
        {"invalid index", {"R1#a"}, {0}, 1, {}},
        {"negative index", {"R1#a"}, {0}, -1, {}},
        {"negative first line", {"x", "y", "R1#"}, {-3}, 0, {-3, 2}},
    };
    for (const RangeRow& row : rows) {
        SCOPED_TRACE(row.name);
        termweave::Terminal screen(nullptr);
        screen.resize(40, 10);
        // The lines are joined with CR and LF because no add-on here returns the cursor to the
        // first column. The joined strings are temporaries that live until the end of this
        // statement, so the view stays valid during the write.
        screen.write(std::u16string_view(reinterpret_cast<const char16_t*>(row.lines.join("\r\n").utf16()),
                                          size_t(row.lines.join("\r\n").size())));
        CliRecorder rec;
        for (int line : row.commandLines) {
            CmdInputInfo info;
            info.line = line;
            // Any text that is not blank will do: the range follows from the line numbers and the
            // screen, not from the command.
            info.cmd = QStringLiteral("c");
            rec.add(info);
        }
        EXPECT_EQ(rec.getLineRange(row.index, termweave::XtermHelper(screen)), row.expected);
    }
}

TEST_F(CliRecorderTest, LinesLeavingTheTopDropAllButTheLastCommandAboveIt)
{
    const struct {
        const char* name;
        // In the third case 1, 2 and 9 moved by -3 give -2, -1 and 6. The command at -2 goes,
        // because the one at -1 starts after it and any output left at the top belongs to that
        // one.
        QList<int> lines;
        int delta;
        QList<int> after;
    } rows[] = {
        {"all stay", {5, 9}, -3, {2, 6}},
        {"first goes negative and stays", {2, 9}, -3, {-1, 6}},
        {"earlier ones dropped", {1, 2, 9}, -3, {-1, 6}},
        {"all negative keep the last", {1, 2, 3}, -10, {-7}},
        {"nothing moves", {1, 2}, 0, {1, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CliRecorder rec;
        for (int line : row.lines) {
            CmdInputInfo info;
            info.line = line;
            info.cmd = QStringLiteral("c");
            rec.add(info);
        }
        // A negative delta means that this many lines left the top, so the remaining ones moved
        // up.
        rec.offsetLine(row.delta);
        QList<int> after;
        for (const CmdInputInfo& info : rec.commands()) {
            after << info.line;
        }
        EXPECT_EQ(after, row.after);
    }
}

} // namespace
