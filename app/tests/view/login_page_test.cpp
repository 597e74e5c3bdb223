// The login page driven through its real widgets against the fake server,
// with the page's delays shortened and the URL launcher captured.

#include "view/login_page.h"

#include "app.h"
#include "launcher.h"
#include "mgr/conndb_env.h"
#include "net/login_status.h"
#include "net/net_test_env.h"
#include "net/web_client.h"
#include "net/fake_server_suite.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/ini.h"
#include "util/ipc_server.h"
#include "util/coro.h"
#include "util/url_launcher.h"
#include "view/license_agreement_page.h"
#include "widget/kit_test_support.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QEnterEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QStackedWidget>
#include <QUrlQuery>

#include <gtest/gtest.h>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::openRoutes;
using kit_test::textOf;
using kit_test::titleOf;
using testing_support::FakeServer;
using testing_support::waitUntil;

namespace {
// The version SetUp passes to forgetLoginServer before each test.
const QString serverVersion = QStringLiteral("8.1.0.100");

// Fixture for the tests that need a window and the fake server. SetUp puts the shared app state
// back to "nobody is logged in", shortens the page's delays and catches opened addresses. A test
// then opens the page through openPage, works its widgets, and judges the result by closedCalls,
// the boxes over the window and the server's request log. GoogleTest builds a new fixture object
// per test, but app and the LoginPage statics outlive it, which is why SetUp and TearDown both
// reset them.
class LoginPageTest : public testing_support::FakeServerSuite {
protected:
    void SetUp() override
    {
        // The base comes first, because the lines below already use server and app.
        FakeServerSuite::SetUp();
        forgetLoginServer(serverVersion);
        ConfigPair* pair = app.config->pair();
        // The agreement is marked as accepted before the page opens. Screenshots empties this
        // value again to bring up the license page.
        pair->setString("generic", "license.agreed", "1");
        // The compatibility table is read from the fake server, so a test can decide it with
        // server->set("compatibility", ...).
        pair->setString("url", "website.compatibility", server->compatBase());
        pair->setString("url", "website.download", "https://download.example");
        // A trust answer kept by an earlier test would decide the certificate question without
        // asking. TrustQuestionOverHttps removes the same two files again before each of its rows.
        QFile::remove(app.fileSys->getTrustFile());
        QFile::remove(app.fileSys->getTrustPinFile());
        // Without this a login left over from an earlier test would satisfy the isLogin checks
        // even if the page did nothing.
        app.web->accessToken.clear();
        app.loginStatus->isLogin = false;
        app.ipcServer->launchInfo.reset();
        LoginPage::Timings timings;
        // The quiet time after the last key in the address field. The typing test relies on it
        // being longer than the gap between two synthetic keys and much shorter than its own 200
        // ms wait.
        timings.addressEditMs = 60;
        timings.startRefreshMs = 10;
        timings.ssoPollMs = 30;
        // The limit must stay well above the poll interval: 400 ms against 30 ms leaves room for
        // about 13 polls. A test that needs a longer wait raises the limit itself before it
        // clicks.
        timings.ssoLimitMs = 400;
        timings.backToLoginMs = 10;
        timings.pageSlideMs = 40;
        timings.helpTipMs = 20;
        // The timings are static and so hold for the whole process, not for one page. TearDown has
        // to put them back.
        LoginPage::setTimingsForTests(timings);
        // Addresses land in opened and no browser starts. The lambda holds this fixture's pointer,
        // so the handler must not stay installed after the fixture is gone.
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
        window = kit_test::shownWindow();
    }
    // The order matters: layers are closed while their window still exists, then the window goes
    // and takes the page with it, and the static hooks are reset only when no page is left to use
    // them.
    void TearDown() override
    {
        EXPECT_TRUE(kit_test::closeOpenLayers());
        window.reset();
        // LoginPage::open refuses while a page is open, so a page surviving into the next test
        // would make that test's openPage fail. The wait ends after two seconds at the latest.
        waitUntil([] { return !LoginPage::isOpen(); }, 2000);
        UrlLauncher::setHandlerForTests({});
        LoginPage::setTimingsForTests({});
    }

    // Opens the page over the window and returns it once its start-up work has settled, or null if
    // there is no page or it has closed by then. Pass false for waitForRefresh when the page may
    // log in and close by itself, as with a launch link. The callers assert on the pointer before
    // they use it.
    LoginPage* openPage(QString url, QString user = QStringLiteral("alice"), QString password = QStringLiteral("alice-pass"),
                        bool waitForRefresh = true)
    {
        LoginModel model;
        model.url = std::move(url);
        model.userName = std::move(user);
        model.password = std::move(password);
        // The callback is the only thing that counts closings, so closedCalls tells a page that
        // reported its end from one that was merely destroyed with its window.
        EXPECT_TRUE(LoginPage::open(window.get(), model, [this] { ++closedCalls; }));
        // The page may be deleted during one of the waits below; the QPointer then turns null
        // where a plain pointer would dangle.
        QPointer<LoginPage> page = window->findChild<LoginPage*>();
        // The start-up refresh of the server list has run (with no address it
        // only empties the list).
        if (waitForRefresh && page) {
            // A page that has gone ends the wait at once, as there is no refresh left to wait for.
            waitUntil([page] { return !page || page->ssoRefreshCount() > 0; });
            // With an address the refresh also talks to the server. Waiting for its basic-setting
            // request keeps that traffic from starting in the middle of the test's own steps.
            if (page && !page->model().url.isEmpty()) {
                waitUntil([this] { return !server->requests(QStringLiteral("basic-setting")).isEmpty(); }, 3000);
            }
        }
        // Gives work that is already queued a chance to run before the test touches the widgets.
        // The page may close here too, hence the QPointer's value is returned and not an earlier
        // copy.
        QTest::qWait(30);
        return page.data();
    }
    // Layers over the window other than the login page's own, also those
    // still fading out (they hold back input until they are gone).
    static QList<DialogRoute*> boxes()
    {
        QList<DialogRoute*> out;
        // Goes through all widgets of the application because a layer that is fading out still has
        // to be counted; waitForBox, which wants a box to work with, asks openRoutes.
        for (QWidget* w : QApplication::allWidgets()) {
            auto* route = qobject_cast<DialogRoute*>(w);
            // The login page sits in a route of its own, named loginRoute. Without this exception
            // the list would not become empty while the page is open.
            if (route && route->isVisible() && route->objectName() != QLatin1String("loginRoute")) {
                out.append(route);
            }
        }
        return out;
    }
    // Waits for an open layer with the given object name and returns it, or null when the time
    // runs out. With no name it looks for "dialogRoute", the name the plain message boxes carry;
    // the progress and single sign-on boxes have their own names and are not matched by accident.
    static DialogRoute* waitForBox(const QString& objectName = {})
    {
        DialogRoute* found = nullptr;
        waitUntil([&] {
            // The loop does not stop at the first match, so with several boxes of one name the
            // last in openRoutes order is returned.
            for (DialogRoute* route : openRoutes()) {
                if (route->objectName() == (objectName.isEmpty() ? QStringLiteral("dialogRoute") : objectName)) {
                    found = route;
                }
            }
            return found != nullptr;
        });
        return found;
    }
    // True once the page has both called back and gone. The callback alone could come while the
    // page still exists, and isOpen alone would also turn false when a test destroys the window. A
    // test that opens the page several times must set closedCalls to 0 before each round, or the
    // first half is true from the start.
    bool pageClosed()
    {
        return waitUntil([this] {
            // A page closed from a plain event handler goes at the next
            // deferred deletion, which a nested wait does not run by itself.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closedCalls > 0 && !LoginPage::isOpen();
        });
    }

    // Owns the window and, through it, the page. Tests that have to get rid of a page that stays
    // open reset or replace this pointer and then wait for isOpen to turn false.
    std::unique_ptr<QWidget> window;
    // Addresses the page asked the launcher to open, in the order of the calls.
    QList<QUrl> opened;
    int closedCalls = 0;
};

TEST_F(LoginPageTest, EmptyAddressShowsOnlyTheAddressWarning)
{
    // The user and password are emptied as well, so the test also shows that the address is
    // checked first: three things are missing and one warning comes.
    LoginPage* page = openPage(QString(), QString(), QString());
    ASSERT_NE(page, nullptr);
    click(page->loginButton());
    DialogRoute* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(titleOf(box), QStringLiteral("Warning"));
    EXPECT_EQ(textOf(box), QStringLiteral("Please enter the correct Server URL and try again."));
    // Gives a second warning time to appear. The count then uses boxes, which would also see one
    // that is already fading.
    QTest::qWait(50);
    EXPECT_EQ(boxes().size(), 1);
    // The click must stop at the warning and send no login.
    EXPECT_TRUE(server->requests(QStringLiteral("auth/login")).isEmpty());
    click(buttonOf(box, QStringLiteral("OK")));
}

TEST_F(LoginPageTest, TypingRefreshesTheServerListOnceAfterTheLastKey)
{
    LoginPage* page = openPage(QString());
    ASSERT_NE(page, nullptr);
    // Lets any late start-up refresh finish, so that the count taken next belongs to the typing
    // alone.
    QTest::qWait(50);
    const int before = page->ssoRefreshCount();
    QLineEdit* edit = page->urlField()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, server->httpBase());
    // Read directly after the last key, before the 60 ms of quiet have passed. A page that
    // refreshed on each key would already have a higher count here.
    EXPECT_EQ(page->ssoRefreshCount(), before) << "no refresh while typing";
    ASSERT_TRUE(waitUntil([&] { return page->ssoRefreshCount() > before; }));
    // 200 ms is more than three times the edit delay, so a second refresh caused by the same
    // typing would have run by now.
    QTest::qWait(200);
    EXPECT_EQ(page->ssoRefreshCount(), before + 1);
    EXPECT_EQ(page->model().url, server->httpBase());
}

TEST_F(LoginPageTest, LoginTypeTwoShowsOnlyTheSingleSignOnList)
{
    // The server's answers are set before the page opens, because the start-up refresh is what
    // reads them.
    server->set("ssoServers", QJsonArray{QJsonObject{{"id", "1"}, {"type", 4}, {"alias", "Corporate Login"}, {"logo", QJsonValue()}}});
    server->set("loginType", 2);
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    // The layout changes only when the server's reply is in, so the visibility checks have to wait
    // for ssoOnly.
    ASSERT_TRUE(waitUntil([&] { return page->ssoOnly(); }));
    EXPECT_EQ(page->ssoList().size(), 1);
    // The hidden parts stay in the widget tree: they are found by name and only their visibility
    // changes.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("credentials"))->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("orRow"))->isVisible());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("ssoArea"))->isVisible());
    auto* button = page->findChild<QToolButton*>(QStringLiteral("ssoButton"));
    ASSERT_NE(button, nullptr);
    // The button shows a shortened alias and keeps the full one in its tool tip. "Corporate Login"
    // appears as the ten characters "Corporate " followed by three dots.
    EXPECT_EQ(button->text(), QStringLiteral("Corporate ..."));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Corporate Login"));
}

// A plain TEST without the fixture: greetingFor is static and works on the name alone, so no
// window or server is needed.
TEST(LoginPageGreeting, EmailStandsAloneOtherNamesAreGreeted)
{
    const struct {
        const char* name;
        QString user;
        QString greeting;
    } rows[] = {
        {"email", "alice@example.com", "alice@example.com"},
        {"dotted email", "a.b-c@mail.example.org", "a.b-c@mail.example.org"},
        {"plain", "alice", "Hello alice,"},
        {"short tld", "bob@host.x", "Hello bob@host.x,"},
    };
    for (const auto& row : rows) {
        // Names the row in the message of a failed check, which would otherwise point at the same
        // line for all four.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LoginPage::greetingFor(row.user), row.greeting);
    }
}

// Walks one login through the second factor: code page, wrong code, then a step that expired on
// the server. Page 0 of the pager holds the login fields and page 1 the code. The stages build on
// each other, so each waits until the former has come to rest before it goes on.
TEST_F(LoginPageTest, WrongCodeKeepsTheCodePageAndATimedOutOneGoesBack)
{
    // Keyed by user name; alice is the user openPage fills in by default. The server asks her for
    // a code and accepts only 123456.
    server->set("mfa", QJsonObject{{"alice", QJsonObject{{"action", "TwoFactor:Email"}, {"code", "123456"}}}});
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    click(page->loginButton());
    // The limit is generous because a whole login exchange with the server lies between the click
    // and the code page.
    ASSERT_TRUE(waitUntil([&] { return page->currentPage() == 1; }, 15000));
    // The code page slides in and comes to rest where the pager puts it.
    QWidget* codePage = page->findChild<QStackedWidget*>(QStringLiteral("loginPager"))->currentWidget();
    // The position is meaningful only after the slide; during it the page is on its way to (0, 0).
    ASSERT_TRUE(waitUntil([&] { return !page->pageSliding(); }));
    EXPECT_EQ(codePage->pos(), QPoint(0, 0));
    // The progress box has faded out: input reaches the page again.
    ASSERT_TRUE(waitUntil([] { return boxes().isEmpty(); }));
    EXPECT_EQ(page->greeting()->property("fullText").toString(), QStringLiteral("Hello alice,"));
    // The help icon's tip comes after a short hover and goes when the pointer leaves.
    auto* help = page->findChild<QLabel*>(QStringLiteral("codeHelp"));
    ASSERT_NE(help, nullptr);
    // The enter event is sent to the label directly, so the test does not depend on where the real
    // pointer is. Its three positions are local, in the window and on the screen.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), help->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(help, &enter);
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Please contact System Admin to help with two-factor authentication \n"
                                               "issues, e.g., reset two-factor authentication."));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(help, &leave);
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
    // Checked before any code is sent, so that the message seen later must come from the wrong
    // code.
    EXPECT_FALSE(page->codeFailedShown());

    QTest::keyClicks(page->codeField()->lineEdit(), QStringLiteral("000000"));
    click(buttonOf(page, QStringLiteral("Verify")));
    // The streamed values tell how far a failed run got: the code the page took over, the number
    // of requests that reached the server, and the boxes still open.
    ASSERT_TRUE(waitUntil([&] { return page->codeFailedShown(); }))
        << page->model().otpCode.toStdString() << " " << server->requests(QStringLiteral("ProcessRequiredAction")).size()
        << " " << boxes().size();
    ASSERT_TRUE(waitUntil([] { return boxes().isEmpty(); }));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("codeFailed"))->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("codeFailed"))->text(),
              QStringLiteral("Two-Factor Authentication failed."));
    // A wrong code leaves the user on the code page to try again, unlike the expired step below.
    EXPECT_EQ(page->currentPage(), 1);

    // The step expires on the server.
    server->set("mfa", QJsonObject{{"alice", QJsonObject{{"action", "TwoFactor:Email"}, {"expired", true}}}});
    click(buttonOf(page, QStringLiteral("Verify")));
    DialogRoute* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(titleOf(box), QStringLiteral("Information"));
    EXPECT_EQ(textOf(box), QStringLiteral("Session timeout! Please log in again."));
    click(buttonOf(box, QStringLiteral("OK")));
    // The way back comes only after the box is answered and the shortened back-to-login delay has
    // run, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return page->currentPage() == 0; }));
    // Going back to the login fields is not a closing of the page, so its callback must not have
    // run.
    EXPECT_EQ(closedCalls, 0);
}

// Runs the set-up question twice. With 0 days left the skip button is disabled and OK leaves the
// page open; with 5 days left skipping completes the login. The first round must end without a
// login and the second with one.
TEST_F(LoginPageTest, SetUpCanBeSkippedOnlyWithDaysLeft)
{
    for (const int days : {0, 5}) {
        SCOPED_TRACE(days);
        // Both rounds share one fixture, so the login state and the close count are reset by hand.
        app.loginStatus->isLogin = false;
        app.web->accessToken.clear();
        closedCalls = 0;
        server->set("mfa",
                    QJsonObject{{"alice", QJsonObject{{"action", "TwoFactor:Init"}, {"allowSkipDays", days}}}});
        LoginPage* page = openPage(server->httpBase());
        ASSERT_NE(page, nullptr);
        click(page->loginButton());
        DialogRoute* box = waitForBox();
        ASSERT_NE(box, nullptr);
        // The box can be there before its content is, so the button is awaited separately.
        ASSERT_TRUE(waitUntil([&] { return box->findChild<QPushButton*>(QStringLiteral("skipButton")) != nullptr; }));
        QPushButton* skip = box->findChild<QPushButton*>(QStringLiteral("skipButton"));
        // The number is part of the label in both rounds, for example "Skip for now (5 days until
        // this is required)", and with 0 the text stays although the button cannot be used.
        EXPECT_EQ(skip->text(), QStringLiteral("Skip for now (%1 days until this is required)").arg(days));
        EXPECT_EQ(skip->isEnabled(), days > 0);
        // The text points the user to the server's own desktop page, so the address must be built
        // from the server logged into.
        EXPECT_TRUE(box->findChild<QLabel*>(QStringLiteral("mfaInitText"))
                        ->text()
                        .contains(server->httpBase() + "/desktop.html"));
        if (days == 0) {
            click(buttonOf(box, QStringLiteral("OK")));
            QTest::qWait(50);
            EXPECT_TRUE(LoginPage::isOpen());
            EXPECT_EQ(closedCalls, 0);
            // The page is still open after OK and would block the next open. Putting a new window
            // in place destroys the old one together with its page.
            window = kit_test::shownWindow();
            ASSERT_TRUE(waitUntil([] { return !LoginPage::isOpen(); }));
            continue;
        }
        // Skipping finishes the login without the set-up.
        click(skip);
        ASSERT_TRUE(pageClosed());
        EXPECT_TRUE(app.loginStatus->isLogin);
        // Skipping is not only a local decision: the server must have been sent the required
        // action.
        EXPECT_FALSE(server->requests(QStringLiteral("ProcessRequiredAction")).isEmpty());
    }
}

TEST_F(LoginPageTest, ClosingTheProgressBoxLeavesThePageAsItWas)
{
    // Holds back one login reply for 800 ms, which leaves time to close the progress box while the
    // request is still under way. Later logins would be answered normally.
    server->override({{"path", ".*/auth/login"}, {"delayMs", 800}, {"times", 1}});
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    click(page->loginButton());
    DialogRoute* progress = waitForBox(QStringLiteral("loginProgress"));
    ASSERT_NE(progress, nullptr);
    progress->reject(); // a click outside the card
    ASSERT_TRUE(waitUntil([&] { return !page->loadingShown(); }));
    // Longer than the 800 ms delay, so the reply has come in by now. It belongs to a login the
    // user gave up and must neither close the page nor move it on nor open a box.
    QTest::qWait(1500);
    EXPECT_TRUE(LoginPage::isOpen());
    EXPECT_EQ(closedCalls, 0);
    EXPECT_EQ(page->currentPage(), 0);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(LoginPageTest, PasswordLoginClosesThePageAndSecondOpenDoesNothing)
{
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    int secondClosed = 0;
    // The refused call must not keep its callback either: secondClosed is still 0 after the first
    // page has closed.
    EXPECT_FALSE(LoginPage::open(window.get(), LoginModel{}, [&] { ++secondClosed; }));
    EXPECT_EQ(window->findChildren<LoginPage*>().size(), 1);
    click(page->loginButton());
    // The second open must also leave the first page working, so the login is done after it and
    // not before.
    ASSERT_TRUE(pageClosed());
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(secondClosed, 0);
    EXPECT_TRUE(app.loginStatus->isLogin);
}

TEST_F(LoginPageTest, BackSwipeFromTheLeftEdgeClosesThePage)
{
    LoginPage* page = openPage(QString());
    ASSERT_NE(page, nullptr);
    const int y = page->height() / 2;
    // A drag that does not start at the edge, or is too short, stays.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(200, y));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(400, y));
    // Starts at the edge, but covers only 38 pixels.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(2, y));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(40, y));
    QTest::qWait(50);
    EXPECT_EQ(closedCalls, 0);
    // Away from the last press, so that it is not taken for a double click.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(2, y + 40));
    // A drag from 2 to 260 with a stop at 100 passes the distance the page asks for; the short one
    // above did not.
    QTest::mouseMove(page, QPoint(100, y + 40));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(260, y + 40));
    ASSERT_TRUE(pageClosed());
    EXPECT_EQ(closedCalls, 1);
}

TEST_F(LoginPageTest, EscapeAndTheMouseBackButtonCloseThePageAsTheSwipeDoes)
{
    const struct {
        const char* name;
        std::function<void(LoginPage*)> leave;
    } ways[] = {
        {"Escape in a field", [](LoginPage*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"the mouse's Back button", [](LoginPage* page) {
             QTest::mouseClick(page, Qt::BackButton, {}, QPoint(page->width() / 2, 20));
         }},
    };
    // Without an active window no widget has the keyboard focus, and the wait for focusWidget
    // below would run out.
    window->activateWindow();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The rounds share the window. pageClosed would take the first round's closing for the
        // second's if the count were kept.
        closedCalls = 0;
        LoginPage* page = openPage(QString());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([page] { return page->isAncestorOf(QApplication::focusWidget()); }))
            << "the page's first field has the keyboard";
        way.leave(page);
        ASSERT_TRUE(pageClosed());
        EXPECT_EQ(closedCalls, 1);
    }
}

TEST_F(LoginPageTest, TrustQuestionOverHttps)
{
    const struct {
        const char* name;
        const char* press;
        bool loggedIn;
    } rows[] = {{"cancel", "Cancel", false}, {"trust", "Trust the API Server and continue", true}};
    // Cancel comes first and leaves a page open, trust comes second and ends in a login. Removing
    // the stored answers each time makes the question appear in both rounds.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(app.fileSys->getTrustFile());
        QFile::remove(app.fileSys->getTrustPinFile());
        app.loginStatus->isLogin = false;
        closedCalls = 0;
        LoginPage* page = openPage(server->httpsBase());
        ASSERT_NE(page, nullptr);
        click(page->loginButton());
        DialogRoute* box = waitForBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(titleOf(box), QStringLiteral("Warning"));
        // The whole text is compared, with the address of the server the user is about to trust
        // between the quotes.
        EXPECT_EQ(textOf(box), QStringLiteral("Tessaro Pallastro is attempting to log into the API Server  \"")
                                   + server->httpsBase()
                                   + QStringLiteral("\". The SSL certificate is invalid and cannot be used to verify "
                                                    "the identity of the API Server. Please contract your "
                                                    "administrator for assistance."));
        click(buttonOf(box, QLatin1String(row.press)));
        if (row.loggedIn) {
            ASSERT_TRUE(pageClosed());
            EXPECT_TRUE(app.loginStatus->isLogin);
        } else {
            // The question fades out, and no other box follows it.
            EXPECT_TRUE(waitUntil([] { return boxes().isEmpty(); }));
            // Gives a follow-up error box time to come: cancelling is the user's choice and must
            // not be reported as a failed login.
            QTest::qWait(300);
            EXPECT_TRUE(boxes().isEmpty());
            EXPECT_FALSE(app.loginStatus->isLogin);
            // After a cancel the page remains, so the window is destroyed and the page's end
            // awaited before a new window is made for the next round.
            window.reset();
            ASSERT_TRUE(waitUntil([] { return !LoginPage::isOpen(); }));
            window = kit_test::shownWindow();
        }
    }
}

TEST_F(LoginPageTest, VersionQuestionContinuesOrOpensTheDownloadSite)
{
    app.config->pair()->setString("generic", "SoftwareVersion", "7.0.0.1");
    server->set("compatibility", QJsonObject{{"7.0.0.1", QJsonArray{"8.0"}}});
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    click(page->loginButton());
    DialogRoute* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(titleOf(box), QStringLiteral("Confirmation"));
    auto* text = box->findChild<QLabel*>(QStringLiteral("versionText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("The current Pallastro version ")));
    EXPECT_TRUE(text->text().contains(QStringLiteral(" may be incompatible with the Kelvane version ")))
        << text->text().toStdString();
    // A real click on the link: found where the label shows the link cursor.
    std::optional<QPoint> link;
    for (int y = 2; y < text->height() && !link; y += 4) {
        for (int x = 2; x < text->width() && !link; x += 6) {
            QTest::mouseMove(text, QPoint(x, y));
            if (text->cursor().shape() == Qt::PointingHandCursor) {
                link = QPoint(x, y);
            }
        }
    }
    // Must come before the click, which dereferences link.
    ASSERT_TRUE(link.has_value());
    QTest::mouseClick(text, Qt::LeftButton, {}, *link);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://download.example/?platform=1")));
    // Following the link does not answer the question: the box is still there, and Continue goes
    // on with the same login.
    click(buttonOf(box, QStringLiteral("Continue")));
    ASSERT_TRUE(pageClosed());
    EXPECT_TRUE(app.loginStatus->isLogin);
}

TEST_F(LoginPageTest, SingleSignOnAddressEncodesItsParametersLikePython)
{
    // The alias holds the characters on which encoders tend to differ: a space, a slash, a letter
    // outside ASCII, and the separators & and =. Encoded in full it reads
    // Corp%20SSO%2F%C3%A9%26x%3D1.
    const QString alias = QStringLiteral("Corp SSO/é&x=1");
    const QString ticket = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    const QString api = QStringLiteral("https://kl.example:8443/api/");
    const QString address = LoginPage::ssoAddress(api, alias, ticket);
    // Python's quote with an empty safe set is the yardstick, as it also encodes the slash it
    // would keep by default. The script unpacks its input into exactly two parts, so neither alias
    // nor ticket may contain a line break.
    const auto python = testing_support::runPython(QStringLiteral(
        "import sys, urllib.parse as u\n"
        "alias, ticket = sys.stdin.read().split('\\n')\n"
        "h = 'https://kl.example:8443'\n"
        "q = [('alias', alias), ('clientAppId', 'Pallastro'), ('fromHost', h), ('ticket', ticket),"
        " ('processUrl', h + '/external-auth.html')]\n"
        "sys.stdout.write(h + '/api/SSO/SAML2/AuthorizeService?' + '&'.join(k + '=' + u.quote(v, safe='') for k, v in q))\n"),
        (alias + QLatin1Char('\n') + ticket).toUtf8());
    // Stops here when the script gave no result, before the next line dereferences it.
    ASSERT_TRUE(python);
    EXPECT_EQ(address, QString::fromUtf8(*python));
}

// Each row pairs an API address with the start of the sign-on address made from it. Brackets
// around an IPv6 host have to survive, and an upper-case scheme and host come out in lower case.
TEST_F(LoginPageTest, SingleSignOnAddressKeepsAnIPv6LiteralAndTakesAnyCaseOfScheme)
{
    const struct {
        const char* api;
        const char* start;
    } rows[] = {
        {"https://[::1]:8443/api/", "https://[::1]:8443/api/SSO/SAML2/AuthorizeService?"},
        {"HTTPS://KL.example:8443/api/", "https://kl.example:8443/api/SSO/SAML2/AuthorizeService?"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.api);
        const QString address = LoginPage::ssoAddress(QLatin1String(row.api), QStringLiteral("Corp"), QStringLiteral("t"));
        EXPECT_TRUE(address.startsWith(QLatin1String(row.start))) << address.toStdString();
        const QString fromHost = QString::fromLatin1(row.start).section(QLatin1Char('/'), 0, 2);
        const QUrlQuery query{QUrl(address)};
        // Decoded fully, because the parameter is percent-encoded in the address and the expected
        // value is not.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("fromHost"), QUrl::FullyDecoded), fromHost);
        EXPECT_TRUE(QUrl(address).isValid());
    }
}

// The user signs in elsewhere while the page keeps asking the server about its ticket. The test
// makes several replies carry the token and checks that exactly one login follows, by counting
// requests that belong to a login flow.
TEST_F(LoginPageTest, SingleSignOnPollsUntilATokenAndLogsInOnce)
{
    server->set("ssoServers", QJsonArray{QJsonObject{{"id", "1"}, {"type", 4}, {"alias", "Corp"}, {"logo", QJsonValue()}}});
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->ssoList().size() == 1; }));
    auto* button = page->findChild<QToolButton*>(QStringLiteral("ssoButton"));
    ASSERT_NE(button, nullptr);
    // Token replies come slowly, so several polls are under way at once; the
    // wait's limit is not under test here and must not end it on a slow machine.
    server->override({{"path", ".*/ticket-state/.*"}, {"delayMs", 150}});
    // Starts from the shortened timings and changes the limit alone. It has to be in place before
    // the click that starts the wait.
    LoginPage::Timings timings = LoginPage::timings();
    timings.ssoLimitMs = 60000;
    LoginPage::setTimingsForTests(timings);
    // Taken as a baseline, so that only key requests made after the click count as login flows.
    const qsizetype keysBefore = server->requests(QStringLiteral("getPublicKey")).size();
    click(button);
    // No wait is needed: the address has reached the launcher by the time the click returns.
    ASSERT_EQ(opened.size(), 1);
    // The page invents the ticket itself, so the test learns it from the address it opened. The
    // server needs the same value below to match the token to the polls.
    const QString ticket = QUrlQuery(opened.first()).queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
    ASSERT_FALSE(ticket.isEmpty());
    EXPECT_NE(waitForBox(QStringLiteral("ssoWait")), nullptr);
    // The user signs in at the identity provider while polls are going on.
    ASSERT_TRUE(waitUntil([&] { return server->requests(QStringLiteral("ticket-state")).size() >= 2; }));
    const QString token = server->command({{"cmd", "token"}, {"userId", "u7"}, {"userName", "sso user"}})
                              .value("token")
                              .toString();
    server->set("ssoTickets", QJsonObject{{ticket, token}});
    ASSERT_TRUE(pageClosed());
    // The polls still under way come back.
    QTest::qWait(400);
    // One login flow, however many replies carried the token.
    EXPECT_EQ(server->requests(QStringLiteral("getPublicKey")).size() - keysBefore, 1);
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(app.loginStatus->userId, QStringLiteral("u7"));
    // Neither the ticket nor the token reached a log.
    QDir logs(app.fileSys->getUserDataDir() + QStringLiteral("log"));
    for (const QString& name : logs.entryList(QDir::Files)) {
        const QByteArray text = testing_support::readFile(logs.filePath(name));
        EXPECT_FALSE(text.contains(ticket.toUtf8())) << name.toStdString();
        // Searches for the second of the token's dot-separated parts, "b" in "a.b.c". That finds
        // the token even if a log holds only a piece of it.
        EXPECT_FALSE(text.contains(token.section('.', 1, 1).toUtf8())) << name.toStdString();
    }
}

TEST_F(LoginPageTest, SingleSignOnWaitEndsAtItsLimit)
{
    server->set("ssoServers", QJsonArray{QJsonObject{{"id", "1"}, {"type", 4}, {"alias", "Corp"}, {"logo", QJsonValue()}}});
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->ssoList().size() == 1; }));
    click(page->findChild<QToolButton*>(QStringLiteral("ssoButton")));
    ASSERT_NE(waitForBox(QStringLiteral("ssoWait")), nullptr);
    // No ticket ever gets a token here, so only the 400 ms limit can take the box away. Nothing
    // else may follow it, and the page stays for another try.
    ASSERT_TRUE(waitUntil([] { return boxes().isEmpty(); }));
    EXPECT_TRUE(LoginPage::isOpen());
    EXPECT_EQ(closedCalls, 0);
}

// The same launch link comes by two ways: already waiting when the page opens, or announced while
// it is open. Both must end in a login as the link's user without a click.
TEST_F(LoginPageTest, LaunchLinkLogsInAtStartAndWhenOneArrives)
{
    for (const bool delivered : {false, true}) {
        SCOPED_TRACE(delivered ? "delivered while open" : "at start");
        app.loginStatus->isLogin = false;
        app.web->accessToken.clear();
        closedCalls = 0;
        // Set anew in each round, so the second does not depend on what the first left of the
        // ticket.
        server->set("launchTickets", QJsonObject{{"TK1", QJsonObject{{"userId", "u1"},
                                                                     {"userName", "bob"},
                                                                     {"sourceClientAppId", "KL"},
                                                                     {"targetClientAppId", "Pallastro"}}}});
        auto info = std::make_shared<LaunchInfo>();
        info->cliSvrBase = server->httpBase();
        info->userName = QStringLiteral("bob");
        info->ticket = QStringLiteral("TK1");
        // In the first round the information must be there before openPage, as the page looks for
        // it while opening.
        if (!delivered) {
            app.ipcServer->launchInfo = info;
        }
        // Does not wait for the refresh: in the first round the page may have logged in and gone
        // before one is seen. For the same reason the pointer is asserted only in the second
        // round.
        QPointer<LoginPage> page = openPage(delivered ? QString() : server->httpBase(), QStringLiteral("bob"),
                                            QString(), false);
        if (delivered) {
            ASSERT_NE(page, nullptr);
            // Nothing may happen before the link arrives, otherwise the round would not test the
            // delivery.
            EXPECT_EQ(closedCalls, 0);
            app.ipcServer->launchInfo = info;
            // The page reacts within the signal call, since the address field is checked directly
            // afterwards without a wait.
            emit app.ipcServer->changed();
            EXPECT_EQ(page->urlField()->text(), server->httpBase());
        }
        ASSERT_TRUE(pageClosed());
        EXPECT_TRUE(app.loginStatus->isLogin);
        EXPECT_EQ(app.loginStatus->userId, QStringLiteral("u1"));
        // Left in place, the information would log the next page in at its start, before the
        // second round delivers its own.
        app.ipcServer->launchInfo.reset();
        window = kit_test::shownWindow();
    }
    // The launch ticket reached no log.
    QDir logs(app.fileSys->getUserDataDir() + QStringLiteral("log"));
    for (const QString& name : logs.entryList(QDir::Files)) {
        EXPECT_FALSE(testing_support::readFile(logs.filePath(name)).contains("TK1")) << name.toStdString();
    }
}

// Pictures for a person to look at: written only when PALLASTRO_SHOTS_DIR
// names a folder (run under a real display server, e.g. xvfb-run with
// QT_QPA_PLATFORM=xcb); skipped otherwise.
TEST_F(LoginPageTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
    }
    Themes::applyLightTheme();
    window->resize(1100, 720);
    const auto shoot = [&](const QString& name) { kit_test::saveWindowShot(window.get(), dir, name, 500); };
    server->set("ssoServers", QJsonArray{QJsonObject{{"id", "1"}, {"type", 4}, {"alias", "Corporate Azure"}, {"logo", QJsonValue()}},
                                         QJsonObject{{"id", "2"}, {"type", 4}, {"alias", "Okta"}, {"logo", QJsonValue()}}});
    // The second factor stops the login at the code page, which keeps the page open as the
    // background for the remaining pictures.
    server->set("mfa", QJsonObject{{"alice", QJsonObject{{"action", "TwoFactor:Email"}, {"code", "123456"}}}});
    LoginPage* page = openPage(server->httpBase());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->ssoList().size() == 2; }));
    shoot(QStringLiteral("login"));
    click(page->loginButton());
    ASSERT_TRUE(waitUntil([&] { return page->currentPage() == 1; }, 15000));
    shoot(QStringLiteral("code"));
    // Runs the question without waiting for its answer; waiting here would block, as the test
    // itself presses Cancel further down.
    detach(page->askTrustCert());
    DialogRoute* box = waitForBox();
    ASSERT_NE(box, nullptr);
    shoot(QStringLiteral("trust"));
    click(buttonOf(box, QStringLiteral("Cancel")));
    // Takes back what SetUp stored, so that the license page is shown at all.
    app.config->pair()->setString("generic", "license.agreed", "");
    auto license = LicenseAgreementPage::show(page, app.config);
    DialogRoute* licenseBox = waitForBox();
    ASSERT_NE(licenseBox, nullptr);
    shoot(QStringLiteral("license"));
    licenseBox->findChild<LicenseAgreementPage*>()->onAccept();
    // Waits until the license call has finished, so that it does not outlive the window it was
    // given.
    testing_support::runSync(std::move(license));
}

} // namespace
