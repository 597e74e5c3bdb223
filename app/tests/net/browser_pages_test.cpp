// Server web pages opened in the browser with a one-time ticket, against the
// fake server, the URL launcher captured.

#include "app.h"
#include "mgr/conndb_env.h"
#include "net/login_model.h"
#include "net/login_status.h"
#include "net/net_test_env.h"
#include "net/web_client.h"
#include "net/fake_server_suite.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/ini.h"
#include "util/url_launcher.h"
#include "widget/kit_test_support.h"
#include "widget/toast_notification.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

using testing_support::FakeServer;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Logs in to the fake server as a real user would and records each URL handed to the launcher, so
// a test can inspect what the browser would have been given.
class BrowserPagesTest : public testing_support::FakeServerSuite {
protected:
    void SetUp() override
    {
        FakeServerSuite::SetUp();
        forgetLoginServer(QStringLiteral("8.1.0.100"));
        // Collects the URLs instead of starting a browser. The handler captures this fixture, so
        // TearDown must remove it before the fixture is destroyed.
        UrlLauncher::setHandlerForTests([this](const QUrl& url) { opened.append(url); });
        window = kit_test::shownWindow();
        LoginModel model;
        model.url = server->httpBase();
        model.userName = QStringLiteral("alice");
        model.password = QStringLiteral("alice-pass");
        auto login = model.login();
        const std::shared_ptr<WebRsp> rsp = runSync(std::move(login), 20000);
        // A fatal failure in SetUp makes the test body be skipped, so no test runs without a
        // logged-in session.
        ASSERT_TRUE(rsp && !rsp->hasError());
        // These two values reappear as t=t-1 and d=d-1 in the redirect that the search test
        // expects.
        app.web->tenantGuid = QStringLiteral("t-1");
        app.web->domainGuid = QStringLiteral("d-1");
    }
    void TearDown() override
    {
        UrlLauncher::setHandlerForTests({});
        window.reset();
    }

    std::unique_ptr<QWidget> window;
    QList<QUrl> opened;
};

// Port 80 for http and 443 for https are left out of the address, any other port is kept, and an
// IPv6 host keeps its brackets. The path of the server address is dropped: /x does not appear in
// the result.
TEST(BrowserPages, AuthorizeAddressWritesOnlyANonDefaultPort)
{
    const struct {
        const char* name;
        QString server;
        QString start;
    } rows[] = {
        {"http default", "http://kl.example:80/x", "http://kl.example/authorize.html?"},
        {"https default", "https://kl.example", "https://kl.example/authorize.html?"},
        {"https other", "https://kl.example:8443", "https://kl.example:8443/authorize.html?"},
        {"http other", "http://127.0.0.1:8080", "http://127.0.0.1:8080/authorize.html?"},
        {"IPv6 literal", "https://[::1]:8443", "https://[::1]:8443/authorize.html?"},
        {"IPv6 literal, default port", "https://[2001:db8::5]", "https://[2001:db8::5]/authorize.html?"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString url = WebClient::authorizeUrl(row.server, QStringLiteral("tk+/="), QStringLiteral("map.html?a=1&b=2"));
        // Both values are fully escaped: tk+/= becomes tk%2B%2F%3D, and the & inside the redirect
        // becomes %26, as it would otherwise end redirect_url and start a new parameter.
        EXPECT_EQ(url, row.start + QStringLiteral("ticket=tk%2B%2F%3D&force_open=0&redirect_url=map.html%3Fa%3D1%26b%3D2"));
    }
}

TEST_F(BrowserPagesTest, OpenUrlOpensTheAuthorizePageWithATicket)
{
    auto opening = app.web->openUrl(window.get(), QStringLiteral("map.html?t=a&d=b&id=c"));
    runSync(std::move(opening), 10000);
    ASSERT_EQ(opened.size(), 1);
    const QUrl url = opened.first();
    EXPECT_EQ(url.scheme() + "://" + url.authority(), server->httpBase());
    EXPECT_EQ(url.path(), QStringLiteral("/authorize.html"));
    const QUrlQuery query(url);
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("ticket")).isEmpty());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("force_open")), QStringLiteral("0"));
    // Full decoding turns %26 back into &, so the whole redirect can be compared with the text
    // passed to openUrl.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_url"), QUrl::FullyDecoded),
              QStringLiteral("map.html?t=a&d=b&id=c"));
    // The one-time ticket reached no log.
    const QByteArray ticket = query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded).toUtf8();
    QDir logs(app.fileSys->getUserDataDir() + QStringLiteral("log"));
    for (const QString& name : logs.entryList(QDir::Files)) {
        EXPECT_FALSE(testing_support::readFile(logs.filePath(name)).contains(ticket)) << name.toStdString();
    }
}

TEST_F(BrowserPagesTest, LongSearchSendsTheFirst256AndShowsOneToast)
{
    QString text;
    for (int i = 0; i < 300; ++i) {
        text += QChar(u'a' + i % 26);
    }
    // Swaps the k at index 10 for an & and keeps the length at 300. The search text then holds a
    // character that would split the query if it were not escaped.
    text.replace(10, 1, QStringLiteral("&"));
    auto searching = app.web->globalSearchFromKL(window.get(), text);
    runSync(std::move(searching), 10000);
    ASSERT_EQ(opened.size(), 1);
    const QString redirect = QUrlQuery(opened.first()).queryItemValue(QStringLiteral("redirect_url"), QUrl::FullyDecoded);
    const QString prefix = QStringLiteral("desktop.html?t=t-1&d=d-1&ac=search&ap=");
    ASSERT_TRUE(redirect.startsWith(prefix)) << redirect.toStdString();
    // The search text is escaped twice, once inside the redirect and once with it. The first
    // decoding happened above, this is the second, and the last 44 of the 300 characters must be
    // gone.
    EXPECT_EQ(QUrl::fromPercentEncoding(redirect.mid(prefix.size()).toUtf8()), text.left(256));
    ASSERT_NE(app.toastNotification->current(), nullptr);
    EXPECT_EQ(window->findChildren<ToastView*>().size(), 1);
}

TEST_F(BrowserPagesTest, UnauthorizedTicketLogsOutOnceAndOpensNothing)
{
    // An empty body with status 401 leaves the status alone to tell the client that the session is
    // no longer valid.
    server->override({{"path", ".*/ticket/apply"}, {"status", 401}, {"raw", ""}});
    auto opening = app.web->openUrl(window.get(), QStringLiteral("desktop.html"));
    // The error box waits for the user: answer it.
    DialogRoute* box = kit_test::waitForRoutes(1);
    // The box has to be answered before runSync waits for the call, because openUrl cannot finish
    // while its box is open.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(kit_test::titleOf(box), QStringLiteral("Error"));
    kit_test::click(kit_test::buttonOf(box, QStringLiteral("OK")));
    runSync(std::move(opening), 10000);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(app.loginStatus->isLogin);
    // Exactly one request: the failure must log out, but not once for each place that notices it.
    EXPECT_EQ(server->requests(QStringLiteral("Session/Logout")).size(), 1);
}

} // namespace
