/*
 * Reads and writes device settings as three nested levels: the device holds its CLI setting, which
 * holds the login script data; a driver reads the same script type from its own layout. Each level
 * hands the nested object to the next, and an exception from below passes through unchanged. A
 * text enters by loadFromJsonString, which decodes it, picks the payload and then runs the same
 * loadFromJson as everything else.
 */
#include "model/shared_device_setting.h"

#include "model/json_read.h"
#include "util/json_util.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Missing and null both mean "no script".
std::optional<QJsonValue> scriptMember(const QJsonObject &json, const QString &key)
{
    // The value is kept raw, with no check of its type, so an empty text or false still counts as
    // a script.
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

} // namespace

bool LoginScriptData::loadFromJson(const QJsonObject &json)
{
    UseLoginScript = JsonUtil::getBoolValue(json, u"UseLoginScript"_s);
    Private = scriptMember(json, u"Private"_s);
    NonePrivate = scriptMember(json, u"NonePrivate"_s);
    cliModes = scriptMember(json, u"cliModes"_s);
    return true;
}

bool LoginScriptData::saveToJson(QJsonObject &json) const
{
    json.insert(u"UseLoginScript"_s, UseLoginScript);
    // Scripts that are not set are left out instead of written as null, so a missing member stays
    // missing over a load and save; one that was null becomes missing.
    if (Private)
        json.insert(u"Private"_s, *Private);
    if (NonePrivate)
        json.insert(u"NonePrivate"_s, *NonePrivate);
    if (cliModes)
        json.insert(u"cliModes"_s, *cliModes);
    return true;
}

bool SharedCliSetting::loadFromJson(const QJsonObject &json)
{
    UserName = JsonUtil::getStringValue(json, u"UserName"_s);
    UserPassword = JsonUtil::getStringValue(json, u"UserPassword"_s);
    EnableUsername = JsonUtil::getStringValue(json, u"EnableUsername"_s);
    EnablePassword = JsonUtil::getStringValue(json, u"EnablePassword"_s);
    LoginPrompt = JsonUtil::getStringValue(json, u"LoginPrompt"_s);
    PasswordPrompt = JsonUtil::getStringValue(json, u"PasswordPrompt"_s);
    EnableUsernameprompt = JsonUtil::getStringValue(json, u"EnableUsernameprompt"_s);
    EnablePasswordPrompt = JsonUtil::getStringValue(json, u"EnablePasswordPrompt"_s);
    NonprivilegePrompt = JsonUtil::getStringValue(json, u"NonprivilegePrompt"_s);
    PrivilegePrompt = JsonUtil::getStringValue(json, u"PrivilegePrompt"_s);
    AccessMethod = JsonUtil::getIntValue(json, u"AccessMethod"_s, 0);
    // The ports have no fallback: a setting without either of them is refused, unlike one without
    // an access method.
    TelnetPort = JsonRead::requiredInt(json, u"TelnetPort"_s);
    SSHPort = JsonRead::requiredInt(json, u"SSHPort"_s);
    SSHKeyId = JsonUtil::getStringValue(json, u"SSHKeyId"_s);
    TelnetProxyIdForPallastro = JsonUtil::getStringValue(json, u"TelnetProxyIdForPallastro"_s);
    // Not kept, but a wrongly typed value is still a malformed setting.
    JsonRead::checkOptionalBool(json, u"decodeChallengeEnable"_s);
    JsonRead::checkOptionalString(json, u"decodeChallengePrivateKeyID"_s);
    // Tested first because requiredObject would refuse a missing or null script, which is allowed
    // here. A text or number still throws. Without a script the member keeps what it held before.
    const QJsonValue script = json.value(u"LoginScript"_s);
    if (!script.isUndefined() && !script.isNull())
        LoginScript.loadFromJson(JsonRead::requiredObject(json, u"LoginScript"_s));
    return true;
}

bool SharedCliSetting::saveToJson(QJsonObject &json) const
{
    json.insert(u"UserName"_s, UserName);
    json.insert(u"UserPassword"_s, UserPassword);
    json.insert(u"EnableUsername"_s, EnableUsername);
    json.insert(u"EnablePassword"_s, EnablePassword);
    json.insert(u"LoginPrompt"_s, LoginPrompt);
    json.insert(u"PasswordPrompt"_s, PasswordPrompt);
    json.insert(u"EnableUsernameprompt"_s, EnableUsernameprompt);
    json.insert(u"EnablePasswordPrompt"_s, EnablePasswordPrompt);
    json.insert(u"NonprivilegePrompt"_s, NonprivilegePrompt);
    json.insert(u"PrivilegePrompt"_s, PrivilegePrompt);
    json.insert(u"AccessMethod"_s, AccessMethod);
    json.insert(u"TelnetPort"_s, TelnetPort);
    json.insert(u"SSHPort"_s, SSHPort);
    json.insert(u"SSHKeyId"_s, SSHKeyId);
    json.insert(u"TelnetProxyIdForPallastro"_s, TelnetProxyIdForPallastro);
    // Written even when loading found no script; the object then holds at least "UseLoginScript".
    QJsonObject script;
    LoginScript.saveToJson(script);
    json.insert(u"LoginScript"_s, script);
    return true;
}

bool SharedDeviceSetting::loadFromJson(const QJsonObject &json)
{
    ID = JsonUtil::getStringValue(json, u"ID"_s);
    HostName = JsonUtil::getStringValue(json, u"HostName"_s);
    ManageIp = JsonUtil::getStringValue(json, u"ManageIp"_s);
    DriverId = JsonUtil::getStringValue(json, u"DriverId"_s);
    // A missing subtype reads as -1, which keeps it apart from a real 0.
    SubType = JsonUtil::getIntValue(json, u"SubType"_s, -1);
    EnableCmd = JsonUtil::getStringValue(json, u"EnableCmd"_s);
    CliSetting.loadFromJson(JsonRead::requiredObject(json, u"CliSetting"_s));
    return true;
}

bool SharedDeviceSetting::loadFromJsonString(const QString &text)
{
    // An empty text is the one case reported by false; any other bad input throws.
    if (text.isEmpty())
        return false;
    // Accepts both {"data":{...}} and the bare object. A port written as 23.0 is refused, yet a
    // 5.0 inside a raw script value is kept as the number 5, because the record is finally read
    // from the exact numbers.
    JsonRead::loadFromText(*this, text, JsonRead::unwrapData);
    return true;
}

bool SharedDeviceSetting::saveToJson(QJsonObject &json) const
{
    json.insert(u"ID"_s, ID);
    json.insert(u"HostName"_s, HostName);
    json.insert(u"ManageIp"_s, ManageIp);
    json.insert(u"DriverId"_s, DriverId);
    json.insert(u"EnableCmd"_s, EnableCmd);
    json.insert(u"SubType"_s, SubType);
    QJsonObject cli;
    CliSetting.saveToJson(cli);
    json.insert(u"CliSetting"_s, cli);
    return true;
}

bool Driver::loadFromJson(const QJsonObject &json)
{
    // The ID must be there but is not kept.
    JsonRead::requiredString(json, u"ID"_s);
    const QJsonObject cliParam = JsonRead::requiredObject(json, u"cliParam"_s);
    // The command and the script sit inside "cliParam", the ports beside it at the top level.
    enableCmd = JsonRead::requiredString(cliParam, u"EnableCmd"_s);
    // Read so that a wrongly typed port fails the driver; the values are not used.
    JsonUtil::getIntValue(json, u"TelnetPort"_s, 23);
    JsonUtil::getIntValue(json, u"SSHPort"_s, 22);
    // Here the script object is required, while in SharedCliSetting it may be missing.
    loginScript.loadFromJson(JsonRead::requiredObject(cliParam, u"LoginScript"_s));
    return true;
}
