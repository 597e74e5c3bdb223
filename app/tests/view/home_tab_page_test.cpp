// The tab page with real sessions: the application's keys typed into the
// terminal, the terminal's context menu, and the batch command bar.

#include "view/tab_test_env.h"

#include "mgr/command_mgrs.h"
#include "mgr/find_mgr.h"
#include "net/login_model.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "support/fake_server.h"
#include "util/config.h"
#include "util/ini.h"
#include "util/url_launcher.h"
#include "putty/putty_terminal_view.h"
#include "util/coro.h"
#include "view/batch_command_view.h"
#include "view/find_box.h"
#include "compare/compare_pane.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/xterm_helper.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QUrlQuery>

using tab_test::runSync;
using tab_test::waitUntil;

namespace {

// Fixture for the tab page tests. A test opens sessions first, because the helpers look up a page
// by the connection's unique id and find the prompt on a screen that is already logged in.
// Sessions made by openLoggedIn are the direct ones, and addServerSession adds one built from
// server data. The checks then read what ended up in the clipboard, the menu, the bars or the
// terminal's own selection.
class HomeTabPageTest : public tab_test::SessionTest {
protected:
    // Both bars are switched off before the base class takes the sessions down, because a test may
    // end with one still on: the find tests leave the find bar open, and a failed ASSERT leaves
    // the batch test early.
    void TearDown() override
    {
        app.findMgr->onFindClose();
        app.batchCmdMgr->setEnable(false);
        SessionTest::TearDown();
    }

    // A server device's session listed without the server: its page starts
    // plink to the simulated device like any other.
    Connection* addServerSession(const QString& name)
    {
        const ConnectionData data = serverData(name);
        auto* connection = new Connection(data, new PuttyTerminal(data, std::nullopt, 30));
        // The count before adding is the index the new connection gets at the end of the list:
        // with one session open, the wait is for index 1. The result of the wait is not returned,
        // so a test that depends on the selected tab checks it with settledAt.
        const int before = static_cast<int>(app.connectionMgr->connections().size());
        app.connectionMgr->add(connection);
        waitUntil([before] { return app.connectionMgr->selector->selectedIndex == before; }, 5000);
        return connection;
    }
    // Goes through two levels: the page's own terminal view wraps the termweave widget, and that
    // inner widget is the one that takes key and mouse events. Gives null while the page or its
    // view does not exist, so callers assert on it before sending events.
    termweave::TerminalView* terminalViewOf(Connection* connection)
    {
        HomeTabPage* page = tabs->view->pageOf(connection->connectionData.uniqueId());
        return page && page->terminalView() ? page->terminalView()->terminalView() : nullptr;
    }
    // Selects the text of the prompt line ("Router>").
    void selectPrompt(Connection* connection)
    {
        termweave::Terminal& emulator = connection->terminal->terminal();
        termweave::XtermHelper reader(emulator);
        // Searches upwards from the last line, so the newest prompt wins when several are on the
        // screen. With no prompt found the selection stays as it was, and the caller's later check
        // fails.
        for (int line = reader.getLineCount() - 1; line >= 0; --line) {
            if (QString::fromStdString(reader.getLineText(line)).startsWith(QStringLiteral("Router>"))) {
                // The end column is inclusive: columns 0 to 6 cover the seven characters of
                // "Router>". A command typed after the prompt on the same line stays out of the
                // selection.
                reader.selectText({0, line}, {6, line});
                return;
            }
        }
    }
};

TEST_F(HomeTabPageTest, ApplicationKeysActOnThePageAndNeverReachTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    Connection* connection = app.connectionMgr->connections().at(0);
    // Shared, because the addon moved into the terminal writes to the journal while the test keeps
    // reading it.
    auto journal = std::make_shared<QStringList>();
    connection->terminal->use(std::make_unique<session_test::RecordingAddon>(QStringLiteral("r"), journal));
    termweave::TerminalView* view = terminalViewOf(connection);
    ASSERT_NE(view, nullptr);
    // Builds a fresh list on each call, keeping just the typed and pasted input. Other journal
    // lines are dropped, so they cannot disturb the counts below.
    auto inputs = [journal] {
        QStringList out;
        for (const QString& line : *journal) {
            if (line.startsWith(QStringLiteral("r.beforeInput")) || line.startsWith(QStringLiteral("r.paste"))) {
                out.append(line);
            }
        }
        return out;
    };

    selectPrompt(connection);
    QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Router>"));
    // Nothing selected: the clipboard is emptied.
    connection->terminal->terminal().selection.clear();
    QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());

    // Checked before the paste, while any entry at all would mean that one of the two copies sent
    // something to the device.
    EXPECT_TRUE(inputs().isEmpty());

    // The spaces in front and the newline at the end must be gone when the text arrives as "show
    // clock"; a newline that got through would run the command at once.
    QGuiApplication::clipboard()->setText(QStringLiteral("  show clock\n"));
    QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return inputs().contains(QStringLiteral("r.paste:show clock")); }));
    // Marks where the paste ends in the journal, so that mid(afterPaste) later shows just what
    // came after it.
    const int afterPaste = static_cast<int>(inputs().size());

    // A key-up alone does nothing; the key-down opens the find bar.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F, Qt::ControlModifier);
    // Sent by hand because keyClick would send a press as well. sendEvent returns after delivery,
    // so the flag can be read straight away.
    QCoreApplication::sendEvent(view, &release);
    EXPECT_FALSE(app.findMgr->visible);
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(app.findMgr->visible);
    // The manager's flag changes within the key press, but the box itself may appear later, hence
    // the wait.
    ASSERT_TRUE(waitUntil([this] { return tabs->view->findBox() && tabs->view->findBox()->isVisible(); }));
    // Any other key does reach the device, after nothing else did.
    QTest::keyClick(view, Qt::Key_X);
    ASSERT_TRUE(waitUntil([&] { return inputs().size() > afterPaste; }));
    // Comparing the whole remainder also covers Ctrl+F: had its key-down been sent on, its entry
    // would stand before the "x".
    EXPECT_EQ(inputs().mid(afterPaste), QStringList{QStringLiteral("r.beforeInput:x")});
    for (const QString& input : inputs()) {
        // Escape starts the sequences a terminal sends for keys such as Insert, and \x06 is the
        // control character of Ctrl+F, F being the sixth letter.
        EXPECT_FALSE(input.contains(QLatin1Char('\x1b')) || input.contains(QLatin1Char('\x06')))
            << "a key of the application reached the device: " << input.toStdString();
    }
}

// Runs one direct and one server session through combinations of selection and clipboard, opening
// the menu anew for each row and comparing its full list of entries.
TEST_F(HomeTabPageTest, MenuEntriesFollowSelectionClipboardAndKindOfDevice)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    Connection* direct = app.connectionMgr->connections().at(0);
    Connection* server = addServerSession(QStringLiteral("core"));
    ASSERT_NO_FATAL_FAILURE(logIn(server));
    // Copy follows the selection and Paste the clipboard, for both kinds of session. Share is
    // enabled in both server rows, with or without a selection, while the search needs a server
    // session and a selection together.
    const struct {
        const char* name;
        Connection* session;
        bool selection;
        bool clipboard;
        QStringList entries;
    } rows[] = {
        {"direct, nothing", direct, false, false,
         {QStringLiteral("Copy Ctrl+Ins (disabled)"), QStringLiteral("Paste Shift+Ins (disabled)"),
          QStringLiteral("Search in Tessaro (disabled)"), QStringLiteral("Share (disabled)")}},
        {"direct, selection and clipboard", direct, true, true,
         {QStringLiteral("Copy Ctrl+Ins"), QStringLiteral("Paste Shift+Ins"),
          QStringLiteral("Search in Tessaro (disabled)"), QStringLiteral("Share (disabled)")}},
        {"server, clipboard only", server, false, true,
         {QStringLiteral("Copy Ctrl+Ins (disabled)"), QStringLiteral("Paste Shift+Ins"),
          QStringLiteral("Search in Tessaro (disabled)"), QStringLiteral("Share")}},
        {"server, selection only", server, true, false,
         {QStringLiteral("Copy Ctrl+Ins"), QStringLiteral("Paste Shift+Ins (disabled)"),
          QStringLiteral("Search in Tessaro"), QStringLiteral("Share")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int index = static_cast<int>(app.connectionMgr->connections().indexOf(row.session));
        tabs->view->selectTab(index);
        ASSERT_TRUE(settledAt(index));
        // Each session serves two rows, so a selection made for an earlier row must not carry over
        // into this one.
        row.session->terminal->terminal().selection.clear();
        if (row.selection) {
            selectPrompt(row.session);
        }
        if (row.clipboard) {
            QGuiApplication::clipboard()->setText(QStringLiteral("show ip"));
        } else {
            QGuiApplication::clipboard()->clear();
        }
        HomeTabPage* page = tabs->view->pageOf(row.session->connectionData.uniqueId());
        // The menu's coroutine goes on until the menu is done with, so it is detached and the test
        // continues beside it. The menu takes a global position, hence mapToGlobal.
        detach(page->onTerminalViewMenu(page->mapToGlobal(QPoint(40, 40))));
        ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
        EXPECT_EQ(menuEntries(), row.entries);
        TQPopMenu::shownMenu()->hide();
        // Waits until the old menu is gone; otherwise the next row's wait could be met by this
        // menu and compare the wrong entries.
        waitUntil([] { return !TQPopMenu::shownMenu(); }, 2000);
    }
}

TEST_F(HomeTabPageTest, CopyFromTheMenuAndARightClickOnTheTerminal)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    Connection* connection = app.connectionMgr->connections().at(0);
    selectPrompt(connection);
    // Emptied first, so that "Router>" can only have come from the menu's Copy.
    QGuiApplication::clipboard()->clear();
    termweave::TerminalView* view = terminalViewOf(connection);
    ASSERT_NE(view, nullptr);
    // The release alone must open the menu, and it goes to the viewport, which is the part of a
    // scroll area that receives mouse events. The selection has to survive the click for Copy to
    // be enabled.
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, QPoint(30, 30));
    ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
    // value(0) gives an empty string for an empty list, so a menu without entries fails the
    // comparison instead of crashing.
    EXPECT_EQ(menuEntries().value(0), QStringLiteral("Copy Ctrl+Ins"));
    ASSERT_TRUE(choose(QStringLiteral("Copy")));
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("Router>"); }))
        << QGuiApplication::clipboard()->text().toStdString();
}

// Opens two sessions, of which one page is shown, and switches the bar on and off through the
// manager. The pages are checked without waiting, so each must have its bar, or have lost it, by
// the time setEnable returns.
TEST_F(HomeTabPageTest, TheBatchBarComesUnderEveryPage)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    QList<HomeTabPage*> pages;
    for (Connection* c : app.connectionMgr->connections()) {
        pages.append(tabs->view->pageOf(c->connectionData.uniqueId()));
        ASSERT_NE(pages.last(), nullptr);
        EXPECT_EQ(pages.last()->batchCommandView(), nullptr);
        EXPECT_EQ(pages.last()->comparePane()->maximumHeight(), 500);
    }
    app.batchCmdMgr->setEnable(true);
    for (HomeTabPage* page : pages) {
        EXPECT_NE(page->batchCommandView(), nullptr) << "also under the page not shown";
    }
    app.batchCmdMgr->setEnable(false);
    for (HomeTabPage* page : pages) {
        EXPECT_EQ(page->batchCommandView(), nullptr);
    }
}

TEST_F(HomeTabPageTest, TheFindBarSearchesOnlyTheSelectedSession)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    Connection* other = app.connectionMgr->connections().at(0);
    Connection* shown = app.connectionMgr->connections().at(1);
    ASSERT_TRUE(settledAt(1));
    // The carriage return is sent only after the command is seen on the screen, so typing and
    // running stay separate steps. Only this session runs it, which leaves the other without the
    // word searched for.
    shown->terminal->onInputData(QStringLiteral("show version"));
    ASSERT_TRUE(screenHas(shown, QStringLiteral("show version")));
    shown->terminal->onInputData(QStringLiteral("\r"));
    ASSERT_TRUE(screenHas(shown, QStringLiteral("uptime")));
    app.findMgr->showFindBox();
    ASSERT_TRUE(waitUntil([this] { return tabs->view->findBox() != nullptr; }));
    FindBox* bar = tabs->view->findBox();
    // Upper case on purpose: the hits are expected to read "uptime", so the search must ignore
    // case and select the text as the screen has it.
    bar->lineEdit()->setText(QStringLiteral("UPTIME"));
    int hits = 0;
    // The search runs once before the loop and again after each hit. With two hits, the third
    // findNext clears found() and the loop ends with hits at 2. The limit of 50 stops a search
    // that starts over from the top from looping forever.
    for (bar->findNext(); bar->found() && hits < 50; bar->findNext()) {
        ++hits;
        EXPECT_EQ(termweave::XtermHelper(shown->terminal->terminal()).getSelectionText(), "uptime");
    }
    EXPECT_GE(hits, 1);
    // isVisibleTo asks whether the label would show along with the bar, whatever the state of the
    // window around it.
    EXPECT_TRUE(bar->noMoreLabel()->isVisibleTo(bar));
    EXPECT_FALSE(other->terminal->terminal().selection.isComplete()) << "the other session is left alone";

    tabs->view->selectTab(0);
    ASSERT_TRUE(settledAt(0));
    ASSERT_NE(tabs->view->findBox(), nullptr);
    // The box is fetched again after the tab change instead of going through the earlier pointer.
    tabs->view->findBox()->findNext();
    EXPECT_FALSE(tabs->view->findBox()->found()) << "no uptime in the session shown now";
}

// "Search in Tessaro" against the fake server, logged in, the browser captured.
class SearchInTessaroTest : public HomeTabPageTest {
protected:
    // The order matters: the server must run before its address is used, the settings are in place
    // before the login reads them, and the tenant is changed only after the login, which may set
    // it too.
    void SetUp() override
    {
        HomeTabPageTest::SetUp();
        ASSERT_TRUE(server.start().isEmpty());
        ConfigPair* pair = app.config->pair();
        pair->setString("generic", "SoftwareVersion", "8.1.0.100");
        pair->setString("login", "apiServer.addr", "");
        pair->setString("login", "apiServer.origin", "");
        pair->setString("login", "kl.versions", "");
        pair->setString("login", "checkVersion.time", "");
        // Collects the addresses in `opened` in place of starting a browser.
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
        LoginModel model;
        model.url = server.httpBase();
        model.userName = QStringLiteral("alice");
        model.password = QStringLiteral("alice-pass");
        auto login = model.login();
        const std::shared_ptr<WebRsp> rsp = runSync(std::move(login), 20000);
        ASSERT_TRUE(rsp && !rsp->hasError()) << (rsp ? rsp->errorText().toStdString() : std::string());
        // Deliberately not the session's own tenant and domain, so the test passes only if the
        // search switches to t1 and d1.
        app.web->setTenantDomain(QStringLiteral("other-tenant"), QStringLiteral("other-domain"));
    }
    // The URL handler goes first because its lambda holds this fixture, which is about to be
    // destroyed.
    void TearDown() override
    {
        UrlLauncher::setHandlerForTests({});
        app.loginStatus->onLogout();
        HomeTabPageTest::TearDown();
    }

    testing_support::FakeServer server;
    QList<QUrl> opened;
};

TEST_F(SearchInTessaroTest, SelectsTheSessionsTenantAndDomainAndOpensTheSearch)
{
    Connection* session = addServerSession(QStringLiteral("core"));
    ASSERT_NO_FATAL_FAILURE(logIn(session));
    selectPrompt(session);
    HomeTabPage* page = tabs->view->pageOf(session->connectionData.uniqueId());
    detach(page->onTerminalViewMenu(page->mapToGlobal(QPoint(40, 40))));
    ASSERT_TRUE(choose(QStringLiteral("Search in Tessaro")));
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(app.web->tenantGuid, QStringLiteral("t1"));
    EXPECT_EQ(app.web->domainGuid, QStringLiteral("d1"));
    // Decoding takes off one layer. The redirect is a URL with its own query, so its "%3E", the
    // encoded ">", travels as "%253E" and comes out here as "%3E" again.
    const QString redirect =
        QUrlQuery(opened.first()).queryItemValue(QStringLiteral("redirect_url"), QUrl::FullyDecoded);
    EXPECT_EQ(redirect, QStringLiteral("desktop.html?t=t1&d=d1&ac=search&ap=Router%3E")) << redirect.toStdString();
}

} // namespace
