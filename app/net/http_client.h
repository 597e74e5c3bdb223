#pragma once

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QSslCertificate;

// One reply of the server as the client received it.
struct HttpReply {
    int status = 0;
    QString statusMessage;
    QUrl url;           // the final address of the request
    QByteArray bytes;   // the body as received
    bool isJson = false; // the content type named JSON and the body decoded
    QJsonValue data;    // the decoded body when isJson

    bool isObject() const { return isJson && data.isObject(); }
    // The body's own text (UTF-8).
    QString text() const { return QString::fromUtf8(bytes); }
};

// A request that did not end in a 2xx reply: the message is the text shown
// to users; reply is set when the server answered (a status failure).
class HttpFailure : public std::runtime_error {
public:
    HttpFailure(const QString& message, std::shared_ptr<const HttpReply> reply = {});

    QString message;
    std::shared_ptr<const HttpReply> reply;
    // The socket itself gave up connecting (not one of the client's own time-outs).
    bool socketTimeout = false;
    // For a server certificate that failed verification: the SHA-256
    // fingerprint (lower-case hex) of that certificate and the origin
    // (scheme://host:port) that presented it.
    QString certificateSha256;
    QString certificateOrigin;
};

// The options every request starts from; a request copies them when it
// starts, so a change made while it runs does not touch it.
struct HttpOptions {
    QString baseUrl;
    int connectTimeoutMs = 0; // 0: no limit of our own
    int sendTimeoutMs = 0;
    int receiveTimeoutMs = 0;
    QMap<QString, QString> headers;
};

// HTTP(S) over QNetworkAccessManager with the three time-outs that it lacks,
// each measured per request: connecting (TCP and TLS), sending (no upload
// progress for that long) and receiving (no reply data for that long). JSON
// bodies go out encoded and come back decoded; a status outside 200..299 is a
// failure that carries the reply.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // JSON bodies of at least this many bytes are decoded on a worker thread.
    static constexpr qsizetype offThreadJsonBytes = 256 * 1024;

    HttpOptions options;
    // Asked for a server certificate that failed verification: true accepts
    // it for this request. Unset: every such certificate is refused.
    std::function<bool(const QUrl& url, const QSslCertificate& certificate)> badCertificateCallback;
    // Allows servers that need the old, unsafe TLS renegotiation.
    bool allowLegacyRenegotiation = false;

    // Sends one request; body, when given, goes as JSON. Throws HttpFailure.
    QCoro::Task<std::shared_ptr<const HttpReply>> request(QByteArray method, QString path,
                                                          std::optional<QJsonValue> body = std::nullopt);
    // The same with a body that is already a JSON text, sent byte for byte.
    QCoro::Task<std::shared_ptr<const HttpReply>> requestText(QByteArray method, QString path, QByteArray jsonText);

    // Drops idle connections, so the next request connects (and verifies)
    // anew; with requests under way, once the last of them has ended.
    void closeConnections();

    // The address a path reaches from a base: a path that starts with
    // "http:" or "https:" is taken as it is; any other is appended to the
    // base as text, doubled slashes after the scheme are made single and
    // dot segments are removed.
    static QUrl resolve(const QString& baseUrl, const QString& path);
    // scheme://host:port of an address, with the scheme's default port filled in.
    static QString originOf(const QUrl& url);
    // The address's host as an address writes it: an IPv6 literal in brackets.
    static QString hostOf(const QUrl& url);
    // SHA-256 of the certificate's DER form, lower-case hex.
    static QString fingerprint(const QSslCertificate& certificate);

private:
    QCoro::Task<std::shared_ptr<const HttpReply>> perform(QByteArray method, QString path,
                                                          std::optional<QByteArray> payload);

    void requestEnded();

    QNetworkAccessManager* _nam;
    int _inFlight = 0;
    bool _closePending = false;
};
