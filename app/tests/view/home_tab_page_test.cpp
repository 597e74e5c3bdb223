// The tab page with real sessions: the application's keys typed into the
// terminal, the terminal's context menu, and the batch command bar.

#include "view/tab_test_env.h"

#include "mgr/command_mgrs.h"
#include "mgr/find_mgr.h"
#include "putty/putty_terminal_view.h"
#include "util/coro.h"
#include "view/batch_command_view.h"
#include "view/find_box.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/xterm_helper.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

using tab_test::runSync;
using tab_test::waitUntil;

namespace {

class HomeTabPageTest : public tab_test::SessionTest {
protected:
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
        const int before = static_cast<int>(app.connectionMgr->connections().size());
        app.connectionMgr->add(connection);
        waitUntil([before] { return app.connectionMgr->selector->selectedIndex == before; }, 5000);
        return connection;
    }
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
        for (int line = reader.getLineCount() - 1; line >= 0; --line) {
            if (QString::fromStdString(reader.getLineText(line)).startsWith(QStringLiteral("Router>"))) {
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
    auto journal = std::make_shared<QStringList>();
    connection->terminal->use(std::make_unique<session_test::RecordingAddon>(QStringLiteral("r"), journal));
    termweave::TerminalView* view = terminalViewOf(connection);
    ASSERT_NE(view, nullptr);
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

    QGuiApplication::clipboard()->setText(QStringLiteral("  show clock\n"));
    QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return !inputs().isEmpty(); }));
    EXPECT_EQ(inputs(), QStringList{QStringLiteral("r.paste:show clock")});

    // A key-up alone does nothing; the key-down opens the find bar.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F, Qt::ControlModifier);
    QCoreApplication::sendEvent(view, &release);
    EXPECT_FALSE(app.findMgr->visible);
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(app.findMgr->visible);
    ASSERT_TRUE(waitUntil([this] { return tabs->view->findBox() && tabs->view->findBox()->isVisible(); }));
    EXPECT_EQ(inputs(), QStringList{QStringLiteral("r.paste:show clock")}) << "no key reached the device";
    // Any other key does.
    QTest::keyClick(view, Qt::Key_X);
    ASSERT_TRUE(waitUntil([&] { return inputs().size() == 2; }));
    EXPECT_EQ(inputs().at(1), QStringLiteral("r.beforeInput:x"));
}

TEST_F(HomeTabPageTest, MenuEntriesFollowSelectionClipboardAndKindOfDevice)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    Connection* direct = app.connectionMgr->connections().at(0);
    Connection* server = addServerSession(QStringLiteral("core"));
    ASSERT_NO_FATAL_FAILURE(logIn(server));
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
        detach(page->onTerminalViewMenu(page->mapToGlobal(QPoint(40, 40))));
        ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
        EXPECT_EQ(menuEntries(), row.entries);
        TQPopMenu::shownMenu()->hide();
        waitUntil([] { return !TQPopMenu::shownMenu(); }, 2000);
    }
}

TEST_F(HomeTabPageTest, CopyFromTheMenuAndARightClickOnTheTerminal)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    Connection* connection = app.connectionMgr->connections().at(0);
    selectPrompt(connection);
    QGuiApplication::clipboard()->clear();
    termweave::TerminalView* view = terminalViewOf(connection);
    ASSERT_NE(view, nullptr);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, QPoint(30, 30));
    ASSERT_TRUE(choose(QStringLiteral("Copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Router>"));
}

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

} // namespace
