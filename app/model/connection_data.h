#pragma once

#include "model/device_setting.h"
#include "model/global_cli_setting.h"
#include "model/jumpbox.h"
#include "model/ns_ssh_private_key.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// Everything one terminal session needs. The jump box and keys exist in two
// forms: the objects (working form) and the `netwokSetting` text (stored form);
// loadNetworkSettingInfo and saveNetworkSettingInfo bring them together.
class ConnectionData
{
public:
    ConnectionData();

    bool isLocal = false; // a direct connection rather than a server device
    QString name;
    QString tenantId;
    QString tenantName;
    QString domainId;
    QString domainName;
    DeviceSetting stDeviceSetting;
    GlobalCliSetting globalCliSetting; // filled from the domain options, never stored
    QString netwokSetting;             // spelt so in the stored JSON
    QString devSetting;                // JSON text of the device's SharedDeviceSetting
    QString driver;
    int mainType = -1;
    int subType = -1;
    QString intfName;
    std::optional<QString> incidentId; // never stored
    QString profileName;
    // Template chosen before the user switched to the device's own setting;
    // copied by clone, never stored.
    QString prevProfileId;

    QString uniqueId() const { return _uniqueId; }
    // Data loaded afresh for the same session keeps that session's id.
    void takeUniqueIdOf(const ConnectionData &other) { _uniqueId = other._uniqueId; }

    // Required members that are missing or wrongly typed throw; members read
    // before the failing one keep their new values.
    bool loadFromJson(const QJsonObject &json);
    // Writes the stored form, after refreshing `netwokSetting` from the objects.
    bool saveToJson(QJsonObject &json);

    // A copy with a fresh unique id unless keepUniqueId; its jump box and keys
    // are new objects rebuilt from `netwokSetting`.
    ConnectionData clone(bool keepUniqueId) const;

    void loadNetworkSettingInfo();
    void saveNetworkSettingInfo();
    void adjustDeviceSetting();

    void setUserId(const QString &value) { stDeviceSetting.userId = value; }
    void setMgmtIp(const QString &value) { stDeviceSetting.manageIp = value; }
    void setHostname(const QString &value) { stDeviceSetting.hostname = value; }
    void setDevId(const QString &value) { stDeviceSetting.devId = value; }
    void setProfileId(const QString &value) { stDeviceSetting.profileId = value; }

    const std::shared_ptr<Jumpbox> &jumpbox() const { return _jumpbox; }
    const std::shared_ptr<NsSshPrivateKey> &privateKey() const { return _privateKey; }
    const std::shared_ptr<NsSshPrivateKey> &decodeChallengePrivateKey() const
    {
        return _decodeChallengePrivateKey;
    }
    // Each keeps the object and copies its ID (empty for none) into the CLI setting.
    void setJumpbox(std::shared_ptr<Jumpbox> value);
    void setPrivateKey(std::shared_ptr<NsSshPrivateKey> value);
    void setDecodeChallengePrivateKey(std::shared_ptr<NsSshPrivateKey> value);

    // "SSHPort" unless the access method is Telnet, else "TelnetPort".
    int port() const;

private:
    QString _uniqueId;
    std::shared_ptr<Jumpbox> _jumpbox;
    std::shared_ptr<NsSshPrivateKey> _privateKey;
    std::shared_ptr<NsSshPrivateKey> _decodeChallengePrivateKey;
};
