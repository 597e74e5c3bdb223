// Live audit log: whether the server wants it, and the upload of one record.

#include "model/json_read.h"
#include "net/web_call.h"
#include "util/config.h"
#include "util/time_helper.h"

// Reads the server's switch for live audit logging and posts single audit records. uploadAuditLog
// sends the object built by toJson, in which the time travels as text made by
// TimeHelper::ymdhms24zone and the other members go under their own names.
QJsonObject AuditLog::toJson() const
{
    return QJsonObject{
        {QStringLiteral("time"), TimeHelper::ymdhms24zone(time)},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("userName"), userName},
        {QStringLiteral("machineName"), machineName},
        {QStringLiteral("tenantId"), tenantId},
        {QStringLiteral("tenantName"), tenantName},
        {QStringLiteral("domainId"), domainId},
        {QStringLiteral("domainName"), domainName},
        {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("deviceIp"), deviceIp},
        {QStringLiteral("deviceUser"), deviceUser},
        {QStringLiteral("command"), command},
        {QStringLiteral("message"), message},
    };
}

QCoro::Task<AuditLogSettingRsp> WebClient::getAuditLogSetting()
{
    Call callInfo("GET", QStringLiteral("systemSetting/getSystemSetting/LiveAuditLogSetting"));
    callInfo.named(QStringLiteral("audit log setting"));
    return call<AuditLogSettingRsp>(std::move(callInfo), [](const HttpReply& reply, AuditLogSettingRsp& rsp) {
        // The setting arrives as a text that holds a JSON object.
        const QJsonValue data = reply.data.toObject().value(QLatin1String("data"));
        if (!data.isString()) {
            JsonRead::fail(QStringLiteral("data"), "a text");
        }
        // The text is decoded as JSON in its own right: a data of "{\"enable\":true}" sets
        // rsp.enable to true.
        rsp.enable = JsonRead::requiredBool(JsonRead::decodeObject(data.toString()), QStringLiteral("enable"));
    });
}

QCoro::Task<WebRsp> WebClient::uploadAuditLog(AuditLog log)
{
    // The configured connect timeout serves as the send limit here; it has to be in the client's
    // options before the request goes out.
    httpClient->options.sendTimeoutMs = app.config->getConnectTimeout();
    Call callInfo("POST", QStringLiteral("Pallastro/UploadLiveAuditLog"), log.toJson());
    callInfo.named(QStringLiteral("upload audit log")).responseName = QStringLiteral("upload audit log");
    // Nothing is read from the reply, so the WebRsp tells only whether the upload went through.
    return call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
}
