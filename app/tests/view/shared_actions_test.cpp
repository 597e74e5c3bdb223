// The shared actions: the log-in check, the size limit of a saved output and
// what a paste sends through the real emulator; then, with real sessions to
// the simulated device, sharing checks, New Connection, a favourite that
// fails to load, and leaving the program.

#include "view/util_functions.h"

#include "view/tab_test_env.h"

#include "mgr/command_mgrs.h"
#include "mgr/connection_data_mgr.h"
#include "net/web_rsp.h"
#include "mgr/connection_db.h"
#include "putty/session_log_addon.h"
#include "mgr/incident_mgr.h"
#include "model/incident_info.h"
#include "util/coro.h"
#include "view/connection_dialog_env.h"

#include "mgr/conndb_env.h"
#include "net/login_status.h"
#include "widget/kit_test_support.h"

#include <termweave/terminal/terminal.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::textOf;
using kit_test::waitForRoutes;
using tab_test::runSync;
using tab_test::waitUntil;

namespace {

// For actions that need a window but no session. Its tests change the global `app`, so TearDown()
// puts back the size limit and the log-in state.
class SharedActionsTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The configuration outlives the fixture. A test that lowered the limit to 1 would
        // otherwise pass that limit on to the tests after it.
        app.config->pair()->setString("localcmd", "savecmd.data.maxsize", "16");
        app.loginStatus->isLogin = false;
    }

    // Closes the one open box and gives its text.
    QString closeBox()
    {
        DialogRoute* box = waitForRoutes(1);
        if (!box) {
            // A missing box becomes a text that matches no expected message, so the comparison in
            // the test fails readably and no null pointer is used.
            return QStringLiteral("<no box>");
        }
        // The text is taken before the click, because OK closes the box it is read from.
        const QString text = textOf(box);
        click(buttonOf(box, QStringLiteral("OK")));
        testing_support::waitUntil([] { return kit_test::openRoutes().isEmpty(); }, 2000);
        return text;
    }
};

TEST_F(SharedActionsTest, SaveLimitNamesTheConfiguredMegabytes)
{
    app.config->pair()->setString("localcmd", "savecmd.data.maxsize", "1");
    // 1M is 1024 x 1024 = 1048576 characters, and exactly that many are still allowed. One more,
    // 1048577, is refused, so the limit is inclusive.
    EXPECT_TRUE(UtilFunctions::checkSaveCmdAvailable(QString(1048576, QLatin1Char('x')), window.get()));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    EXPECT_FALSE(UtilFunctions::checkSaveCmdAvailable(QString(1048577, QLatin1Char('x')), window.get()));
    EXPECT_EQ(closeBox(), QStringLiteral("The CLI Command Result text has exceeded the limit size (1M)"));
}

TEST_F(SharedActionsTest, LoginCheckStopsTheCallerOnlyWhenLoggedOut)
{
    app.loginStatus->isLogin = true;
    // The result says whether the caller has to stop: false lets it go on, true means the log-in
    // message was shown.
    EXPECT_FALSE(UtilFunctions::showLoginMsgboxIfNeed(window.get()));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    app.loginStatus->isLogin = false;
    EXPECT_TRUE(UtilFunctions::showLoginMsgboxIfNeed(window.get()));
    EXPECT_EQ(closeBox(), QStringLiteral("Please log in to Kelvane first."));
}

TEST(PasteTest, WhatAPasteSendsThroughTheEmulator)
{
    // The expected text follows two rules. Blanks and line breaks at the ends go; then, if a line
    // feed remains inside, one is added at the end. "show ip route\n" thus loses its line feed,
    // while "show a\nshow b" gains one. Line breaks in the middle stay as they are, "\r\n"
    // included.
    struct Row {
        const char* name;
        QString clipboard;
        std::string sent;
    } const rows[] = {
        {"a word with blanks around it", QStringLiteral("  show  "), "show"},
        {"a single line with its line feed", QStringLiteral("show ip route\n"), "show ip route"},
        {"two lines ending with a line feed", QStringLiteral("show a\nshow b\n"), "show a\nshow b\n"},
        {"a line feed only in the middle", QStringLiteral("show a\nshow b"), "show a\nshow b\n"},
        {"blank lines around several lines", QStringLiteral("\n\nshow a\r\nshow b\n\n"), "show a\r\nshow b\n"},
    };
    // Runs each row with bracketed paste off and on, since the prepared text has to be the same in
    // both modes.
    for (bool bracketed : {false, true}) {
        for (const Row& row : rows) {
            std::string sent;
            termweave::TerminalOptions options;
            // Gathers what the emulator would send to the remote side. Appending means that a
            // paste delivered in several pieces is still compared as a whole.
            options.onPaste = [&sent](const std::string& text) { sent += text; };
            termweave::Terminal terminal([](int) {}, options);
            terminal.resize(80, 24);
            if (bracketed) {
                // The remote side switches bracketed paste on.
                terminal.write(std::string_view("\x1b[?2004h"));
            }
            terminal.paste(UtilFunctions::preparePaste(row.clipboard).toStdString());
            // Bracketed paste puts a start and an end marker around the text. The added line feed
            // belongs to the prepared text and so stands before the end marker.
            const std::string expected = bracketed ? "\x1b[200~" + row.sent + "\x1b[201~" : row.sent;
            EXPECT_EQ(sent, expected) << row.name << (bracketed ? " (bracketed)" : "");
        }
    }
}


// ---- with real sessions ---------------------------------------------------

class SharedActionsSessionTest : public tab_test::SessionTest {
protected:
    void TearDown() override
    {
        // The hook is shared by the whole program, and the exit tests replace it with a lambda
        // that refers to a local variable. It must be put back before anything can call it again.
        UtilFunctions::exitHook() = savedHook;
        SessionTest::TearDown();
    }
    // Adds a session and returns once it is the selected one, because the actions under test look
    // at the current session.
    Connection* addSession(ConnectionData data, std::shared_ptr<IncidentInfo> incident = {})
    {
        auto* connection = new Connection(data, new PuttyTerminal(data, std::nullopt, 30));
        // Set before the session is added, so it already has its incident when it becomes
        // selected.
        connection->incident = std::move(incident);
        // The number of sessions before adding is also the index of the new one: with none open,
        // the first becomes index 0.
        const int before = static_cast<int>(app.connectionMgr->connections().size());
        app.connectionMgr->add(connection);
        waitUntil([before] { return app.connectionMgr->selector->selectedIndex == before; }, 5000);
        return connection;
    }
    // A copy taken when the fixture is constructed, before a test body can replace the hook.
    std::function<void(int)> savedHook = UtilFunctions::exitHook();
};

TEST_F(SharedActionsSessionTest, IsPublishableNeedsAnIncidentWithMapAndRunbook)
{
    // With no session open the answer is false without a message, so there is no box to close
    // here.
    EXPECT_FALSE(runSync(UtilFunctions::isPublishable(tabs->window.get())));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty()) << "no session, no message";

    addSession(directData(QStringLiteral("direct")));
    // The check stops at its message box. The task is therefore kept, the box is answered, and
    // only then does runSync() drive the check to its result.
    auto checking = UtilFunctions::isPublishable(tabs->window.get());
    EXPECT_EQ(answer(QStringLiteral("OK")), QStringLiteral("Please associate an incident before share."));
    EXPECT_FALSE(runSync(std::move(checking)));

    auto incident = std::make_shared<IncidentInfo>();
    incident->incidentId = QStringLiteral("inc-7");
    addSession(serverData(QStringLiteral("core")), incident);
    // Map and runbook are filed under the incident's id, so "inc-7" must match the id given to the
    // session. A map alone is not enough, and the same message is expected as long as either is
    // absent.
    app.incidentMgr->setCurSelMap(QStringLiteral("inc-7"), QStringLiteral("map-1"), QStringLiteral("Map"));
    checking = UtilFunctions::isPublishable(tabs->window.get());
    EXPECT_EQ(answer(QStringLiteral("OK")), QStringLiteral("Please associate a Map and Runbook before share."));
    EXPECT_FALSE(runSync(std::move(checking)));

    app.incidentMgr->setCurSelRunbook(QStringLiteral("inc-7"), QStringLiteral("rb-1"), QStringLiteral("Runbook"));
    EXPECT_TRUE(runSync(UtilFunctions::isPublishable(tabs->window.get())));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
}

TEST_F(SharedActionsSessionTest, NewConnectionOpensADirectSshSessionThatLogsIn)
{
    // Let go rather than awaited, because the action stays open with its dialog and the test has
    // to fill that dialog in meanwhile.
    detach(UtilFunctions::openConnectionPage(tabs->window.get()));
    using namespace connection_dialog_test;
    ConnectionDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->type(), ConnectionDlgType::NEW_CONNECT_TYPE);
    ASSERT_TRUE(directConnect(dialog, QStringLiteral("127.0.0.1")));
    chooseProtocol(dialog, QStringLiteral("SSH"));
    typeInto(dialog->field(QStringLiteral("Username:")), QStringLiteral("admin"));
    // The simulated device listens on a port of its own, so the field has to be filled in with it.
    typeInto(dialog->field(QStringLiteral("Port:")), QString::number(device->sshPort));
    submit(dialog);
    ASSERT_TRUE(waitUntil([] { return app.connectionMgr->connections().size() == 1; }, 15000));
    ASSERT_TRUE(settledAt(0));
    Connection* connection = app.connectionMgr->connections().at(0);
    EXPECT_TRUE(connection->connectionData.isLocal);
    // A direct connection takes the typed host as its name.
    EXPECT_EQ(connection->connectionData.name, QStringLiteral("127.0.0.1"));
    // A fatal failure inside a helper ends just the helper. The macro makes it end the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(logIn(connection));
}

// The server refuses the device: loading its connection data ends in WebExeption.
class RefusingDataMgr : public ConnectionDataMgr {
public:
    // Fails each load in the same way. The device id goes into the error text, so the test can
    // recognise its own error in the box.
    QCoro::Task<ConnectionData> loadConnection(SearchDeviceInfo device) override
    {
        WebRsp rsp;
        rsp.error = QStringLiteral("device %1 is gone").arg(device.id);
        throw WebExeption(rsp.errorText(), QStringLiteral("Failed to load the device."), std::make_shared<WebRsp>(rsp));
        // Not reached, but it makes the function a coroutine. Without it the exception would leave
        // the call itself instead of travelling through the returned task to whoever awaits it.
        co_return ConnectionData();
    }
};

TEST_F(SharedActionsSessionTest, AFailingFavouriteLoadShowsItsErrorBoxAndOpensNothing)
{
    RefusingDataMgr refusing;
    ConnectionDataMgr* saved = app.connectionDataMgr;
    app.connectionDataMgr = &refusing;
    struct Restore {
        ConnectionDataMgr* saved;
        ~Restore() { app.connectionDataMgr = saved; }
    } restore{saved};
    ConnectionData stored = serverData(QStringLiteral("core"));
    ConnectionDbData record;
    record.loadFromConnection(stored);
    detach(UtilFunctions::openConnectionManagerPage(tabs->window.get()));
    DialogRoute* manager = kit_test::waitForRoutes(1);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(kit_test::titleOf(manager), QStringLiteral("Connection Manager"));
    // Closes the manager with a stored record as its result, as if a favourite had been chosen,
    // without searching for it in the list.
    manager->pop(QVariant::fromValue(record));
    // One open layer is not enough as a condition, since the manager itself was one. The error box
    // has arrived when the single layer is a different one.
    ASSERT_TRUE(waitUntil([manager] {
        const QList<DialogRoute*> routes = kit_test::openRoutes();
        return routes.size() == 1 && routes.first() != manager;
    }, 20000));
    DialogRoute* box = kit_test::waitForRoutes(1);
    EXPECT_EQ(kit_test::titleOf(box), QStringLiteral("Error"));
    EXPECT_TRUE(kit_test::textOf(box).contains(QStringLiteral("device dev-core is gone"))) << kit_test::textOf(box).toStdString();
    closeBoxes();
    EXPECT_TRUE(app.connectionMgr->connections().isEmpty());
}

TEST_F(SharedActionsSessionTest, ExitAsksOnceForLiveSessionsThenStopsEveryPlinkAndWritesTheLogs)
{
    QTemporaryDir logs;
    // Logging is on while the two sessions are opened, so both get a log file, and is switched off
    // again afterwards.
    app.executionLogMgr->setEnableExecutionLog(true);
    app.executionLogMgr->setExecutionLogFolder(logs.path());
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    app.executionLogMgr->setEnableExecutionLog(false);
    QStringList executionLogs;
    for (Connection* c : app.connectionMgr->connections()) {
        // The paths are noted before leaving, so the files can be checked later without going
        // through the connections.
        executionLogs.append(c->sessionLogAddon->executionLogFile.path);
        ASSERT_FALSE(executionLogs.last().isEmpty());
    }
    QList<int> codes;
    // Records the exit code instead of ending the process, which would take the test run with it.
    UtilFunctions::exitHook() = [&codes](int code) { codes.append(code); };

    auto exiting = UtilFunctions::exitApp(tabs->window.get());
    EXPECT_EQ(answer(QStringLiteral("No")),
              QStringLiteral("Are you sure you want to disconnect all connections and exit the Pallastro?"));
    runSync(std::move(exiting));
    // After No the hook has not run, both sessions are still connected and their plink processes
    // are alive, so the same sessions can serve for the second attempt.
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_EQ(app.connectionMgr->connections().size(), 2);
    for (Connection* c : app.connectionMgr->connections()) {
        EXPECT_TRUE(c->terminal->isConnected());
    }
    EXPECT_TRUE(hasPlinkChild());

    exiting = UtilFunctions::exitApp(tabs->window.get());
    EXPECT_EQ(answer(QStringLiteral("Yes")),
              QStringLiteral("Are you sure you want to disconnect all connections and exit the Pallastro?"));
    runSync(std::move(exiting), 20000);
    // One entry with the value 0 proves that the hook ran exactly once, with the code for success.
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_TRUE(kit_test::openRoutes().isEmpty()) << "asked once";
    EXPECT_FALSE(hasPlinkChild());
    for (const QString& path : executionLogs) {
        // The end of a log may reach the file a little later, so it is polled for up to ten
        // seconds. Trimming removes blanks and line ends after the prompt.
        ASSERT_TRUE(waitUntil([&] { return testing_support::readFile(path).trimmed().endsWith("Router>"); }, 10000))
            << path.toStdString() << ": " << testing_support::readFile(path).toStdString();
    }
}

TEST_F(SharedActionsSessionTest, ExitWithOnlyDisconnectedSessionsAsksNothing)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    // The session is disconnected but not taken from the list, so the exit has to look at the
    // connection state and not at the number of sessions.
    runSync(app.connectionMgr->connections().at(0)->disconnect(), 10000);
    QList<int> codes;
    UtilFunctions::exitHook() = [&codes](int code) { codes.append(code); };
    // Nothing here answers a box, so a question would leave the task waiting and the exit code
    // expected below would not appear.
    runSync(UtilFunctions::exitApp(tabs->window.get()), 10000);
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
}

} // namespace
