// Login endpoints, the three login flows, trust of a self-signed server and
// the live audit calls, against the fake server on loopback.

#include "launcher.h"
#include "mgr/conndb_env.h"
#include "net/http_client.h"
#include "net/login_model.h"
#include "net/login_status.h"
#include "net/net_test_env.h"
#include "net/web_client.h"
#include "net/fake_server_suite.h"
#include "support/test_support.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/ini.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using testing_support::FakeServer;
using testing_support::runSync;

namespace {

// Runs the login model and the web client through HTTP exchanges with a scripted fake server, then
// checks both their replies and the state they leave in the application. The fixture clears
// tokens, login status and trust files before a test and aims the model at the server's plain HTTP
// address. A test scripts the server first, runs a task to its end with a blocking helper, and
// then reads the login status, the config, the log files or the server's own request log. Script,
// call and check must stay in that order. The address rules at the end need no server and run
// without the fixture.
const QString serverVersion = QStringLiteral("8.1.0.100");

// Finishes at once with a fixed reply, in place of a user who answers the certificate question.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

// Counts each question through the pointer, so the counter must outlive the coroutine. The two
// version texts are taken by value and are not read.
QCoro::Task<bool> answerVersion(bool value, int* asked, QString, QString)
{
    ++*asked;
    co_return value;
}

// Gives the tests a common starting point, so that none depends on a token, a login or an accepted
// certificate that another test left in app.
class LoginTest : public testing_support::FakeServerSuite {
protected:
    void SetUp() override
    {
        // The base set-up goes first, as the lines below already use server and app.
        FakeServerSuite::SetUp();
        forgetLoginServer(serverVersion);
        ConfigPair* pair = app.config->pair();
        // Sends the version check to the fake server, where its requests can be found in the log
        // under /compat/.
        pair->setString("url", "website.compatibility", server->compatBase());
        // A trusted origin or pin left over from an earlier test would let the HTTPS tests connect
        // without the certificate error they expect first.
        QFile::remove(app.fileSys->getTrustFile());
        QFile::remove(app.fileSys->getTrustPinFile());
        app.web->accessToken.clear();
        app.web->publicKeyModulus.clear();
        app.web->publicKeyExponent.clear();
        app.loginStatus->isLogin = false;
        app.loginStatus->userId.clear();
        // Puts the callbacks and the cancelled flag back to the defaults of LoginModel before the
        // address and the user are filled in.
        model = LoginModel{};
        model.url = server->httpBase();
        model.userName = QStringLiteral("alice");
        model.password = QStringLiteral("alice-pass");
    }

    // Blocks until the flow has ended. The limit is raised to 20000 because one login sends
    // several requests in turn: settings script, release info, public key and the login itself.
    std::shared_ptr<WebRsp> run(QCoro::Task<std::shared_ptr<WebRsp>> task)
    {
        return runSync(std::move(task), 20000);
    }

    // Points the shared client at the fake API as a login does.
    void pointAtApi()
    {
        model.initWeb();
        app.web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
    }

    // The flows are member coroutines that keep using this object after each suspension, so it
    // must stay alive until they have finished.
    LoginModel model;
};

// The root is cut out of the text of a script. A single-quoted value is trimmed, so '  /api/ '
// gives /api/, while a double-quoted or absent one gives an empty root without an error.
TEST_F(LoginTest, ApiRootIsTakenFromSingleQuotesOnly)
{
    const struct {
        const char* name;
        const char* script;
        const char* root;
    } rows[] = {
        {"single quotes", "x = { API_ROOT: '  /api/ ' }", "/api/"},
        {"double quotes", "x = { API_ROOT: \"/api/\" }", ""},
        {"no root", "x = {}", ""},
    };
    // Once is enough, since the rows change only the script that the server hands out.
    model.initWeb();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->set("configSettings", QLatin1String(row.script));
        auto call = app.web->getApiServerInfo();
        const RspGetApiServer rsp = runSync(std::move(call));
        EXPECT_FALSE(rsp.hasError());
        EXPECT_EQ(rsp.apiRoot, QLatin1String(row.root));
    }
}

// Follows one whole login with equal client and server versions: the status, the stored settings,
// the traces in logs and config, and finally the log-out.
TEST_F(LoginTest, PasswordLoginMakesTheClientLoggedIn)
{
    // The spy has to be attached before the login, or a signal sent during it would be missed.
    QSignalSpy changed(app.loginStatus, &LoginStatus::changed);
    const std::shared_ptr<WebRsp> rsp = run(model.login());
    // A login can also end with a null pointer, as when the user refuses the version, so the
    // pointer is tested before the reply is read.
    ASSERT_TRUE(rsp);
    ASSERT_FALSE(rsp->hasError()) << rsp->errorText().toStdString();
    EXPECT_TRUE(app.loginStatus->isLogin);
    EXPECT_EQ(app.loginStatus->userId, QStringLiteral("alice-id"));
    EXPECT_EQ(app.loginStatus->userName, QStringLiteral("alice"));
    EXPECT_EQ(app.loginStatus->serverUrl, server->httpBase());
    EXPECT_TRUE(app.web->accessToken.startsWith(QLatin1String("x.")));
    // The signal may come after the task has ended, so the test waits for it instead of reading
    // the count at once.
    EXPECT_TRUE(testing_support::waitUntil([&] { return changed.count() > 0; }));
    EXPECT_EQ(app.loginStatus->profile.expireDate, QStringLiteral("Unlimited"));
    EXPECT_EQ(app.config->getUrl(), server->httpBase());
    EXPECT_EQ(app.config->getApiServer(), QStringLiteral("/api/"));
    // The versions are equal: the maker's site is not asked.
    EXPECT_TRUE(server->requests(QStringLiteral("/compat/")).isEmpty());
    // The time of the check is stored even though equal versions made a question to the site
    // unnecessary.
    EXPECT_FALSE(app.config->pair()->getValue("login", "checkVersion.time").isEmpty());

    // The server got the password only encrypted, and no secret reached a log.
    const QJsonArray login = server->requests(QStringLiteral("/auth/login"));
    ASSERT_EQ(login.size(), 1);
    // The body is searched as raw text, so the password would be found in whichever member carried
    // it.
    EXPECT_FALSE(login.at(0).toObject().value("body").toString().contains("alice-pass"));
    // Takes the middle of the three token parts: x.abc.y gives abc. Searching for this part alone
    // also finds a token that was logged without its first or last part.
    const QString token = app.web->accessToken.section(QLatin1Char('.'), 1, 1);
    QDir logs(app.fileSys->getUserDataDir() + QStringLiteral("log"));
    for (const QString& name : logs.entryList(QDir::Files)) {
        const QByteArray text = testing_support::readFile(logs.filePath(name));
        EXPECT_FALSE(text.contains("alice-pass")) << name.toStdString();
        EXPECT_FALSE(text.contains(token.toUtf8())) << name.toStdString();
    }
    // The login did write to the config, for instance the server address, so its file is searched
    // for the password as well.
    EXPECT_FALSE(testing_support::readFile(app.fileSys->getConfigFile()).contains("alice-pass"));

    // Log-out: the token goes once the request was sent.
    auto logout = app.web->logout();
    const LoginRsp out = runSync(std::move(logout));
    EXPECT_FALSE(out.hasError()) << out.errorText().toStdString();
    EXPECT_TRUE(app.web->accessToken.isEmpty());
}

// Goes through three second steps: checking a code, skipping the set-up and an expired step. Each
// begins with a login that returns an interim token, which the test must put into the client
// before the next call.
TEST_F(LoginTest, TwoFactorStepsVerifyAndSkip)
{
    server->set("mfa", QJsonObject{{"alice", QJsonObject{{"action", "TwoFactor:Email"},
                                                         {"allowSkipDays", -3},
                                                         {"code", "123456"}}}});
    std::shared_ptr<WebRsp> rsp = run(model.login());
    // login() returns the base type, and the two-factor members belong to LoginRsp. The cast gives
    // null if the flow ended with another kind of reply.
    auto login = std::dynamic_pointer_cast<LoginRsp>(rsp);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->error, QStringLiteral("More information is required for logging in to Tessaro."));
    EXPECT_TRUE(login->mfaVerify);
    EXPECT_FALSE(login->mfaInit);
    // The server sent -3, and a negative number of days is raised to 0. Further down, 5 passes
    // through unchanged.
    EXPECT_EQ(login->allowSkipDays, 0);
    // The request itself succeeded, so no HTTP status is set, although error holds the text that
    // asks for the next step.
    EXPECT_FALSE(login->httpStatus);
    EXPECT_TRUE(login->accessToken.startsWith(QLatin1String("interim.")));
    EXPECT_TRUE(app.web->accessToken.isEmpty()) << "the interim token stays in the result";
    EXPECT_FALSE(app.loginStatus->isLogin);

    // The page keeps the interim token for the next step.
    app.web->accessToken = login->accessToken;
    auto bad = model.verifyOtp(QStringLiteral("000000"));
    const LoginVerifyOtpRsp failed = runSync(std::move(bad));
    EXPECT_TRUE(failed.verifyFailed);
    EXPECT_EQ(failed.error, QStringLiteral("Verification code error."));
    // The same interim token is used again, so one wrong code does not end the step.
    auto good = model.verifyOtp(QStringLiteral("123456"));
    const LoginVerifyOtpRsp verified = runSync(std::move(good));
    ASSERT_FALSE(verified.hasError()) << verified.errorText().toStdString();
    // A successful check replaces the interim token in the client with the final one from the
    // reply.
    EXPECT_EQ(app.web->accessToken, verified.accessToken);

    // Skipping the set-up.
    server->set("mfa", QJsonObject{{"alice", QJsonObject{{"action", "TwoFactor:Init"}, {"allowSkipDays", 5}}}});
    // Removes the final token of the first part, so that this login starts without one.
    app.web->accessToken.clear();
    rsp = run(model.login());
    login = std::dynamic_pointer_cast<LoginRsp>(rsp);
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->mfaInit);
    EXPECT_EQ(login->allowSkipDays, 5);
    app.web->accessToken = login->accessToken;
    auto skip = model.skipMfaInit();
    const LoginVerifyOtpRsp skipped = runSync(std::move(skip));
    EXPECT_FALSE(skipped.hasError()) << skipped.errorText().toStdString();

    // A step that timed out on the server.
    server->set("mfa", QJsonObject{{"alice", QJsonObject{{"action", "TwoFactor:Authenticator"}, {"expired", true}}}});
    app.web->accessToken.clear();
    rsp = run(model.login());
    login = std::dynamic_pointer_cast<LoginRsp>(rsp);
    // The null test comes first, so a failed cast ends the test here instead of being
    // dereferenced.
    ASSERT_TRUE(login && login->mfaVerify);
    app.web->accessToken = login->accessToken;
    auto late = model.verifyOtp(QStringLiteral("1"));
    const LoginVerifyOtpRsp expired = runSync(std::move(late));
    // An expired step is reported in its own flag, apart from verifyFailed for a wrong code, so
    // the caller can tell a new login from another try.
    EXPECT_TRUE(expired.loginTimeout);
}

// Contrasts two refusals. One comes as a normal reply with an error text and leaves httpStatus
// empty; the other is a bare 401, which sets httpStatus.
TEST_F(LoginTest, WrongPasswordAndUnauthorizedReplies)
{
    model.password = QStringLiteral("wrong");
    std::shared_ptr<WebRsp> rsp = run(model.login());
    EXPECT_EQ(rsp->error, QStringLiteral("Invalid user name or password."));
    EXPECT_FALSE(rsp->httpStatus);

    model.password = QStringLiteral("alice-pass");
    // The body is empty, so the text expected below has to come from the client. The override
    // serves one request and is then used up.
    server->override({{"path", ".*/auth/login"}, {"status", 401}, {"raw", ""}, {"times", 1}});
    rsp = run(model.login());
    EXPECT_EQ(rsp->error, QStringLiteral("Your Tessaro connection has been disconnected. Please log in again."));
    EXPECT_EQ(rsp->httpStatus, 401);
}

// Covers the list of sign-on servers, the login type, the ticket that is asked for until a token
// is ready, and the login with that token.
TEST_F(LoginTest, SingleSignOnAndLoginType)
{
    server->set("ssoServers", QJsonArray{QJsonObject{{"id", "1"}, {"type", 4}, {"alias", "Corp"}, {"logo", QJsonValue()}},
                                         QJsonObject{{"id", "2"}, {"type", 3}, {"alias", "Other"}},
                                         QJsonObject{{"id", "3"}, {"type", 4}, {"alias", "Lab"},
                                                     {"logo", "data:image/png;base64,AA=="}}});
    server->set("loginType", 2);
    // An empty token stands for a ticket whose sign-on is not finished yet.
    server->set("ssoTickets", QJsonObject{{"T-42", ""}});
    model.initWeb();
    auto info = model.getSSOInfo();
    auto sso = std::dynamic_pointer_cast<RspGetSSO>(run(std::move(info)));
    ASSERT_TRUE(sso);
    // Only type 4 is kept, in the server's order: ids 1 and 3 remain and id 2, of type 3, is
    // dropped.
    ASSERT_EQ(sso->ssoList.size(), 2);
    EXPECT_EQ(sso->ssoList.at(0).alias, QStringLiteral("Corp"));
    // The logo was a JSON null and becomes an empty text. The comparison does not tell a null
    // QString from an empty one.
    EXPECT_EQ(sso->ssoList.at(0).logo, QString());
    EXPECT_EQ(sso->ssoList.at(1).alias, QStringLiteral("Lab"));
    auto type = app.web->getLoginType();
    EXPECT_TRUE(runSync(std::move(type)).ssoOnly);

    auto pending = app.web->getSSOToken(QStringLiteral("T-42"));
    // A pending ticket gives an empty token, and the same ticket can be asked for again later.
    EXPECT_EQ(runSync(std::move(pending)).accessToken, QString());
    // The server issues the token for u7, so the login below can be told apart from one as alice,
    // whom the model still names.
    const QString token = server->command({{"cmd", "token"}, {"userId", "u7"}, {"userName", "sso user"}})
                              .value("token")
                              .toString();
    server->set("ssoTickets", QJsonObject{{"T-42", token}});
    auto ready = app.web->getSSOToken(QStringLiteral("T-42"));
    EXPECT_EQ(runSync(std::move(ready)).accessToken, token);
    const QString webLog = QString::fromUtf8(testing_support::readFile(app.fileSys->getUserDataDir() + "log/web.log"));
    EXPECT_FALSE(webLog.contains(QLatin1String("T-42")));
    // The log line keeps the path but has dots in place of the ticket: ticket-state/T-42 appears
    // as ticket-state/...
    EXPECT_TRUE(webLog.contains(QLatin1String("Get auth/external/ticket-state/..., 200 - OK in ")));

    const std::shared_ptr<WebRsp> rsp = run(model.ssoLogin(token));
    ASSERT_FALSE(rsp->hasError()) << rsp->errorText().toStdString();
    EXPECT_EQ(app.loginStatus->userId, QStringLiteral("u7"));
    // The sign-on token itself stays the client's access token; it is not exchanged for another.
    EXPECT_EQ(app.web->accessToken, token);
}

// The first row is accepted, and each of the others changes exactly one field of it, so a refusal
// can be traced to that field.
TEST_F(LoginTest, LaunchTicketLoginChecksTheTicket)
{
    const struct {
        const char* name;
        const char* source;
        const char* target;
        const char* userId;
        const char* userName;
        bool valid;
    } rows[] = {
        {"valid", "KL", "Pallastro", "u1", "bob", true},
        {"other source", "XX", "Pallastro", "u1", "bob", false},
        {"other target", "KL", "Browser", "u1", "bob", false},
        {"no user id", "KL", "Pallastro", "", "bob", false},
        {"no user name", "KL", "Pallastro", "u1", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row logs in, so without this the refused rows would still find isLogin set.
        app.loginStatus->isLogin = false;
        app.web->accessToken.clear();
        // The ticket keeps its name and gets new content in each row.
        server->set("launchTickets",
                    QJsonObject{{"TK1", QJsonObject{{"userId", row.userId},
                                                     {"userName", row.userName},
                                                     {"sourceClientAppId", row.source},
                                                     {"targetClientAppId", row.target}}}});
        LaunchInfo info;
        info.ticket = QStringLiteral("TK1");
        const std::shared_ptr<WebRsp> rsp = run(model.autoLogin(info));
        if (row.valid) {
            ASSERT_FALSE(rsp->hasError()) << rsp->errorText().toStdString();
            EXPECT_EQ(app.loginStatus->userId, QStringLiteral("u1"));
        } else {
            // The four refused rows share one text, so it does not reveal which field was wrong.
            EXPECT_EQ(rsp->error, QStringLiteral("invalid auth ticket result"));
            EXPECT_FALSE(app.loginStatus->isLogin);
        }
    }
    // Read after the loop, so the search covers the refused tickets as well as the accepted one.
    const QString webLog = QString::fromUtf8(testing_support::readFile(app.fileSys->getUserDataDir() + "log/web.log"));
    EXPECT_FALSE(webLog.contains(QLatin1String("TK1")));
}

TEST_F(LoginTest, VersionCheck)
{
    int asked = 0;
    // The lambda is not a coroutine itself but passes its arguments to one. A coroutine lambda
    // would reach its captures through the lambda object, which must then outlive every
    // suspension.
    model.askUseVersion = [&asked](QString client, QString server) {
        return answerVersion(false, &asked, std::move(client), std::move(server));
    };
    // Stored list names the server: go on without asking, even though the site fails.
    app.config->pair()->setString("generic", "SoftwareVersion", "7.0.0.1");
    app.config->setCompatibilityKLVersions({serverVersion});
    std::shared_ptr<WebRsp> rsp = run(model.login());
    EXPECT_TRUE(rsp && !rsp->hasError()) << (rsp ? rsp->errorText().toStdString() : "null");
    EXPECT_EQ(asked, 0);
    // The site was asked once although the stored list names the server, so that list does not
    // spare the request; it decides when the site gives no answer.
    EXPECT_EQ(server->requests(QStringLiteral("/compat/pallastroverision/7.0.0.1")).size(), 1);

    // The site names it.
    server->set("compatibility", QJsonObject{{"7.0.0.1", QJsonArray{" 8.0 ", serverVersion}}});
    // With an empty stored list, only the site's answer can let this login through.
    app.config->setCompatibilityKLVersions({});
    rsp = run(model.login());
    EXPECT_TRUE(rsp && !rsp->hasError());
    // The site's answer is written back to the config with its entries trimmed, so " 8.0 " is
    // stored as 8.0.
    EXPECT_EQ(app.config->getCompatibilityKLVersions(), QStringList({"8.0", serverVersion}));

    // Nobody names it: asked, refused, null.
    server->set("compatibility", QJsonObject{{"7.0.0.1", QJsonArray{"8.0"}}});
    app.loginStatus->isLogin = false;
    // The stored list still names the server from the step before, yet the question is asked: a
    // new answer from the site takes precedence over it.
    rsp = run(model.login());
    // A refusal by the user gives null rather than a reply with an error, so callers must test for
    // it.
    EXPECT_FALSE(rsp);
    // The counter covers all three logins, so this also shows that the second one did not ask.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(app.loginStatus->isLogin);
}

// Holds back the reply of one step at a time and cancels during the wait. The flow must then end
// without sending the request of the next step.
TEST_F(LoginTest, CancelledAfterEachStepStopsTheFlow)
{
    const char* steps[] = {"/js/configSettings.js", "/conf/fix_releaseinfo.txt", "/admin/getPublicKey",
                           "/auth/login"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        // The log has to start empty in each round, or the wait below could be met by a request of
        // the round before.
        server->reset();
        // A stored root would let the login skip configSettings.js, and the first step would never
        // be seen.
        app.config->pair()->setString("login", "apiServer.addr", "");
        app.loginStatus->isLogin = false;
        app.web->accessToken.clear();
        model.cancelled = false;
        // The reply waits until the test has seen the request arrive.
        server->override({{"path", QStringLiteral(".*") + QLatin1String(step)}, {"delayMs", 1500}, {"times", 1}});
        bool done = false;
        std::shared_ptr<WebRsp> rsp;
        // The pointers are parameters, which a coroutine copies into its frame. done is set after
        // the result is stored, so once it is true the reply can be read.
        auto flow = [](LoginModel* m, bool* d, std::shared_ptr<WebRsp>* out) -> QCoro::Task<> {
            *out = co_await m->login();
            *d = true;
        };
        // A QCoro task starts running when it is called, so the test goes on while the reply is
        // held back. run() would block until the flow had ended.
        auto running = flow(&model, &done, &rsp);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !server->requests(QLatin1String(step)).isEmpty(); }, 10000));
        // The request is already on its way, so the flow can notice the flag only when it resumes
        // with the reply.
        model.cancelled = true;
        ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 10000));
        EXPECT_FALSE(app.loginStatus->isLogin);
        const QJsonArray log = server->log();
        // The delayed request is the last one in the log, so nothing followed it after the
        // cancellation.
        EXPECT_TRUE(log.last().toObject().value("path").toString().endsWith(QLatin1String(step)))
            << QJsonDocument(log).toJson().toStdString();
    }
}

// The stored API root belongs to the origin it was fetched from. A second server must not inherit
// it, while a root without an origin applies to both.
TEST_F(LoginTest, ApiRootServesOnlyItsOrigin)
{
    auto first = run(model.login());
    ASSERT_FALSE(first->hasError());
    EXPECT_EQ(app.config->getApiServerOrigin(), server->httpBase());
    // Another server: the stored root is not used for it; it is asked anew.
    FakeServer other;
    // start() returns an error text, which is empty on success.
    ASSERT_TRUE(other.start().isEmpty());
    model.url = other.httpBase();
    auto second = run(model.login());
    ASSERT_FALSE(second->hasError()) << second->errorText().toStdString();
    // A single request for the script shows that the stored root was set aside and fetched anew.
    EXPECT_EQ(other.requests(QStringLiteral("/js/configSettings.js")).size(), 1);
    EXPECT_EQ(other.requests(QStringLiteral("/auth/login")).size(), 1);
    // The root /api/ is a path, so it is joined to the address of the server that was logged in
    // to.
    EXPECT_EQ(app.web->apiServerUrl, other.httpBase() + QStringLiteral("/api/"));
    // A root set by hand (no origin) is used for any server.
    app.config->pair()->setString("login", "apiServer.addr", "/api/");
    app.config->pair()->setString("login", "apiServer.origin", "");
    model.url = server->httpBase();
    auto third = run(model.login());
    ASSERT_FALSE(third->hasError());
    // The count is still 1 from the first login, so the third did not fetch the script again.
    EXPECT_EQ(server->requests(QStringLiteral("/js/configSettings.js")).size(), 1);
}

// Accepting a certificate covers one origin and one certificate. Another port and a renewed
// certificate on the same port must both fail again.
TEST_F(LoginTest, TrustPinsTheAcceptedCertificateToItsOrigin)
{
    model.url = server->httpsBase();
    model.askTrustCert = [] { return answer(true); };
    std::shared_ptr<WebRsp> rsp = run(model.login());
    ASSERT_TRUE(rsp && rsp->isCertError()) << (rsp ? rsp->errorText().toStdString() : "null");
    EXPECT_TRUE(rsp->error->contains(QLatin1String("CERTIFICATE_VERIFY_FAILED")));
    // Takes the failed reply, puts the question through askTrustCert and returns whether the
    // certificate was accepted. It needs that reply because the origin to trust is recorded in it.
    ASSERT_TRUE(runSync(model.handleTrust(rsp)));
    // Accepting does not repeat the login, so the caller has to start it again.
    rsp = run(model.login());
    ASSERT_TRUE(rsp && !rsp->hasError()) << rsp->errorText().toStdString();
    EXPECT_TRUE(app.config->iSTrustServer(server->httpsBase(), app.fileSys->getTrustFile()));

    // Another port of the same host is still verified.
    FakeServer other;
    ASSERT_TRUE(other.start().isEmpty());
    // The copy keeps the callback that says yes, but handleTrust is not called for it, so the
    // second server gains no trust.
    LoginModel second = model;
    second.url = other.httpsBase();
    app.config->pair()->setString("login", "apiServer.addr", "");
    rsp = run(second.login());
    EXPECT_TRUE(rsp && rsp->isCertError());

    // The same origin with a new certificate is too.
    ASSERT_TRUE(server->rotateCertificate().isEmpty());
    // The origin is still the accepted one, but the stored pin belongs to the old certificate and
    // no longer matches.
    rsp = run(model.login());
    EXPECT_TRUE(rsp && rsp->isCertError()) << (rsp ? rsp->errorText().toStdString() : "null");
}

// Spaces, an upper-case scheme and a path in the typed address must not give a second spelling of
// the origin, as trust and settings are looked up by that text.
TEST_F(LoginTest, AnIPv6LiteralWithAnUpperCaseSchemeLogsInAndIsTrusted)
{
    // Port 0 means that the fake server has no IPv6 listener.
    if (server->https6Port == 0) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    const QString origin = QStringLiteral("https://[::1]:%1").arg(server->https6Port);
    model.url = QStringLiteral(" HTTPS://[::1]:%1/login ").arg(server->https6Port);
    model.askTrustCert = [] { return answer(true); };
    std::shared_ptr<WebRsp> rsp = run(model.login());
    ASSERT_TRUE(rsp && rsp->isCertError()) << (rsp ? rsp->errorText().toStdString() : "null");
    EXPECT_EQ(rsp->certificateOrigin, origin);
    ASSERT_TRUE(runSync(model.handleTrust(rsp)));
    rsp = run(model.login());
    ASSERT_TRUE(rsp && !rsp->hasError()) << rsp->errorText().toStdString();
    EXPECT_EQ(app.loginStatus->serverUrl, origin);
    EXPECT_EQ(app.web->clientServerUrl, origin);
    EXPECT_EQ(app.web->apiServerUrl, origin + QStringLiteral("/api/"));
    EXPECT_TRUE(app.config->iSTrustServer(origin, app.fileSys->getTrustFile()));
    EXPECT_TRUE(app.config->getTrustPins(app.fileSys->getTrustPinFile()).contains(origin));
}

// Lets the openssl program undo the encryption, so the padding and number format are checked
// against an independent implementation.
TEST_F(LoginTest, RsaEncryptionDecryptsWithOpenssl)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess gen;
    // A key of 1024 bits means blocks of 128 bytes, and the sizes checked below follow from that.
    gen.start("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", key});
    ASSERT_TRUE(gen.waitForFinished(60000) && gen.exitCode() == 0);
    QProcess modulus;
    modulus.start("openssl", {"rsa", "-in", key, "-noout", "-modulus"});
    ASSERT_TRUE(modulus.waitForFinished(30000));
    // openssl prints Modulus= followed by hex digits; the part after the equals sign is the
    // modulus.
    const QString hex = QString::fromLatin1(modulus.readAllStandardOutput()).trimmed().section('=', 1);
    // The exponent is hexadecimal too: 10001 is 65537. The umlaut shows that the text is encrypted
    // as UTF-8.
    const QString cipher = WebClient::rsaEncrypt(QStringLiteral("pässword"), hex, QStringLiteral("10001"));
    // 128 bytes, written as two hex digits each.
    EXPECT_EQ(cipher.size(), 256);
    EXPECT_EQ(cipher, cipher.toLower());
    QProcess decrypt;
    decrypt.start("openssl", {"pkeyutl", "-decrypt", "-inkey", key, "-pkeyopt", "rsa_padding_mode:pkcs1"});
    decrypt.write(QByteArray::fromHex(cipher.toLatin1()));
    // openssl reads its input to the end, so it would keep waiting if the channel stayed open.
    decrypt.closeWriteChannel();
    ASSERT_TRUE(decrypt.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(decrypt.readAllStandardOutput()), QStringLiteral("pässword"));

    // One block at most; an unreadable key is a clear error too.
    EXPECT_NO_THROW(WebClient::rsaEncrypt(QString(117, 'a'), hex, "10001"));
    // PKCS#1 v1.5 padding takes at least 11 bytes of a block: 128 - 11 = 117 bytes fit and 118 do
    // not. The catch is written out because the message is checked too.
    try {
        WebClient::rsaEncrypt(QString(118, 'a'), hex, "10001");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("too long"))) << e.what();
    }
    EXPECT_THROW(WebClient::rsaEncrypt("a", QString(), QString()), std::runtime_error);
    // A sign is refused, although -12 could be read as a number.
    EXPECT_THROW(WebClient::rsaEncrypt("a", "-12", "10001"), std::runtime_error);
}

// The key is 32 characters long with its hyphens included, so it is shorter than a full UUID text
// of 36.
TEST_F(LoginTest, PasswordKeyHasHyphensWhereAUuidHasThem)
{
    pointAtApi();
    auto fetch = app.web->getPublicKey();
    // makePasswordKey encrypts with the public key held by the client, so that has to be fetched
    // first.
    ASSERT_FALSE(runSync(std::move(fetch)).hasError());
    const PasswordKeyPair pair = app.web->makePasswordKey();
    ASSERT_EQ(pair.key.size(), 32);
    for (int i = 0; i < 32; ++i) {
        // Compares both ways: a hyphen must stand at 8, 13, 18 and 23 and at no other place.
        EXPECT_EQ(pair.key.at(i) == QLatin1Char('-'), i == 8 || i == 13 || i == 18 || i == 23) << i;
    }
    // 512 hex digits are 256 bytes, one block of a 2048-bit key.
    EXPECT_EQ(pair.encKey.size(), 512);
}

// Saves three times under one user id: an image writes the file, an image without data keeps it,
// and an empty text deletes it.
TEST_F(LoginTest, AvatarIsWrittenKeptAndDeleted)
{
    app.loginStatus->userId = QStringLiteral("avatar-user");
    const QString path = app.fileSys->getAvatarFile(app.loginStatus->userId);
    // The payload lacks its final equals sign and must still decode to the same 8 bytes as the
    // padded form.
    runSync(app.loginStatus->saveAvatar(QStringLiteral("data:image/png;base64,iVBORw0KGgo")));
    EXPECT_EQ(testing_support::readFile(path), QByteArray::fromBase64("iVBORw0KGgo="));
    runSync(app.loginStatus->saveAvatar(QStringLiteral("data:image/png;base64,")));
    EXPECT_TRUE(QFile::exists(path));
    runSync(app.loginStatus->saveAvatar(QString()));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(LoginTest, TokenParsing)
{
    // Two parts are too few for a token; the result is an empty user and not a failure.
    EXPECT_EQ(LoginModel::parseAccessToken(QStringLiteral("a.b")).userId, QString());
    // The claims are encoded as in a JSON Web Token: the URL alphabet without trailing equals
    // signs. The parser has to cope with the missing padding and read the name as UTF-8.
    const QByteArray claims = QJsonDocument(QJsonObject{{"USER_ID", "7"}, {"USER_NAME", "ü?"}}).toJson();
    const QString token = "x." + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding
                                                                     | QByteArray::OmitTrailingEquals)) + ".y";
    const LoginModel::TokenUser user = LoginModel::parseAccessToken(token);
    EXPECT_EQ(user.userId, QStringLiteral("7"));
    EXPECT_EQ(user.userName, QStringLiteral("ü?"));
}

TEST(LoginAddressTest, MakeUrlAndApiAddress)
{
    const struct {
        const char* typed;
        const char* url;
    } urls[] = {
        {"  kelvane.example:8443/login?x=1 ", "https://kelvane.example:8443"},
        {"http://kelvane.example:80/a", "http://kelvane.example"},
        {"https://kelvane.example:443", "https://kelvane.example"},
        {"http://h:8080", "http://h:8080"},
        {"https://[::1]:8443/login", "https://[::1]:8443"},
        {"[::1]:8443", "https://[::1]:8443"},
        {"http://[fe80::1]:80", "http://[fe80::1]"},
        {"HTTPS://Kelvane.Example:8443/x", "https://kelvane.example:8443"},
        {"Http://kelvane.example:80", "http://kelvane.example"},
        {"httpbin.example", "https://httpbin.example"},
    };
    for (const auto& row : urls) {
        SCOPED_TRACE(row.typed);
        // Spaces, path and query are dropped, scheme and host become lower case, and the default
        // ports 80 and 443 disappear. Without a scheme https is added, and httpbin.example shows
        // that a leading "http" alone is not taken for one.
        EXPECT_EQ(LoginModel::makeUrl(QLatin1String(row.typed)), QLatin1String(row.url));
    }
    const struct {
        const char* root;
        const char* api;
    } roots[] = {
        {"/api/", "https://k.example:8443/api/"},
        {"//api.k.example/v1/", "https://api.k.example/v1/"},
        {"http://other:81/x/", "http://other:81/x/"},
    };
    for (const auto& row : roots) {
        SCOPED_TRACE(row.root);
        // A path is appended to the server's address, a root starting with two slashes takes only
        // the scheme from it, and a full address is used as it is.
        EXPECT_EQ(LoginModel::makeApiAddress(QStringLiteral("k.example:8443"), QLatin1String(row.root)),
                  QLatin1String(row.api));
    }
    EXPECT_EQ(LoginModel::makeApiAddress(QStringLiteral("HTTPS://[::1]:8443"), QStringLiteral("/api/")),
              QStringLiteral("https://[::1]:8443/api/"));
    EXPECT_EQ(LoginModel::makeApiAddress(QStringLiteral("https://[::1]:8443"), QStringLiteral("//[::2]:9443/v1/")),
              QStringLiteral("https://[::2]:9443/v1/"));
    EXPECT_EQ(HttpClient::originOf(QUrl(QStringLiteral("https://[::1]:8443/api/"))), QStringLiteral("https://[::1]:8443"));
    // originOf writes the default port out, here 80, whereas makeUrl drops it, so the two results
    // must not be compared as text.
    EXPECT_EQ(HttpClient::originOf(QUrl(QStringLiteral("HTTP://K.example/api/"))), QStringLiteral("http://k.example:80"));
}

TEST_F(LoginTest, LiveAuditSettingAndUpload)
{
    pointAtApi();
    // pointAtApi does not log in, so the test takes a token straight from the fake server.
    app.web->accessToken =
        server->command({{"cmd", "token"}, {"userId", "u1"}, {"userName", "bob"}}).value("token").toString();
    auto setting = app.web->getAuditLogSetting();
    AuditLogSettingRsp rsp = runSync(std::move(setting));
    EXPECT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    EXPECT_TRUE(rsp.enable);

    const struct {
        const char* name;
        QJsonObject body;
        const char* error;
    } bad[] = {
        {"no data", {{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}}}, "No data."},
        {"enable not a bool",
         {{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}}, {"data", "{\"enable\":1}"}},
         "\"enable\""},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        server->override({{"path", ".*/LiveAuditLogSetting"}, {"body", row.body}, {"times", 1}});
        auto again = app.web->getAuditLogSetting();
        // Overwrites the earlier reply, in which enable was true, so the check for false below
        // concerns this reply.
        rsp = runSync(std::move(again));
        ASSERT_TRUE(rsp.hasError());
        EXPECT_TRUE(rsp.error->contains(QLatin1String(row.error))) << rsp.error->toStdString();
        EXPECT_FALSE(rsp.enable);
    }

    AuditLog log;
    // Hour, minute and second have one digit each, which shows below that they are sent without
    // leading zeros.
    log.time = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), QTimeZone::utc());
    log.userId = QStringLiteral("u1");
    log.deviceIp = QStringLiteral("10.0.0.1");
    // Set so that the check below can prove it is kept out of the upload.
    log.isTelnet = true;
    log.command = QStringLiteral("show version");
    auto upload = app.web->uploadAuditLog(log);
    const WebRsp uploaded = runSync(std::move(upload));
    EXPECT_FALSE(uploaded.hasError()) << uploaded.errorText().toStdString();
    const QJsonArray sent = server->requests(QStringLiteral("UploadLiveAuditLog"));
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(sent.at(0).toObject().value("body").toString().toUtf8()).object();
    // An exact count, so a member added to the upload has to be added here as well.
    EXPECT_EQ(body.size(), 13);
    EXPECT_FALSE(body.contains(QLatin1String("isTelnet")));
    // Month and day keep two digits while 07:08:09 becomes 7:8:9, and UTC is written as +000.
    EXPECT_EQ(body.value("time").toString(), QStringLiteral("2024-03-05 7:8:9+000"));
    EXPECT_EQ(body.value("machineName").toString(), QString());

    // Without the token the server refuses it.
    app.web->accessToken.clear();
    auto refused = app.web->uploadAuditLog(log);
    EXPECT_EQ(runSync(std::move(refused)).httpStatus, 401);
}

} // namespace
