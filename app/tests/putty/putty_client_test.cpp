// The session client against a scripted stand-in for plink: a real child
// process whose writes, reads and signals the test controls.
#include "putty/putty_test_env.h"

#include <QFile>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using putty_test::Event;
using putty_test::Recorder;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

using namespace std::chrono_literals;

// Drives the session client with a scripted child in place of plink, to fix the order of its
// events and statuses, its handling of prompts and errors, and its timers. A test hands over a
// script before the connect that starts the child, then waits on the Recorder for what the client
// reports. The script's out and err steps write to the two streams, and a wait step holds the
// child until the given input has come, which lets the test decide when the next output appears.
// What the child records of its input and arguments shows what the client really sent.
class ScriptedPlinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        plink.emplace();
        ASSERT_TRUE(plink->isValid());
        conndb_test::logCapture().take();
    }

    // Quick timers, so that nothing waits on the program's defaults.
    std::unique_ptr<PuttyClient> client(ConnProtocol protocol = ConnProtocol::emSsh, PuttyClient::Options options = {},
                                        PuttyClientTimings timings = {10ms, 5000ms})
    {
        auto made = putty_test::makeClient(rec, protocol, std::move(options));
        // The first timing is how long error text is held back before it is passed on. Tests about
        // that hold pass 50 ms or a whole hour instead of the 10 ms used here.
        made->setTimings(timings);
        return made;
    }
    // Passes no key and no password. As with the real plink, true means that the child was
    // started; the session may still be connecting or fail later.
    bool connect(PuttyClient& c, std::optional<QString> user = {})
    {
        return runSync(c.connect(QStringLiteral("127.0.0.1"), {}, {}, 2222, std::move(user)));
    }

    // Optional because it can only be made in SetUp, once the application has been set up.
    std::optional<putty_test::ScriptedPlink> plink;
    Recorder rec;
};

TEST_F(ScriptedPlinkTest, FirstOutputConnectsAndPiecesKeepTheirOrder)
{
    QStringList lines;
    QString expected;
    // Numbered pieces give "0,1,2," and so on up to "39,", so a lost, doubled or swapped piece
    // changes the joined text.
    for (int i = 0; i < 40; ++i) {
        lines << QStringLiteral("out %1,").arg(i);
        expected += QStringLiteral("%1,").arg(i);
    }
    plink->script(lines);
    auto c = client();
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitForOutput(expected));
    EXPECT_EQ(rec.output(), expected);
    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events[0].kind, Event::message);
    EXPECT_EQ(rec.events[0].level, 0);
    EXPECT_EQ(rec.events[0].text, QStringLiteral("Connecting to 127.0.0.1...\r\n"));
    // The connected event comes before the output that caused it: the client's own note is first,
    // this is second, and the child's text starts third.
    EXPECT_EQ(rec.events[1].kind, Event::connected);
    EXPECT_TRUE(rec.events[1].success);
    EXPECT_EQ(rec.events[1].text, QString());
    EXPECT_EQ(c->status(), PuttyClientStatus::emConnected);

    // Forgets the statuses of the connect, so that the list below holds the steps of the
    // disconnect alone.
    rec.statuses.clear();
    EXPECT_TRUE(runSync(c->disconnect()));
    // The kill's exit is handled first; the disconnect itself ends last.
    EXPECT_EQ(rec.statuses, (std::vector<PuttyClientStatus>{PuttyClientStatus::emDisconnecting,
                                                            PuttyClientStatus::emDisconnected,
                                                            PuttyClientStatus::emExited,
                                                            PuttyClientStatus::emDisconnected}));
    EXPECT_EQ(c->process(), nullptr);
    EXPECT_EQ(rec.of(Event::disconnected).size(), 1u);
    // A second disconnect reports false and leaves the status as it was.
    EXPECT_FALSE(runSync(c->disconnect())) << "not live any more";
    EXPECT_EQ(c->status(), PuttyClientStatus::emDisconnected);
}

TEST_F(ScriptedPlinkTest, OutputGoesOnAtOnceAndAHeldErrorComesAfterIt)
{
    plink->script({QStringLiteral("out banner\\r\\n"), QStringLiteral("err ERROR: refused\\n")});
    // The hold applies to error text, so 50 ms leaves room for the banner to arrive first, while
    // the error still gets through without an exit.
    auto c = client(ConnProtocol::emSsh, {}, {50ms, 5000ms});
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitFor(Event::error));
    // The banner was not held back: it connected the session before the
    // error, which then reaches the error callback.
    ASSERT_EQ(rec.of(Event::connected).size(), 1u);
    EXPECT_TRUE(rec.of(Event::connected).front().success);
    EXPECT_EQ(rec.output(), QStringLiteral("banner\r\n"));
    EXPECT_LT(rec.indexOf(Event::connected), rec.indexOf(Event::error));
    // The "ERROR:" prefix is cut off and the blank after it stays, so "ERROR: refused" arrives as
    // " refused".
    EXPECT_EQ(rec.of(Event::error).front().text, QStringLiteral(" refused\n"));
    // An error after the session has connected is reported but does not end it.
    EXPECT_EQ(c->status(), PuttyClientStatus::emConnected);
}

TEST_F(ScriptedPlinkTest, FatalErrorAndExitEndTheAttemptAsFailed)
{
    plink->script({QStringLiteral("err FATAL ERROR: Network error: Connection refused\\n"), QStringLiteral("exit 1")});
    // The hold never ends by itself here: only the exit can deliver the error.
    auto c = client(ConnProtocol::emSsh, {}, {1h, 5000ms});
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitFor(Event::disconnected));
    ASSERT_EQ(rec.of(Event::connected).size(), 1u);
    EXPECT_FALSE(rec.of(Event::connected).front().success);
    // The exit releases the held text, and since no session was up it becomes the reason of the
    // failed attempt.
    EXPECT_EQ(rec.of(Event::connected).front().text, QStringLiteral(" Network error: Connection refused\n"));
    EXPECT_LT(rec.indexOf(Event::connected), rec.indexOf(Event::disconnected));
    // The text has already been delivered with the connected event and must not be reported a
    // second time as an error.
    EXPECT_TRUE(rec.of(Event::error).empty());
    EXPECT_EQ(c->status(), PuttyClientStatus::emExited);
    // The hold was set to an hour, so a timer still running here would fire long after the attempt
    // was over.
    EXPECT_FALSE(c->stderrProcessor().holdTimer().isActive());
}

TEST_F(ScriptedPlinkTest, APlinkThatEndedBeforeItsStartWasLookedAtStillStarted)
{
    plink->script({QStringLiteral("err FATAL ERROR: Network error: Connection refused\\n"), QStringLiteral("exit 1")});
    auto c = client(ConnProtocol::emSsh, {}, {1h, 5000ms});
    // Not wrapped in runSync: connect() runs by itself up to its first wait, so the process exists
    // on the next line although the event loop has not turned yet.
    auto connecting = c->connect(QStringLiteral("127.0.0.1"), {}, {}, 2222, std::nullopt);
    ASSERT_NE(c->process(), nullptr);
    const qint64 pid = c->process()->processId();
    // As on a busy machine: plink has run and ended before the event loop
    // reports either, so its end is handled before the start's wait resumes.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!putty_test::processGone(pid) && std::chrono::steady_clock::now() < deadline) {
        // A plain sleep on purpose. Waiting with waitUntil would let the event loop run and report
        // the start and the exit too early for this case.
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(putty_test::processGone(pid));
    EXPECT_TRUE(runSync(std::move(connecting))) << "a quick end is an outcome of the attempt, not a failed start";
    ASSERT_TRUE(rec.waitFor(Event::disconnected));
    ASSERT_EQ(rec.of(Event::connected).size(), 1u);
    EXPECT_FALSE(rec.of(Event::connected).front().success);
    EXPECT_EQ(rec.of(Event::connected).front().text, QStringLiteral(" Network error: Connection refused\n"));
    EXPECT_EQ(c->status(), PuttyClientStatus::emExited);
    const QString log = conndb_test::logCapture().take().join(QLatin1Char('\n'));
    EXPECT_FALSE(log.contains(QStringLiteral("plink start failed"))) << log.toStdString();
    // The exit has to be logged as the end of a plink that ran, with the number read before it was
    // gone.
    EXPECT_TRUE(log.contains(QStringLiteral("plink exited:pid: %1,").arg(pid))) << log.toStdString();
}

TEST_F(ScriptedPlinkTest, PromptsAreAnsweredAsLinesAndOnlyUserNamesEchoed)
{
    // The first output carries both markers in one piece, so the client has to choose between
    // them. The later wait steps keep each next output back until the answer has reached the
    // child.
    plink->script({QStringLiteral("out NOTIFY USERNAME:login as: NOTIFY PASSWORD:"), QStringLiteral("wait \\n"),
            QStringLiteral("out NOTIFY PASSWORD:Password: "), QStringLiteral("wait \\n"),
            QStringLiteral("wait ret\\n"), QStringLiteral("out Router>")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    // The second marker is passed on as ordinary text, as only the first one took effect.
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("login as: NOTIFY PASSWORD:")));
    EXPECT_TRUE(c->isUsernamePrompt());
    EXPECT_FALSE(c->isPasswordPrompt()) << "only the user-name marker counts in a piece with both";
    c->setTermSize(100, 30); // held back while a prompt is pending
    const size_t before = rec.events.size();
    c->send(QStringLiteral("a"));
    c->send(QStringLiteral("d"));
    c->send(QStringLiteral("\r"));
    // Checked without a wait: the echo of a user name is made inside send() and does not come back
    // from the child.
    ASSERT_EQ(rec.events.size(), before + 3);
    EXPECT_EQ(rec.events[before].text, QStringLiteral("a"));
    EXPECT_EQ(rec.events[before + 1].text, QStringLiteral("d"));
    // Return is shown as CR LF, while the child receives a plain LF, as the recorded input below
    // shows.
    EXPECT_EQ(rec.events[before + 2].text, QStringLiteral("\r\n"));
    EXPECT_FALSE(c->isUsernamePrompt());

    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Password: ")));
    EXPECT_TRUE(c->isPasswordPrompt());
    const QString shown = rec.output();
    // The answer comes in two calls, and the prompt stays open until the one that brings the
    // Return.
    c->send(QStringLiteral("sec"));
    c->send(QStringLiteral("ret\r"));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Router>")));
    EXPECT_EQ(rec.output(), shown + QStringLiteral("Router>")) << "a password is never echoed";
    // The answers arrive as lines: "a", "d" and Return become "ad" with an LF. The size of 100 by
    // 30 set during the prompt is not among the input.
    EXPECT_EQ(plink->input(), QByteArray("ad\nsecret\n"));

    c->setTermSize(120, 40);
    // With no prompt pending the new size goes to the child at once, as a command within its
    // input.
    ASSERT_TRUE(waitUntil([&] { return plink->input().endsWith("$$set_term_size(120,40);"); }));
    EXPECT_EQ(plink->input(), QByteArray("ad\nsecret\n$$set_term_size(120,40);"));
}

TEST_F(ScriptedPlinkTest, APastedAnswerEndingInLineFeedsEndsThePrompt)
{
    // The second wait step can only be passed if the command pasted after the password reaches the
    // child as well.
    plink->script({QStringLiteral("out NOTIFY PASSWORD:Password: "), QStringLiteral("wait secret\\n"),
                   QStringLiteral("out Router>"), QStringLiteral("wait show clock\\n"), QStringLiteral("out 10:00")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("Password: ")));
    ASSERT_TRUE(c->isPasswordPrompt());
    const QString shown = rec.output();
    // A pasted block: the answer, then the first command, each ended by LF only.
    c->send(QStringLiteral("secret\nshow clock\n"));
    // An LF ends the prompt just as a Return does, and it does so inside send(), so no wait is
    // needed before this check.
    EXPECT_FALSE(c->isPasswordPrompt());
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("10:00")));
    EXPECT_EQ(rec.output(), shown + QStringLiteral("Router>10:00")) << "nothing of the paste is echoed";
    c->setTermSize(120, 40);
    ASSERT_TRUE(waitUntil([&] { return plink->input().endsWith("$$set_term_size(120,40);"); }));
    // The paste arrives complete and in order. The size command after it shows that no prompt was
    // left open to hold it back.
    EXPECT_EQ(plink->input(), QByteArray("secret\nshow clock\n$$set_term_size(120,40);"));
}

TEST_F(ScriptedPlinkTest, InputWhileConnectingIsDropped)
{
    plink->script({QStringLiteral("wait go\\n"), QStringLiteral("out ready>")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    // The child writes nothing before it gets its input, so connect() has finished while the
    // session is still waiting for a first output.
    EXPECT_EQ(c->status(), PuttyClientStatus::emConnecting);
    c->send(QStringLiteral("dropped"));
    // Unlike send(), write() passes its text on while the session is still connecting. It is used
    // here to let the script go on.
    c->write(QStringLiteral("go\n"));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("ready>")));
    c->send(QStringLiteral("kept"));
    ASSERT_TRUE(waitUntil([&] { return plink->input().contains("kept"); }));
    // "dropped" is not stored for later either: it is missing even after the session has
    // connected.
    EXPECT_EQ(plink->input(), QByteArray("go\nkept"));
}

TEST_F(ScriptedPlinkTest, CharacterSplitBetweenReadsArrivesWhole)
{
    // "é" is C3 A9; the first read ends inside it.
    plink->script({QStringLiteral("out A\\xC3"), QStringLiteral("wait go"), QStringLiteral("out \\xA9B")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("A")));
    // Sent after the "A" has been reported, so the two halves of the character are sure to come in
    // separate reads.
    c->send(QStringLiteral("go"));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("B")));
    QStringList pieces;
    for (const Event& e : rec.of(Event::message)) {
        // Level 1 is the child's output; the client's own note about connecting has level 0 and
        // would spoil the list.
        if (e.level == 1) {
            pieces << e.text;
        }
    }
    // The lone C3 byte is kept back and joined with A9 from the next read. The literal is split
    // before the B because a hex escape would otherwise take the B as one more digit.
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("A"), QString::fromUtf8("\xC3\xA9" "B")}));
}

TEST_F(ScriptedPlinkTest, HostKeyQuestionIsAnsweredWithoutShowingIt)
{
    plink->script({QStringLiteral("err The server's host key is not cached. You have no guarantee that the server is "
                           "the computer you think it is.\\n"),
            QStringLiteral("err Store key in cache? (y/n, Return cancels connection, i for more info) "),
            QStringLiteral("wait y"), QStringLiteral("out login as: ")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    // The script writes this after it has read a "y", so seeing it proves that the question was
    // answered without any input from the test.
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("login as: ")));
    EXPECT_EQ(plink->input(), QByteArray("y")) << "one byte, no line end";
    // The question must not appear as output, nor as an error, which the next check covers.
    EXPECT_EQ(rec.output(), QStringLiteral("login as: "));
    EXPECT_TRUE(rec.of(Event::error).empty());
}

TEST_F(ScriptedPlinkTest, ChildIgnoringSigtermDiesBySigkill)
{
    // With the polite signal ignored, the client has to go on to the forced one for the disconnect
    // to end.
    plink->script({QStringLiteral("ignore-term"), QStringLiteral("out ready>")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("ready>")));
    // Read before the disconnect, because process() is null once the child has been cleaned up.
    const qint64 pid = c->process()->processId();
    EXPECT_TRUE(runSync(c->disconnect()));
    EXPECT_TRUE(putty_test::processGone(pid));
    const QStringList exited = conndb_test::linesWith(conndb_test::logCapture().take(), QStringLiteral("plink exited:pid: "));
    ASSERT_EQ(exited.size(), 1);
    // An end by a signal is logged as the negative signal number, so SIGKILL, signal 9, appears as
    // -9.
    EXPECT_TRUE(exited.front().contains(QStringLiteral(",exitCode:-9,"))) << exited.front().toStdString();
}

TEST_F(ScriptedPlinkTest, WatchdogEndsAnUnconfirmedKill)
{
    plink->script({QStringLiteral("out ready>")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("ready>")));
    // Left unfinished on purpose: the event loop does not run between this line and the firing of
    // the watchdog, so the exit can't be seen in between.
    auto stopping = c->disconnect();
    // Fired before the event loop could report the exit.
    ASSERT_TRUE(c->killWatchdog().isActive());
    // Fires the watchdog by hand, which spares the test its 5 seconds and settles which of the two
    // comes first.
    c->killWatchdog().fire();
    EXPECT_TRUE(runSync(std::move(stopping)));
    const QStringList lines = conndb_test::logCapture().take();
    // One error line in all, so the time-out message checked next is the only one logged as an
    // error.
    EXPECT_EQ(conndb_test::linesWith(lines, QStringLiteral("[ERROR]")).size(), 1);
    EXPECT_EQ(conndb_test::linesWith(lines, QStringLiteral("kill plink wait timeout,go to next step.")).size(), 1);
    // The late exit is still handled; on a busy machine it may arrive well
    // after the disconnect was reported, or just before the disconnect's own
    // end, whose status then has the last word.
    ASSERT_TRUE(rec.waitFor(Event::disconnected));
    EXPECT_TRUE(waitUntil([&] { return c->process() == nullptr; }));
    EXPECT_THAT(c->status(), testing::AnyOf(PuttyClientStatus::emExited, PuttyClientStatus::emDisconnected));
    // Although the watchdog and the late exit both end the session, the event is reported once.
    EXPECT_EQ(rec.of(Event::disconnected).size(), 1u);
}

TEST_F(ScriptedPlinkTest, ConnectTimeoutKillsPlinkAndFails)
{
    // An empty script writes nothing, so nothing can connect the session before the timer is fired
    // by hand.
    plink->script({});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(c->connectTimer().isActive());
    const qint64 pid = c->process()->processId();
    c->connectTimer().fire();
    // The failure is reported while the timer fires, before plink has gone. Stopping plink takes
    // longer, hence the wait further down.
    ASSERT_EQ(rec.of(Event::connected).size(), 1u);
    EXPECT_FALSE(rec.of(Event::connected).front().success);
    EXPECT_EQ(rec.of(Event::connected).front().text, QStringLiteral("connection timeout"));
    ASSERT_TRUE(waitUntil([&] { return c->status() == PuttyClientStatus::emDisconnected && !c->process(); }));
    EXPECT_TRUE(putty_test::processGone(pid));
    EXPECT_EQ(rec.of(Event::disconnected).size(), 1u);
}

TEST_F(ScriptedPlinkTest, OutputReadBeforeTheStartResumesLeavesNoConnectTimeoutRunning)
{
    // On a busy machine plink's first output can be handled before the
    // start's own wait resumes: the session is connected by then, and a
    // time-out started after that would only wake the idle session later.
    plink->script({QStringLiteral("out Banner\\r\\n")});
    auto c = client();
    auto connecting = c->connect(QStringLiteral("127.0.0.1"), {}, {}, 2222, {});
    ASSERT_NE(c->process(), nullptr);
    // Reads the child's output without running the event loop, so the session connects while the
    // rest of connect() is still waiting.
    ASSERT_TRUE(c->process()->waitForReadyRead(10000));
    ASSERT_EQ(c->status(), PuttyClientStatus::emConnected);
    ASSERT_TRUE(runSync(std::move(connecting)));
    EXPECT_EQ(c->status(), PuttyClientStatus::emConnected);
    // The rest of connect() has to notice that the session is already up and leave the timer
    // alone.
    EXPECT_FALSE(c->connectTimer().isActive());
}

TEST_F(ScriptedPlinkTest, ReconnectReplacesAPlinkLeftFromAFailedAttempt)
{
    // The script has no exit step, so the attempt fails on the error text alone.
    plink->script({QStringLiteral("err ERROR: first attempt failed\\n")});
    auto c = client();
    ASSERT_TRUE(connect(*c));
    ASSERT_TRUE(rec.waitFor(Event::connected));
    // A failed attempt doesn't clear the process by itself, so the reconnect has an old child to
    // deal with.
    ASSERT_NE(c->process(), nullptr);
    const qint64 first = c->process()->processId();

    // The new script has to be in place before reconnect(), which starts the second child.
    plink->script({QStringLiteral("out second>")});
    rec.events.clear();
    ASSERT_TRUE(runSync(c->reconnect()));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("second>")));
    EXPECT_EQ(rec.events.front().kind, Event::message);
    EXPECT_EQ(rec.events.front().level, 0);
    EXPECT_EQ(rec.events.front().text, QStringLiteral("\r\nReconnecting to 127.0.0.1...\r\n"));
    // Reaped means its end was seen; it must not end the new session.
    ASSERT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(first), 0) != 0; }));
    // The wait above uses signal 0, which sends nothing and fails once the process is gone. A
    // child that has ended but was not yet collected still counts as there, so the old exit has
    // been taken in by now.
    EXPECT_TRUE(rec.of(Event::disconnected).empty());
    EXPECT_EQ(c->status(), PuttyClientStatus::emConnected);
    EXPECT_NE(c->process()->processId(), first);
}

// An absent port or user means that connect() is given none. The port then follows the protocol,
// 22 for SSH and 23 for Telnet, and -l is left out.
struct ArgsRow {
    const char* name;
    ConnProtocol protocol;
    std::optional<int> port;
    std::optional<QString> user;
    bool sizeKnown;
    bool prefer;
    QStringList expected;
};

TEST_F(ScriptedPlinkTest, CommandLineFollowsTheOptions)
{
    const ArgsRow rows[] = {
        {"SSH without user or size", ConnProtocol::emSsh, std::nullopt, std::nullopt, false, false,
         {"-ssh", "-load", "non-launchable-session", "127.0.0.1", "-P", "22"}},
        {"Telnet with user and size", ConnProtocol::emTelnet, std::nullopt, QStringLiteral("admin"), true, false,
         {"-telnet", "-load", "non-launchable-session", "127.0.0.1", "-l", "admin", "-P", "23", "-W", "80", "-H",
          "24"}},
        {"an empty user gives no -l", ConnProtocol::emSsh, 2022, QString(), false, true,
         {"-ssh", "-load", "non-launchable-session", "127.0.0.1", "-P", "2022", "-prefer-known-hostkeys"}},
    };
    plink->script({});
    for (const ArgsRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the arguments recorded for the row before; otherwise the wait below would end at
        // once and compare the old ones.
        QFile::remove(plink->recordPath(QStringLiteral("args")));
        auto c = client(row.protocol, {.preferKnownHostkeys = row.prefer});
        // The size has to be known before connect(), because it is passed as arguments when the
        // child starts.
        if (row.sizeKnown) {
            c->setTermSize(80, 24);
        }
        ASSERT_TRUE(runSync(c->connect(QStringLiteral("127.0.0.1"), {}, {}, row.port, row.user)));
        ASSERT_TRUE(waitUntil([&] { return !plink->args().isEmpty(); }));
        // The lists are compared in order, so a moved argument fails the row just as a missing one
        // does.
        EXPECT_EQ(plink->args(), row.expected);
    }
}

TEST_F(ScriptedPlinkTest, WithoutPuttygenTheKeyIsLeftOut)
{
    plink->script({QStringLiteral("out ready>")});
    auto c = client();
    // A key is given but can't be converted, and the connect goes on without it rather than
    // failing.
    ASSERT_TRUE(runSync(c->connect(QStringLiteral("127.0.0.1"), QStringLiteral("KEY TEXT"),
                                   QStringLiteral("phrase"), 22, QStringLiteral("admin"))));
    ASSERT_TRUE(rec.waitForOutput(QStringLiteral("ready>")));
    // No -i may be passed, as there is no converted file that it could name; the next checks make
    // sure that none was left behind.
    EXPECT_FALSE(plink->args().contains(QStringLiteral("-i")));
    EXPECT_EQ(c->keyFile(), QString());
    EXPECT_EQ(putty_test::tempFiles(), QStringList());
}

} // namespace
