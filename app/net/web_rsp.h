#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <optional>

struct HttpReply;

// The base of every server result. A failed call still returns a complete
// record: its payload fields keep their empty values.
struct WebRsp {
    virtual ~WebRsp() = default;

    std::optional<QString> error;     // none: success; any text: the failure to show
    std::optional<qint64> resultCode; // the reply's "ResultCode" once read
    std::optional<int> httpStatus;    // the status of a transport failure that carried a reply
    std::shared_ptr<const HttpReply> response; // the 2xx reply, once checked
    // A server certificate that failed verification: its SHA-256 fingerprint
    // and the origin that presented it, so that trusting it can pin exactly it.
    QString certificateSha256;
    QString certificateOrigin;

    bool hasError() const { return error.has_value() && !error->isEmpty(); }
    QString errorText() const { return error.value_or(QString()); }
    bool isCertError() const { return error && error->contains(QLatin1String("CERTIFICATE_VERIFY_FAILED")); }
};

struct StringWebRsp : WebRsp {
    std::optional<QString> data;
};

struct BoolWebRsp : WebRsp {
    bool result = false;
};

// A failed server call of the kind that throws: the result's error text, the
// call's own failure text, and the result itself.
class WebExeption : public std::exception {
public:
    explicit WebExeption(QString error_, QString description_ = {}, std::shared_ptr<WebRsp> rsp_ = {})
        : error(std::move(error_)), description(std::move(description_)), rsp(std::move(rsp_)),
          _what(error.toStdString())
    {
    }
    const char* what() const noexcept override { return _what.c_str(); }

    QString error;
    QString description;
    std::shared_ptr<WebRsp> rsp;

private:
    std::string _what;
};
