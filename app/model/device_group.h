#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// A node of the server's device-group tree.
class DeviceGroup
{
public:
    QString ID;
    QString Name;
    bool isFolder = false;

    // Accepted (true) only when "Name" is not empty. "Type" is read, not kept.
    bool loadFromJson(const QJsonObject &json);
};

class DeviceGroupTree
{
public:
    DeviceGroup group;
    QList<DeviceGroupTree> children;

    // False when the group itself is rejected; a rejected child is left out
    // together with its whole subtree.
    bool loadFromJson(const QJsonObject &json);
};
