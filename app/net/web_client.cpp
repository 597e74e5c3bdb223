/*
 * Sends requests to the server and turns replies and failures into result fields. The token,
 * tenant and domain are held in the client, and addHeader copies them into one header map, so it
 * must run again after one of them changes. A request passes through send, which also writes the
 * timed log line with key values masked. Its reply is judged by handleResponseError and a failed
 * transport by onTransportError; both leave their text in rsp.error. Passwords and one-time keys
 * are encrypted here with the public key the client holds.
 */
#include "net/web_client.h"

#include "model/json_read.h"
#include "net/web_call.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/open_ssl.h"
#include "util/string_helper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUuid>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cmath>

namespace {

// Both codes need more than 32 bits, and both lie well below the 9.0e15 limit in readResultCode,
// so they survive the trip through a JSON double exactly.
constexpr qint64 codeModifyPassword = 100000111100075;
constexpr qint64 codeMoreInformation = 100000110101011;

const QString disconnectedText =
    QStringLiteral("Your Tessaro connection has been disconnected. Please log in again.");

// The steady clock does not jump when the system time is changed. Its value means nothing as a
// date; only differences count.
qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "ResultCode": missing or null reads as none; anything but a whole number is an error.
std::optional<qint64> readResultCode(const QJsonObject& result)
{
    const QJsonValue value = result.value(QLatin1String("ResultCode"));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // A value that is not a number gives NaN, which differs from itself and so fails the check
    // below. The limit 9.0e15 lies just under 2^53, up to which a double holds each whole number
    // exactly. So 3.0 reads as 3, while 3.5 and the text "3" are errors.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > 9.0e15) {
        JsonRead::fail(QStringLiteral("ResultCode"), "an integer");
    }
    return static_cast<qint64>(number);
}

QString compactJson(const QJsonValue& value)
{
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    // A scalar: written as the one element of an array, without the brackets.
    const QString text = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    // The number 5 is written as [5], three characters; starting at 1 and taking 3 - 2 = 1
    // character leaves 5.
    return text.mid(1, text.size() - 2);
}

// Built on first use and then shared by all RSA calls; the language makes this first construction
// thread-safe.
OpenSSL& crypto()
{
    static OpenSSL instance;
    return instance;
}

} // namespace

// There is no false result: a bad object can show only as an exception from the reads. The fields
// are set one after the other, so such an exception may leave the first already changed.
// GitVersion is read but not kept.
bool ServerReleaseInfo::loadFromJson(const QJsonObject& json)
{
    productVersion = JsonRead::requiredString(json, QStringLiteral("ProductVersion"));
    softwareVersion = JsonRead::requiredString(json, QStringLiteral("SoftwareVersion"));
    JsonRead::requiredString(json, QStringLiteral("GitVersion"));
    return true;
}

WebClient::WebClient(QObject* parent) : QObject(parent), httpClient(new HttpClient(this))
{
    httpClient->badCertificateCallback = [this](const QUrl& url, const QSslCertificate& certificate) {
        return acceptCertificate(HttpClient::originOf(url), HttpClient::fingerprint(certificate));
    };
}

WebClient::~WebClient() = default;

bool WebClient::acceptCertificate(const QString& origin, const QString& sha256) const
{
    // An origin without a pin gives an empty text below, which would equal an empty fingerprint;
    // the empty one is therefore refused first.
    if (verifyCertificate || sha256.isEmpty()) {
        return false;
    }
    return _pins.value(origin) == sha256;
}

// Only stores the values. They reach the server with the next addHeader, and headers already set
// keep the old tenant and domain.
void WebClient::setTenantDomain(const QString& tenant, const QString& domain)
{
    tenantGuid = tenant;
    domainGuid = domain;
}

void WebClient::setClientServerUrl(const QString& url)
{
    app.log->info(Logs::web, QStringLiteral("set client server url to ") + url);
    clientServerUrl = url;
    // setApiServerUrl writes the same base address, so whichever of the two ran last decides where
    // relative paths go.
    httpClient->options.baseUrl = url;
}

void WebClient::setApiServerUrl(const QString& url)
{
    app.log->info(Logs::web, QStringLiteral("set api server url to ") + url);
    apiServerUrl = url;
    httpClient->options.baseUrl = url;
}

void WebClient::initOption()
{
    app.log->info(Logs::web, QStringLiteral("init web option"));
    httpClient->options.connectTimeoutMs = app.config->getConnectTimeout();
    // Sending has no setting of its own here and shares the connect time-out.
    httpClient->options.sendTimeoutMs = app.config->getConnectTimeout();
    httpClient->options.receiveTimeoutMs = app.config->getRecvTimeout();
    httpClient->allowLegacyRenegotiation = app.config->getSSLRenegotiationEnable();
    // A login starts on fresh connections, verified under the trust it has now.
    httpClient->closeConnections();
}

void WebClient::addHeader()
{
    QMap<QString, QString>& headers = httpClient->options.headers;
    // Starts from nothing so that a token, tenant or domain emptied since the last call is left
    // out, not sent with its old value.
    headers.clear();
    headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json; charset=utf-8"));
    if (!accessToken.isEmpty()) {
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken);
    }
    if (!tenantGuid.isEmpty()) {
        headers.insert(QStringLiteral("TenantGuid"), tenantGuid);
    }
    if (!domainGuid.isEmpty()) {
        headers.insert(QStringLiteral("DomainGuid"), domainGuid);
    }
}

// Takes the token out of the current headers only. accessToken is untouched, so the next addHeader
// puts it back.
void WebClient::removeTokenHeader()
{
    httpClient->options.headers.remove(QStringLiteral("Authorization"));
}

// The common path of get, post, del and call. A raw body wins over data when both are given. An
// exception from the request skips the log line and reaches the caller.
QCoro::Task<std::shared_ptr<const HttpReply>> WebClient::send(QByteArray method, QString path,
                                                              std::optional<QJsonValue> data, QString logPath,
                                                              std::optional<QByteArray> rawBody, bool timed)
{
    const qint64 before = nowMicros();
    auto request = rawBody ? httpClient->requestText(method, path, std::move(*rawBody))
                           : httpClient->request(method, path, std::move(data));
    std::shared_ptr<const HttpReply> reply = co_await std::move(request);
    if (!timed) {
        co_return reply;
    }
    const qint64 after = nowMicros();
    const QString word = method == "GET" ? QStringLiteral("Get")
                         : method == "POST" ? QStringLiteral("Post")
                                            : QStringLiteral("Delete");
    // Both times are cut to milliseconds before subtracting: 1999 and 2001 microseconds become 1
    // and 2, logged as 1 ms. The path goes through maskPath even when logPath replaces it.
    app.log->info(Logs::web, word + QLatin1Char(' ') + maskPath(logPath.isEmpty() ? path : logPath)
                                 + QStringLiteral(", ") + QString::number(reply->status) + QStringLiteral(" - ")
                                 + reply->statusMessage + QStringLiteral(" in ")
                                 + QString::number(after / 1000 - before / 1000) + QStringLiteral(" ms"));
    co_return reply;
}

QCoro::Task<std::shared_ptr<const HttpReply>> WebClient::get(QString path, QString logPath)
{
    return send(QByteArrayLiteral("GET"), std::move(path), std::nullopt, std::move(logPath));
}

QCoro::Task<std::shared_ptr<const HttpReply>> WebClient::post(QString path, std::optional<QJsonValue> data,
                                                              QString logPath)
{
    return send(QByteArrayLiteral("POST"), std::move(path), std::move(data), std::move(logPath));
}

QCoro::Task<std::shared_ptr<const HttpReply>> WebClient::del(QString path, QString logPath)
{
    return send(QByteArrayLiteral("DELETE"), std::move(path), std::nullopt, std::move(logPath));
}

QString WebClient::maskPath(const QString& path)
{
    // Stops at the first character that is not a letter, digit or underscore: list?key=ab12&x=1
    // becomes list?key=...&x=1.
    static const QRegularExpression key(QStringLiteral("key=[\\w]+"));
    QString masked = path;
    masked.replace(key, QStringLiteral("key=..."));
    return masked;
}

QString WebClient::overview(const QString& body)
{
    // Values of members whose names say they hold a secret, before cutting,
    // so that no part of one reaches the log.
    // One per thread: large bodies are summarised on worker threads.
    static thread_local const QRegularExpression secret(
        QStringLiteral(R"re("([^"\\]*(?:token|ticket|password|passwd|pwd|credential|secret)[^"\\]*)"\s*:\s*"(?:[^"\\]|\\.)*")re"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = body;
    // Keeps the member's name and replaces its whole text value: "userPwd" : "abc" becomes
    // "userPwd":"***". The pattern takes escaped quotes as part of the value, so it does not stop
    // halfway. Numbers and nested objects under such a name are not matched.
    masked.replace(secret, QStringLiteral(R"("\1":"***")"));
    return StringHelper::ellipses(masked, 128);
}

QString WebClient::overview(const HttpReply& reply)
{
    // A JSON reply is encoded again without spacing, so the cut length is spent on content.
    return overview(reply.isJson ? compactJson(reply.data) : reply.text());
}

QCoro::Task<QString> WebClient::overviewOf(std::shared_ptr<const HttpReply> reply)
{
    if (reply->bytes.size() < HttpClient::offThreadJsonBytes) {
        co_return overview(*reply);
    }
    // The reply is never changed once received, so the worker may read it.
    QFuture<QString> summarising = QtConcurrent::run([reply] { return overview(*reply); });
    const QString text = co_await summarising;
    co_return text;
}

// Answers the error text, or none when the result code is 0 and the needed data is there. A
// missing code counts as a failure. The code is stored in rsp before it is judged, so callers can
// tell failures apart by number as well as by text.
std::optional<QString> WebClient::getResponseErrorMessage(const std::shared_ptr<const HttpReply>& reply, WebRsp& rsp,
                                                          bool dataRequired)
{
    if (!reply) {
        return std::nullopt;
    }
    try {
        if (!reply->isObject()) {
            throw JsonFormatError("reply is not a JSON object");
        }
        const QJsonObject body = reply->data.toObject();
        const QJsonObject result = JsonRead::requiredObject(body, QStringLiteral("operationResult"));
        const std::optional<qint64> code = readResultCode(result);
        rsp.resultCode = code;
        if (!code || *code != 0) {
            if (code == codeModifyPassword) {
                return QStringLiteral("Please modify your password in Kelvane first.");
            }
            if (code == codeMoreInformation) {
                return QStringLiteral("More information is required for logging in to Tessaro.");
            }
            const QString desc = JsonRead::requiredString(result, QStringLiteral("ResultDesc"));
            // A failure the server did not describe is still a failure.
            return desc.isEmpty() ? QStringLiteral("Unknown error.") : desc;
        }
        // Only the member's presence counts: "data": null passes and is left to the reader.
        if (dataRequired && !body.contains(QLatin1String("data"))) {
            return QStringLiteral("No data.");
        }
        return std::nullopt;
    } catch (const std::exception&) {
        // A reply that does not have the expected form becomes the error text itself, so what the
        // server said is not lost.
        return reply->isObject() ? compactJson(reply->data) : reply->text();
    }
}

// True means failure, and the payload must then not be read. The reply is kept in rsp in both
// cases. One that is missing or not a JSON object gets a fixed text without going through
// getResponseErrorMessage.
bool WebClient::handleResponseError(const std::shared_ptr<const HttpReply>& reply, WebRsp& rsp, bool dataRequired)
{
    rsp.response = reply;
    if (reply && reply->isObject()) {
        rsp.error = getResponseErrorMessage(reply, rsp, dataRequired);
        return rsp.error.has_value();
    }
    rsp.error = QStringLiteral("Unknown error.");
    return true;
}

void WebClient::onTransportError(WebRsp& rsp, const HttpFailure& failure)
{
    rsp.error = failure.message;
    rsp.httpStatus = failure.reply ? std::optional<int>(failure.reply->status) : std::nullopt;
    rsp.certificateSha256 = failure.certificateSha256;
    rsp.certificateOrigin = failure.certificateOrigin;
    // A time-out is tested first, so its text wins even if a reply with status 401 is attached.
    // Other failures keep the message they came with.
    if (failure.socketTimeout) {
        rsp.error = QStringLiteral("Connection to Web Server timed out.");
    } else if (rsp.httpStatus == 401) {
        rsp.error = disconnectedText;
    }
    app.log->error(Logs::web, QStringLiteral("request error: ") + *rsp.error);
}

void WebClient::throwWebExeption(std::shared_ptr<WebRsp> rsp, const QString& description)
{
    const QString path = rsp->response ? rsp->response->url.path() : QString();
    app.log->error(Logs::web, QStringLiteral("web request exeption,path:") + path + QStringLiteral(",description:")
                                  + description + QStringLiteral(",error:") + rsp->errorText());
    // Taken before rsp is moved into the exception, since the order in which arguments are
    // evaluated is not fixed.
    const QString error = rsp->errorText();
    throw WebExeption(error, description, std::move(rsp));
}

QString WebClient::rsaEncrypt(const QString& text, const QString& modulusHex, const QString& exponentHex)
{
    // The text is encrypted as UTF-8, so the one-block limit counts bytes, not characters: é takes
    // two.
    const auto [cipher, error] = crypto().rsaEncrypt(text.toUtf8(), modulusHex, exponentHex);
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
    return QString::fromLatin1(cipher.toHex());
}

void WebClient::fetchKeyIfMissing()
{
    if (publicKeyModulus.isEmpty() || publicKeyExponent.isEmpty()) {
        // The fetch is started but not awaited, so the caller goes on at once with the key fields
        // as they are now.
        detach(getPublicKey());
    }
}

QString WebClient::encriptPassword(const QString& text)
{
    fetchKeyIfMissing();
    return rsaEncrypt(text, publicKeyModulus, publicKeyExponent);
}

PasswordKeyPair WebClient::makePasswordKey()
{
    fetchKeyIfMissing();
    PasswordKeyPair pair;
    // The UUID without braces has 36 characters, four of them hyphens; keeping 32 drops the last
    // four digits and leaves the hyphens in.
    pair.key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().left(32);
    // The same 32 characters under the server's public key; the plain form stays in the pair
    // beside it.
    pair.encKey = rsaEncrypt(pair.key, publicKeyModulus, publicKeyExponent);
    return pair;
}
