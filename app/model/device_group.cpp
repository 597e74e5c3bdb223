/*
 * Builds the device-group tree by recursion over nested "children" arrays. Children are appended,
 * so load into a fresh object.
 */
#include "model/device_group.h"

#include "model/json_read.h"
#include "util/json_util.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

bool DeviceGroup::loadFromJson(const QJsonObject &json)
{
    ID = JsonUtil::getStringValue(json, u"ID"_s);
    Name = JsonUtil::getStringValue(json, u"Name"_s);
    JsonUtil::getIntValue(json, u"Type"_s, 0);
    isFolder = JsonUtil::getBoolValue(json, u"isFolder"_s);
    return !Name.isEmpty();
}

bool DeviceGroupTree::loadFromJson(const QJsonObject &json)
{
    // The group is checked before its children are read. With children A, one without a name, and
    // B, the result holds A and B.
    if (!group.loadFromJson(json))
        return false;
    const QString childrenKey = u"children"_s;
    for (const QJsonValue &element : JsonRead::optionalArray(json, childrenKey)) {
        DeviceGroupTree child;
        if (child.loadFromJson(JsonRead::objectElement(element, childrenKey)))
            children.append(std::move(child));
    }
    return true;
}
