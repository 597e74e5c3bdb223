// Device types and their icon files.

#include "model/json_read.h"
#include "net/web_call.h"

#include <QSaveFile>

QCoro::Task<DeviceTypeRsp> WebClient::getAllDeviceType()
{
    Call callInfo;
    callInfo.method = "GET";
    callInfo.path = QStringLiteral("SystemModel/getAllDisplayDeviceTypes");
    callInfo.requestLine = QStringLiteral("request device types");
    callInfo.errorName = QStringLiteral("device types");
    auto request = call<DeviceTypeRsp>(std::move(callInfo), [](const HttpReply& reply, DeviceTypeRsp& rsp) {
        const QJsonValue data = reply.data.toObject().value(QLatin1String("data"));
        if (!data.isArray()) {
            JsonRead::fail(QStringLiteral("data"), "an array");
        }
        for (const QJsonValue& element : data.toArray()) {
            DeviceType type;
            type.loadFromJson(JsonRead::objectElement(element, QStringLiteral("data")));
            rsp.types.append(type);
        }
    });
    DeviceTypeRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        rsp.types.clear();
    }
    checkResponseErrorAndThrow(rsp, QStringLiteral("Failed to get device type(s)."));
    co_return rsp;
}

QCoro::Task<bool> WebClient::download(QString path, QString filePath)
{
    try {
        auto request = get(path);
        const std::shared_ptr<const HttpReply> reply = co_await std::move(request);
        // Written beside the old file and renamed only when complete, so a
        // failed or cut download never leaves a broken image behind.
        QSaveFile file(filePath);
        if (file.open(QIODevice::WriteOnly) && file.write(reply->bytes) == reply->bytes.size()) {
            co_return file.commit();
        }
    } catch (const std::exception&) {
        // A missing icon falls back to the default image.
    }
    co_return false;
}
