// The calls on the road to a session on a server device: the device-profile
// relation, the user's device setting, the shared setting and its driver,
// and the domain options with the decode-challenge rules.

#include "model/json_read.h"
#include "net/secret_box.h"
#include "net/web_call.h"
#include "util/json_util.h"

#include <QUuid>

namespace {

QJsonObject dataObject(const HttpReply& reply)
{
    const QJsonValue data = reply.data.toObject().value(QLatin1String("data"));
    if (!data.isObject()) {
        JsonRead::fail(QStringLiteral("data"), "an object");
    }
    return data.toObject();
}

} // namespace

QCoro::Task<DeviceProfileRel> WebClient::getDeviceProfileRel(QString devId)
{
    Call callInfo;
    callInfo.method = "GET";
    callInfo.path = QStringLiteral("Pallastro/DeviceProfileRel/getDeviceProfileRel/") + devId;
    callInfo.requestLine = QStringLiteral("request device profile rel");
    callInfo.errorName = QStringLiteral("device profile rel");
    auto request = call<DeviceProfileRel>(std::move(callInfo), [](const HttpReply& reply, DeviceProfileRel& rsp) {
        const QJsonObject data = dataObject(reply);
        JsonRead::requiredString(data, QStringLiteral("id"));
        JsonRead::requiredString(data, QStringLiteral("devId"));
        JsonRead::requiredString(data, QStringLiteral("userId"));
        JsonRead::checkOptionalString(data, QStringLiteral("profileId"));
        const QString last = JsonUtil::getStringValue(data, QStringLiteral("lastProfileId"));
        const QString incident = JsonUtil::getStringValue(data, QStringLiteral("lastIncidentId"));
        rsp.lastProfileId = last;
        rsp.lastIncidentId = incident;
    });
    DeviceProfileRel rsp = co_await std::move(request);
    if (rsp.hasError()) {
        rsp.lastProfileId.clear();
        rsp.lastIncidentId.clear();
    }
    co_return rsp;
}

QCoro::Task<DeviceSettingRsp> WebClient::getPallastroDeviceSetting(QString devId, QString profileId)
{
    DeviceSettingRsp failed;
    PasswordKeyPair pair;
    try {
        pair = makePasswordKey();
    } catch (const std::exception& e) {
        failed.error = QString::fromUtf8(e.what());
        co_return failed;
    }
    Call callInfo;
    callInfo.method = "POST";
    callInfo.path = QStringLiteral("PallastroDeviceSetting/getDeviceSetting");
    callInfo.body = QJsonObject{{QStringLiteral("profileId"), profileId},
                            {QStringLiteral("devId"), devId},
                            {QStringLiteral("encKey"), pair.encKey}};
    callInfo.requestLine = QStringLiteral("request device setting");
    callInfo.errorName = QStringLiteral("device setting");
    auto request = call<DeviceSettingRsp>(std::move(callInfo), [](const HttpReply& reply, DeviceSettingRsp& rsp) {
        auto setting = std::make_shared<DeviceSetting>();
        setting->loadFromJson(dataObject(reply));
        if (!setting->id.isEmpty()) {
            rsp.setting = setting;
        }
    });
    DeviceSettingRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        rsp.setting.reset();
    }
    if (rsp.setting) {
        std::vector<QString*> fields{&rsp.setting->cliSetting.UserPassword, &rsp.setting->cliSetting.EnablePassword};
        auto opening = openSecrets(std::move(fields), pair.key);
        co_await std::move(opening);
    }
    co_return rsp;
}

QCoro::Task<WebRsp> WebClient::savePallastroDeviceSetting(std::shared_ptr<DeviceSetting> setting)
{
    if (setting->id.isEmpty()) {
        setting->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    DeviceSetting sent = setting->clone();
    sent.cliSetting.UserPassword = encriptPassword(sent.cliSetting.UserPassword);
    sent.cliSetting.EnablePassword = encriptPassword(sent.cliSetting.EnablePassword);
    QJsonObject body;
    sent.saveToJson(body);
    Call callInfo;
    callInfo.method = "POST";
    callInfo.path = QStringLiteral("PallastroDeviceSetting/updateDeviceSetting");
    callInfo.body = body;
    callInfo.dataRequired = false;
    callInfo.requestLine = QStringLiteral("request update device setting");
    callInfo.errorName = QStringLiteral("update device setting");
    auto request = call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
    WebRsp rsp = co_await std::move(request);
    checkResponseErrorAndThrow(rsp, QStringLiteral("Failed to save Pallastro Device Setting."));
    co_return rsp;
}

QCoro::Task<WebRsp> WebClient::updateLastProfile(QString devId, QString profileId)
{
    Call callInfo;
    callInfo.method = "POST";
    callInfo.path = QStringLiteral("Pallastro/DeviceProfileRel/updateLastProfile");
    callInfo.body = QJsonObject{{QStringLiteral("devId"), devId}, {QStringLiteral("profileId"), profileId}};
    callInfo.dataRequired = false;
    callInfo.requestLine = QStringLiteral("request update last profile");
    callInfo.errorName = QStringLiteral("update last profile");
    auto request = call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
    WebRsp rsp = co_await std::move(request);
    checkResponseErrorAndThrow(rsp, QStringLiteral("Failed to update the last login template."));
    co_return rsp;
}

QCoro::Task<SharedDeviceSettingRsp> WebClient::getSharedDeviceSetting(QString devId)
{
    Call callInfo;
    callInfo.method = "GET";
    callInfo.path = QStringLiteral("DataModel/getSafeDeviceSettingByGuid/") + devId;
    callInfo.requestLine = QStringLiteral("request shared device setting");
    callInfo.errorName = QStringLiteral("shared device setting");
    auto request =
        call<SharedDeviceSettingRsp>(std::move(callInfo), [](const HttpReply& reply, SharedDeviceSettingRsp& rsp) {
            auto setting = std::make_shared<SharedDeviceSetting>();
            setting->loadFromJson(dataObject(reply));
            // The shared credentials are never the user's to see.
            setting->CliSetting.UserPassword.clear();
            setting->CliSetting.EnablePassword.clear();
            rsp.setting = setting;
        });
    SharedDeviceSettingRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        rsp.setting.reset();
    }
    checkResponseErrorAndThrow(rsp, QStringLiteral("Failed to load Shared Device Setting."));
    co_return rsp;
}

QCoro::Task<DriverRsp> WebClient::getDeviceDriver(QString driverId)
{
    Call callInfo;
    callInfo.method = "POST";
    callInfo.path = QStringLiteral("DeviceDriver/getDriverDatabyID");
    callInfo.body = QJsonObject{{QStringLiteral("devDriverId"), driverId}, {QStringLiteral("saveAs"), false}};
    callInfo.requestLine = QStringLiteral("request device driver");
    callInfo.errorName = QStringLiteral("device driver");
    auto request = call<DriverRsp>(std::move(callInfo), [](const HttpReply& reply, DriverRsp& rsp) {
        auto driver = std::make_shared<Driver>();
        driver->loadFromJson(JsonRead::requiredObject(dataObject(reply), QStringLiteral("driver")));
        rsp.driver = driver;
    });
    DriverRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        rsp.driver.reset();
    }
    checkResponseErrorAndThrow(rsp, QStringLiteral("Failed to load Driver(s)."));
    co_return rsp;
}

QCoro::Task<DomainOptionRsp> WebClient::getDomainOption()
{
    Call callInfo;
    callInfo.method = "GET";
    callInfo.path = QStringLiteral("Admin/DomainOptions");
    callInfo.requestLine = QStringLiteral("request domain option");
    callInfo.responseName = callInfo.errorName = QStringLiteral("domain option");
    auto request = call<DomainOptionRsp>(std::move(callInfo), [](const HttpReply& reply, DomainOptionRsp& rsp) {
        const QJsonObject data = dataObject(reply);
        const QJsonValue global = data.value(QLatin1String("globalCliSetting"));
        if (global.isUndefined() || global.isNull()) {
            return;
        }
        if (!global.isObject()) {
            JsonRead::fail(QStringLiteral("globalCliSetting"), "an object");
        }
        const QString rulesKey = QStringLiteral("decodeChallengeRule");
        for (const QJsonValue& element : JsonRead::optionalArray(global.toObject(), rulesKey)) {
            const QJsonObject json = JsonRead::objectElement(element, rulesKey);
            DecodeChallengeRule rule;
            rule.challengeFormat = JsonRead::requiredString(json, QStringLiteral("challengeFormat"));
            rule.challengeResponse = JsonRead::requiredString(json, QStringLiteral("challengeResponse"));
            rsp.globalCliSetting.decodeChallengeRule.append(rule);
        }
    });
    DomainOptionRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        rsp.globalCliSetting = GlobalCliSetting();
    }
    co_return rsp;
}
