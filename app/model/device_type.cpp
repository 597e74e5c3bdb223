/*
 * Flattens one nested device-type element into three members and reports a missing required value
 * by throwing.
 */
#include "model/device_type.h"

#include "model/json_read.h"

using namespace Qt::Literals::StringLiterals;

bool DeviceType::loadFromJson(const QJsonObject &json)
{
    const QJsonObject deviceType = JsonRead::requiredObject(json, u"deviceType"_s);
    id = JsonRead::requiredInt(deviceType, u"ID"_s);
    typeName = JsonRead::requiredString(deviceType, u"typeName"_s);
    // The value is not kept, but an element without it is still refused.
    JsonRead::requiredString(deviceType, u"defaultDriverId"_s);
    const QJsonObject icons = JsonRead::requiredObject(deviceType, u"icons"_s);
    defaultIconID = JsonRead::requiredString(icons, u"defaultIconID"_s);
    return true;
}
