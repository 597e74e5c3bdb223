// Login, version, key and ticket calls of the server client.

#include "model/json_read.h"
#include "net/reply_read.h"
#include "net/web_call.h"
#include "util/config.h"
#include "util/json_util.h"
#include "util/time_helper.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Signs the user in and out and fetches what goes with it: server address, versions, public key,
// sign-in choices, tickets and the profile. Most methods describe the request in a Call and pass
// it to call with a reader that fills the result. When login needs a second factor it returns an
// interim token and flags in its result, and loginVerifyOtp or loginSkipMfaInit then finishes
// through processRequiredAction. Readers that store a token or key in the client go through a
// QPointer, since the client may be gone when the reply arrives. logout clears the token.
constexpr qint64 codeMoreInformation = 100000110101011;
constexpr qint64 codeVerifyFailed = 100000110101035;
constexpr qint64 codeStepTimedOut = 100000110100000;

using ReplyRead::dataObject;

QString optionalText(const QJsonObject& json, const QString& key)
{
    return JsonUtil::getStringValue(json, key);
}

// The body of a failed reply, when it is a JSON object.
QJsonObject failedBody(const HttpFailure& failure)
{
    // A failure without a reply, or with a body of another kind, gives an empty object, so a
    // caller can look up keys without testing for null first.
    return failure.reply && failure.reply->isObject() ? failure.reply->data.toObject() : QJsonObject();
}

// Works from rsp.resultCode, so the code must already be in the result when this handler runs.
// Another code leaves both flags as they were, and the failure is then an ordinary one.
void readVerifyFailure(const HttpFailure&, LoginVerifyOtpRsp& rsp)
{
    if (rsp.resultCode == codeVerifyFailed) {
        rsp.verifyFailed = true;
    } else if (rsp.resultCode == codeStepTimedOut) {
        rsp.loginTimeout = true;
    }
}

} // namespace

QCoro::Task<RspGetApiServer> WebClient::getApiServerInfo()
{
    Call callInfo("GET", QStringLiteral("/js/configSettings.js"));
    callInfo.header = false;
    // The reply is a script and not the usual JSON, so the reader searches its text for the
    // address.
    callInfo.checkReply = false;
    callInfo.named(QStringLiteral("api server"));
    return call<RspGetApiServer>(std::move(callInfo), [](const HttpReply& reply, RspGetApiServer& rsp) {
        const QString text = reply.text();
        QString root;
        const qsizetype key = text.indexOf(QLatin1String("API_ROOT:"));
        if (key >= 0) {
            const qsizetype open = text.indexOf(QLatin1Char('\''), key);
            const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('\''), open + 1);
            // In API_ROOT: 'abc' the quotes stand at 10 and 14 counted from the key, so 14 - 10 -
            // 1 = 3 characters are taken from 11 on. A missing key or quote gives -1 for close,
            // the test fails, and apiRoot is left empty without an error.
            if (close > open) {
                root = text.mid(open + 1, close - open - 1).trimmed();
            }
        }
        rsp.apiRoot = root;
        app.log->info(Logs::web, QStringLiteral("api server addr is ") + root);
    });
}

QCoro::Task<RspCheckVersion> WebClient::getKLVersion()
{
    Call callInfo("GET", QStringLiteral("conf/fix_releaseinfo.txt"));
    callInfo.header = false;
    callInfo.checkReply = false;
    callInfo.named(QStringLiteral("KL version"));
    return call<RspCheckVersion>(std::move(callInfo), [](const HttpReply& reply, RspCheckVersion& rsp) {
        ServerReleaseInfo info;
        // The release file has no "data" wrapper, so the whole body is decoded as the object to
        // load.
        info.loadFromJson(JsonRead::decodeObject(reply.bytes));
        rsp.productVersion = info.productVersion.trimmed();
        rsp.softwareVersion = info.softwareVersion.trimmed();
    });
}

// Failures that derive from std::exception, and HttpFailure, are not passed on to the caller: they
// end up in rsp.error with an empty versions list. A caller therefore has to look at the error
// before it reads an empty list as "no compatible versions".
QCoro::Task<KLCompatibilityInfo> WebClient::getKLCompatibilityInfo(QString clientSoftwareVersion)
{
    KLCompatibilityInfo rsp;
    // Its own client: no headers, no token, and the maker's site is verified
    // as any other site.
    auto client = std::make_unique<HttpClient>();
    client->options.baseUrl = app.config->getCompatibilityWebsiteUrl();
    client->options.connectTimeoutMs = app.config->getConnectTimeout();
    client->options.sendTimeoutMs = app.config->getConnectTimeout();
    client->options.receiveTimeoutMs = app.config->getRecvTimeout();
    const QString path = QStringLiteral("/pallastroverision/") + clientSoftwareVersion;
    app.log->info(Logs::web, QStringLiteral("request compatibility KL versions"));
    bool raised = false;
    try {
        // client is a local of this coroutine, so it lives on while the request is suspended and
        // ends with the coroutine.
        auto request = client->request(QByteArrayLiteral("GET"), path);
        const std::shared_ptr<const HttpReply> reply = co_await std::move(request);
        app.log->info(Logs::web, QStringLiteral("Get ") + client->options.baseUrl + path + QStringLiteral(", ")
                                     + QString::number(reply->status) + QStringLiteral(" - ") + reply->statusMessage);
        if (!reply->isObject()) {
            throw JsonFormatError("reply is not a JSON object");
        }
        const QJsonValue list = reply->data.toObject().value(QLatin1String("klVersions"));
        if (!list.isArray()) {
            JsonRead::fail(QStringLiteral("klVersions"), "an array of texts");
        }
        for (const QJsonValue& item : list.toArray()) {
            // One item that is not a text fails the whole list. The versions read before it are
            // dropped in the catch block, so the caller does not get a partial list.
            if (!item.isString()) {
                JsonRead::fail(QStringLiteral("klVersions"), "an array of texts");
            }
            rsp.versions.append(item.toString().trimmed());
        }
        app.log->info(Logs::web, QStringLiteral("compatibility response: ") + overview(*reply));
    } catch (const HttpFailure& failure) {
        raised = true;
        rsp.versions.clear();
        rsp.error = failure.message;
        // The status is set only when the server answered. A connection that failed earlier leaves
        // it empty, which tells the two cases apart.
        rsp.httpStatus = failure.reply ? std::optional<int>(failure.reply->status) : std::nullopt;
        // A timeout replaces the failure's own message with a fixed text; the status set above is
        // kept.
        if (failure.socketTimeout) {
            rsp.error = QStringLiteral("Connection to website timed out.");
        }
        app.log->error(Logs::web, QStringLiteral("request error: ") + *rsp.error);
    } catch (const std::exception& e) {
        raised = true;
        rsp.versions.clear();
        rsp.error = QString::fromUtf8(e.what());
    }
    // Reached after either catch block, so both kinds of failure leave this line in the log with
    // the text the caller will see.
    if (raised) {
        app.log->error(Logs::web, QStringLiteral("compatibility KL versions response: ") + rsp.errorText());
    }
    co_return rsp;
}

// Changes the client as well as asking the server: the token header is removed before the request
// starts, so it is gone even if the request then fails.
QCoro::Task<RspGetPublicKey> WebClient::getPublicKey()
{
    removeTokenHeader();
    Call callInfo("POST", QStringLiteral("/admin/getPublicKey"));
    callInfo.header = false;
    callInfo.named(QStringLiteral("pub key")).responseName = QStringLiteral("pub key");
    QPointer<WebClient> self(this);
    return call<RspGetPublicKey>(std::move(callInfo), [self](const HttpReply& reply, RspGetPublicKey& rsp) {
        const QJsonValue data = reply.data.toObject().value(QLatin1String("data"));
        const QJsonArray parts = data.toArray();
        // toArray gives an empty array for a value of another type, so parts can be taken before
        // the type is tested. Both texts are checked before either is stored, which keeps the
        // exponent and the modulus a matching pair.
        if (!data.isArray() || parts.size() < 2 || !parts.at(0).isString() || !parts.at(1).isString()) {
            JsonRead::fail(QStringLiteral("data"), "a list of two texts");
        }
        // The position decides the meaning: exponent first, modulus second. Further elements are
        // ignored.
        rsp.publicKeyExponent = parts.at(0).toString();
        rsp.publicKeyModulus = parts.at(1).toString();
        if (self) {
            self->publicKeyExponent = rsp.publicKeyExponent;
            self->publicKeyModulus = rsp.publicKeyModulus;
        }
    });
}

QCoro::Task<LoginRsp> WebClient::login(QString principal, QString credential, QString realmId, QString realmType,
                                       QString realmAlias)
{
    const QJsonValue body = QJsonObject{{QStringLiteral("principal"), principal},
                                        {QStringLiteral("credential"), credential},
                                        {QStringLiteral("realmId"), realmId},
                                        {QStringLiteral("realmType"), realmType},
                                        {QStringLiteral("clientAppId"), QLatin1String(clientAppId)},
                                        {QStringLiteral("realmAlias"), realmAlias}};
    Call callInfo("POST", QStringLiteral("/auth/login"), body);
    callInfo.header = false;
    callInfo.readBadRequest = true;
    callInfo.named(QStringLiteral("login")).responseName = QStringLiteral("login");
    QPointer<WebClient> self(this);
    auto read = [self](const HttpReply& reply, LoginRsp& rsp) {
        rsp.accessToken = JsonRead::requiredString(dataObject(reply), QStringLiteral("accessToken"));
        // The result has the token even when the client is gone; only the client's own copy is
        // skipped.
        if (self) {
            self->accessToken = rsp.accessToken;
        }
    };
    // The two-factor step answers with a failure whose data carries the
    // interim token; that token stays in the result (the page keeps it).
    auto failed = [](const HttpFailure& failure, LoginRsp& rsp) {
        // Failures with another code, such as a refused login, keep just the error already in the
        // result and get no token or flags.
        if (rsp.resultCode != codeMoreInformation) {
            return;
        }
        // Once the code asks for a second step, the data and its token are mandatory, because the
        // next step cannot go on without the interim token.
        const QJsonObject data = JsonRead::requiredObject(failedBody(failure), QStringLiteral("data"));
        rsp.accessToken = JsonRead::requiredString(data, QStringLiteral("accessToken"));
        const QJsonArray actions = JsonRead::optionalArray(data, QStringLiteral("requiredActions"));
        // Only the first action decides. A list of "TwoFactor:Init" and "TwoFactor:Email" sets
        // mfaInit alone. An unknown first action sets neither flag, and so does one that is not a
        // text, as toString then gives an empty string.
        if (!actions.isEmpty()) {
            const QString first = actions.first().toString();
            if (first == QLatin1String("TwoFactor:Init")) {
                rsp.mfaInit = true;
            } else if (first == QLatin1String("TwoFactor:Authenticator") || first == QLatin1String("TwoFactor:Email")) {
                rsp.mfaVerify = true;
            }
        }
        // Without this key allowSkipDays stays unset, which differs from 0. A negative count is
        // raised to 0: -1 gives 0, while 3 stays 3.
        if (data.contains(QLatin1String("allowSkipDays"))) {
            const int days = JsonRead::requiredInt(data, QStringLiteral("allowSkipDays"));
            rsp.allowSkipDays = days > 0 ? days : 0;
        }
    };
    return call<LoginRsp>(std::move(callInfo), std::move(read), std::move(failed));
}

QCoro::Task<LoginVerifyOtpRsp> WebClient::loginVerifyOtp(QString code)
{
    return processRequiredAction(
        QJsonObject{{QStringLiteral("TwoFactor_SelectedProvider"), QStringLiteral("Authenticator")},
                    {QStringLiteral("TwoFactor_Token"), code}},
        QStringLiteral("verify otp"));
}

// Takes the same reply path as a verified code, so a successful skip also puts the new access
// token into the result and the client.
QCoro::Task<LoginVerifyOtpRsp> WebClient::loginSkipMfaInit()
{
    return processRequiredAction(QJsonObject{{QStringLiteral("TwoFactor_Skip"), true}},
                                 QStringLiteral("skip mfa init"));
}

// Shared by the code check and the skip, which differ only in their claims and name. The name goes
// into the request, response and error texts: "verify otp" gives the line "request verify otp".
// The token received on success replaces the one in the client.
QCoro::Task<LoginVerifyOtpRsp> WebClient::processRequiredAction(QJsonObject claims, QString name)
{
    const QJsonValue body = QJsonObject{{QStringLiteral("claims"), claims}};
    Call callInfo("POST", QStringLiteral("auth/ProcessRequiredAction"), body);
    callInfo.readBadRequest = true;
    callInfo.requestLine = QStringLiteral("request ") + name;
    callInfo.responseName = callInfo.errorName = name;
    QPointer<WebClient> self(this);
    return call<LoginVerifyOtpRsp>(
        std::move(callInfo),
        [self](const HttpReply& reply, LoginVerifyOtpRsp& rsp) {
            rsp.accessToken = JsonRead::requiredString(dataObject(reply), QStringLiteral("accessToken"));
            if (self) {
                self->accessToken = rsp.accessToken;
            }
        },
        readVerifyFailure);
}

QCoro::Task<LoginTypeRsp> WebClient::getLoginType()
{
    Call callInfo("GET", QStringLiteral("AdvancedSettings/basic-setting"));
    callInfo.named(QStringLiteral("login type")).responseName = QStringLiteral("login type");
    return call<LoginTypeRsp>(std::move(callInfo), [](const HttpReply& reply, LoginTypeRsp& rsp) {
        const QJsonObject setting =
            JsonRead::requiredObject(dataObject(reply), QStringLiteral("loginInterfaceSetting"));
        // Only the value 2 sets ssoOnly; 1 or 3 gives false. A missing setting fails the read, so
        // it is not mistaken for a server that allows other logins.
        rsp.ssoOnly = JsonRead::requiredInt(setting, QStringLiteral("loginType")) == 2;
    });
}

QCoro::Task<RspGetSSO> WebClient::getSSOInfo()
{
    Call callInfo("GET", QStringLiteral("ExternalAuthtication/AuthenticationServers/true"));
    callInfo.named(QStringLiteral("sso")).responseName = QStringLiteral("sso");
    return call<RspGetSSO>(std::move(callInfo), [](const HttpReply& reply, RspGetSSO& rsp) {
        const QJsonValue data = reply.data.toObject().value(QLatin1String("data"));
        if (!data.isArray()) {
            JsonRead::fail(QStringLiteral("data"), "an array");
        }
        for (const QJsonValue& item : data.toArray()) {
            const QJsonObject entry = JsonRead::objectElement(item, QStringLiteral("data"));
            // Entries of another type are skipped before their remaining fields are checked, so an
            // unusual one cannot fail the list. The type itself is required of each entry.
            if (JsonRead::requiredInt(entry, QStringLiteral("type")) != 4) {
                continue;
            }
            // The id is checked but not kept: an entry of this type without one fails the read.
            JsonRead::requiredString(entry, QStringLiteral("id"));
            SSOInfo info;
            info.alias = JsonRead::requiredString(entry, QStringLiteral("alias"));
            info.logo = optionalText(entry, QStringLiteral("logo"));
            rsp.ssoList.append(info);
        }
    });
}

// Unlike login, this leaves the token in the result and does not store it in the client, so the
// caller has to take it from there.
QCoro::Task<RspGetSSOToken> WebClient::getSSOToken(QString ticket)
{
    Call callInfo("GET", QStringLiteral("auth/external/ticket-state/") + ticket);
    // The ticket is part of the address, so the log gets a path with the ticket left out. Keep the
    // two paths in step when the address changes.
    callInfo.logPath = QStringLiteral("auth/external/ticket-state/...");
    callInfo.named(QStringLiteral("sso token")).responseName = QStringLiteral("sso token");
    return call<RspGetSSOToken>(std::move(callInfo), [](const HttpReply& reply, RspGetSSOToken& rsp) {
        rsp.accessToken = JsonRead::requiredString(dataObject(reply), QStringLiteral("accessToken"));
    });
}

QCoro::Task<AuthTicketRsp> WebClient::authTicket(QString ticket)
{
    Call callInfo("GET", QStringLiteral("auth/exchange/ticket/") + ticket);
    callInfo.logPath = QStringLiteral("auth/exchange/ticket/...");
    callInfo.header = false;
    callInfo.named(QStringLiteral("auth ticket")).responseName = QStringLiteral("auth ticket");
    return call<AuthTicketRsp>(std::move(callInfo), [](const HttpReply& reply, AuthTicketRsp& rsp) {
        const QJsonObject data = dataObject(reply);
        // Filled completely before it goes into the result, so a missing field leaves ticketInfo
        // null and not half filled.
        auto info = std::make_shared<TicketInfo>();
        info->userId = JsonRead::requiredString(data, QStringLiteral("userId"));
        info->userName = JsonRead::requiredString(data, QStringLiteral("userName"));
        info->sourceClientAppId = JsonRead::requiredString(data, QStringLiteral("sourceClientAppId"));
        info->targetClientAppId = JsonRead::requiredString(data, QStringLiteral("targetClientAppId"));
        rsp.ticketInfo = std::move(info);
    });
}

QCoro::Task<StringWebRsp> WebClient::applyTicket()
{
    const QJsonValue body = QJsonObject{{QStringLiteral("targetClientAppId"), QLatin1String(serverAppId)}};
    Call callInfo("POST", QStringLiteral("auth/exchange/ticket/apply"), body);
    // The general check is turned off because the reader below makes it itself, after it has taken
    // the ticket.
    callInfo.checkReply = false;
    return call<StringWebRsp>(std::move(callInfo), [](const HttpReply& reply, StringWebRsp& rsp) {
        // The ticket is read before the reply is checked: a reply without one
        // fails even when the server reported success.
        const QJsonValue data = reply.isObject() ? reply.data.toObject().value(QLatin1String("data")) : QJsonValue();
        if (!data.isString()) {
            JsonRead::fail(QStringLiteral("data"), "a text");
        }
        rsp.data = data.toString();
        auto shared = std::make_shared<const HttpReply>(reply);
        // A ticket that came with a reported error is dropped again. openUrl relies on this: it
        // opens a page only when data is set.
        if (WebClient::handleResponseError(shared, rsp, true)) {
            rsp.data.reset();
        }
    });
}

QCoro::Task<LoginRsp> WebClient::logout()
{
    Call callInfo("POST", QStringLiteral("/Session/Logout"));
    callInfo.header = false;
    callInfo.named(QStringLiteral("logout")).responseName = QStringLiteral("logout");
    // The reader takes nothing from the reply. The result carries only the outcome of the call,
    // and the clean-up after the wait does not look at it.
    auto posting = call<LoginRsp>(std::move(callInfo), [](const HttpReply&, LoginRsp&) {});
    LoginRsp rsp = co_await std::move(posting);
    // The session is over on our side whatever the server answered: the
    // token must not outlive it.
    accessToken.clear();
    removeTokenHeader();
    co_return rsp;
}

QCoro::Task<RspGetUserProfile> WebClient::getUserProfile()
{
    Call callInfo("GET", QStringLiteral("admin/getUserProfile"));
    callInfo.named(QStringLiteral("user profile")).responseName = QStringLiteral("user profile");
    return call<RspGetUserProfile>(std::move(callInfo), [](const HttpReply& reply, RspGetUserProfile& rsp) {
        // The avatar lies in "userProfile" itself, the other fields one level deeper in "user".
        // Both objects are required, while the texts inside them may be absent.
        const QJsonObject profile = JsonRead::requiredObject(dataObject(reply), QStringLiteral("userProfile"));
        const QJsonObject user = JsonRead::requiredObject(profile, QStringLiteral("user"));
        rsp.profile.avatar = optionalText(profile, QStringLiteral("avatar"));
        rsp.profile.email = optionalText(user, QStringLiteral("email"));
        rsp.profile.phoneNumber = optionalText(user, QStringLiteral("phoneNumber"));
        rsp.profile.department = optionalText(user, QStringLiteral("department"));
        rsp.profile.description = optionalText(user, QStringLiteral("description"));
        const QString expire = optionalText(user, QStringLiteral("expireDate"));
        // The date is read first as a text to see whether there is one, then strictly as a date.
        // An absent date thus shows as "Unlimited", while an unreadable one fails the call instead
        // of passing for an unlimited account. It is turned into local time before it is
        // formatted.
        rsp.profile.expireDate = expire.isEmpty()
                                     ? QStringLiteral("Unlimited")
                                     : TimeHelper::ymdhms12(
                                           JsonRead::requiredDateTime(user, QStringLiteral("expireDate")).toLocalTime());
    });
}
