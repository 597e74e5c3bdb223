#pragma once

#include "model/device_group.h"
#include "model/device_setting.h"
#include "model/device_type.h"
#include "model/global_cli_setting.h"
#include "model/jumpbox.h"
#include "model/login_profile.h"
#include "model/ns_ssh_private_key.h"
#include "model/search_device_info.h"
#include "model/shared_device_setting.h"
#include "net/web_rsp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Results and records of the server-data calls: tenants and domains, jump
// boxes, keys and templates, device settings, device search and types.

struct DomainInfo {
    QString guid;
    QString name;
    QString tenantId;
    QString tenantName;

    bool operator==(const DomainInfo&) const = default;
};

struct TenantInfo {
    QString id;
    QString name;
    QList<DomainInfo> domains;
};

struct TenantList : WebRsp {
    QList<TenantInfo> tenants;
    QString selectedTenantGuid;
    QString selectedDomainGuid; // the first of the server's "selectedDomainGuids"
};

struct NetworkSettingRsp : WebRsp {
    QList<std::shared_ptr<Jumpbox>> jumpboxs;
    QList<std::shared_ptr<NsSshPrivateKey>> sshPrivateKeys;
};

struct JumpboxRsp : WebRsp {
    QList<std::shared_ptr<Jumpbox>> jumpboxs;
};

struct NsSshPrivateKeyRsp : WebRsp {
    QList<std::shared_ptr<NsSshPrivateKey>> sshPrivateKeys;
};

struct LoadLoginProfilesRsp : WebRsp {
    QList<std::shared_ptr<LoginProfile>> profiles;
};

struct LoginProfileRsp : WebRsp {
    std::shared_ptr<LoginProfile> profile; // null when the id is not listed
};

// Applies a login template to devices or device groups on the server.
struct ApplyProfileInfoReq {
    bool applyGroup = false;
    QStringList deviceGroupIds;
    LoginProfile profile;

    QJsonObject saveToJson() const;
};

struct DeviceProfileRel : WebRsp {
    QString lastProfileId;
    QString lastIncidentId;
};

struct DeviceSettingRsp : WebRsp {
    std::shared_ptr<DeviceSetting> setting; // null when the server holds none
};

struct SharedDeviceSettingRsp : WebRsp {
    std::shared_ptr<SharedDeviceSetting> setting;
};

struct DriverRsp : WebRsp {
    std::shared_ptr<Driver> driver;
};

struct DomainOptionRsp : WebRsp {
    GlobalCliSetting globalCliSetting;
};

struct SearchDeviceResult {
    QString domainId;
    QList<SearchDeviceInfo> devices;

    static SearchDeviceResult fromJson(const QJsonObject& json);
};

struct SearchDeviceResponse : WebRsp {
    QList<SearchDeviceResult> results;

    static SearchDeviceInfo deviceFromJson(const QJsonObject& json);
    void fromJson(const QJsonArray& list);
    void formatIpAddr();
    void clearDuplicate();
    void sortDeviceList();
};

struct DeviceGroupTreeRes : WebRsp {
    QList<DeviceGroupTree> trees;
};

struct DeviceTypeRsp : WebRsp {
    QList<DeviceType> types;
};
