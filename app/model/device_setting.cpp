/*
 * Converts a device's login setting to and from JSON and leaves the nested "cliSetting" object to
 * CliSetting. A missing required member throws, and the members read before it keep their new
 * values.
 */
#include "model/device_setting.h"

#include "model/json_read.h"
#include "util/json_util.h"

using namespace Qt::Literals::StringLiterals;

bool DeviceSetting::loadFromJson(const QJsonObject &json)
{
    id = JsonRead::requiredString(json, u"id"_s);
    userId = JsonRead::requiredString(json, u"userId"_s);
    profileId = JsonRead::requiredString(json, u"profileId"_s);
    version = JsonUtil::getIntValue(json, u"version"_s, 0);
    devId = JsonUtil::getStringValue(json, u"devId"_s);
    hostname = JsonUtil::getStringValue(json, u"hostname"_s);
    manageIp = JsonUtil::getStringValue(json, u"manageIp"_s);
    // The object itself is required but its members are not: an empty one loads as Telnet on port
    // 23.
    cliSetting.loadFromJson(JsonRead::requiredObject(json, u"cliSetting"_s));
    return true;
}

bool DeviceSetting::saveToJson(QJsonObject &json) const
{
    json.insert(u"id"_s, id);
    json.insert(u"userId"_s, userId);
    json.insert(u"profileId"_s, profileId);
    json.insert(u"version"_s, version);
    json.insert(u"devId"_s, devId);
    json.insert(u"hostname"_s, hostname);
    json.insert(u"manageIp"_s, manageIp);
    QJsonObject cli;
    cliSetting.saveToJson(cli);
    // Inserted only once filled, because the outer object stores a copy.
    json.insert(u"cliSetting"_s, cli);
    return true;
}

// Copies member by member, so a new field must be added here as well.
DeviceSetting DeviceSetting::clone() const
{
    DeviceSetting copy;
    copy.id = id;
    copy.userId = userId;
    copy.profileId = profileId;
    copy.devId = devId;
    copy.version = version;
    copy.hostname = hostname;
    copy.manageIp = manageIp;
    copy.cliSetting.copy(cliSetting);
    return copy;
}
