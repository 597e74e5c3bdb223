/*
 * Reads a runbook and refuses it when a required member is missing.
 */
#include "model/runbook_info.h"

#include "model/json_read.h"

using namespace Qt::Literals::StringLiterals;

bool RunbookInfo::loadFromJson(const QJsonObject &json)
{
    id = JsonRead::requiredString(json, u"_id"_s);
    name = JsonRead::requiredString(json, u"name"_s);
    const QJsonObject createInfo = JsonRead::requiredObject(json, u"createInfo"_s);
    dateTime = JsonRead::requiredString(createInfo, u"dateTime"_s);
    // Called only for its exception: the parsed time is dropped and the text kept.
    JsonRead::requiredDateTime(createInfo, u"dateTime"_s);
    return true;
}
