// The login indicator following the real login state over a private user
// data folder; the log-out goes to a loopback port that refuses it.

#include "view/view_home_loginstate.h"

#include "app.h"
#include "mgr/conndb_env.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "util/file_sys.h"
#include "util/ini.h"
#include "view/login_page.h"
#include "widget/kit_test_support.h"
#include "widget/widget_look.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

using kit_test::click;
using kit_test::openRoutes;
using kit_test::textOf;
using kit_test::waitForRoutes;
using testing_support::waitUntil;

namespace {

// Encodes a small one-colour picture in memory. Different colours give different bytes, so a test
// can tell by plain comparison which file the indicator has read.
QByteArray pngBytes(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString tooltipOf(QWidget* widget)
{
    auto* tip = widget ? widget->findChild<NormalTooltip*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return tip ? tip->message() : QStringLiteral("<none>");
}

// The application is set up once for the suite, so its login state is shared by the tests. Each
// test therefore resets that state and builds a fresh indicator on its own window.
class HomeLoginStateTest : public kit_test::WindowTest {
protected:
    static void SetUpTestSuite() { conndb_test::setUpApp(); }
    void SetUp() override
    {
        WindowTest::SetUp();
        // The state is reset before the indicator is built, so that it starts from the logged-out
        // look.
        setLoggedOut();
        indicator = new HomeLoginState(window.get());
        indicator->show();
        // Drops log lines written so far, so the avatar test counts only those caused by its own
        // login.
        conndb_test::logCapture().take();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The indicator is a child of the window and goes with it, so it no longer exists when the
        // shared state is reset.
        window.reset();
        setLoggedOut();
    }
    // Writes the fields without emitting changed(), so an indicator that is already shown would
    // not follow this reset.
    static void setLoggedOut()
    {
        app.loginStatus->isLogin = false;
        app.loginStatus->userId.clear();
        app.loginStatus->userName.clear();
        app.loginStatus->serverUrl.clear();
        app.loginStatus->profile = UserProfile{};
    }
    // The signal comes last so that its receivers see the new id and name together. Tests check
    // the indicator directly after this call, so they rely on the update happening during the
    // emit.
    void login(const QString& userId, const QString& name)
    {
        app.loginStatus->isLogin = true;
        app.loginStatus->userId = userId;
        app.loginStatus->userName = name;
        emit app.loginStatus->changed();
    }
    // Returns null when there is no menu button, as when logged out, or when no menu has appeared
    // by the end of the wait; callers assert on the result. The click toggles, so the menu must be
    // closed beforehand.
    QMenu* openMenu()
    {
        if (!indicator->menuButton()) {
            return nullptr;
        }
        click(indicator->menuButton());
        waitUntil([this] { return indicator->shownMenu() && indicator->shownMenu()->isVisible(); });
        return indicator->shownMenu();
    }

    HomeLoginState* indicator = nullptr;
};

TEST_F(HomeLoginStateTest, LoggedOutShowsOnlyLogin)
{
    ASSERT_NE(indicator->loginButton(), nullptr);
    EXPECT_EQ(indicator->loginButton()->text(), QStringLiteral("Login"));
    EXPECT_EQ(indicator->menuButton(), nullptr);
    EXPECT_EQ(indicator->avatarLabel(), nullptr);
    EXPECT_TRUE(indicator->avatar().isEmpty()) << "nothing is loaded before the first change";
}

TEST_F(HomeLoginStateTest, LoginOpensOneLoginPageWithTheSavedServerAndUser)
{
    app.config->pair()->setString(QStringLiteral("generic"), QStringLiteral("license.agreed"), QStringLiteral("1"));
    app.config->setUrl(QStringLiteral("http://127.0.0.1:1"));
    app.config->setUsername(QStringLiteral("carol"));
    click(indicator->loginButton());
    ASSERT_NE(waitForRoutes(1), nullptr);
    EXPECT_TRUE(LoginPage::isOpen());
    click(indicator->loginButton());
    // Gives an opening that was only queued the chance to happen, so that the count of one route
    // means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(openRoutes().size(), 1) << "no second login page";
}

// The button cuts names after 15 characters and the menu after 30. A name of 20 is therefore cut
// on the button but whole in the menu, and one of 40 is cut in both; exactly 15 stays as it is.
TEST_F(HomeLoginStateTest, NamesAreCutWithTheWholeNameInTheTooltip)
{
    const struct {
        const char* name;
        QString user;
        QString button;
        QString menu;
    } rows[] = {
        {"short", QStringLiteral("alice"), QStringLiteral("alice"), QStringLiteral("alice")},
        {"exactly 15", QStringLiteral("abcdefghijklmno"), QStringLiteral("abcdefghijklmno"),
         QStringLiteral("abcdefghijklmno")},
        {"20 characters", QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("abcdefghijklmno..."),
         QStringLiteral("abcdefghijklmnopqrst")},
        {"40 characters", QString(40, QLatin1Char('x')), QString(15, QLatin1Char('x')) + QStringLiteral("..."),
         QString(30, QLatin1Char('x')) + QStringLiteral("...")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        login(QStringLiteral("u1"), row.user);
        ASSERT_NE(indicator->menuButton(), nullptr);
        EXPECT_EQ(indicator->loginButton(), nullptr);
        // Looked up anew for each row, since a login may replace the button's contents and an
        // older pointer could be stale.
        auto* label = indicator->menuButton()->findChild<QLabel*>(QStringLiteral("userName"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row.button);
        // The tooltip carries the full name even when nothing was cut.
        EXPECT_EQ(tooltipOf(indicator->menuButton()), row.user);
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        auto* inMenu = menu->findChild<QLabel*>(QStringLiteral("profileUserName"));
        ASSERT_NE(inMenu, nullptr);
        EXPECT_EQ(inMenu->text(), row.menu);
        EXPECT_EQ(tooltipOf(inMenu), row.user);
        // Besides checking the toggle, this leaves the menu closed for the next row, where
        // openMenu clicks the same button to open it.
        click(indicator->menuButton());
        EXPECT_TRUE(waitUntil([this] { return !indicator->shownMenu(); })) << "a second click closes the menu";
    }
}

// The 120-character department is shown as 100 characters and three dots, while the tooltip keeps
// all 120. The block joins its lines with <br> as rich text; the tooltip uses plain line breaks.
TEST_F(HomeLoginStateTest, ProfileFieldsAreCutAtOneHundredAndWholeInTheTooltip)
{
    const QString longText = QString(120, QLatin1Char('d'));
    // A reference into the shared state: the fields are filled before login() emits the change, so
    // the indicator has the whole profile when it updates.
    UserProfile& profile = app.loginStatus->profile;
    profile.email = QStringLiteral("a@b.example");
    profile.phoneNumber = QStringLiteral("555");
    profile.department = longText;
    profile.description = QStringLiteral("desc");
    profile.expireDate = QStringLiteral("Unlimited");
    app.loginStatus->serverUrl = QStringLiteral("https://kelvane.example");
    login(QStringLiteral("u1"), QStringLiteral("alice"));
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    auto* block = menu->findChild<QLabel*>(QStringLiteral("profileBlock"));
    ASSERT_NE(block, nullptr);
    const QString shown = block->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Email: a@b.example<br>Phone Number: 555<br>Department: ")
                               + QString(100, QLatin1Char('d')) + QStringLiteral("...<br>Description: desc")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Expired after: Unlimited<br>Login Server: https://kelvane.example")));
    EXPECT_EQ(tooltipOf(block), QStringLiteral("Email: a@b.example\nPhone Number: 555\nDepartment: ") + longText
                                    + QStringLiteral("\nDescription: desc\nExpired after: Unlimited\n"
                                                     "Login Server: https://kelvane.example"));
    const QList<QAction*> actions = menu->actions();
    // The separator is third and "Log Out" fourth, so logging out stays apart from the profile
    // part above it.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions.at(2)->isSeparator());
    EXPECT_EQ(actions.at(3)->text(), QStringLiteral("Log Out"));
    // Choosing the block only closes the menu.
    click(block);
    EXPECT_TRUE(waitUntil([this] { return !indicator->shownMenu(); }));
    // The click on the block must not reach the log-out action.
    EXPECT_TRUE(app.loginStatus->isLogin);
}

TEST_F(HomeLoginStateTest, AvatarReloadsAtEveryChangeWithTheBlueIconWithoutAFile)
{
    // The picture file is found by user id, not by the displayed name: the id here is "pic-user"
    // while the name is "alice".
    const QString path = app.fileSys->getAvatarFile(QStringLiteral("pic-user"));
    const QByteArray red = pngBytes(Qt::red);
    ASSERT_TRUE(testing_support::writeFile(path, red));
    login(QStringLiteral("pic-user"), QStringLiteral("alice"));
    // avatar() returns the file's bytes unchanged, so they can be compared with what was written.
    EXPECT_EQ(indicator->avatar(), red);
    ASSERT_NE(indicator->avatarLabel(), nullptr);
    EXPECT_EQ(indicator->avatarLabel()->property("avatarKind").toString(), QStringLiteral("picture"));
    QStringList lines = conndb_test::logCapture().take();
    // One change leads to one load and one refresh; a second line would mean the file was handled
    // twice.
    EXPECT_EQ(conndb_test::linesWith(lines, QStringLiteral("load avatar image")).size(), 1);
    EXPECT_EQ(conndb_test::linesWith(lines, QStringLiteral("refresh avatar image")).size(), 1);

    // A new picture is read at the next change.
    const QByteArray green = pngBytes(Qt::green);
    ASSERT_TRUE(testing_support::writeFile(path, green));
    // The user is the same as before, so this shows that the picture is read again at each change
    // and not kept per user.
    emit app.loginStatus->changed();
    EXPECT_EQ(indicator->avatar(), green);
    // Discards the lines of the green picture, so that the count of zero refreshes below is about
    // the next user only.
    conndb_test::logCapture().take();

    // Another user without a file: the blue icon, in the menu too.
    login(QStringLiteral("no-pic-user"), QStringLiteral("bob"));
    EXPECT_TRUE(indicator->avatar().isEmpty());
    EXPECT_EQ(indicator->avatarLabel()->property("avatarKind").toString(), QStringLiteral("icon"));
    lines = conndb_test::logCapture().take();
    EXPECT_EQ(conndb_test::linesWith(lines, QStringLiteral("refresh avatar image")).size(), 0);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    auto* inMenu = menu->findChild<QLabel*>(QStringLiteral("avatar"));
    ASSERT_NE(inMenu, nullptr);
    EXPECT_EQ(inMenu->property("avatarKind").toString(), QStringLiteral("icon"));
    EXPECT_EQ(inMenu->size(), QSize(28, 28));
    // The icon is drawn in the primary colour.
    const QImage icon = inMenu->pixmap().toImage();
    // Looks for one fully opaque pixel in exactly the primary colour. Soft edges of the drawing
    // are partly transparent and would not match, so the alpha is checked as well; both loops stop
    // at the first hit.
    bool blue = false;
    for (int y = 0; y < icon.height() && !blue; ++y) {
        for (int x = 0; x < icon.width() && !blue; ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            blue = pixel.alpha() == 255 && pixel.rgb() == WidgetSpec::primaryColor().rgb();
        }
    }
    EXPECT_TRUE(blue);
    menu->close();
    // The user data folder is shared by the suite, so the picture is removed and not left for
    // other tests.
    QFile::remove(path);
}

TEST_F(HomeLoginStateTest, LogOutWithAServerErrorReportsItAndReturnsToLogin)
{
    // The port refuses connections for as long as this object lives, so the log-out request fails
    // quickly and without any outside server.
    testing_support::RefusingPort refusing;
    ASSERT_NE(refusing.port, 0);
    app.web->setApiServerUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(refusing.port));
    app.web->initOption();
    login(QStringLiteral("u1"), QStringLiteral("alice"));
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* logout = menu->actions().last();
    ASSERT_EQ(logout->text(), QStringLiteral("Log Out"));
    logout->trigger();
    DialogRoute* box = waitForRoutes(1);
    ASSERT_NE(box, nullptr);
    // Only the start is compared, because the rest is the network error's own text, which can
    // differ between systems.
    EXPECT_TRUE(textOf(box).startsWith(QStringLiteral("Failed to log out.\n"))) << textOf(box).toStdString();
    // The login button comes back although the request failed: the local login ends whether or not
    // the server could be told.
    EXPECT_TRUE(waitUntil([this] { return indicator->loginButton() != nullptr; }));
    EXPECT_FALSE(app.loginStatus->isLogin);
    EXPECT_EQ(indicator->menuButton(), nullptr);
}

} // namespace
