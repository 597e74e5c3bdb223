/*
 * Turns incident JSON into incident, summary, map and folder-tree objects, and an incident into a
 * row of named values for storage. IncidentInfo reads its own members and then passes the same
 * JSON object to its summary, which gathers maps and devices, while each map gathers its runbooks.
 * The lists are appended to and not cleared, so a load needs a fresh object. IncidentSqlInfo
 * stores only what IncidentInfo::saveToJson writes.
 */
#include "model/incident_info.h"

#include "model/json_read.h"
#include "util/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

bool IncidentInfo::loadFromJson(const QJsonObject &json)
{
    incidentId = JsonUtil::getStringValue(json, u"id"_s);
    alias = JsonUtil::getStringValue(json, u"alias"_s);
    description = JsonUtil::getStringValue(json, u"description"_s);
    name = JsonUtil::getStringValue(json, u"name"_s);
    domainId = JsonUtil::getStringValue(json, u"domainId"_s);
    tenantId = JsonUtil::getStringValue(json, u"tenantId"_s);
    status = JsonUtil::getIntValue(json, u"status"_s);
    const QJsonValue list = json.value(u"members"_s);
    // A missing list counts as empty, but an element without "id" or "name" makes the whole load
    // fail.
    if (list.isArray()) {
        for (const QJsonValue &value : list.toArray()) {
            const QJsonObject member = JsonRead::objectElement(value, u"members"_s);
            JsonRead::requiredString(member, u"id"_s);
            JsonRead::requiredString(member, u"name"_s);
            JsonUtil::getIntValue(member, u"type"_s);
            // The values read above are only checked; the entry added is a default one.
            members.append(IncidentUserInfo());
        }
    }
    // Must be set before the summary loads, because the summary copies it into each device.
    summary.domainId = domainId;
    summary.loadFromJson(json);
    return true;
}

bool IncidentMapInfo::loadFromJson(const QJsonObject &json)
{
    id = JsonUtil::getStringValue(json, u"id"_s);
    url = JsonUtil::getStringValue(json, u"url"_s);
    JsonUtil::getIntValue(json, u"type"_s);
    name = JsonUtil::getStringValue(json, u"name"_s);
    const QJsonValue list = json.value(u"runbookInfo"_s);
    if (list.isArray()) {
        for (const QJsonValue &value : list.toArray()) {
            RunbookInfo runbook;
            runbook.loadFromJson(JsonRead::objectElement(value, u"runbookInfo"_s));
            runbooks.append(runbook);
        }
    }
    return true;
}

bool IncidentSummary::loadFromJson(const QJsonObject &json)
{
    JsonUtil::getIntValue(json, u"findingCount"_s);
    messageCount = JsonUtil::getIntValue(json, u"messageCount"_s);
    unreadCount = JsonUtil::getIntValue(json, u"unreadCount"_s);
    userCount = JsonUtil::getIntValue(json, u"userCount"_s);
    const QJsonValue mapList = json.value(u"maps"_s);
    if (mapList.isArray()) {
        for (const QJsonValue &value : mapList.toArray()) {
            IncidentMapInfo map;
            map.loadFromJson(JsonRead::objectElement(value, u"maps"_s));
            maps.append(map);
        }
    }
    const QJsonValue deviceList = json.value(u"devices"_s);
    if (deviceList.isArray()) {
        for (const QJsonValue &value : deviceList.toArray()) {
            const QJsonObject item = JsonRead::objectElement(value, u"devices"_s);
            SearchDeviceInfo device;
            // These four members are required. If one is missing the load throws, and the devices
            // already appended stay in the list.
            device.id = JsonRead::requiredString(item, u"deviceId"_s);
            device.name = JsonRead::requiredString(item, u"deviceName"_s);
            device.IP = JsonRead::requiredString(item, u"mgmtIP"_s);
            device.subType = JsonRead::requiredInt(item, u"subtype"_s);
            // No main type is read from these items, so -1 is set, the value ConnectionData also
            // starts with.
            device.mainType = -1;
            device.domainId = domainId;
            JsonUtil::getStringValue(item, u"description"_s);
            devices.append(device);
        }
    }
    return true;
}

// Each level needs all three members, so one bad node deep in the tree makes the load of the root
// throw.
bool IncidentTreeInfo::loadFromJson(const QJsonObject &json)
{
    folderType = JsonRead::requiredInt(json, u"folderType"_s);
    id = JsonRead::requiredString(json, u"id"_s);
    name = JsonRead::requiredString(json, u"name"_s);
    const QJsonValue list = json.value(u"children"_s);
    if (list.isArray()) {
        for (const QJsonValue &value : list.toArray()) {
            auto child = std::make_shared<IncidentTreeInfo>();
            // The parent link is a plain address and owns nothing, which avoids an ownership
            // cycle. It also means that a loaded root must stay where it is: after a copy or move
            // its children would still point to the old object.
            child->parent = this;
            child->loadFromJson(JsonRead::objectElement(value, u"children"_s));
            children.append(child);
        }
    }
    return true;
}

IncidentTreeInfo *IncidentTreeInfo::getTreeNode(const std::function<bool(const IncidentTreeInfo &)> &predicate)
{
    // Pre-order without native recursion: a deep tree costs no stack.
    QList<IncidentTreeInfo *> pending{this};
    while (!pending.isEmpty()) {
        IncidentTreeInfo *node = pending.takeLast();
        if (predicate(*node)) {
            return node;
        }
        // The list works as a stack, so children go in backwards to come out in order. For a root
        // with children A and B, where A has a child A1, the visits are root, A, A1, B. The
        // pointer returned belongs to the tree.
        for (auto it = node->children.crbegin(); it != node->children.crend(); ++it) {
            pending.append(it->get());
        }
    }
    return nullptr;
}

QString IncidentTreeInfo::getFullPath() const
{
    QStringList names;
    // Climbs from this node to the root, whose parent is null, and puts each name in front: node
    // A1 under A under Root gives "Root/A/A1".
    for (const IncidentTreeInfo *node = this; node; node = node->parent) {
        names.prepend(node->name);
    }
    return names.join(u'/');
}

// Writes six members under the keys loadFromJson reads; status, members and summary are left out.
bool IncidentInfo::saveToJson(QJsonObject &json) const
{
    json.insert(u"id"_s, incidentId);
    json.insert(u"alias"_s, alias);
    json.insert(u"name"_s, name);
    json.insert(u"description"_s, description);
    json.insert(u"domainId"_s, domainId);
    json.insert(u"tenantId"_s, tenantId);
    return true;
}

IncidentSqlInfo::IncidentSqlInfo(const IncidentInfo &info, QString userId, QString svrAddr)
    : _id(info.incidentId), userId(std::move(userId)), svrAddr(std::move(svrAddr)), domainId(info.domainId)
{
    // The text is a snapshot, so later changes to the incident do not reach it. In this body
    // userId and svrAddr name the parameters already moved from, so only info is used.
    QJsonObject json;
    info.saveToJson(json);
    data = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

bool IncidentSqlInfo::saveToString(IncidentSqlRow &row) const
{
    // Adds name and value pairs to whatever the row already holds, so pass an empty row.
    row.append({QStringLiteral("_id"), _id});
    row.append({QStringLiteral("data"), data});
    row.append({QStringLiteral("userId"), userId});
    row.append({QStringLiteral("svrAddr"), svrAddr});
    row.append({QStringLiteral("domainId"), domainId});
    return true;
}
