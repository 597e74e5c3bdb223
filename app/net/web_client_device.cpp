// The calls on the road to a session on a server device: the device-profile
// relation, the user's device setting, the shared setting and its driver,
// and the domain options with the decode-challenge rules.

#include "model/json_read.h"
#include "net/reply_read.h"
#include "net/secret_box.h"
#include "net/web_call.h"
#include "util/json_util.h"

#include <QUuid>

using ReplyRead::dataObject;

// Reads which template and incident were last used on the device. Failures come back in the
// result's error and are not thrown.
QCoro::Task<DeviceProfileRel> WebClient::getDeviceProfileRel(QString devId)
{
    Call callInfo("GET", QStringLiteral("Pallastro/DeviceProfileRel/getDeviceProfileRel/") + devId);
    callInfo.named(QStringLiteral("device profile rel"));
    auto request = call<DeviceProfileRel>(std::move(callInfo), [](const HttpReply& reply, DeviceProfileRel& rsp) {
        const QJsonObject data = dataObject(reply);
        // The values of these members are not used; the calls are there for their checks, so a
        // reply without id, devId or userId is refused. The profileId may be absent but is checked
        // when it is there.
        JsonRead::requiredString(data, QStringLiteral("id"));
        JsonRead::requiredString(data, QStringLiteral("devId"));
        JsonRead::requiredString(data, QStringLiteral("userId"));
        JsonRead::checkOptionalString(data, QStringLiteral("profileId"));
        // Both texts are read before either is stored, so a failure on the second cannot leave rsp
        // half filled.
        const QString last = JsonUtil::getStringValue(data, QStringLiteral("lastProfileId"));
        const QString incident = JsonUtil::getStringValue(data, QStringLiteral("lastIncidentId"));
        rsp.lastProfileId = last;
        rsp.lastIncidentId = incident;
    });
    DeviceProfileRel rsp = co_await std::move(request);
    // With an error both ids are empty, so a caller cannot pick up a leftover value from a failed
    // reply.
    if (rsp.hasError()) {
        rsp.lastProfileId.clear();
        rsp.lastIncidentId.clear();
    }
    co_return rsp;
}

// Fetches the user's own setting with its secrets under a one-time key. Unlike the calls built on
// callOrThrow, it hands failures back in the result's error, including a failure to make the key.
QCoro::Task<DeviceSettingRsp> WebClient::getPallastroDeviceSetting(QString devId, QString profileId)
{
    DeviceSettingRsp failed;
    PasswordKeyPair pair;
    try {
        pair = makePasswordKey();
    } catch (const std::exception& e) {
        failed.error = QString::fromUtf8(e.what());
        // Nothing has been sent at this point; the caller gets a null setting and the reason.
        co_return failed;
    }
    const QJsonObject body{{QStringLiteral("profileId"), profileId},
                           {QStringLiteral("devId"), devId},
                           {QStringLiteral("encKey"), pair.encKey}};
    Call callInfo("POST", QStringLiteral("PallastroDeviceSetting/getDeviceSetting"), body);
    callInfo.named(QStringLiteral("device setting"));
    auto request = call<DeviceSettingRsp>(std::move(callInfo), [](const HttpReply& reply, DeviceSettingRsp& rsp) {
        auto setting = std::make_shared<DeviceSetting>();
        setting->loadFromJson(dataObject(reply));
        // A setting with an empty id is dropped. The result then has a null setting and no error,
        // so callers must test the pointer even after a successful call.
        if (!setting->id.isEmpty()) {
            rsp.setting = setting;
        }
    });
    DeviceSettingRsp rsp = co_await std::move(request);
    // A setting that came with an error is discarded, which also skips the decryption below.
    if (rsp.hasError()) {
        rsp.setting.reset();
    }
    if (rsp.setting) {
        // The addresses lie inside the object that rsp.setting owns, and rsp stays in this frame
        // during the await, so the decrypted text lands in the setting that is returned.
        std::vector<QString*> fields{&rsp.setting->cliSetting.UserPassword, &rsp.setting->cliSetting.EnablePassword};
        auto opening = openSecrets(std::move(fields), pair.key);
        co_await std::move(opening);
    }
    co_return rsp;
}

QCoro::Task<WebRsp> WebClient::savePallastroDeviceSetting(std::shared_ptr<DeviceSetting> setting)
{
    // The id is set on the caller's object, ahead of the clone, so the next save of the same
    // object updates this record instead of creating another.
    if (setting->id.isEmpty()) {
        setting->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    // Encryption is done on a copy, since the caller goes on using the plain passwords of the
    // original.
    DeviceSetting sent = setting->clone();
    sent.cliSetting.UserPassword = encriptPassword(sent.cliSetting.UserPassword);
    sent.cliSetting.EnablePassword = encriptPassword(sent.cliSetting.EnablePassword);
    QJsonObject body;
    sent.saveToJson(body);
    Call callInfo("POST", QStringLiteral("PallastroDeviceSetting/updateDeviceSetting"), body);
    // The server may answer without data here; success is all that matters.
    callInfo.dataRequired = false;
    callInfo.named(QStringLiteral("update device setting"));
    auto request = callOrThrow<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {},
                                       QStringLiteral("Failed to save Pallastro Device Setting."));
    WebRsp rsp = co_await std::move(request);
    co_return rsp;
}

// Records the template last used on a device, the value that getDeviceProfileRel later reads as
// lastProfileId. A failure is thrown.
QCoro::Task<WebRsp> WebClient::updateLastProfile(QString devId, QString profileId)
{
    const QJsonObject body{{QStringLiteral("devId"), devId}, {QStringLiteral("profileId"), profileId}};
    Call callInfo("POST", QStringLiteral("Pallastro/DeviceProfileRel/updateLastProfile"), body);
    callInfo.dataRequired = false;
    callInfo.named(QStringLiteral("update last profile"));
    return callOrThrow<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {},
                               QStringLiteral("Failed to update the last login template."));
}

// Loads the setting shared between users, for which no key is sent. A failure is thrown, so a
// returned result has its setting filled.
QCoro::Task<SharedDeviceSettingRsp> WebClient::getSharedDeviceSetting(QString devId)
{
    Call callInfo("GET", QStringLiteral("DataModel/getSafeDeviceSettingByGuid/") + devId);
    callInfo.named(QStringLiteral("shared device setting"));
    return callOrThrow<SharedDeviceSettingRsp>(
        std::move(callInfo),
        [](const HttpReply& reply, SharedDeviceSettingRsp& rsp) {
            auto setting = std::make_shared<SharedDeviceSetting>();
            setting->loadFromJson(dataObject(reply));
            // The shared credentials are never the user's to see.
            setting->CliSetting.UserPassword.clear();
            setting->CliSetting.EnablePassword.clear();
            // Stored last, after the credentials have been emptied, so the result does not hold
            // them at any moment.
            rsp.setting = setting;
        },
        QStringLiteral("Failed to load Shared Device Setting."));
}

QCoro::Task<DriverRsp> WebClient::getDeviceDriver(QString driverId)
{
    const QJsonObject body{{QStringLiteral("devDriverId"), driverId}, {QStringLiteral("saveAs"), false}};
    Call callInfo("POST", QStringLiteral("DeviceDriver/getDriverDatabyID"), body);
    callInfo.named(QStringLiteral("device driver"));
    return callOrThrow<DriverRsp>(
        std::move(callInfo),
        [](const HttpReply& reply, DriverRsp& rsp) {
            auto driver = std::make_shared<Driver>();
            // The driver sits one level down, in data.driver, and has to be an object; a reply
            // without it fails instead of giving an empty driver.
            driver->loadFromJson(JsonRead::requiredObject(dataObject(reply), QStringLiteral("driver")));
            rsp.driver = driver;
        },
        QStringLiteral("Failed to load Driver(s)."));
}

// Takes only the decode-challenge rules out of the domain options. Failures are reported in the
// result's error, not thrown.
QCoro::Task<DomainOptionRsp> WebClient::getDomainOption()
{
    Call callInfo("GET", QStringLiteral("Admin/DomainOptions"));
    callInfo.named(QStringLiteral("domain option")).responseName = QStringLiteral("domain option");
    auto request = call<DomainOptionRsp>(std::move(callInfo), [](const HttpReply& reply, DomainOptionRsp& rsp) {
        const QJsonObject data = dataObject(reply);
        const QJsonValue global = data.value(QLatin1String("globalCliSetting"));
        // A domain without this setting is a normal case: the reader ends early and the result has
        // no rules and no error. A value of any other kind than an object fails below.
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
            // A rule needs both its texts, so one incomplete rule fails the whole reply.
            rule.challengeFormat = JsonRead::requiredString(json, QStringLiteral("challengeFormat"));
            rule.challengeResponse = JsonRead::requiredString(json, QStringLiteral("challengeResponse"));
            rsp.globalCliSetting.decodeChallengeRule.append(rule);
        }
    });
    DomainOptionRsp rsp = co_await std::move(request);
    // Rules are appended one by one, so a bad third rule would come after two good ones; the reset
    // makes sure that a failed call carries no partial set.
    if (rsp.hasError()) {
        rsp.globalCliSetting = GlobalCliSetting();
    }
    co_return rsp;
}
