#include "model/incident_info.h"

#include "util/json_util.h"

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
    return true;
}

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
