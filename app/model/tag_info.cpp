/*
 * Reads a tag from the server's JSON and gives a tag kind its text; members are assigned one by
 * one, so a failure midway leaves the earlier ones changed.
 */
#include "model/tag_info.h"

#include "model/json_read.h"

using namespace Qt::Literals::StringLiterals;

QString toString(TagType type)
{
    return type == TagType::auto_ ? u"TagType.auto"_s : u"TagType.manual"_s;
}

bool TagInfo::loadFromJson(const QJsonObject &json)
{
    id = JsonRead::requiredString(json, u"ID"_s);
    const int serverType = JsonRead::requiredInt(json, u"tagType"_s);
    // Checked before the mapping below, which would otherwise turn a 3 into manual.
    if (serverType != 1 && serverType != 2)
        JsonRead::fail(u"tagType"_s, "1 or 2");
    type = serverType == 1 ? TagType::auto_ : TagType::manual;
    tagName = JsonRead::requiredString(json, u"tagName"_s);
    tagDesc = JsonRead::requiredString(json, u"tagDesc"_s);
    const QJsonObject operateInfo = JsonRead::requiredObject(json, u"operateInfo"_s);
    opUser = JsonRead::requiredString(operateInfo, u"opUser"_s);
    // Optional, unlike the rest; its value is not kept.
    JsonRead::checkOptionalString(operateInfo, u"opUserId"_s);
    opTime = JsonRead::requiredDateTime(operateInfo, u"opTime"_s).toLocalTime();
    return true;
}
