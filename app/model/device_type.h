#pragma once

#include <QJsonObject>
#include <QString>

// A device type of the server; a device's subType is a DeviceType id.
class DeviceType
{
public:
    int id = 0;
    QString typeName;
    QString defaultIconID;

    // Reads one element of the server's device-type list: "deviceType" with
    // "ID", "typeName", "defaultDriverId" and "icons"."defaultIconID", all required.
    bool loadFromJson(const QJsonObject &json);
};
