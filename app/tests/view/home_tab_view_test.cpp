// The session tabs with real sessions to the simulated device: selection in
// step with the session manager, closing with and without the question,
// dragging, the context menu and its six actions, tooltips and widths, and
// what a closed tab leaves behind.

#include "view/tab_test_env.h"

#include "compare/compare_pane.h"
#include "compare/compare_view.h"
#include "mgr/connection_db.h"
#include "mgr/command_mgrs.h"
#include "mgr/find_mgr.h"
#include "util/coro.h"
#include "view/find_box.h"
#include "widget/text_editing_controller.h"
#include "mgr/local_cmd_db.h"
#include "putty/cli_record_addon.h"
#include "putty/putty_terminal_view.h"
#include "putty/session_log_addon.h"
#include "view/connection_dialog_env.h"
#include "view/view_icons.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

using tab_test::runSync;
using tab_test::waitUntil;

namespace {

// Drives the session tabs through the shared app object and checks that strip, page and connection
// manager agree after opening, selecting, dragging, renaming and closing. The width and tooltip
// tests need no strip and call static functions of HomeTabView. Elsewhere a test opens sessions,
// lets settledAt confirm the selection, and then compares names(), the tabs and the current page.
// Handlers such as onClosePressed return coroutines: runSync drives one to its end, but where a
// dialog or menu must be answered first, the handler is kept or detached meanwhile. Whether a
// close asks depends on a config value, set before the close.
class HomeTabViewTest : public tab_test::SessionTest {};

// The expected widths follow one rule: the text plus 42 px, or plus 59 px when selected, cut down
// to the share bar / sessions, but not below a floor that counts 10 px of text. 60 px of text
// gives 102 or 119. With 300 px for 3 tabs the share of 100 wins over 200 + 42. With 100 px for 10
// tabs the share is only 10, so the floor holds: 10 + 42 = 52, or 10 + 59 = 69 when selected.
TEST(HomeTabWidthTest, TabsShareTheStripWithinTheirLimits)
{
    const struct {
        const char* name;
        // Strip width in px. Zero is valid input and means that no layout has happened yet; the
        // share is then 0 and the tab falls back to its floor of 52, although 80 px of text would
        // want 122.
        double bar;
        int sessions;
        bool selected;
        // Width of the name in px. A name below 10 px lowers the floor instead of being padded up
        // to it: 4 + 42 = 46, not 52.
        double text;
        int width;
    } rows[] = {
        {"room for the whole name", 1000, 2, false, 60, 102},
        {"selected tab, room for the whole name", 1000, 2, true, 60, 119},
        {"a share below the text", 300, 3, false, 200, 100},
        {"a share below the minimum", 100, 10, false, 200, 52},
        {"selected minimum", 100, 10, true, 200, 69},
        {"a name narrower than the 10 px minimum", 100, 10, false, 4, 46},
        {"no width recorded yet", 0, 1, false, 80, 52},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(HomeTabView::tabWidth(row.bar, row.sessions, row.selected, row.text), row.width) << row.name;
    }
}

// getTabTooltip chooses its form by isLocal: a direct session gets name and IP, a server device
// gets name, device name, management IP, tenant and domain. The lines are joined by a newline with
// none at the end, which the exact comparisons pin.
TEST(HomeTabTooltipTest, DirectTwoLinesServerDeviceFive)
{
    conndb_test::setUpApp();
    // A null connection is accepted and gives an empty text, so a caller need not check first.
    EXPECT_EQ(HomeTabView::getTabTooltip(nullptr), QString());
    ConnectionData direct = session_test::deviceData(22);
    direct.isLocal = true;
    direct.name = QStringLiteral("lab");
    direct.stDeviceSetting.manageIp = QStringLiteral("10.0.0.9");
    Connection local(direct, new PuttyTerminal(direct, std::nullopt, 60));
    EXPECT_EQ(HomeTabView::getTabTooltip(&local), QStringLiteral("Connection Name: lab\nIP: 10.0.0.9"));

    ConnectionData server = session_test::deviceData(22);
    server.name = QStringLiteral("core(10.1.1.1)");
    server.stDeviceSetting.hostname = QStringLiteral("core");
    server.stDeviceSetting.manageIp = QStringLiteral("10.1.1.1");
    Connection device(server, new PuttyTerminal(server, std::nullopt, 60));
    EXPECT_EQ(HomeTabView::getTabTooltip(&device),
              QStringLiteral("Connection Name: core(10.1.1.1)\nDevice Name: core\nManagement IP: 10.1.1.1\n"
                             "Tenant: Tenant\nDomain: Domain"));
}

// Follows one selection through both directions: from the strip to the manager by a click, and
// from the manager to the strip by its selector. The page is compared by the session's unique id
// rather than by index, because an index alone would not show that the right session's page is up.
TEST_F(HomeTabViewTest, NoSessionShowsNoStripAndOpeningSelectsTheNewLastTab)
{
    EXPECT_FALSE(tabs->view->tabBar()->isVisible());
    // With no session there is no page at all, so users of currentPage() must expect null.
    EXPECT_EQ(tabs->view->currentPage(), nullptr);
    Connection* first = open(directData(QStringLiteral("R0")));
    ASSERT_TRUE(settledAt(0));
    EXPECT_TRUE(tabs->view->tabBar()->isVisible());
    ASSERT_NE(tabs->view->currentPage(), nullptr);
    EXPECT_EQ(tabs->view->currentPage()->uniqueId(), first->connectionData.uniqueId());
    // The page's object name carries the session's unique id, so a page can be found by session
    // even after its tab has moved.
    EXPECT_EQ(tabs->view->currentPage()->objectName(), QStringLiteral("tab-page-") + first->connectionData.uniqueId());
    ASSERT_NO_FATAL_FAILURE(logIn(first));
    EXPECT_TRUE(tabs->view->tabAt(0)->isLive());

    Connection* second = open(directData(QStringLiteral("R1")));
    ASSERT_TRUE(settledAt(1)) << "the new tab, last, is selected";
    EXPECT_EQ(tabs->view->currentPage()->uniqueId(), second->connectionData.uniqueId());
    EXPECT_TRUE(tabs->view->tabAt(1)->isSelected());
    EXPECT_FALSE(tabs->view->tabAt(0)->isSelected());
    // A click on a tab selects it in the manager.
    tabs->view->onTabClicked(0);
    ASSERT_TRUE(settledAt(0));
    // A selection from elsewhere (a shortcut, the launcher) moves the strip.
    app.connectionMgr->selector->select(1);
    ASSERT_TRUE(settledAt(1));
    EXPECT_EQ(tabs->view->currentPage()->uniqueId(), second->connectionData.uniqueId());
}

// Closing the selected tab has to choose a neighbour. Closing index 2 of three leaves no tab at 2,
// so the selection falls back to 1 (R1). Closing index 0 keeps index 0, which now belongs to R1.
TEST_F(HomeTabViewTest, ClosingTheSelectedLastOrFirstOfThree)
{
    // "0" turns the question off. With it on, runSync on the close would wait for an answer that
    // this test does not give.
    app.config->pair()->setString("confirm", "tab.close", "0");
    const struct {
        int close;
        int selected;
        QStringList left;
    } rows[] = {
        {2, 1, {QStringLiteral("R0"), QStringLiteral("R1")}},
        {0, 0, {QStringLiteral("R1"), QStringLiteral("R2")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.close);
        for (int i = 0; i < 3; ++i) {
            open(directData(QStringLiteral("R%1").arg(i)));
        }
        tabs->view->selectTab(row.close);
        ASSERT_TRUE(settledAt(row.close));
        runSync(tabs->view->onClosePressed(row.close));
        ASSERT_TRUE(settledAt(row.selected));
        EXPECT_EQ(names(), row.left);
        EXPECT_EQ(tabs->view->tabCount(), 2);
        // Index and page are checked separately: after closing tab 0 the index is 0 as before, yet
        // the page has to change from R0 to R1.
        EXPECT_EQ(tabs->view->currentPage()->uniqueId(),
                  app.connectionMgr->connections().at(row.selected)->connectionData.uniqueId());
        // Empties the manager so that the next row starts with three fresh sessions at 0 to 2.
        // Index 0 is closed repeatedly because the rest move down after a close.
        while (!app.connectionMgr->connections().isEmpty()) {
            runSync(tabs->view->onClosePressed(0));
        }
        ASSERT_TRUE(waitUntil([this] { return tabs->view->tabCount() == 0; }));
        EXPECT_FALSE(tabs->view->tabBar()->isVisible());
    }
}

// Walks through the cases that decide about the question: live and confirmed with No, live and
// confirmed with Yes, not live, and live with the confirmation off. The setting is left alone
// until the last case, so the idle session closes silently because of its state and not because of
// the setting.
TEST_F(HomeTabViewTest, TheQuestionComesOnlyForLiveSessionsWhileConfirmationIsOn)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    // Asked: No keeps the tab.
    auto closing = tabs->view->onClosePressed(0);
    EXPECT_EQ(answer(QStringLiteral("No")), QStringLiteral("Are you sure you want to disconnect the current connection?"));
    runSync(std::move(closing));
    EXPECT_EQ(names(), QStringList{QStringLiteral("R0")});
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    // Yes closes it.
    closing = tabs->view->onClosePressed(0);
    EXPECT_EQ(answer(QStringLiteral("Yes")), QStringLiteral("Are you sure you want to disconnect the current connection?"));
    runSync(std::move(closing));
    EXPECT_TRUE(names().isEmpty());

    // A session that is not live closes without a question.
    Connection* idle = open(directData(QStringLiteral("R1")));
    ASSERT_NO_FATAL_FAILURE(logIn(idle));
    // Disconnecting ends the connection but leaves the session and its tab in place, which is the
    // state the next close needs. The assertion after it makes sure the terminal is really down,
    // since a live session would bring up the question.
    runSync(idle->disconnect(), 10000);
    ASSERT_FALSE(idle->terminal->isConnected());
    runSync(tabs->view->onClosePressed(0));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    EXPECT_TRUE(names().isEmpty());

    // With the confirmation off a live session closes at once.
    app.config->pair()->setString("confirm", "tab.close", "0");
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    runSync(tabs->view->onClosePressed(0));
    EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    EXPECT_TRUE(names().isEmpty());
}

// A lone tab has nowhere to go and is not draggable; opening a second one must also update the tab
// that was already there. The drag itself is played by calling the handlers in the order start,
// drop, end.
TEST_F(HomeTabViewTest, OneTabCannotBeDraggedTwoSwapAndSelectTheDropTarget)
{
    open(directData(QStringLiteral("R0")));
    ASSERT_TRUE(settledAt(0));
    EXPECT_FALSE(tabs->view->tabAt(0)->isDraggable());
    const QString firstId = app.connectionMgr->connections().at(0)->connectionData.uniqueId();
    open(directData(QStringLiteral("R1")));
    ASSERT_TRUE(settledAt(1));
    EXPECT_TRUE(tabs->view->tabAt(0)->isDraggable());
    EXPECT_TRUE(tabs->view->tabAt(1)->isDraggable());

    tabs->view->onDragStart(0);
    EXPECT_EQ(tabs->view->dragIndex(), 0);
    ASSERT_TRUE(settledAt(0)) << "the dragged tab is selected";
    // The picture under the pointer is sized in device pixels, so both sides are divided by the
    // pixel ratio before they are compared with the tab's width and the strip's height.
    const QPixmap feedback = tabs->view->tabAt(0)->dragFeedback(HomeTabView::tabBarHeight);
    EXPECT_EQ(feedback.height() / feedback.devicePixelRatio(), HomeTabView::tabBarHeight);
    EXPECT_EQ(feedback.width() / feedback.devicePixelRatio(), tabs->view->tabAt(0)->width());
    // Drops tab 0 on tab 1. R0 goes to index 1 and the selection goes with it, so the dragged
    // session stays the current one.
    tabs->view->onDrop(0, 1);
    tabs->view->onDragEnd();
    // -1 means that no drag is going on; onDragEnd has to restore it.
    EXPECT_EQ(tabs->view->dragIndex(), -1);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("R1"), QStringLiteral("R0")}));
    ASSERT_TRUE(settledAt(1));
    EXPECT_EQ(tabs->view->tabAt(1)->name(), QStringLiteral("R0"));
    // The page moved with its session: the same page object shows it.
    EXPECT_EQ(tabs->view->currentPage()->uniqueId(), firstId);
}

// Press and release are sent separately to pin the order: the selection changes on the press, the
// menu comes after the release. The second tab is selected beforehand, so a press that did nothing
// would be noticed.
TEST_F(HomeTabViewTest, RightPressSelectsBeforeTheMenuOpens)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    ASSERT_TRUE(settledAt(1));
    HomeTab* first = tabs->view->tabAt(0);
    QTest::mousePress(first, Qt::RightButton, {}, first->rect().center());
    ASSERT_TRUE(settledAt(0)) << "selected on the press";
    QTest::mouseRelease(first, Qt::RightButton, {}, first->rect().center());
    // shownMenu() can be null until the menu is up, hence the null test before isVisible().
    ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
    EXPECT_EQ(menuEntries(), (QStringList{QStringLiteral("Rename"), QStringLiteral("Edit Connection"),
                                          QStringLiteral("Duplicate Connection"), QStringLiteral("Disconnect"),
                                          QStringLiteral("Save as Favorite Connection"), QStringLiteral("Close")}));
    TQPopMenu::shownMenu()->hide();
    EXPECT_TRUE(tabs->view->tabAt(0)->isSelected());
    // Pins just that one of the two tabs shows its close button and the other does not.
    EXPECT_NE(tabs->view->tabAt(0)->closeButton()->isVisible(), tabs->view->tabAt(1)->closeButton()->isVisible());
}

// The tooltip is a child widget of the tab, and its message must equal what getTabTooltip makes
// for the same session. The live mark is then followed in both directions, on by the login and off
// by the disconnect, without touching the tab.
TEST_F(HomeTabViewTest, TabsShowTheirTooltipAndStatus)
{
    Connection* server = open(serverData(QStringLiteral("core")));
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(settledAt(0));
    HomeTab* tab = tabs->view->tabAt(0);
    auto* tooltip = tab->findChild<NormalTooltip*>();
    ASSERT_NE(tooltip, nullptr);
    // Four newlines separate the five lines of a server device's tooltip.
    EXPECT_EQ(tooltip->message().count(QLatin1Char('\n')), 4);
    EXPECT_EQ(tooltip->message(), HomeTabView::getTabTooltip(server));
    ASSERT_NO_FATAL_FAILURE(logIn(server));
    ASSERT_TRUE(waitUntil([tab] { return tab->isLive(); }));
    runSync(server->disconnect(), 10000);
    EXPECT_TRUE(waitUntil([tab] { return !tab->isLive(); })) << "status changes redraw the tab";
}

// The context menu's actions, each chosen from the menu of tab 0.
class TabMenuTest : public HomeTabViewTest {
protected:
    // Calls the release handler directly, without the press that comes before it in real use, at
    // the tab's centre in global coordinates. The handler is detached and not run to its end, so
    // that the test can go on to choose from the open menu. A failed assertion only leaves this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void openMenu(int index)
    {
        HomeTab* tab = tabs->view->tabAt(index);
        const QPoint at = tab->mapToGlobal(tab->rect().center());
        detach(tabs->view->onRightTabUp(index, at));
        ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
    }
    // Finds the dialog's input by object name and gives null when the dialog has none, so rename()
    // can stop with a failure instead of a crash. The route itself must not be null.
    QLineEdit* renameField(DialogRoute* route)
    {
        auto* field = route->findChild<TQTextField*>(QStringLiteral("renameField"));
        return field ? field->lineEdit() : nullptr;
    }
    // Changes the open name dialog's text and presses OK.
    void rename(const QString& text)
    {
        DialogRoute* route = kit_test::waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        ASSERT_NE(renameField(route), nullptr);
        renameField(route)->setText(text);
        kit_test::click(kit_test::buttonOf(route, QStringLiteral("OK")));
    }
};

// The dialog starts with the current name, and OK changes it for the open session. The database is
// asked afterwards because Rename, unlike Save as Favorite, must not write there.
TEST_F(TabMenuTest, RenameChangesOnlyTheTabName)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    ASSERT_TRUE(choose(QStringLiteral("Rename")));
    DialogRoute* route = kit_test::waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(kit_test::titleOf(route), QStringLiteral("Rename"));
    EXPECT_EQ(renameField(route)->text(), QStringLiteral("R0"));
    ASSERT_NO_FATAL_FAILURE(rename(QStringLiteral("edge router")));
    ASSERT_TRUE(waitUntil([this] { return tabs->view->tabAt(0)->name() == QStringLiteral("edge router"); }));
    EXPECT_EQ(names(), QStringList{QStringLiteral("edge router")});
    EXPECT_TRUE(runSync(app.connectionDb->getAllConnections(QString(), {})).isEmpty()) << "nothing is stored";
}

// Editing works on the open session in place: the same Connection object and unique id stay, while
// its data is replaced. No name is typed, so the name expected afterwards is the host entered in
// the dialog.
TEST_F(TabMenuTest, EditConnectionReconnectsWithTheEditedData)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    Connection* connection = app.connectionMgr->connections().at(0);
    const QString id = connection->connectionData.uniqueId();
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    ASSERT_TRUE(choose(QStringLiteral("Edit Connection")));
    ConnectionDialog* dialog = connection_dialog_test::shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->type(), ConnectionDlgType::EDIT_SESSION_TAB_TYPE);
    EXPECT_EQ(dialog->dlgTitle(), QStringLiteral("Edit Connection of R0"));
    connection_dialog_test::typeInto(dialog->field(QStringLiteral("Username:")), QStringLiteral("admin"));
    connection_dialog_test::typeInto(dialog->hostField(), QStringLiteral("127.0.0.1"));
    connection_dialog_test::submit(dialog);
    ASSERT_TRUE(waitUntil([connection] { return connection->connectionData.name == QStringLiteral("127.0.0.1"); }));
    EXPECT_EQ(connection->connectionData.uniqueId(), id);
    // The session reconnects with the new data and asks for the password again.
    ASSERT_TRUE(screenHas(connection, QStringLiteral("password: "), 15000));
    // The data changes before the tab does, so the tab's name gets its own wait.
    ASSERT_TRUE(waitUntil([this] { return tabs->view->tabAt(0)->name() == QStringLiteral("127.0.0.1"); }));
}

// The copy shares the name R0 but needs its own unique id, because pages and history tables are
// named after that id. It is appended and selected, and it has a login of its own to go through.
TEST_F(TabMenuTest, DuplicateOpensACopySelectedLast)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    const QString id = app.connectionMgr->connections().at(0)->connectionData.uniqueId();
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    ASSERT_TRUE(choose(QStringLiteral("Duplicate Connection")));
    ASSERT_TRUE(waitUntil([] { return app.connectionMgr->connections().size() == 2; }, 15000));
    ASSERT_TRUE(settledAt(1));
    Connection* copy = app.connectionMgr->connections().at(1);
    EXPECT_EQ(copy->connectionData.name, QStringLiteral("R0"));
    EXPECT_NE(copy->connectionData.uniqueId(), id);
    ASSERT_NO_FATAL_FAILURE(logIn(copy));
}

// The fourth menu entry changes with the session's state: Disconnect while it is live, Reconnect
// afterwards. The menu is opened anew for the second choice, since its entries are made for the
// state at that time.
TEST_F(TabMenuTest, DisconnectThenReconnect)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    Connection* connection = app.connectionMgr->connections().at(0);
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    ASSERT_TRUE(choose(QStringLiteral("Disconnect")));
    // Until plink has ended: while it is being stopped a reconnect is refused.
    ASSERT_TRUE(waitUntil([connection] {
        const PuttyClientStatus status = connection->terminal->puttyClient().status();
        return status == PuttyClientStatus::emDisconnected || status == PuttyClientStatus::emExited;
    }, 10000));
    ASSERT_TRUE(waitUntil([this] { return !tabs->view->tabAt(0)->isLive(); }));
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    EXPECT_EQ(menuEntries().at(3), QStringLiteral("Reconnect"));
    ASSERT_TRUE(choose(QStringLiteral("Reconnect")));
    ASSERT_TRUE(waitUntil([connection] { return connection->terminal->isConnected(); }, 15000));
}

// Saving does two things: it renames the open tab and stores a connection under that name. The
// blank name shows that they are independent, as the tab takes the three blanks while the store
// keeps its earlier content.
TEST_F(TabMenuTest, SaveAsFavoriteStoresUnderTheNewNameAndBlankNamesAreRefusedVisibly)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(1));
    // The stored connections (their folders left out).
    auto favourites = [] {
        QStringList names;
        for (const ConnectionDbData& row : runSync(app.connectionDb->getAllConnections(QString(), {}))) {
            if (row.type != ConnectionDbData::folderType) {
                names.append(row.name);
            }
        }
        return names;
    };
    // Taken before the first save, so that later comparisons hold whatever is already stored. The
    // new row is expected at the end of the list.
    const QStringList before = favourites();
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    ASSERT_TRUE(choose(QStringLiteral("Save as Favorite Connection")));
    DialogRoute* route = kit_test::waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(kit_test::titleOf(route), QStringLiteral("Save as Favorite Connection"));
    ASSERT_NO_FATAL_FAILURE(rename(QStringLiteral("lab router")));
    ASSERT_TRUE(waitUntil([&] { return favourites() == before + QStringList{QStringLiteral("lab router")}; }, 10000))
        << favourites().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(names(), QStringList{QStringLiteral("lab router")});

    // Blanks only: the tab is renamed, the store refuses, the user is told.
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    ASSERT_TRUE(choose(QStringLiteral("Save as Favorite Connection")));
    ASSERT_NO_FATAL_FAILURE(rename(QStringLiteral("   ")));
    ASSERT_TRUE(waitUntil([] {
        const QList<DialogRoute*> routes = kit_test::openRoutes();
        return routes.size() == 1 && kit_test::textOf(routes.first()).startsWith(QStringLiteral("Failed to save"));
    })) << conndb_test::logCapture().take().join(QLatin1Char('\n')).toStdString();
    // The failure message is still open at this point and has to be closed before the stored and
    // the shown names are compared.
    closeBoxes();
    EXPECT_EQ(favourites(), before + QStringList{QStringLiteral("lab router")});
    EXPECT_EQ(names(), QStringList{QStringLiteral("   ")});
}

// The menu is opened for tab 0 while the last opened tab was R1, so an action on the wrong index
// would leave R0. Afterwards R1 has moved to index 0 and is selected.
TEST_F(TabMenuTest, CloseFromTheMenuClosesThatTab)
{
    app.config->pair()->setString("confirm", "tab.close", "0");
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    ASSERT_NO_FATAL_FAILURE(openMenu(0));
    ASSERT_TRUE(choose(QStringLiteral("Close")));
    ASSERT_TRUE(waitUntil([this] { return names() == QStringList{QStringLiteral("R1")}; }));
    ASSERT_TRUE(settledAt(0));
}

// QPointer turns null when its object is destroyed, so the pointers to page, compare pane and
// terminal view can be tested after the close. Page and children are checked to exist first, as a
// null pointer at the end would otherwise prove nothing.
TEST_F(HomeTabViewTest, AClosedTabsPageGoesWithItsComparePaneAndTerminalView)
{
    app.config->pair()->setString("confirm", "tab.close", "0");
    Connection* connection = open(directData(QStringLiteral("R0")));
    ASSERT_NO_FATAL_FAILURE(logIn(connection));
    QPointer<HomeTabPage> page = tabs->view->currentPage();
    ASSERT_NE(page, nullptr);
    QPointer<ComparePane> pane = page->findChild<ComparePane*>();
    ASSERT_NE(pane, nullptr);
    // Both sides listen to the terminals of the pane's controller, which the
    // pane made before them.
    ASSERT_EQ(pane->findChildren<CompareView*>().size(), 2);
    QPointer<PuttyTerminalView> terminalView = page->findChild<PuttyTerminalView*>();
    ASSERT_NE(terminalView, nullptr);

    runSync(tabs->view->onClosePressed(0));
    EXPECT_TRUE(names().isEmpty());
    // What the event loop does next: the page, then the session, go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(pane.isNull());
    EXPECT_TRUE(terminalView.isNull());
}

// Closes a session while a command is still being recorded and checks both results: the log file
// gets the last output, and the history table stays dropped even though late writes could have
// brought it back.
TEST_F(HomeTabViewTest, AClosedTabWritesItsLogTailAndLeavesNoHistoryTable)
{
    app.config->pair()->setString("confirm", "tab.close", "0");
    // The end of an output is far away: the close comes while it is pending.
    app.config->pair()->setString("terminalView", "recv.end.delay", "60");
    QTemporaryDir logs;
    app.executionLogMgr->setEnableExecutionLog(true);
    app.executionLogMgr->setExecutionLogFolder(logs.path());
    Connection* connection = open(directData(QStringLiteral("R0")));
    ASSERT_NO_FATAL_FAILURE(logIn(connection));
    // The history table is named after the session's unique id. Id and log path are copied now
    // because the connection must not be used once its tab is closed.
    const QString table = connection->connectionData.uniqueId();
    const QString executionLog = connection->sessionLogAddon->executionLogFile.path;
    ASSERT_FALSE(executionLog.isEmpty());
    PuttyTerminal* term = connection->terminal;
    term->onInputData(QStringLiteral("show version"));
    ASSERT_TRUE(screenHas(connection, QStringLiteral("show version")));
    term->onInputData(QStringLiteral("\r"));
    // The echo of the command is awaited before Return, and the output before the close, so that
    // the log tail checked later has really arrived. "uptime" comes from the output, not from the
    // typed text.
    ASSERT_TRUE(screenHas(connection, QStringLiteral("uptime")));
    ASSERT_TRUE(screenHas(connection, QStringLiteral("Router>show version")));
    // One command is recorded and, as the end of its output is far off, still pending.
    ASSERT_EQ(term->cliRecorder->count(), 1);
    // A command stored earlier made the table; the pending one is not stored yet.
    runSync(app.localCmdDb->saveCommand(LocalCmd(table, HistoryClock::now())));

    runSync(tabs->view->onClosePressed(0));
    EXPECT_TRUE(names().isEmpty());
    ASSERT_TRUE(waitUntil([] { return !hasPlinkChild(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return conndb_test::logCapture().take().join('\n').contains(
                                           QStringLiteral("db remove table ") + table); }, 15000));
    // Every late hook of the killed session has run by now; the database
    // worker is behind the drop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Gives late writes time to happen before the tables are listed; a check made at once could
    // miss a table that is created again shortly after.
    QTest::qWait(300);
    // Reads the table names with Python's sqlite3 from a separate process, so the answer comes
    // from the database file and not from the app's own connection. An empty optional means that
    // the script failed, which is kept apart from an empty list.
    const std::optional<QByteArray> tables = testing_support::runPython(
        QStringLiteral("import sqlite3,sys\n"
                       "c=sqlite3.connect(sys.argv[1] if len(sys.argv)>1 else '%1')\n"
                       "print('\\n'.join(r[0] for r in c.execute(\"select name from sqlite_master where type='table'\")))\n")
            .arg(LocalCmdDb::getDbPath()));
    ASSERT_TRUE(tables);
    EXPECT_FALSE(QString::fromUtf8(*tables).contains(table)) << tables->toStdString();
    ASSERT_TRUE(waitUntil([&] { return testing_support::readFile(executionLog).contains("uptime"); }, 10000));
    // The prompt has no line end behind it, so a writer that stores complete lines only would lose
    // it. Finding it last shows that the unfinished line was written too.
    EXPECT_TRUE(testing_support::readFile(executionLog).trimmed().endsWith("Router>")) << "the last line shown too";
    // The log manager belongs to the shared app object, so the setting is put back for the tests
    // that follow.
    app.executionLogMgr->setEnableExecutionLog(false);
}

} // namespace

namespace {

// A picture for a person to look at: three sessions, the find bar open on a
// selected hit. Taken only when PALLASTRO_TABS_SHOT names the file to write
// (under a real display server: xvfb-run with QT_QPA_PLATFORM=xcb; the
// whole screen is captured with ImageMagick's import).
TEST_F(HomeTabViewTest, ScreenshotOfThreeTabsWithTheFindBar)
{
    const QString file = qEnvironmentVariable("PALLASTRO_TABS_SHOT");
    if (file.isEmpty()) {
        GTEST_SKIP() << "PALLASTRO_TABS_SHOT is not set";
    }
    Themes::applyLightTheme();
    tabs->window->setWindowTitle(QStringLiteral("Tessaro Pallastro"));
    tabs->window->setGeometry(0, 0, 1280, 900);
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(2));
    Connection* server = open(serverData(QStringLiteral("core-sw1")));
    ASSERT_NE(server, nullptr);
    ASSERT_NO_FATAL_FAILURE(logIn(server));
    // A command is typed, its echo awaited and Return sent; then the prompt must be the last text
    // on the screen. Without that wait the second command could mix with the output of the first.
    for (const QString& command : {QStringLiteral("show terminal"), QStringLiteral("show version")}) {
        server->terminal->onInputData(command);
        ASSERT_TRUE(screenHas(server, command));
        server->terminal->onInputData(QStringLiteral("\r"));
        ASSERT_TRUE(waitUntil([server] {
            return session_test::screenText(*server->terminal).trimmed().endsWith(QStringLiteral("Router>"));
        }));
    }
    app.findMgr->showFindBox();
    ASSERT_TRUE(waitUntil([this] { return tabs->view->findBox() != nullptr; }));
    FindBox* bar = tabs->view->findBox();
    bar->lineEdit()->setText(QStringLiteral("uptime"));
    // The search text is set in the field and in the controller, which is reached through a static
    // function and not through this bar, so that both agree before findNext runs.
    FindBox::editController()->setText(QStringLiteral("uptime"));
    bar->findNext();
    EXPECT_TRUE(bar->found());
    // Keeps the event loop running for a moment so that the window can paint the hit before the
    // screen is captured.
    QTest::qWait(600);
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    // Also fails when the program cannot be started, for example because ImageMagick is not
    // installed.
    ASSERT_TRUE(import.waitForFinished(20000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    app.findMgr->onFindClose();
}

} // namespace
