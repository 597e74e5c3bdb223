/*
 * Maps a private key record to and from flat JSON, and copies it by the same route. No member is
 * required when loading, so a missing one raises no error. A field left out of either list would
 * be lost in copy and clone, and a clone would then differ under the defaulted comparison.
 */
#include "model/ns_ssh_private_key.h"

#include "util/json_util.h"

using namespace Qt::Literals::StringLiterals;

bool NsSshPrivateKey::loadFromJson(const QJsonObject &json)
{
    ID = JsonUtil::getStringValue(json, u"ID"_s);
    userId = JsonUtil::getStringValue(json, u"userId"_s);
    alias = JsonUtil::getStringValue(json, u"alias"_s);
    keyName = JsonUtil::getStringValue(json, u"keyName"_s);
    passwordPhrase = JsonUtil::getStringValue(json, u"passwordPhrase"_s);
    md5KeyContent = JsonUtil::getStringValue(json, u"md5KeyContent"_s);
    keyContent = JsonUtil::getStringValue(json, u"keyContent"_s);
    return true;
}

bool NsSshPrivateKey::saveToJson(QJsonObject &json) const
{
    json.insert(u"ID"_s, ID);
    json.insert(u"alias"_s, alias);
    json.insert(u"keyName"_s, keyName);
    json.insert(u"passwordPhrase"_s, passwordPhrase);
    json.insert(u"md5KeyContent"_s, md5KeyContent);
    json.insert(u"keyContent"_s, keyContent);
    json.insert(u"userId"_s, userId);
    // Written as true on each save and not read back by loadFromJson, so it says nothing about the
    // stored phrase.
    json.insert(u"isChangePassword"_s, true);
    return true;
}

void NsSshPrivateKey::copy(const NsSshPrivateKey &other)
{
    copyThroughJson(*this, other);
}

NsSshPrivateKey NsSshPrivateKey::clone() const
{
    NsSshPrivateKey key;
    key.copy(*this);
    return key;
}
