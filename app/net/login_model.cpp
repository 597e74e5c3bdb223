/*
 * Runs a login as a chain of awaited server calls that stops at the first error, cancellation or
 * refusal. Password, sign-on and ticket logins all begin with initWeb and prepare, which set up
 * the web client, settle the API address and compare versions. They end in onLoginSucc, which
 * writes the token and user into the web client, login status and configuration. The steps pass
 * state through the shared app object, so their order matters. handleTrust stands outside the
 * chain: it records the user's consent after a certificate failure, and the flow then has to be
 * started again.
 */
#include "net/login_model.h"

#include "app.h"
#include "launcher.h"
#include "model/json_read.h"
#include "net/http_client.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/ipc_server.h"
#include "util/loger.h"

#include <QDateTime>
#include <QUrl>

namespace {

// The object is created as Rsp itself and only the pointer is to the base type. A LoginRsp
// therefore keeps its two-factor flags for a caller that casts back; copying into a plain WebRsp
// would cut them off.
template<typename Rsp>
std::shared_ptr<WebRsp> shared(Rsp rsp)
{
    return std::make_shared<Rsp>(std::move(rsp));
}

// Gives a local failure, such as an exception from rsaEncrypt, the same form as a failed request,
// so callers have one kind of error to handle.
std::shared_ptr<WebRsp> failed(const QString& error)
{
    auto rsp = std::make_shared<WebRsp>();
    rsp->error = error;
    return rsp;
}

// Trust entries and the stored API origin are compared as plain text, so both the writing and the
// reading side must go through this function. Otherwise the same server typed in another case
// would not be found again.
QString originKey(const QString& webAddress)
{
    return webAddress.toLower();
}

} // namespace

void LoginModel::fromConfig()
{
    app.config->reload();
    url = app.config->getUrl();
    userName = app.config->getUsername();
    password.clear();
    app.log->info(Logs::main, QStringLiteral("login config ") + url + QLatin1Char(' ') + userName);
}

QString LoginModel::makeUrl(const QString& text)
{
    QString address = text.trimmed();
    // A scheme is matched without regard to case ("HTTPS://" is one); a host
    // that merely begins with "http" is not a scheme.
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        address = QStringLiteral("https://") + address;
    }
    const QUrl parsed(address);
    const QString scheme = parsed.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + HttpClient::hostOf(parsed);
    const int port = parsed.port();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (port >= 0 && port != defaultPort) {
        origin += QLatin1Char(':') + QString::number(port);
    }
    return origin;
}

QString LoginModel::makeApiAddress(const QString& loginUrl, const QString& apiRoot)
{
    const QString origin = makeUrl(loginUrl);
    if (!apiRoot.contains(QLatin1String("//"))) {
        return origin + apiRoot;
    }
    if (apiRoot.startsWith(QLatin1String("//"))) {
        return QUrl(QUrl(origin).scheme() + QLatin1Char(':') + apiRoot).toString();
    }
    return QUrl(apiRoot).toString();
}

// Points the web client at the typed server and loads the trust decisions stored for it. It runs
// at the start of each login flow because the address may have changed since the last attempt, and
// a decision saved by handleTrust is read back here.
void LoginModel::initWeb()
{
    const QString origin = makeUrl(url);
    const QString trustFile = app.fileSys->getTrustFile();
    app.web->verifyCertificate = !app.config->iSTrustServer(originKey(origin), trustFile);
    app.web->setTrustedCertificates(app.config->getTrustPins(app.fileSys->getTrustPinFile()));
    app.web->setClientServerUrl(origin);
    app.web->initOption();
}

QCoro::Task<WebRsp> LoginModel::queryApiServer()
{
    // Holds a shared owner in the coroutine frame, so members stay valid after each wait. For a
    // model not owned by a shared pointer this is null, and whoever created the model must keep it
    // alive until the task ends.
    const std::shared_ptr<LoginModel> keep = weak_from_this().lock();
    // A root found on one server is never used for another: it is kept with
    // the origin it came from. A root stored without one was set by hand.
    const QString origin = originKey(makeUrl(url));
    const QString configured = app.config->getApiServer().trimmed();
    const QString configuredFor = app.config->getApiServerOrigin();
    if (!configured.isEmpty() && (configuredFor.isEmpty() || configuredFor == origin)) {
        app.log->info(Logs::main, QStringLiteral("use config api address"));
        app.web->setApiServerUrl(makeApiAddress(url, configured));
        // A result without an error tells prepare to go on, just as a successful query would.
        co_return WebRsp{};
    }
    auto asking = app.web->getApiServerInfo();
    RspGetApiServer rsp = co_await std::move(asking);
    // After an error or a cancellation neither the configuration nor the web client is changed, so
    // a stored root survives a failed query.
    if (!cancelled && !rsp.hasError()) {
        app.config->setApiServer(rsp.apiRoot);
        app.config->setApiServerOrigin(origin);
        app.web->setApiServerUrl(makeApiAddress(url, rsp.apiRoot));
    }
    co_return rsp;
}

// Accepts the server in three stages: equal version, version in the compatibility list, or the
// user's consent. A failed version request is returned as it is, and null is kept for a refusal,
// so callers must test the pointer before reading the result.
QCoro::Task<std::shared_ptr<RspCheckVersion>> LoginModel::checkVersion()
{
    const std::shared_ptr<LoginModel> keep = weak_from_this().lock();
    const QDateTime now = QDateTime::currentDateTime();
    app.log->info(Logs::main, QStringLiteral("get KL version"));
    auto asking = app.web->getKLVersion();
    auto result = std::make_shared<RspCheckVersion>(co_await std::move(asking));
    if (cancelled || result->hasError()) {
        co_return result;
    }
    // The comparison is exact text, with no ordering of versions: a newer server counts as
    // different just as an older one does.
    const QString client = app.config->getSoftwareVersion();
    const QString server = result->softwareVersion;
    if (server == client) {
        app.log->info(Logs::main, QStringLiteral("version same as KL"));
        app.config->setCheckVersionTime(now);
        co_return result;
    }
    app.log->info(Logs::main, QStringLiteral("version ") + client + QStringLiteral(" different with KL ") + server);
    app.log->info(Logs::main, QStringLiteral("get compatibility info"));
    auto compatibility = WebClient::getKLCompatibilityInfo(client);
    const KLCompatibilityInfo info = co_await std::move(compatibility);
    QStringList list;
    if (!info.hasError()) {
        app.config->setCompatibilityKLVersions(info.versions);
        app.config->setCompatibilityRequestTime(now);
        list = info.versions;
    }
    // A failed compatibility query does not end the login. It leaves the list empty, and the list
    // stored by an earlier successful query is used instead.
    if (list.isEmpty()) {
        app.log->info(Logs::main, QStringLiteral("get config compatibility info"));
        list = app.config->getCompatibilityKLVersions();
    }
    if (list.contains(server)) {
        app.log->info(Logs::main, QStringLiteral("version compatible"));
        app.config->setCheckVersionTime(QDateTime::currentDateTime());
        co_return result;
    }
    app.log->info(Logs::main, QStringLiteral("version incompatible, supported KL versions [")
                                  + list.join(QStringLiteral(", ")) + QLatin1Char(']'));
    const QString clientText = app.config->getProductVersion() + QLatin1Char('(') + client + QLatin1Char(')');
    const QString serverText = result->productVersion + QLatin1Char('(') + server + QLatin1Char(')');
    auto question = handleIncompatibleVersion(clientText, serverText);
    const bool goOn = co_await std::move(question);
    // Consent holds for this login only: unlike the two accepting branches above, this one does
    // not store a check time.
    co_return goOn ? result : nullptr;
}

QCoro::Task<bool> LoginModel::handleIncompatibleVersion(QString clientVersion, QString serverVersion)
{
    // Without a page to ask, the answer is no, and checkVersion then returns null.
    if (!askUseVersion) {
        co_return false;
    }
    auto question = askUseVersion(std::move(clientVersion), std::move(serverVersion));
    const bool answer = co_await std::move(question);
    app.log->info(Logs::main, QStringLiteral("continue login = ") + (answer ? QStringLiteral("true") : QStringLiteral("false")));
    co_return answer;
}

QCoro::Task<bool> LoginModel::handleTrust(std::shared_ptr<WebRsp> rsp)
{
    const std::shared_ptr<LoginModel> keep = weak_from_this().lock();
    // Anything other than a certificate failure is turned away before the user is asked. False
    // therefore covers both "not my case" and "refused", and the caller keeps the original error.
    if (!askTrustCert || !rsp || !rsp->hasError() || !rsp->isCertError()) {
        co_return false;
    }
    auto question = askTrustCert();
    const bool answer = co_await std::move(question);
    if (!answer) {
        co_return false;
    }
    if (rsp->certificateSha256.isEmpty() || rsp->certificateOrigin.isEmpty()) {
        // Nothing to pin: trusting would accept an unknown certificate.
        app.log->warn(Logs::main, QStringLiteral("no certificate to trust"));
        co_return false;
    }
    // Both records are written before the running client is touched. If either write throws, the
    // client's settings stay as they were and the caller is told not to retry.
    try {
        app.config->trustServer(originKey(makeUrl(url)), app.fileSys->getTrustFile());
        app.config->pinTrustServer(rsp->certificateOrigin, rsp->certificateSha256, app.fileSys->getTrustPinFile());
    } catch (const std::exception& e) {
        app.log->error(Logs::main, QStringLiteral("trust server failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    app.web->addTrustedCertificate(rsp->certificateOrigin, rsp->certificateSha256);
    app.web->verifyCertificate = false;
    co_return true;
}

// Has three outcomes: the failed or cancelled address query, the version result, or null after a
// refusal. The version check comes second because the API address has to be set first.
QCoro::Task<std::shared_ptr<WebRsp>> LoginModel::prepare()
{
    const std::shared_ptr<LoginModel> keep = weak_from_this().lock();
    auto query = queryApiServer();
    WebRsp api = co_await std::move(query);
    if (cancelled || api.hasError()) {
        co_return shared(std::move(api));
    }
    auto checking = checkVersion();
    std::shared_ptr<RspCheckVersion> version = co_await std::move(checking);
    co_return version;
}

QCoro::Task<std::shared_ptr<WebRsp>> LoginModel::login()
{
    const std::shared_ptr<LoginModel> keep = weak_from_this().lock();
    app.log->info(Logs::main, QStringLiteral("begin login"));
    initWeb();
    auto preparing = prepare();
    std::shared_ptr<WebRsp> prepared = co_await std::move(preparing);
    // The null test must come first, since a refusal leaves no result to ask for an error. After a
    // cancellation the result returned may itself be free of errors.
    if (!prepared || cancelled || prepared->hasError()) {
        co_return prepared;
    }
    auto fetching = app.web->getPublicKey();
    RspGetPublicKey key = co_await std::move(fetching);
    if (cancelled || key.hasError()) {
        co_return shared(std::move(key));
    }
    QString credential;
    try {
        // The password is read only now, after the earlier waits, so the value used is the one the
        // model holds at this moment.
        credential = WebClient::rsaEncrypt(password, key.publicKeyModulus, key.publicKeyExponent);
    } catch (const std::exception& e) {
        co_return failed(QString::fromUtf8(e.what()));
    }
    auto logging = app.web->login(userName, credential);
    LoginRsp rsp = co_await std::move(logging);
    // A cancellation that arrives while the login request is under way leaves the client logged
    // out, although the server's reply is still returned.
    if (!cancelled && !rsp.hasError()) {
        auto succeeding = onLoginSucc(rsp.accessToken);
        co_await std::move(succeeding);
    }
    co_return shared(std::move(rsp));
}

// The token is already in hand, so no login request is sent. The public key is still fetched, and
// an error there ends the flow before any login state changes. On success the version result from
// prepare is what the caller gets.
QCoro::Task<std::shared_ptr<WebRsp>> LoginModel::ssoLogin(QString token)
{
    const std::shared_ptr<LoginModel> keep = weak_from_this().lock();
    app.log->info(Logs::main, QStringLiteral("begin sso login"));
    initWeb();
    auto preparing = prepare();
    std::shared_ptr<WebRsp> prepared = co_await std::move(preparing);
    if (!prepared || cancelled || prepared->hasError()) {
        co_return prepared;
    }
    auto fetching = app.web->getPublicKey();
    RspGetPublicKey key = co_await std::move(fetching);
    if (cancelled || key.hasError()) {
        co_return shared(std::move(key));
    }
    auto succeeding = onLoginSucc(token);
    co_await std::move(succeeding);
    co_return prepared;
}

// Exchanges the ticket for its record, checks that record, then logs in with the same ticket. The
// launch data is taken by value because the ticket is needed again after several waits.
QCoro::Task<std::shared_ptr<WebRsp>> LoginModel::autoLogin(LaunchInfo info)
{
    const std::shared_ptr<LoginModel> keep = weak_from_this().lock();
    app.log->info(Logs::main, QStringLiteral("begin auto login"));
    initWeb();
    auto preparing = prepare();
    std::shared_ptr<WebRsp> prepared = co_await std::move(preparing);
    if (!prepared || cancelled || prepared->hasError()) {
        co_return prepared;
    }
    auto exchanging = app.web->authTicket(info.ticket);
    AuthTicketRsp ticket = co_await std::move(exchanging);
    if (cancelled || ticket.hasError()) {
        co_return shared(std::move(ticket));
    }
    const std::shared_ptr<TicketInfo> ticketInfo = ticket.ticketInfo;
    // The ticket must have been issued by the server application for this client and must name a
    // user. The pointer is tested first, as a reply without an error may still carry no record.
    const bool valid = ticketInfo && ticketInfo->sourceClientAppId == QLatin1String(serverAppId)
                       && ticketInfo->targetClientAppId == QLatin1String(clientAppId) && !ticketInfo->userId.isEmpty()
                       && !ticketInfo->userName.isEmpty();
    if (!valid) {
        app.log->error(Logs::main, QStringLiteral("invalid auth ticket result"));
        // The reply itself had no error, so one is set here; otherwise the caller would take the
        // rejected ticket for a success.
        ticket.error = QStringLiteral("invalid auth ticket result");
        co_return shared(std::move(ticket));
    }
    auto fetching = app.web->getPublicKey();
    RspGetPublicKey key = co_await std::move(fetching);
    if (cancelled || key.hasError()) {
        co_return shared(std::move(key));
    }
    QString credential;
    try {
        credential = WebClient::rsaEncrypt(info.ticket, key.publicKeyModulus, key.publicKeyExponent);
    } catch (const std::exception& e) {
        co_return failed(QString::fromUtf8(e.what()));
    }
    // The ticket stands in for the user name and is also the source of the encrypted credential,
    // so the model's own userName and password are not used for this request.
    auto logging = app.web->login(info.ticket, credential, info.ticket, QStringLiteral("Code"), QStringLiteral("Tessaro"));
    LoginRsp rsp = co_await std::move(logging);
    if (!cancelled && !rsp.hasError()) {
        auto succeeding = onLoginSucc(rsp.accessToken);
        co_await std::move(succeeding);
    }
    co_return shared(std::move(rsp));
}

// Does not call initWeb, so it works with the server address and certificate settings the web
// client has at that moment.
QCoro::Task<std::shared_ptr<WebRsp>> LoginModel::getSSOInfo()
{
    auto query = queryApiServer();
    WebRsp api = co_await std::move(query);
    if (api.hasError()) {
        co_return shared(std::move(api));
    }
    auto asking = app.web->getSSOInfo();
    RspGetSSO rsp = co_await std::move(asking);
    co_return shared(std::move(rsp));
}

// Hands back the web client's task directly and does not call onLoginSucc itself; the same holds
// for skipMfaInit.
QCoro::Task<LoginVerifyOtpRsp> LoginModel::verifyOtp(QString code)
{
    app.log->info(Logs::main, QStringLiteral("begin verify otp"));
    return app.web->loginVerifyOtp(std::move(code));
}

QCoro::Task<LoginVerifyOtpRsp> LoginModel::skipMfaInit()
{
    app.log->info(Logs::main, QStringLiteral("begin skip mfa init"));
    return app.web->loginSkipMfaInit();
}

// Reads the user from the middle part of a dot-separated token. Too few parts, bad base64 or a
// missing claim give an empty user instead of an exception.
LoginModel::TokenUser LoginModel::parseAccessToken(const QString& token)
{
    TokenUser user;
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 3) {
        return user;
    }
    QByteArray payload = parts.at(1).toLatin1();
    // The token uses the URL-safe base64 alphabet without padding, while the decoder is used with
    // the standard one. A 10-character payload gets two "=" to reach 12.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    try {
        if (!decoded) {
            throw JsonFormatError("token is not base64");
        }
        const QJsonObject claims = JsonRead::decodeObject(*decoded);
        user.userId = JsonRead::requiredString(claims, QStringLiteral("USER_ID"));
        user.userName = JsonRead::requiredString(claims, QStringLiteral("USER_NAME"));
    } catch (const std::exception& e) {
        app.log->warn(Logs::main, QStringLiteral("parse access token fail ") + QString::fromUtf8(e.what()));
        // USER_ID may already have been stored when USER_NAME fails, so the record is reset to
        // avoid a half-filled user.
        user = TokenUser{};
    }
    return user;
}

// Fills the shared state first and starts the work that depends on it afterwards.
QCoro::Task<> LoginModel::onLoginSucc(QString token)
{
    const TokenUser user = parseAccessToken(token);
    app.web->accessToken = token;
    LoginStatus* status = app.loginStatus;
    status->isLogin = true;
    status->userName = user.userName;
    status->serverUrl = makeUrl(url);
    status->userId = user.userId;
    // The profile loads on its own, without delaying the login. The user id must be set before
    // this, because the avatar's file path is derived from it.
    detach(status->onLogin());
    app.config->setUrl(url);
    app.config->setUsername(userName);
    // LoginStatus::onLogout withdraws this same id.
    app.ipcServer->declare(user.userId);
    auto loading = app.onLogin();
    co_await std::move(loading);
}
