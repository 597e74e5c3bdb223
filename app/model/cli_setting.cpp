/*
 * Moves the access data of a device between its members and a JSON object. Loading and saving have
 * to use the same keys, or a value is lost on the way back.
 */
#include "model/cli_setting.h"

#include "util/json_util.h"

using namespace Qt::Literals::StringLiterals;

// Overwrites every member, so nothing from an earlier load survives: an object without "SSHPort"
// sets the port back to 22.
bool CliSetting::loadFromJson(const QJsonObject &json)
{
    UserName = JsonUtil::getStringValue(json, u"UserName"_s);
    UserPassword = JsonUtil::getStringValue(json, u"UserPassword"_s);
    decodeChallengeEnable = JsonUtil::getBoolValue(json, u"decodeChallengeEnable"_s);
    decodeChallengePrivateKeyID = JsonUtil::getStringValue(json, u"decodeChallengePrivateKeyID"_s);
    EnableUsername = JsonUtil::getStringValue(json, u"EnableUsername"_s);
    EnablePassword = JsonUtil::getStringValue(json, u"EnablePassword"_s);
    AccessMethod = JsonUtil::getIntValue(json, u"AccessMethod"_s, 0);
    TelnetPort = JsonUtil::getIntValue(json, u"TelnetPort"_s, 23);
    SSHPort = JsonUtil::getIntValue(json, u"SSHPort"_s, 22);
    SSHKeyId = JsonUtil::getStringValue(json, u"SSHKeyId"_s);
    TelnetProxyIdForPallastro = JsonUtil::getStringValue(json, u"TelnetProxyIdForPallastro"_s);
    return true;
}

bool CliSetting::saveToJson(QJsonObject &json) const
{
    json.insert(u"UserName"_s, UserName);
    // Passwords go into the object exactly as they are held here.
    json.insert(u"UserPassword"_s, UserPassword);
    json.insert(u"decodeChallengeEnable"_s, decodeChallengeEnable);
    json.insert(u"decodeChallengePrivateKeyID"_s, decodeChallengePrivateKeyID);
    json.insert(u"EnableUsername"_s, EnableUsername);
    json.insert(u"EnablePassword"_s, EnablePassword);
    json.insert(u"AccessMethod"_s, AccessMethod);
    json.insert(u"TelnetPort"_s, TelnetPort);
    json.insert(u"SSHPort"_s, SSHPort);
    json.insert(u"SSHKeyId"_s, SSHKeyId);
    json.insert(u"TelnetProxyIdForPallastro"_s, TelnetProxyIdForPallastro);
    // Always sent as true; a reader ignores them.
    json.insert(u"isChangePassword"_s, true);
    json.insert(u"isChangeEnablePassword"_s, true);
    return true;
}

void CliSetting::copy(const CliSetting &other)
{
    *this = other;
}

void CliSetting::setPort(int port)
{
    // ConnectionData::port makes the same test, so a port set here is the one read there. With
    // method 2, setPort(2222) changes SSHPort and leaves TelnetPort alone.
    if (AccessMethod != 0)
        SSHPort = port;
    else
        TelnetPort = port;
}
