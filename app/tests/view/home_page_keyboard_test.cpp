// The main road without a mouse: a new user on a fresh data folder accepts
// the licence, leaves the login page, opens New Connection from the menu bar,
// connects directly over SSH with a user name and port to the simulated
// device, answers the password prompt, runs a command and exits, with keys
// only, in the top-level window the executable builds.

#include "app_widget.h"
#include "engine_window.h"
#include "net/login_status.h"
#include "util/config.h"
#include "view/connection_dialog.h"
#include "view/connection_dialog_env.h"
#include "view/home_menu_bar.h"
#include "view/home_page.h"
#include "view/license_agreement_page.h"
#include "view/login_page.h"
#include "view/tab_test_env.h"
#include "view/util_functions.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// Counts every pointer event the application delivers.
class PointerCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            ++count;
            break;
        default:
            break;
        }
        return false;
    }
};

class KeyboardRoadTest : public tab_test::SessionTest {
protected:
    void SetUp() override
    {
        tab_test::SessionTest::SetUp();
        tabs.reset();
        // A first start: the licence has not been agreed to.
        app.config->setLicenseAgreed(false);
        app.loginStatus->isLogin = false;
        qApp->installEventFilter(&pointer);
        UtilFunctions::exitHook() = [this](int code) { exitCodes.append(code); };
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&pointer);
        UtilFunctions::exitHook() = [](int code) { QCoreApplication::exit(code); };
        closeBoxes();
        while (!app.connectionMgr->connections().isEmpty()) {
            app.connectionMgr->remove(0);
        }
        window.reset();
        app.config->setLicenseAgreed(true);
        tab_test::SessionTest::TearDown();
    }

    // Keys as the user types them: to the open menu, else to the focus.
    static QWidget* keyTarget()
    {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            return popup;
        }
        return QApplication::focusWidget();
    }
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = keyTarget();
        ASSERT_NE(target, nullptr) << "nothing takes the keyboard";
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    static void typeText(const QString& text)
    {
        QWidget* target = keyTarget();
        ASSERT_NE(target, nullptr) << "nothing takes the keyboard";
        QTest::keyClicks(target, text);
    }
    // Tab until the focus is in the named control of the dialog.
    static bool tabTo(ConnectionDialog* dialog, const QString& name)
    {
        if (!waitUntil([dialog] { return dialog->isAncestorOf(QApplication::focusWidget()); }, 3000)) {
            ADD_FAILURE() << "the dialog has no focus: "
                          << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                          : "nothing");
            return false;
        }
        for (int i = 0; i < 20; ++i) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused) {
                return false;
            }
            for (QWidget* w = focused; w && w != dialog; w = w->parentWidget()) {
                if (w->objectName() == name) {
                    return true;
                }
            }
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return false;
    }
    // Down in the open menu until the entry of that label is active.
    static bool activate(const QString& label)
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (int i = 0; menu && i < 20; ++i) {
            if (QAction* active = menu->activeAction();
                active && active->property("label").toString() == label) {
                return true;
            }
            QTest::keyClick(menu, Qt::Key_Down);
        }
        return false;
    }
    // A picture of the screen for a person to look at, when PALLASTRO_SHOTS_DIR
    // names a folder (run under a real display server to see the menus too).
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
        if (dir.isEmpty()) {
            return;
        }
        QTest::qWait(400); // past the fades
        QPixmap picture;
        if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
            picture = screen->grabWindow(0);
        }
        if (picture.isNull()) {
            picture = window->grab();
        }
        picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The offscreen platform activates a menu as a window of its own and
    // does not hand the activation back when it closes; a desktop does.
    void menuClosed()
    {
        waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5000);
        window->activateWindow();
        waitUntil([this] { return QApplication::activeWindow() == window.get(); }, 5000);
    }
    static bool menuOpen()
    {
        return waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000);
    }

    PointerCounter pointer;
    QList<int> exitCodes;
    std::unique_ptr<EngineWindow> window;
};

TEST_F(KeyboardRoadTest, FromTheLicenceToExitWithoutAMouse)
{
    using connection_dialog_test::shownDialog;
    // As the executable builds it: the window first, the application's view
    // put into it once started.
    window = std::make_unique<EngineWindow>();
    window->show();
    auto* root = new PallastroApp;
    window->setChildContent(root);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == window.get(); }));

    // The licence: the box to tick has the keyboard; Space ticks it, Enter accepts.
    ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget()
                                      && QApplication::focusWidget()->objectName() == QLatin1String("licenseCheck"); }))
        << "the licence's check box has the focus";
    shot(QStringLiteral("road-1-licence"));
    press(Qt::Key_Space);
    shot(QStringLiteral("road-2-licence-ticked"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return app.config->isLicenseAgreed(); }));

    // The login page: Escape leaves it for the main window.
    ASSERT_TRUE(waitUntil([this] {
        auto* page = window->findChild<LoginPage*>();
        return page && page->isAncestorOf(QApplication::focusWidget());
    })) << "the login page has the keyboard";
    shot(QStringLiteral("road-3-login-page"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !LoginPage::isOpen();
    }));
    ASSERT_TRUE(waitUntil([root] { return root->homePage()->hasFocus(); })) << "the main window has the keyboard";
    shot(QStringLiteral("road-3b-main-window"));

    // Connect > New Connection through the menu bar's Alt letter.
    press(Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(menuOpen());
    ASSERT_TRUE(activate(QStringLiteral("New Connection")));
    shot(QStringLiteral("road-4-connect-menu"));
    press(Qt::Key_Return);
    menuClosed();
    ConnectionDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);

    // The host typed into the search field; Enter connects to it directly.
    ASSERT_TRUE(waitUntil([dialog] { return dialog->searchDropDown()
                                            && dialog->searchDropDown()->editor()->hasFocus(); }));
    typeText(QStringLiteral("127.0.0.1"));
    if (!qEnvironmentVariableIsEmpty("PALLASTRO_SHOTS_DIR")) {
        waitUntil([dialog] { return dialog->searchDropDown()->hasResult(); }, 5000);
        shot(QStringLiteral("road-4b-search-list"));
    }
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([dialog] { return dialog->mode() == ConnectionDisplayMode::DirectConnection; }));

    // SSH from the protocol dropdown, with the arrows.
    ASSERT_TRUE(waitUntil([dialog] { return dialog->dropdown(QStringLiteral("Protocol:")) != nullptr; }));
    ASSERT_TRUE(tabTo(dialog, QStringLiteral("Protocol:")));
    const int ssh = static_cast<int>(ConnectionDialog::protocols().indexOf(QStringLiteral("SSH")));
    for (int i = 0; i < 3 && dialog->currProtocols() != QLatin1String("SSH"); ++i) {
        const int at = static_cast<int>(ConnectionDialog::protocols().indexOf(dialog->currProtocols()));
        press(at < ssh ? Qt::Key_Down : Qt::Key_Up);
        // The screen is rebuilt around the new choice; the dropdown keeps the focus.
        ASSERT_TRUE(waitUntil([dialog] {
            PopupDropdown* protocol = dialog->dropdown(QStringLiteral("Protocol:"));
            return protocol && protocol->hasFocus();
        })) << "the rebuilt dropdown has the focus";
    }
    ASSERT_EQ(dialog->currProtocols(), QStringLiteral("SSH"));
    shot(QStringLiteral("road-5-protocol-focused"));
    ASSERT_TRUE(tabTo(dialog, QStringLiteral("Username:")));
    typeText(QStringLiteral("admin"));
    ASSERT_TRUE(tabTo(dialog, QStringLiteral("Port:")));
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(QString::number(device->sshPort));
    shot(QStringLiteral("road-6-port-typed"));
    // Enter in a field presses Connect.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return app.connectionMgr->connections().size() == 1; }, 20000));
    Connection* connection = app.connectionMgr->connections().first();
    EXPECT_EQ(connection->connectionData.name, QStringLiteral("127.0.0.1"));

    // The session's terminal has the keyboard: the password, then a command.
    ASSERT_TRUE(screenHas(connection, QStringLiteral("assword: "), 15000))
        << session_test::screenText(*connection->terminal).toStdString();
    ASSERT_TRUE(waitUntil([root] {
        QWidget* focused = QApplication::focusWidget();
        return focused && root->homePage()->tabView()->isAncestorOf(focused);
    })) << "the session has the keyboard once the dialog has gone";
    typeText(QStringLiteral("secret"));
    press(Qt::Key_Return);
    ASSERT_TRUE(screenHas(connection, QStringLiteral("Router>"), 15000))
        << session_test::screenText(*connection->terminal).toStdString();
    typeText(QStringLiteral("enable"));
    press(Qt::Key_Return);
    ASSERT_TRUE(screenHas(connection, QStringLiteral("Password: "), 10000));
    typeText(QStringLiteral("enablepw"));
    press(Qt::Key_Return);
    ASSERT_TRUE(screenHas(connection, QStringLiteral("Router#"), 10000))
        << session_test::screenText(*connection->terminal).toStdString();

    shot(QStringLiteral("road-7-session"));
    // File > Exit with F10 and the arrows; the question is answered with Enter.
    press(Qt::Key_F10);
    ASSERT_TRUE(menuOpen());
    ASSERT_TRUE(activate(QStringLiteral("Exit")));
    shot(QStringLiteral("road-8-file-menu"));
    press(Qt::Key_Return);
    menuClosed();
    DialogRoute* question = kit_test::waitForRoutes(1);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(kit_test::textOf(question), QLatin1String(HomePage::closeQuestion));
    ASSERT_TRUE(waitUntil([question] { return question->isAncestorOf(QApplication::focusWidget()); }));
    shot(QStringLiteral("road-9-exit-question"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return !exitCodes.isEmpty(); }, 20000));
    EXPECT_EQ(exitCodes, QList<int>{0});

    EXPECT_EQ(pointer.count, 0) << "no pointer event was needed";
}

// Records whether the login page existed when the home page was first drawn.
class FirstFrameProbe : public QObject {
public:
    bool painted = false;
    bool loginPageBuiltBefore = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!painted && event->type() == QEvent::Paint && qobject_cast<HomePage*>(watched)) {
            painted = true;
            loginPageBuiltBefore = LoginPage::isOpen();
        }
        return false;
    }
};

TEST_F(KeyboardRoadTest, TheWindowIsDrawnBeforeTheLoginPageIsBuilt)
{
    app.config->setLicenseAgreed(true);
    FirstFrameProbe probe;
    qApp->installEventFilter(&probe);
    window = std::make_unique<EngineWindow>();
    window->show();
    window->setChildContent(new PallastroApp);
    EXPECT_TRUE(waitUntil([] { return LoginPage::isOpen(); })) << "the login page still opens at start";
    qApp->removeEventFilter(&probe);
    EXPECT_TRUE(probe.painted);
    EXPECT_FALSE(probe.loginPageBuiltBefore) << "the first frame waited for the login page";
}

} // namespace
