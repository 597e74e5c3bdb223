#pragma once

#include "model/runbook_info.h"
#include "model/search_device_info.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

// A member entry of an incident; the client keeps nothing of it.
class IncidentUserInfo
{
};

// A map of an incident.
class IncidentMapInfo
{
public:
    QString id;
    QString url; // carries a query part already: more parameters follow "&"
    QString name;
    QList<RunbookInfo> runbooks;

    bool loadFromJson(const QJsonObject &json);
};

// The counts and contents of an incident.
class IncidentSummary
{
public:
    QString domainId; // set before reading: the devices take it
    int messageCount = 0;
    int userCount = 0;
    int unreadCount = 0;
    QList<IncidentMapInfo> maps;
    QList<SearchDeviceInfo> devices;

    // Appends to the lists; a member of the wrong type throws.
    bool loadFromJson(const QJsonObject &json);
};

// A server incident as the recent-incident list keeps it.
class IncidentInfo
{
public:
    QString incidentId; // JSON "id"
    QString alias;
    QString name;
    QString description;
    QString tenantId;
    QString domainId;
    int status = 0;
    QList<IncidentUserInfo> members;
    IncidentSummary summary;

    // Missing texts read as empty, a missing status as 0; a member of the
    // wrong type throws. The summary is read from the same object.
    bool loadFromJson(const QJsonObject &json);
    // "id", "alias", "name", "description", "domainId", "tenantId".
    bool saveToJson(QJsonObject &json) const;
};

// A folder of the server's incident tree.
class IncidentTreeInfo
{
public:
    IncidentTreeInfo() = default;
    // Children point at their parent: a folder is never copied.
    IncidentTreeInfo(const IncidentTreeInfo &) = delete;
    IncidentTreeInfo &operator=(const IncidentTreeInfo &) = delete;

    int folderType = 0;
    QString id;
    QString name;
    QList<std::shared_ptr<IncidentTreeInfo>> children;
    IncidentTreeInfo *parent = nullptr; // the folder above; none at the root

    bool loadFromJson(const QJsonObject &json);
    // The first folder in pre-order for which the predicate holds.
    IncidentTreeInfo *getTreeNode(const std::function<bool(const IncidentTreeInfo &)> &predicate);
    // The names from the root down to this folder, joined with "/".
    QString getFullPath() const;
};

// One physical interface of a device.
class InterfaceInfo
{
public:
    QString id;
    QString name;
};

// A device with its physical interfaces.
class DevWithIntf
{
public:
    QString id;
    QString name;
    QList<InterfaceInfo> interfaces;
};

// A row as column key and value, in column order.
using IncidentSqlRow = QList<std::pair<QString, QVariant>>;

// One row of the local recent-incident table.
class IncidentSqlInfo
{
public:
    IncidentSqlInfo() = default;
    // The incident as the row keeps it: its saved JSON and its domain.
    IncidentSqlInfo(const IncidentInfo &info, QString userId, QString svrAddr);

    QString _id; // the incident id
    QString data; // IncidentInfo::saveToJson as JSON text
    QString userId;
    QString svrAddr; // the web address of the server logged in to
    QString domainId;

    // Appends "_id", "data", "userId", "svrAddr", "domainId" in this order.
    bool saveToString(IncidentSqlRow &row) const;
};
