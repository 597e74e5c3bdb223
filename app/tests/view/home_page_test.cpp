// The home window as the user has it: its keys over real sessions of our
// plink against the simulated device, and its answer to a close request.

#include "app_widget.h"
#include "view/home_page.h"
#include "view/connection_dialog_env.h"
#include "view/connection_dialog.h"
#include "view/connection_mgr_dlg.h"
#include "view/home_menu_bar.h"
#include "view/home_tab_view.h"
#include "view/home_toolbar.h"
#include "view/util_functions.h"
#include "launcher.h"
#include "net/login_status.h"
#include "putty/session_log_addon.h"
#include "util/file_sys.h"
#include "util/ipc_server.h"
#include "mgr/command_mgrs.h"
#include "view/login_page.h"
#include "view/tab_test_env.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using kit_test::openRoutes;
using kit_test::textOf;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Runs the complete application window against a simulated device and checks how keys, menu
// entries, toolbar buttons, launch links and close requests act on its sessions. SetUp builds a
// PallastroApp and clears away the start-up login page; each test then sends input and reads the
// outcome from the connection manager, the open dialogs or the terminal screen. Much of this
// finishes later in the event loop, so results are polled with waitUntil before they are checked.
// The application services are shared globals, so hooks and connections a test sets up have to be
// undone.
class HomePageTest : public tab_test::SessionTest {
protected:
    // The order matters: the base class prepares the services, the licence is recorded, and only
    // then is the window built and its login page awaited and closed.
    void SetUp() override
    {
        tab_test::SessionTest::SetUp();
        // This has to come before the window is built; without an agreed licence, start-up would
        // show the licence first and the wait for the login page below would fail.
        app.config->pair()->setString("generic", "license.agreed", "1");
        // The tests' own window is the real one here.
        tabs.reset();
        root = std::make_unique<PallastroApp>();
        root->resize(1100, 750);
        root->show();
        // A display server without a window manager activates nothing by itself.
        root->activateWindow();
        // homeContext is static, so it is set anew for the page that belongs to this test's
        // window.
        MessageBox::homeContext = root->homePage();
        // The login page that start-up opens is not under test here.
        ASSERT_TRUE(waitUntil([] { return LoginPage::isOpen(); }));
        // Closing boxes before the login page has appeared would miss it, and it would then open
        // over the running test.
        closeBoxes();
        // The page goes with its layer, which is deleted later.
        ASSERT_TRUE(waitUntil([] {
            // Widgets released with deleteLater() go only when their DeferredDelete event is
            // delivered. No main event loop runs here, so the events are sent explicitly on each
            // poll.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !LoginPage::isOpen();
        }));
    }
    void TearDown() override
    {
        closeBoxes();
        // Entry 0 is removed until the list is empty, so no index goes stale as the list shrinks.
        while (!app.connectionMgr->connections().isEmpty()) {
            app.connectionMgr->remove(0);
        }
        // The window goes after its dialogs and connections and before the base class tears down,
        // the reverse of SetUp.
        root.reset();
        tab_test::SessionTest::TearDown();
    }
    // A key as the user presses it, to whatever has the focus.
    static void press(int key, Qt::KeyboardModifiers modifiers, QEvent::Type type = QEvent::KeyPress)
    {
        // Without a focused widget the key goes to the active window. A key the target ignores
        // travels on to its parents, as a real one does.
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            target = QApplication::activeWindow();
        }
        // A fatal assertion leaves only press(), so the calling test carries on after the failure
        // is recorded.
        ASSERT_NE(target, nullptr);
        QKeyEvent event(type, key, modifiers);
        // sendEvent() returns after the key has been handled, so a test can check synchronous
        // effects on the next line.
        QApplication::sendEvent(target, &event);
    }
    // Opens a direct connection by name and waits until its tab is selected. The result may be
    // null, so callers check it.
    Connection* openDirect(const QString& name)
    {
        // The count before opening is the index of the new tab: with two sessions open, before is
        // 2 and the wait is for selectedIndex 2.
        const int before = static_cast<int>(app.connectionMgr->connections().size());
        Connection* connection = runSync(app.connectionMgr->openConnection(directData(name)), 20000);
        waitUntil([before] { return app.connectionMgr->selector->selectedIndex == before; }, 5000);
        return connection;
    }

    std::unique_ptr<PallastroApp> root;
};

TEST_F(HomePageTest, CtrlTabAndCtrlShiftTabWrapAndKeyUpDoesNothing)
{
    // With no session the keys do nothing.
    press(Qt::Key_Tab, Qt::ControlModifier);
    // The selection is also 0 when there are no tabs, so this only shows that the key did not move
    // it.
    EXPECT_EQ(selected(), 0);
    for (const char* name : {"R0", "R1", "R2"}) {
        ASSERT_NE(openDirect(QLatin1String(name)), nullptr);
    }
    ASSERT_EQ(selected(), 2);
    // Each step starts from the selection the previous one left, so their order is part of the
    // test: from 2 it goes to 0, 0, 2, 1, 2 and 2. Qt reports Shift+Tab as Key_Backtab, which is
    // why the backward steps use that key.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QEvent::Type type;
        int expected;
    } steps[] = {
        {"Ctrl+Tab on the last wraps to the first", Qt::Key_Tab, Qt::ControlModifier, QEvent::KeyPress, 0},
        {"key-up does nothing", Qt::Key_Tab, Qt::ControlModifier, QEvent::KeyRelease, 0},
        {"Ctrl+Shift+Tab on the first wraps to the last", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
         QEvent::KeyPress, 2},
        {"Ctrl+Shift+Tab goes back", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, QEvent::KeyPress, 1},
        {"Ctrl+Tab goes on", Qt::Key_Tab, Qt::ControlModifier, QEvent::KeyPress, 2},
        {"key-up of Ctrl+Shift+Tab does nothing", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
         QEvent::KeyRelease, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        press(step.key, step.modifiers, step.type);
        EXPECT_EQ(selected(), step.expected);
    }
}

TEST_F(HomePageTest, AfterTheLastTabClosesCtrlNWorksWithoutAClick)
{
    ASSERT_NE(openDirect(QStringLiteral("R0")), nullptr);
    app.connectionMgr->remove(0);
    // press() sends to the focused widget, so this wait proves that focus came back to the page by
    // itself before Ctrl+N is sent.
    ASSERT_TRUE(waitUntil([this] { return root->homePage()->hasFocus(); }));
    press(Qt::Key_N, Qt::ControlModifier);
    ConnectionDialog* dialog = connection_dialog_test::shownDialog();
    ASSERT_NE(dialog, nullptr) << "the New Connection dialog opens";
    EXPECT_EQ(dialog->type(), ConnectionDlgType::NEW_CONNECT_TYPE);
    closeBoxes();
}

TEST_F(HomePageTest, ClosingWithLiveSessionsAsksOnceAndNoKeepsThem)
{
    // The helper asserts internally, and a fatal failure there would not stop this test without
    // the wrapper.
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(3));
    root->close();
    DialogRoute* box = kit_test::waitForRoutes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), QLatin1String(HomePage::closeQuestion));
    // A second request while the question is open asks nothing more.
    root->close();
    // Gives a second question the chance to appear before the dialogs are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(openRoutes().size(), 1);
    // answer() returns the text of the box it answered, which confirms that the No went to the
    // close question.
    EXPECT_EQ(answer(QStringLiteral("No")), QLatin1String(HomePage::closeQuestion));
    QCoreApplication::processEvents();
    EXPECT_TRUE(root->isVisible());
    ASSERT_EQ(app.connectionMgr->connections().size(), 3);
    // Staying in the list is not enough; each terminal must still be connected after the refusal.
    for (Connection* connection : app.connectionMgr->connections()) {
        EXPECT_TRUE(connection->terminal->isConnected()) << connection->connectionData.name.toStdString();
    }
}

TEST_F(HomePageTest, ClosingWithOnlyDisconnectedSessionsQuitsWithoutAQuestion)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    for (Connection* connection : app.connectionMgr->connections()) {
        runSync(connection->disconnect(), 10000);
    }
    // This is the premise of the test: one session that is still connected would make the close
    // request ask its question.
    ASSERT_TRUE(waitUntil([] {
        for (Connection* c : app.connectionMgr->connections()) {
            if (c->terminal->isConnected()) {
                return false;
            }
        }
        return true;
    }));
    // Discards the lines logged so far, so that the count below covers the close request alone.
    conndb_test::logCapture().take();
    root->close();
    EXPECT_TRUE(waitUntil([this] { return !root->isVisible(); }));
    EXPECT_TRUE(openRoutes().isEmpty()) << "no question";
    const QStringList lines = conndb_test::logCapture().take();
    EXPECT_EQ(conndb_test::linesWith(lines, QStringLiteral("app on quit")).size(), 1) << lines.join("\n").toStdString();
}

// The seam's answer: the path the user would have chosen.
QCoro::Task<QString> chosenPath(QString path)
{
    // The path is a by-value parameter, so the coroutine holds its own copy and does not depend on
    // the caller's string.
    co_return path;
}

// Lists the File menu as "label/on" or "label/off". Separators are left out, so positions here
// differ from the action indexes once past the third entry.
QStringList fileEntries(HomeMenuBar* bar)
{
    HomeMenu* file = bar->menus().first();
    // Entries show the state at the time they were built, so they are built again on each call.
    file->rebuild();
    QStringList out;
    for (QAction* action : file->dropDown()->actions()) {
        if (!action->isSeparator()) {
            out.append(action->property("label").toString() + (action->isEnabled() ? "/on" : "/off"));
        }
    }
    return out;
}

TEST_F(HomePageTest, SessionLogTurnsOnWithTheChosenPathAndOffAgain)
{
    Connection* connection = openDirect(QStringLiteral("R0"));
    ASSERT_NE(connection, nullptr);
    const QString path = QDir(app.fileSys->getUserDataDir()).filePath(QStringLiteral("chosen-session.log"));
    QString askedFolder;
    QString askedName;
    // Stands in for the save dialog: it records the proposed folder and name and answers with the
    // prepared path. It refers to local variables, so it must be replaced before the test ends.
    HomeMenuBar::setSaveFileDialogForTests([&](QWidget*, QString folder, QString name) {
        askedFolder = folder;
        askedName = name;
        return chosenPath(path);
    });
    HomeMenuBar* bar = root->homePage()->menuBar();
    EXPECT_EQ(fileEntries(bar).mid(0, 3), (QStringList{"Automatic Execution Log/on", "Turn On Session Log/on",
                                                       "View Session Log/off"}));
    // Id 12 is the session log entry in both directions. Turning on goes through the asynchronous
    // path question, hence the wait; turning off further down takes effect before the call
    // returns.
    bar->onSelectedItem(12);
    ASSERT_TRUE(waitUntil([connection] { return connection->sessionLogAddon->sessionLogFile.enabled; }));
    EXPECT_EQ(connection->sessionLogAddon->sessionLogFile.path, path);
    EXPECT_EQ(askedFolder, app.executionLogMgr->getExecutionLogFolder() + QLatin1Char('/'));
    // The proposed file name is generated from the session's name, R0.
    EXPECT_EQ(askedName, connection->sessionLogAddon->genLogFileName(QStringLiteral("R0")));
    EXPECT_EQ(fileEntries(bar).mid(1, 2), (QStringList{"Turn Off Session Log/on", "View Session Log/on"}));
    bar->onSelectedItem(12);
    EXPECT_FALSE(connection->sessionLogAddon->sessionLogFile.enabled);
    EXPECT_EQ(fileEntries(bar).mid(1, 2), (QStringList{"Turn On Session Log/on", "View Session Log/on"}))
        << "the log keeps its file";
    // A cancelled dialog changes nothing.
    HomeMenuBar::setSaveFileDialogForTests([](QWidget*, QString, QString) { return chosenPath(QString()); });
    // An empty path stands for a cancelled dialog.
    bar->onSelectedItem(12);
    // Lets pending work finish, so that a log turned on late would still be noticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(connection->sessionLogAddon->sessionLogFile.enabled);
    // The seam is static and would otherwise go on answering later tests with a cancelled dialog.
    HomeMenuBar::setSaveFileDialogForTests({});
}

TEST_F(HomePageTest, MenuExitWithoutALiveSessionEndsTheProgramWithZero)
{
    ASSERT_NE(openDirect(QStringLiteral("R0")), nullptr);
    runSync(app.connectionMgr->connections().first()->disconnect(), 10000);
    QList<int> codes;
    // Records the exit code in place of ending the program, which would take the test run with it.
    UtilFunctions::exitHook() = [&codes](int code) { codes.append(code); };
    root->homePage()->menuBar()->onSelectedItem(15);
    EXPECT_TRUE(waitUntil([&codes] { return !codes.isEmpty(); }));
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_TRUE(openRoutes().isEmpty()) << "no question";
    // Drops the lambda, which refers to the local list of codes.
    UtilFunctions::exitHook() = {};
}

TEST_F(HomePageTest, AutomationLoggedOutAsksForTheLoginAndOpensNothing)
{
    ASSERT_NE(openDirect(QStringLiteral("R0")), nullptr);
    app.loginStatus->isLogin = false;
    HomeToolbar* toolbar = root->homePage()->toolbar();
    HomeToolButton* automation = toolbar->button(QStringLiteral("Automation"));
    ASSERT_NE(automation, nullptr);
    // The button follows the open session, not the login, so it can be clicked while logged out
    // and the refusal comes from the click.
    ASSERT_TRUE(automation->isEnabled());
    kit_test::click(automation);
    DialogRoute* box = kit_test::waitForRoutes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), QStringLiteral("Please log in to Kelvane first."));
    QCoreApplication::processEvents();
    // The count is still one after the queued events have run, so the message did not come along
    // with a second dialog.
    EXPECT_EQ(openRoutes().size(), 1) << "nothing else opens";
}

TEST_F(HomePageTest, ToolbarFollowsTheSelectedSessionsState)
{
    HomeToolbar* toolbar = root->homePage()->toolbar();
    EXPECT_FALSE(toolbar->button(QStringLiteral("Reconnect"))->isEnabled());
    EXPECT_FALSE(toolbar->button(QStringLiteral("Copy"))->isEnabled());
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    // Buttons are looked up by their current label, so Disconnect is found only once the toolbar
    // has switched over from Reconnect.
    ASSERT_TRUE(waitUntil([toolbar] { return toolbar->button(QStringLiteral("Disconnect")) != nullptr; }));
    EXPECT_TRUE(toolbar->button(QStringLiteral("Find"))->isEnabled());
    kit_test::click(toolbar->button(QStringLiteral("Disconnect")));
    // The label changes back after the session has ended, which takes a while; the button must
    // then be enabled, unlike at the start with no session.
    EXPECT_TRUE(waitUntil([toolbar] { return toolbar->button(QStringLiteral("Reconnect")) != nullptr; }, 10000));
    EXPECT_TRUE(toolbar->button(QStringLiteral("Reconnect"))->isEnabled());
}

TEST_F(HomePageTest, LaunchLinkWhileLoggedOutOpensTheLoginPageWithItsServerAndUser)
{
    app.loginStatus->isLogin = false;
    auto info = std::make_shared<LaunchInfo>();
    info->cliSvrBase = QStringLiteral("http://127.0.0.1:9");
    info->userName = QStringLiteral("carol");
    // Handing over the link is what opens the page; the test itself calls nothing on the login
    // page.
    app.ipcServer->setLaunchInfo(info);
    ASSERT_TRUE(waitUntil([] { return LoginPage::isOpen(); }));
    QStringList texts;
    // Reads every line edit in the window, so the check does not depend on which field holds the
    // user or the server.
    for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
        texts.append(field->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("carol"))) << texts.join(",").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("http://127.0.0.1:9"))) << texts.join(",").toStdString();
    // A second link while the page is open changes nothing on screen.
    QPointer<LoginPage> page = root->findChild<LoginPage*>();
    ASSERT_NE(page, nullptr);
    app.ipcServer->setLaunchInfo(info);
    QCoreApplication::processEvents();
    EXPECT_EQ(root->findChildren<LoginPage*>().size(), 1);
    // page is a QPointer and turns null if its widget is deleted, so a replaced login page would
    // not compare equal.
    EXPECT_EQ(root->findChild<LoginPage*>(), page.data());
    EXPECT_EQ(app.ipcServer->launchInfo, info) << "the link stays for the next hand-over";
    // The server keeps the link until it is cleared, so it is taken away here before the next
    // test.
    app.ipcServer->setLaunchInfo(nullptr);
}

// The main road: New Connection from the main window, a direct Telnet and a
// direct SSH session to the simulated device through our plink, each logged
// in at the device's prompts; the next New Connection lists both as recent.
TEST_F(HomePageTest, MainRoadNewConnectionToLoggedInTelnetAndSshTabs)
{
    using namespace connection_dialog_test;
    // Direct connections have to work for a user who is not logged in.
    app.loginStatus->isLogin = false;
    // Two different host names reach the same simulated device, so the sessions and their recent
    // entries can be told apart by name.
    const struct {
        const char* host;
        const char* protocol;
        int port;
    } roads[] = {{"127.0.0.1", "Telnet", device->telnetPort}, {"localhost", "SSH", device->sshPort}};
    // Counts the sessions already open, which is also the position of the next one: the first
    // round waits for size 1 and reads entry 0, the second waits for size 2 and reads entry 1.
    int index = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.protocol);
        // After the first round the terminal may have the keyboard, and Ctrl+N is meant for the
        // main window.
        root->homePage()->setFocus();
        press(Qt::Key_N, Qt::ControlModifier);
        ConnectionDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(directConnect(dialog, QLatin1String(road.host)));
        EXPECT_EQ(dialog->hostField()->text(), QLatin1String(road.host));
        chooseProtocol(dialog, QLatin1String(road.protocol));
        // The dialog has this field only for some protocols; where it is missing, the lookup gives
        // null and the step is skipped.
        if (dialog->field(QStringLiteral("Username:"))) {
            typeInto(dialog->field(QStringLiteral("Username:")), QStringLiteral("admin"));
        }
        typeInto(dialog->field(QStringLiteral("Port:")), QString::number(road.port));
        submit(dialog);
        ASSERT_TRUE(waitUntil([index] { return app.connectionMgr->connections().size() == index + 1; }, 20000));
        Connection* connection = app.connectionMgr->connections().at(index);
        EXPECT_EQ(connection->connectionData.name, QLatin1String(road.host));
        // Telnet has no user name of its own, so the device asks for it on the screen. With SSH
        // the name was already given in the dialog.
        if (QLatin1String(road.protocol) == QLatin1String("Telnet")) {
            ASSERT_TRUE(screenHas(connection, QStringLiteral("Username:"), 15000));
            connection->terminal->puttyClient().send(QStringLiteral("admin\r"));
        }
        // Leaving out the first letter matches both "Password: " and "password: ", whichever side
        // words the prompt.
        ASSERT_TRUE(screenHas(connection, QStringLiteral("assword: "), 15000));
        connection->terminal->puttyClient().send(QStringLiteral("secret\r"));
        ASSERT_TRUE(screenHas(connection, QStringLiteral("Router>"), 15000))
            << session_test::screenText(*connection->terminal).toStdString();
        // Pictures are saved only when the variable names a folder; the outcome of the test does
        // not depend on them.
        if (const char* shot = std::getenv("PALLASTRO_ROAD_SHOTS")) {
            root->grab().save(QStringLiteral("%1/road-%2.png").arg(QLatin1String(shot), QLatin1String(road.protocol)));
        }
        ++index;
    }
    // The next New Connection lists both hosts under Recent Items.
    root->homePage()->setFocus();
    press(Qt::Key_N, Qt::ControlModifier);
    ConnectionDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The list is filled after the dialog is shown, so both rows are polled for before the title
    // is checked.
    ASSERT_TRUE(waitUntil([dialog] {
        return listRow(dialog, QStringLiteral("recent"), QStringLiteral("127.0.0.1"))
               && listRow(dialog, QStringLiteral("recent"), QStringLiteral("localhost"));
    }, 10000));
    EXPECT_NE(listRow(dialog, QStringLiteral("title"), QStringLiteral("Recent Items")), nullptr);
    if (const char* shot = std::getenv("PALLASTRO_ROAD_SHOTS")) {
        root->grab().save(QStringLiteral("%1/dialog-search.png").arg(QLatin1String(shot)));
    }
}

TEST_F(HomePageTest, CtrlMConnectsAStoredDirectConnectionThatLogsIn)
{
    ConnectionDbData record;
    record.loadFromConnection(directData(QStringLiteral("favourite core")));
    // A fixed id lets the test find the row again, since the tree is asked for its label by id and
    // not by name.
    record.id = QStringLiteral("fav-core");
    runSync(app.connectionDb->saveSession(record), 15000);
    ASSERT_TRUE(waitUntil([this] { return root->homePage()->hasFocus(); }));
    press(Qt::Key_M, Qt::ControlModifier);
    ConnectionMgrDlg* manager = nullptr;
    // Each poll searches the open dialogs afresh, because the manager appears and loads its data
    // later. A non-empty label rectangle means that the row is laid out and can be clicked.
    ASSERT_TRUE(waitUntil([&manager] {
        for (DialogRoute* route : openRoutes()) {
            if (auto* found = route->findChild<ConnectionMgrDlg*>(); found && found->loaded()) {
                manager = found;
            }
        }
        return manager && !manager->treeView()->labelRect(QStringLiteral("fav-core")).isEmpty();
    }, 15000)) << "Ctrl+M opens the Connection Manager with the stored connection";
    TQTreeView* tree = manager->treeView();
    // Item views receive mouse events on their viewport, so the click goes there and not to the
    // tree widget itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->labelRect(QStringLiteral("fav-core")).center());
    kit_test::click(kit_test::buttonOf(DialogRoute::of(manager), QStringLiteral("Connect")));
    ASSERT_TRUE(waitUntil([] { return app.connectionMgr->connections().size() == 1; }, 20000));
    Connection* connection = app.connectionMgr->connections().at(0);
    EXPECT_EQ(connection->connectionData.name, QStringLiteral("favourite core"));
    EXPECT_TRUE(connection->connectionData.isLocal);
    // Logging in shows that the stored record carried enough to reach the device, not just to open
    // a tab.
    ASSERT_NO_FATAL_FAILURE(logIn(connection));
}

} // namespace
