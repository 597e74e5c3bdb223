#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <stdexcept>

// The base of every server result.
struct WebRsp {
    QString error;       // empty on success
    int resultCode = 0;
    int statusCode = 0;  // HTTP status
    QString response;    // the raw reply
    // The HTTP status of a transport failure that carried a reply; none otherwise.
    std::optional<int> httpStatus;
};

// A server call that failed.
class WebExeption : public std::runtime_error {
public:
    explicit WebExeption(QString error_, int statusCode_ = 0)
        : std::runtime_error(error_.toStdString()), error(std::move(error_)), statusCode(statusCode_)
    {
        rsp.error = error;
    }
    // The result's error text, the call's own failure text and the result.
    WebExeption(QString error_, QString description_, WebRsp rsp_)
        : std::runtime_error(error_.toStdString()), error(std::move(error_)), statusCode(rsp_.statusCode),
          description(std::move(description_)), rsp(std::move(rsp_))
    {
    }
    QString error;
    int statusCode;
    QString description;
    WebRsp rsp;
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
