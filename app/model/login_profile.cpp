/*
 * Reads and writes a login template whose access settings form a nested object, handled by the
 * CliSetting member itself. Owner, name and that nested object must be present, or loading throws;
 * the other members may be missing. Copying goes field by field instead of through JSON, so a new
 * field must be added to copy too, or a clone would no longer compare equal to its source.
 */
#include "model/login_profile.h"

#include "model/json_read.h"
#include "util/json_util.h"

using namespace Qt::Literals::StringLiterals;

bool LoginProfile::loadFromJson(const QJsonObject &json)
{
    id = JsonUtil::getStringValue(json, u"id"_s);
    userId = JsonRead::requiredString(json, u"userId"_s);
    name = JsonRead::requiredString(json, u"name"_s);
    description = JsonUtil::getStringValue(json, u"description"_s);
    isDefault = JsonUtil::getBoolValue(json, u"isDefault"_s);
    // Read last: if the nested settings throw, the fields above have already been replaced.
    connectionTemplete.loadFromJson(JsonRead::requiredObject(json, u"connectionTemplete"_s));
    return true;
}

bool LoginProfile::saveToJson(QJsonObject &json) const
{
    json.insert(u"id"_s, id);
    json.insert(u"userId"_s, userId);
    json.insert(u"name"_s, name);
    json.insert(u"description"_s, description);
    json.insert(u"isDefault"_s, isDefault);
    // Filled before it is inserted, because insert stores the object as it is at that moment.
    QJsonObject cli;
    connectionTemplete.saveToJson(cli);
    json.insert(u"connectionTemplete"_s, cli);
    return true;
}

void LoginProfile::copy(const LoginProfile &other)
{
    id = other.id;
    userId = other.userId;
    name = other.name;
    description = other.description;
    isDefault = other.isDefault;
    connectionTemplete.copy(other.connectionTemplete);
}

LoginProfile LoginProfile::clone() const
{
    LoginProfile profile;
    profile.copy(*this);
    return profile;
}
