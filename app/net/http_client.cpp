#include "net/http_client.h"

#include "model/json_read.h"

#include <QCoro/QCoroFuture>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Room reserved ahead for a body is capped: the announced length is the peer's word.
constexpr qint64 maxReservedBytes = 256LL * 1024 * 1024;

// Follows one request through connecting, sending and receiving, with one
// timer for the phase under way. QNetworkAccessManager reports no "connected"
// event: a TLS connection is connected once encrypted, a plain one once the
// first bytes of the request went out. It also keeps the body as it arrives:
// a child of the reply, it lives exactly as long as the reply it reads.
class RequestWatch : public QObject {
public:
    using Accept = std::function<bool(const QUrl&, const QSslCertificate&)>;

    RequestWatch(QNetworkReply* reply, const HttpOptions& options, bool tls, bool hasBody, Accept accept)
        : QObject(reply), _reply(reply), _options(options), _accept(std::move(accept))
    {
        connect(reply, &QNetworkReply::sslErrors, this, &RequestWatch::onSslErrors);
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, &RequestWatch::expired);
        if (tls) {
            connect(reply, &QNetworkReply::encrypted, this, [this] { advance(Sending); });
        }
        // Qt reports the request sent once its head went out; a body is sent
        // when the upload reached its total.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent > 0) {
                advance(total > 0 && sent >= total ? Receiving : Sending);
            }
        });
        connect(reply, &QNetworkReply::requestSent, this, [this, hasBody] { advance(hasBody ? Sending : Receiving); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { advance(Receiving); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { advance(Receiving); });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            advance(Receiving);
            takeArrived();
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            _phase = Done;
            _timer.stop();
        });
        enter(Connecting);
    }

    // The whole body once the reply finished; the watch keeps none of it.
    QByteArray takeBody()
    {
        takeArrived();
        return std::move(_received);
    }

    QString timeoutText; // set when one of the time-outs ended the request
    // Set when the server's certificate failed verification and was refused.
    QString certificateText;
    QString certificateSha256;

private:
    enum Phase { Connecting, Sending, Receiving, Done };

    // The body is taken as it arrives, into room reserved for its announced
    // length: a large body then costs many small copies, never one long
    // pause of the event loop at the end.
    void takeArrived()
    {
        if (_received.isEmpty()) {
            const qint64 announced = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0 && announced <= maxReservedBytes) {
                _received.reserve(announced);
            }
        }
        _received.append(_reply->readAll());
    }

    int limitOf(Phase phase) const
    {
        switch (phase) {
        case Connecting: return _options.connectTimeoutMs;
        case Sending: return _options.sendTimeoutMs;
        case Receiving: return _options.receiveTimeoutMs;
        case Done: break;
        }
        return 0;
    }

    void enter(Phase phase)
    {
        _phase = phase;
        _timer.stop();
        const int limit = limitOf(phase);
        if (limit > 0) {
            _timer.start(limit);
        }
    }

    // Moves on to a later phase, or restarts the current one on progress.
    void advance(Phase phase)
    {
        if (_phase == Done) {
            return;
        }
        enter(phase > _phase ? phase : _phase);
    }

    void expired()
    {
        const QString ms = QString::number(limitOf(_phase));
        switch (_phase) {
        case Connecting: timeoutText = QStringLiteral("Connecting timed out [") + ms + QStringLiteral("ms]"); break;
        case Sending: timeoutText = QStringLiteral("Sending timeout[") + ms + QStringLiteral("ms]"); break;
        case Receiving: timeoutText = QStringLiteral("Receiving data timeout[") + ms + QStringLiteral("ms]"); break;
        case Done: return;
        }
        _phase = Done;
        _reply->abort();
    }

    void onSslErrors(const QList<QSslError>& errors)
    {
        QSslCertificate certificate = _reply->sslConfiguration().peerCertificate();
        if (certificate.isNull() && !errors.isEmpty()) {
            certificate = errors.first().certificate();
        }
        if (_accept && _accept(_reply->url(), certificate)) {
            _reply->ignoreSslErrors(errors);
            return;
        }
        QStringList texts;
        for (const QSslError& error : errors) {
            texts.append(error.errorString());
        }
        certificateText = QStringLiteral("CERTIFICATE_VERIFY_FAILED: ") + texts.join(QStringLiteral("; "));
        certificateSha256 = HttpClient::fingerprint(certificate);
    }

    QNetworkReply* _reply;
    HttpOptions _options;
    Accept _accept;
    QTimer _timer;
    Phase _phase = Connecting;
    QByteArray _received;
};

bool isJsonType(const QString& contentType)
{
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json"))
           || type == QLatin1String("text/json");
}

// Any JSON value, scalars included: QJsonDocument holds only objects and
// arrays, so the text is read as the one member of an object. Every number
// keeps the value written (10.0 is 10), as records read from local files do.
QJsonValue decodeJson(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument holder = QJsonDocument::fromJson(QByteArray("{\"v\":") + bytes + QByteArray("\n}"), &error);
    if (error.error != QJsonParseError::NoError || !holder.isObject()) {
        throw JsonFormatError("not a JSON text: " + error.errorString().toStdString());
    }
    return holder.object().value(QLatin1String("v"));
}

// A decoded body, or why it could not be decoded: the worker thread hands
// back a value rather than an exception.
struct DecodedBody {
    QJsonValue value;
    std::optional<QString> error;
};

DecodedBody decodeBody(const QByteArray& bytes)
{
    DecodedBody decoded;
    try {
        decoded.value = decodeJson(bytes);
    } catch (const std::exception& e) {
        decoded.error = QString::fromUtf8(e.what());
    }
    return decoded;
}

} // namespace

HttpFailure::HttpFailure(const QString& message_, std::shared_ptr<const HttpReply> reply_)
    : std::runtime_error(message_.toStdString()), message(message_), reply(std::move(reply_))
{
}

HttpClient::HttpClient(QObject* parent) : QObject(parent), _nam(new QNetworkAccessManager(this))
{
    _nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::closeConnections()
{
    // Clearing the cache also drops connections that carry a request, whose
    // reply then never finishes: with requests under way it waits for them.
    if (_inFlight > 0) {
        _closePending = true;
        return;
    }
    _closePending = false;
    _nam->clearConnectionCache();
}

void HttpClient::requestEnded()
{
    --_inFlight;
    if (_inFlight == 0 && _closePending) {
        // After the reply's own handling, which may already send the next request.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_inFlight == 0 && _closePending) {
                    closeConnections();
                }
            },
            Qt::QueuedConnection);
    }
}

QUrl HttpClient::resolve(const QString& baseUrl, const QString& path)
{
    QString text;
    if (path.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) {
        text = path;
    } else {
        text = baseUrl + path;
        const QStringList pieces = text.split(QStringLiteral(":/"));
        if (pieces.size() == 2) {
            QString rest = pieces.at(1);
            rest.replace(QStringLiteral("//"), QStringLiteral("/"));
            text = pieces.at(0) + QStringLiteral(":/") + rest;
        }
    }
    return QUrl(text, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
}

QString HttpClient::hostOf(const QUrl& url)
{
    // QUrl hands out an IPv6 literal without the brackets it needs in an address.
    const QString host = url.host();
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString HttpClient::originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + hostOf(url).toLower() + QLatin1Char(':') + QString::number(port);
}

QString HttpClient::fingerprint(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

QCoro::Task<std::shared_ptr<const HttpReply>> HttpClient::request(QByteArray method, QString path,
                                                                  std::optional<QJsonValue> body)
{
    std::optional<QByteArray> payload;
    if (body) {
        payload = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                                  : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
    }
    return perform(std::move(method), std::move(path), std::move(payload));
}

QCoro::Task<std::shared_ptr<const HttpReply>> HttpClient::requestText(QByteArray method, QString path,
                                                                      QByteArray jsonText)
{
    return perform(std::move(method), std::move(path), std::move(jsonText));
}

QCoro::Task<std::shared_ptr<const HttpReply>> HttpClient::perform(QByteArray method, QString path,
                                                                  std::optional<QByteArray> body)
{
    // Everything shared is read here, before the first wait.
    const HttpOptions taken = options;
    const auto accept = badCertificateCallback;
    const QUrl url = resolve(taken.baseUrl, path);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw HttpFailure(QStringLiteral("Invalid url: ") + url.toString());
    }
    const bool tls = scheme == QLatin1String("https");

    QNetworkRequest request(url);
    bool typed = false;
    for (auto it = taken.headers.cbegin(); it != taken.headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        typed = typed || it.key().compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0;
    }
    if (body && !typed) {
        request.setRawHeader("content-type", "application/json; charset=utf-8");
    }
    if (tls) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setSslOption(QSsl::SslOptionDisableLegacyRenegotiation, !allowLegacyRenegotiation);
        request.setSslConfiguration(ssl);
    }
    const QByteArray payload = body.value_or(QByteArray());

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        body ? _nam->sendCustomRequest(request, method, payload) : _nam->sendCustomRequest(request, method),
        [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* raw = reply.get();
    auto* watch = new RequestWatch(raw, taken, tls, body.has_value(), accept);
    if (!raw->isFinished()) {
        ++_inFlight;
        connect(raw, &QNetworkReply::finished, this, &HttpClient::requestEnded);
    }

    if (!raw->isFinished()) {
        auto finished = qCoro(raw, &QNetworkReply::finished);
        co_await std::move(finished);
    }

    auto result = std::make_shared<HttpReply>();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered = status.isValid() && watch->timeoutText.isEmpty();
    if (!watch->timeoutText.isEmpty()) {
        throw HttpFailure(watch->timeoutText);
    }
    if (!watch->certificateText.isEmpty()) {
        HttpFailure failure(watch->certificateText);
        failure.certificateSha256 = watch->certificateSha256;
        failure.certificateOrigin = originOf(url);
        throw failure;
    }
    if (answered) {
        result->status = status.toInt();
        result->statusMessage = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        result->url = raw->url();
        result->bytes = watch->takeBody();
    }
    // A reply cut short is no reply: its body cannot be trusted.
    const QNetworkReply::NetworkError error = raw->error();
    // Errors below 200 are the network's (refused, closed, cut short); the
    // others come from the status of a complete reply.
    const bool statusError = error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied;
    if (!answered || !statusError) {
        HttpFailure failure(raw->errorString());
        failure.socketTimeout = error == QNetworkReply::TimeoutError;
        throw failure;
    }
    const bool success = result->status >= 200 && result->status <= 299;
    const bool json = isJsonType(raw->header(QNetworkRequest::ContentTypeHeader).toString());
    // Everything is read from the network reply: it goes now, not after a
    // long decoding (nor after this client, whose manager owns it).
    reply.reset();
    if (!result->bytes.isEmpty() && json) {
        DecodedBody decoded;
        if (result->bytes.size() >= offThreadJsonBytes) {
            // A large body keeps the JSON parser busy for hundreds of
            // milliseconds: it is decoded beside the event loop, and the
            // request goes on here once the value is ready.
            QFuture<DecodedBody> decoding = QtConcurrent::run(decodeBody, result->bytes);
            decoded = co_await decoding;
        } else {
            decoded = decodeBody(result->bytes);
        }
        if (!decoded.error) {
            result->data = std::move(decoded.value);
            result->isJson = true;
        } else if (success) {
            // A failed status stays a status failure that carries the text.
            throw HttpFailure(QStringLiteral("Invalid JSON reply: ") + *decoded.error);
        }
    }
    if (!success) {
        throw HttpFailure(QStringLiteral("Http status error [") + QString::number(result->status) + QLatin1Char(']'),
                          result);
    }
    co_return result;
}
