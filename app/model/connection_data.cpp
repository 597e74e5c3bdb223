/*
 * Loads, saves and copies a session's data while keeping three things in step: the network-setting
 * text, the jump box and key objects, and their IDs in the CLI setting. Loading uses the IDs to
 * pick objects out of the parsed text, and saving builds the text anew from the objects. The
 * setters change an object and its ID but not the text. After a setter, call
 * saveNetworkSettingInfo before clone, because clone rebuilds the objects from the text.
 */
#include "model/connection_data.h"

#include "mgr/network_setting_mgr.h"
#include "model/json_read.h"
#include "model/shared_device_setting.h"
#include "util/json_util.h"

#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

QString newUniqueId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// The ID is made here and is not part of the JSON, so loading the same stored data into two
// objects gives two IDs unless takeUniqueIdOf joins them.
ConnectionData::ConnectionData()
    : _uniqueId(newUniqueId())
{
}

bool ConnectionData::loadFromJson(const QJsonObject &json)
{
    isLocal = JsonRead::requiredBool(json, u"isLocal"_s);
    name = JsonRead::requiredString(json, u"name"_s);
    tenantId = JsonRead::requiredString(json, u"tenantId"_s);
    tenantName = JsonRead::requiredString(json, u"tenantName"_s);
    domainId = JsonRead::requiredString(json, u"domainId"_s);
    domainName = JsonRead::requiredString(json, u"domainName"_s);
    stDeviceSetting.loadFromJson(JsonRead::requiredObject(json, u"stDeviceSetting"_s));
    netwokSetting = JsonRead::requiredString(json, u"netwokSetting"_s);
    // Has to follow both the device setting, which holds the IDs to look for, and the text, which
    // holds the objects.
    loadNetworkSettingInfo();
    devSetting = JsonRead::requiredString(json, u"devSetting"_s);
    driver = JsonRead::requiredString(json, u"driver"_s);
    mainType = JsonRead::requiredInt(json, u"mainType"_s);
    subType = JsonRead::requiredInt(json, u"subType"_s);
    // These last two members are optional, so stored data without them still loads.
    intfName = JsonUtil::getStringValue(json, u"intfName"_s);
    profileName = JsonUtil::getStringValue(json, u"profileName"_s);
    return true;
}

bool ConnectionData::saveToJson(QJsonObject &json)
{
    // Comes first because the text inserted below would otherwise miss changes made through the
    // setters. This is also why saving is not const.
    saveNetworkSettingInfo();
    json.insert(u"isLocal"_s, isLocal);
    json.insert(u"name"_s, name);
    json.insert(u"tenantId"_s, tenantId);
    json.insert(u"tenantName"_s, tenantName);
    json.insert(u"domainId"_s, domainId);
    json.insert(u"domainName"_s, domainName);
    QJsonObject device;
    stDeviceSetting.saveToJson(device);
    json.insert(u"stDeviceSetting"_s, device);
    json.insert(u"netwokSetting"_s, netwokSetting);
    json.insert(u"devSetting"_s, devSetting);
    json.insert(u"driver"_s, driver);
    json.insert(u"mainType"_s, mainType);
    json.insert(u"subType"_s, subType);
    json.insert(u"intfName"_s, intfName);
    json.insert(u"profileName"_s, profileName);
    return true;
}

ConnectionData ConnectionData::clone(bool keepUniqueId) const
{
    ConnectionData copy;
    copy.isLocal = isLocal;
    copy.name = name;
    copy.tenantId = tenantId;
    copy.tenantName = tenantName;
    copy.domainId = domainId;
    copy.domainName = domainName;
    copy.netwokSetting = netwokSetting;
    copy.devSetting = devSetting;
    copy.driver = driver;
    copy.mainType = mainType;
    copy.subType = subType;
    copy.intfName = intfName;
    copy.profileName = profileName;
    copy.prevProfileId = prevProfileId;
    copy.stDeviceSetting = stDeviceSetting.clone();
    // The new object already has its own ID from the constructor; it is replaced only on request.
    if (keepUniqueId)
        copy._uniqueId = _uniqueId;
    // Runs last, as it needs the copied text and CLI setting. Sharing the pointers instead would
    // let an edit of the copy's jump box change the original too.
    copy.loadNetworkSettingInfo();
    return copy;
}

void ConnectionData::loadNetworkSettingInfo()
{
    if (netwokSetting.isEmpty())
        return;
    NetworkSettingMgr mgr;
    JsonRead::loadFromText(mgr, netwokSetting);
    // The ids in the CLI setting are the reference; they stay as they are.
    const CliSetting &cli = stDeviceSetting.cliSetting;
    // The manager lives only for this call; the shared pointers keep the chosen objects alive
    // after it is gone.
    _jumpbox = mgr.getJumpboxById(cli.TelnetProxyIdForPallastro);
    _privateKey = mgr.getSshPrivateKeyById(cli.SSHKeyId);
    _decodeChallengePrivateKey = mgr.getSshPrivateKeyById(cli.decodeChallengePrivateKeyID);
}

void ConnectionData::saveNetworkSettingInfo()
{
    // The new text replaces the old one whole, so jump boxes and keys that cannot be reached from
    // these three objects drop out of it.
    netwokSetting =
        NetworkSettingMgr::getJsonString(_jumpbox, _privateKey, _decodeChallengePrivateKey);
}

void ConnectionData::adjustDeviceSetting()
{
    // The adjusted shared setting is deliberately not written back into
    // devSetting: nothing reads these members, and writing them would put the
    // login password into a second text.
    SharedDeviceSetting shared;
    try {
        if (!shared.loadFromJsonString(devSetting))
            return;
    } catch (...) {
        return;
    }
    const CliSetting &cli = stDeviceSetting.cliSetting;
    shared.CliSetting.UserName = cli.UserName;
    shared.CliSetting.UserPassword = cli.UserPassword;
    shared.CliSetting.EnableUsername = cli.EnableUsername;
}

void ConnectionData::setJumpbox(std::shared_ptr<Jumpbox> value)
{
    // The ID is read before the move, which leaves the parameter null. The two key setters below
    // depend on the same order.
    stDeviceSetting.cliSetting.TelnetProxyIdForPallastro = value ? value->ID : QString();
    _jumpbox = std::move(value);
}

void ConnectionData::setPrivateKey(std::shared_ptr<NsSshPrivateKey> value)
{
    stDeviceSetting.cliSetting.SSHKeyId = value ? value->ID : QString();
    _privateKey = std::move(value);
}

void ConnectionData::setDecodeChallengePrivateKey(std::shared_ptr<NsSshPrivateKey> value)
{
    stDeviceSetting.cliSetting.decodeChallengePrivateKeyID = value ? value->ID : QString();
    _decodeChallengePrivateKey = std::move(value);
}

int ConnectionData::port() const
{
    const CliSetting &cli = stDeviceSetting.cliSetting;
    return cli.AccessMethod != 0 ? cli.SSHPort : cli.TelnetPort;
}
