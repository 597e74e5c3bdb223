#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <stdexcept>

// The base of every server result.
struct WebRsp {
    QString error;       // empty on success
    int resultCode = 0;
    int statusCode = 0;  // HTTP status
    QString response;    // the raw reply
};

// A server call that failed.
class WebExeption : public std::runtime_error {
public:
    explicit WebExeption(QString error_, int statusCode_ = 0)
        : std::runtime_error(error_.toStdString()), error(std::move(error_)), statusCode(statusCode_)
    {
    }
    QString error;
    int statusCode;
};

// The server client: no server address and no token until a login.
class WebClient : public QObject {
    Q_OBJECT
public:
    explicit WebClient(QObject* parent = nullptr);

    // Posts the logout request; never throws, a failure is in the result.
    QCoro::Task<WebRsp> logout();

    QString clientServerUrl() const { return _clientServerUrl; }
    void setClientServerUrl(const QString& url) { _clientServerUrl = url; }

private:
    QString _clientServerUrl;
};
