// The menu bar's dispatcher and the handlers that need no live session, over
// a private user data folder.

#include "view/home_menu_bar.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/conndb_env.h"
#include "net/login_status.h"
#include "util/config.h"
#include "util/url_launcher.h"
#include "widget/kit_test_support.h"
#include "widget/message_box.h"
#include "widget/toast_notification.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::openRoutes;
using kit_test::textOf;
using kit_test::titleOf;
using kit_test::waitForRoutes;
using testing_support::waitUntil;

namespace {

// The application is shared by the suite while the window and bar are new for each test. Anything
// a test changes in app or in a static hook therefore stays until it is set again.
class HomeMenuBarTest : public kit_test::WindowTest {
protected:
    static void SetUpTestSuite() { conndb_test::setUpApp(); }
    void SetUp() override
    {
        WindowTest::SetUp();
        // Static, so it must point to this test's window before a handler shows a message; the
        // window of the previous test is gone.
        MessageBox::homeContext = window.get();
        bar = new HomeMenuBar(window.get());
        bar->show();
        // Addresses are collected in opened and no browser starts. The handler captures this
        // fixture, which is why TearDown removes it before the fixture is destroyed.
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
        app.loginStatus->isLogin = false;
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        UrlLauncher::setHandlerForTests({});
        window.reset();
    }
    // Gives an empty string when no toast is shown or it has no label, so a comparison fails
    // without touching a null pointer.
    QString toastText() const
    {
        QWidget* toast = app.toastNotification->current();
        auto* label = toast ? toast->findChild<QLabel*>() : nullptr;
        return label ? label->text() : QString();
    }
    // Finds a menu by its visible title and gives null if none matches, so callers assert before
    // using it.
    HomeMenu* menu(const QString& title) const
    {
        for (HomeMenu* m : bar->menus()) {
            if (m->text() == title) {
                return m;
            }
        }
        return nullptr;
    }

    HomeMenuBar* bar = nullptr;
    QList<QUrl> opened;
};

TEST_F(HomeMenuBarTest, SixMenusInOrder)
{
    QStringList titles;
    for (HomeMenu* m : bar->menus()) {
        titles.append(m->text());
    }
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "Connect", "Network Setting", "View", "Help"}));
}

// The dispatcher's fallback names the number it was given, so id 16 shows "Menu id 16 selected."
// instead of being ignored.
TEST_F(HomeMenuBarTest, AnIdOfNoEntryShowsItsNumber)
{
    for (int id : {99, 0, 16, 70, 52}) {
        SCOPED_TRACE(id);
        bar->onSelectedItem(id);
        DialogRoute* box = waitForRoutes(1);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(titleOf(box), QStringLiteral("Warning"));
        EXPECT_EQ(textOf(box), QStringLiteral("Menu id %1 selected.").arg(id));
        click(buttonOf(box, QStringLiteral("OK")));
        // The box must be gone before the next id, since waitForRoutes(1) could otherwise be
        // satisfied by the old one.
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
    }
}

TEST_F(HomeMenuBarTest, BatchBarSwitchesWithBothToastsAndTheNextOpeningFollows)
{
    // Fixes the starting state, because the flag lives in the shared application; the rebuild
    // below then makes the entry read "Show".
    app.batchCmdMgr->setEnable(false);
    HomeMenu* view = menu(QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    view->rebuild();
    ASSERT_EQ(view->dropDown()->actions().size(), 1);
    EXPECT_EQ(view->dropDown()->actions().first()->text(), QStringLiteral("Show Batch Command Bar"));
    view->dropDown()->actions().first()->trigger();
    EXPECT_TRUE(app.batchCmdMgr->enable);
    EXPECT_EQ(toastText(), QStringLiteral("Batch Command Bar visible"));
    // Emitted by hand in place of really opening the menu. The entries are renewed at that moment,
    // so the action is fetched again afterwards and no earlier pointer is reused.
    emit view->dropDown()->aboutToShow();
    EXPECT_EQ(view->dropDown()->actions().first()->text(), QStringLiteral("Hide Batch Command Bar"));
    view->dropDown()->actions().first()->trigger();
    EXPECT_FALSE(app.batchCmdMgr->enable);
    EXPECT_EQ(toastText(), QStringLiteral("Batch Command Bar hidden"));
}

TEST_F(HomeMenuBarTest, HelpOpensTheConfiguredAddressOnly)
{
    app.config->pair()->setString(QStringLiteral("url"), QStringLiteral("help"), QString());
    bar->onSelectedItem(61);
    // Lets anything queued run first, so that the two emptiness checks also cover a delayed
    // opening or message.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(openRoutes().isEmpty()) << "nothing is shown";
    app.config->pair()->setString(QStringLiteral("url"), QStringLiteral("help"),
                                  QStringLiteral("https://help.example/pallastro"));
    bar->onSelectedItem(61);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://help.example/pallastro")));
    // Takes the address out again, since the configuration is shared with the other tests of the
    // suite.
    app.config->pair()->setString(QStringLiteral("url"), QStringLiteral("help"), QString());
}

TEST_F(HomeMenuBarTest, DialogEntriesOpenTheirDialogs)
{
    const struct {
        int id;
        const char* title;
    } rows[] = {
        {24, "Font"},
        {45, "Define CLI Prompt Character"},
        {62, "About Tessaro Pallastro Client"},
        {11, "Execution Log"},
        {41, "Login Template Manager"},
        {42, "Jumpbox Manager"},
        {43, "Private Key Manager"},
        {44, "Full Command Defintion"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        bar->onSelectedItem(row.id);
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(titleOf(route), QLatin1String(row.title));
        // Each dialog is closed without using its buttons, and the wait below keeps the next title
        // check from reading this dialog.
        route->pop();
        ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
    }
}

TEST_F(HomeMenuBarTest, ExecutionLogCancelledChangesNothing)
{
    // Both settings are read before the dialog opens, so the test compares with whatever was
    // configured and needs no fixed values.
    const bool enabled = app.executionLogMgr->getEnableExecutionLog();
    const QString folder = app.executionLogMgr->getExecutionLogFolder();
    bar->onSelectedItem(11);
    DialogRoute* dialog = waitForRoutes(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), QStringLiteral("Execution Log"));
    click(buttonOf(dialog, QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([] { return openRoutes().isEmpty(); }));
    EXPECT_EQ(app.executionLogMgr->getEnableExecutionLog(), enabled);
    EXPECT_EQ(app.executionLogMgr->getExecutionLogFolder(), folder);
}

TEST_F(HomeMenuBarTest, LogInOpensTheLoginPageWhenLoggedOut)
{
    app.config->pair()->setString(QStringLiteral("generic"), QStringLiteral("license.agreed"), QStringLiteral("1"));
    HomeMenu* file = menu(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    // Builds the entries from the current login state, which SetUp made logged out; the fifth
    // entry, at index 4, therefore reads "Log In".
    file->rebuild();
    QAction* login = file->dropDown()->actions().at(4);
    EXPECT_EQ(login->text(), QStringLiteral("Log In"));
    login->trigger();
    EXPECT_NE(waitForRoutes(1), nullptr);
}

} // namespace
