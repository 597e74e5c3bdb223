// The home window as the user has it: its keys over real sessions of our
// plink against the simulated device, and its answer to a close request.

#include "app_widget.h"
#include "view/home_page.h"
#include "view/connection_dialog.h"
#include "view/home_tab_view.h"
#include "view/login_page.h"
#include "view/tab_test_env.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using kit_test::openRoutes;
using kit_test::textOf;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

class HomePageTest : public tab_test::SessionTest {
protected:
    void SetUp() override
    {
        tab_test::SessionTest::SetUp();
        app.config->pair()->setString("generic", "license.agreed", "1");
        // The tests' own window is the real one here.
        tabs.reset();
        root = std::make_unique<PallastroApp>();
        root->resize(1100, 750);
        root->show();
        MessageBox::homeContext = root->homePage();
        // The login page that start-up opens is not under test here.
        ASSERT_TRUE(waitUntil([] { return LoginPage::isOpen(); }));
        closeBoxes();
        // The page goes with its layer, which is deleted later.
        ASSERT_TRUE(waitUntil([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !LoginPage::isOpen();
        }));
    }
    void TearDown() override
    {
        closeBoxes();
        while (!app.connectionMgr->connections().isEmpty()) {
            app.connectionMgr->remove(0);
        }
        root.reset();
        tab_test::SessionTest::TearDown();
    }
    // A key as the user presses it, to whatever has the focus.
    static void press(int key, Qt::KeyboardModifiers modifiers, QEvent::Type type = QEvent::KeyPress)
    {
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            target = QApplication::activeWindow();
        }
        ASSERT_NE(target, nullptr);
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(target, &event);
    }
    Connection* openDirect(const QString& name)
    {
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
    EXPECT_EQ(selected(), 0);
    for (const char* name : {"R0", "R1", "R2"}) {
        ASSERT_NE(openDirect(QLatin1String(name)), nullptr);
    }
    ASSERT_EQ(selected(), 2);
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
    ASSERT_TRUE(waitUntil([this] { return root->homePage()->hasFocus(); }));
    press(Qt::Key_N, Qt::ControlModifier);
    QPointer<ConnectionDialog> dialog;
    ASSERT_TRUE(waitUntil([&dialog] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<ConnectionDialog*>(w); found && found->isVisible()) {
                dialog = found;
                return true;
            }
        }
        return false;
    })) << "the New Connection dialog opens";
    dialog->reject();
    waitUntil([&dialog] { return !dialog || !dialog->isVisible(); });
}

TEST_F(HomePageTest, ClosingWithLiveSessionsAsksOnceAndNoKeepsThem)
{
    ASSERT_NO_FATAL_FAILURE(openLoggedIn(3));
    root->close();
    DialogRoute* box = kit_test::waitForRoutes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), QLatin1String(HomePage::closeQuestion));
    // A second request while the question is open asks nothing more.
    root->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(openRoutes().size(), 1);
    EXPECT_EQ(answer(QStringLiteral("No")), QLatin1String(HomePage::closeQuestion));
    QCoreApplication::processEvents();
    EXPECT_TRUE(root->isVisible());
    ASSERT_EQ(app.connectionMgr->connections().size(), 3);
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
    ASSERT_TRUE(waitUntil([] {
        for (Connection* c : app.connectionMgr->connections()) {
            if (c->terminal->isConnected()) {
                return false;
            }
        }
        return true;
    }));
    conndb_test::logCapture().take();
    root->close();
    EXPECT_TRUE(waitUntil([this] { return !root->isVisible(); }));
    EXPECT_TRUE(openRoutes().isEmpty()) << "no question";
    const QStringList lines = conndb_test::logCapture().take();
    EXPECT_EQ(conndb_test::linesWith(lines, QStringLiteral("app on quit")).size(), 1) << lines.join("\n").toStdString();
}

} // namespace
