// Device types and their icon files.

#include "model/json_read.h"
#include "net/reply_read.h"
#include "net/web_call.h"

#include <QSaveFile>

QCoro::Task<DeviceTypeRsp> WebClient::getAllDeviceType()
{
    Call callInfo("GET", QStringLiteral("SystemModel/getAllDisplayDeviceTypes"));
    callInfo.named(QStringLiteral("device types"));
    return callOrThrow<DeviceTypeRsp>(
        std::move(callInfo),
        [](const HttpReply& reply, DeviceTypeRsp& rsp) {
            for (const QJsonValue& element : ReplyRead::dataArray(reply)) {
                DeviceType type;
                type.loadFromJson(JsonRead::objectElement(element, QStringLiteral("data")));
                rsp.types.append(type);
            }
        },
        QStringLiteral("Failed to get device type(s)."));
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
