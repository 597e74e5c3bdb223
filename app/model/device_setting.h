#pragma once

#include "model/cli_setting.h"

#include <QJsonObject>
#include <QString>

// One user's login setting of one device; the server's per-device setting has
// the same JSON form.
class DeviceSetting
{
public:
    QString id;
    QString userId;
    // Login template in use, or "DEVICE_CUSTOMIZED_PROFILE" for the device's own setting.
    QString profileId;
    QString devId;
    int version = 0;
    QString hostname;
    QString manageIp;
    CliSetting cliSetting;

    bool loadFromJson(const QJsonObject &json);
    bool saveToJson(QJsonObject &json) const;
    DeviceSetting clone() const;

    bool operator==(const DeviceSetting &) const = default;
};
