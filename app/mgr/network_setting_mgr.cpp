/*
 * Holds the jump hosts and SSH private keys of one tenant and domain, filled from JSON or from the
 * server. After either load, jump hosts that name a key by id are linked to the key object, so
 * both lists must be filled first. Saves and removals go to the server and are then repeated on
 * the cached list. getJsonString does the reverse of loading: it writes a chosen jump host and its
 * keys in the layout that loadFromJson reads.
 */
#include "mgr/network_setting_mgr.h"

#include "app.h"
#include "model/json_read.h"
#include "net/web_client.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace Qt::Literals::StringLiterals;

bool NetworkSettingMgr::loadFromJson(const QJsonObject &json)
{
    QJsonObject object = json;
    // A reply may nest its payload in "data" more than once.
    for (;;) {
        // Unwraps until a pass changes nothing. With two "data" levels around the payload, two
        // passes strip them and the third finds the object unchanged and stops.
        QJsonObject inner = JsonRead::unwrapData(object);
        if (inner == object)
            break;
        object = inner;
    }

    jumpboxList.clear();
    sshPrivateKeyList.clear();
    const QString jumpboxKey = u"jumpbox"_s;
    for (const QJsonValue &element : JsonRead::optionalArray(object, jumpboxKey)) {
        auto box = std::make_shared<Jumpbox>();
        box->loadFromJson(JsonRead::objectElement(element, jumpboxKey));
        jumpboxList.append(box);
    }
    const QString keyKey = u"sshPrivateKey"_s;
    for (const QJsonValue &element : JsonRead::optionalArray(object, keyKey)) {
        auto key = std::make_shared<NsSshPrivateKey>();
        key->loadFromJson(JsonRead::objectElement(element, keyKey));
        sshPrivateKeyList.append(key);
    }
    // Runs after both loops because the jump hosts are read before the keys they refer to.
    _adjustJumpboxSshKey();
    return true;
}

void NetworkSettingMgr::_adjustJumpboxSshKey()
{
    // A link that is already set is kept. An id without a matching key leaves the link null, so
    // users of linkedKey must check it.
    for (const JumpboxPtr &box : std::as_const(jumpboxList)) {
        if (box->SSHKeyId.isEmpty() || box->linkedKey)
            continue;
        box->linkedKey = getSshPrivateKeyById(box->SSHKeyId);
    }
}

void NetworkSettingMgr::_select() const
{
    // The web client has one tenant and domain for all its users, so this must come directly
    // before a request is made; otherwise the request could go to a pair selected elsewhere.
    app.web->setTenantDomain(tenantId, domainId);
}

QCoro::Task<bool> NetworkSettingMgr::loadUserNetworkSetting(QString domain, QString tenant)
{
    domainId = domain;
    tenantId = tenant;
    _select();
    auto loading = app.web->getNetworkSetting();
    // A failure throws here, before the lists are touched, so the earlier settings stay in place.
    // tenantId and domainId have already changed by then.
    NetworkSettingRsp rsp = co_await std::move(loading);
    jumpboxList = std::move(rsp.jumpboxs);
    sshPrivateKeyList = std::move(rsp.sshPrivateKeys);
    _adjustJumpboxSshKey();
    co_return true;
}

namespace {

template<typename Ptr>
void replaceOrAppend(QList<Ptr> &list, const Ptr &item)
{
    // Matches by ID and keeps the entry's position. The list then holds the caller's object
    // itself, not a copy, so later edits to that object show in the cache.
    for (Ptr &entry : list) {
        if (entry->ID == item->ID) {
            entry = item;
            return;
        }
    }
    list.append(item);
}

template<typename Ptr>
void removeAll(QList<Ptr> &list, const QString &id)
{
    list.removeIf([&id](const Ptr &entry) { return entry->ID == id; });
}

// A cached list follows the server: it changes only once the server took the
// change. The request is made inside the task, so that a failure to make it
// (a secret that cannot be encrypted) reaches the caller's await as any other.
QCoro::Task<bool> changedOnServer(std::function<QCoro::Task<BoolWebRsp>()> request, std::function<void()> apply)
{
    // Both functions are taken by value and so live in the coroutine until the answer is there. If
    // the request throws, apply is not run. The returned true says that the server answered;
    // whether it took the change shows in the list.
    auto sending = request();
    const BoolWebRsp rsp = co_await std::move(sending);
    if (rsp.result)
        apply();
    co_return true;
}

} // namespace

QCoro::Task<bool> NetworkSettingMgr::saveJumpbox(JumpboxPtr jumpbox)
{
    // Selecting here is early enough because a QCoro task starts running when it is called, so the
    // request is made before this method returns. The second lambda uses this after the await, so
    // the manager must outlive the task. The three methods below follow the same pattern.
    _select();
    return changedOnServer([jumpbox] { return app.web->saveJumpbox(jumpbox); },
                           [this, jumpbox] { replaceOrAppend(jumpboxList, jumpbox); });
}

QCoro::Task<bool> NetworkSettingMgr::deleteJumbox(QString id)
{
    _select();
    return changedOnServer([id] { return app.web->deleteJumpbox(id); }, [this, id] { removeAll(jumpboxList, id); });
}

QCoro::Task<bool> NetworkSettingMgr::savePrivateKey(KeyPtr key)
{
    _select();
    return changedOnServer([key] { return app.web->savePrivateKey(key); },
                           [this, key] { replaceOrAppend(sshPrivateKeyList, key); });
}

QCoro::Task<bool> NetworkSettingMgr::deletePrivateKey(QString id)
{
    _select();
    return changedOnServer([id] { return app.web->deletePrivateKey(id); },
                           [this, id] { removeAll(sshPrivateKeyList, id); });
}

NetworkSettingMgr::JumpboxPtr NetworkSettingMgr::getJumpboxByName(const QString &name) const
{
    // The name is compared with the alias, case included, and the first match wins. The key lookup
    // by name does the same.
    for (const JumpboxPtr &box : jumpboxList) {
        if (box->alias == name)
            return box;
    }
    return nullptr;
}

NetworkSettingMgr::KeyPtr NetworkSettingMgr::getSshPrivateKeyByName(const QString &name) const
{
    for (const KeyPtr &key : sshPrivateKeyList) {
        if (key->alias == name)
            return key;
    }
    return nullptr;
}

NetworkSettingMgr::JumpboxPtr NetworkSettingMgr::getJumpboxById(const QString &id) const
{
    for (const JumpboxPtr &box : jumpboxList) {
        if (box->ID == id)
            return box;
    }
    return nullptr;
}

NetworkSettingMgr::KeyPtr NetworkSettingMgr::getSshPrivateKeyById(const QString &id) const
{
    for (const KeyPtr &key : sshPrivateKeyList) {
        if (key->ID == id)
            return key;
    }
    return nullptr;
}

QString NetworkSettingMgr::getJsonString(const JumpboxPtr &jumpbox, const KeyPtr &sshKey,
                                         const KeyPtr &decodeChallengeKey)
{
    // The linked key comes first, then the login key, then the challenge key. Null arguments are
    // left out, so three nulls give two empty arrays. If the login key is the very object linked
    // to the jump host, it is written once; a copy with the same ID is written after it.
    QList<JumpboxPtr> boxes;
    QList<KeyPtr> keys;
    KeyPtr linked;
    if (jumpbox) {
        boxes.append(jumpbox);
        linked = jumpbox->linkedKey;
        if (linked)
            keys.append(linked);
    }
    // Identity, not equal IDs: an edited copy of the linked key is still written.
    if (sshKey && sshKey != linked)
        keys.append(sshKey);
    // Compared by ID this time, and with the login key: a challenge key with that same ID adds
    // nothing.
    if (decodeChallengeKey && (!sshKey || decodeChallengeKey->ID != sshKey->ID))
        keys.append(decodeChallengeKey);
    return QString::fromUtf8(
        QJsonDocument(getJsonObject(boxes, keys)).toJson(QJsonDocument::Compact));
}

// Both arrays are present even when empty. Their names must stay the same as those loadFromJson
// looks up, or written settings could not be read back.
QJsonObject NetworkSettingMgr::getJsonObject(const QList<JumpboxPtr> &jumpboxes,
                                             const QList<KeyPtr> &keys)
{
    QJsonArray boxArray;
    for (const JumpboxPtr &box : jumpboxes) {
        QJsonObject item;
        box->saveToJson(item);
        boxArray.append(item);
    }
    QJsonArray keyArray;
    for (const KeyPtr &key : keys) {
        QJsonObject item;
        key->saveToJson(item);
        keyArray.append(item);
    }
    QJsonObject json;
    json.insert(u"jumpbox"_s, boxArray);
    json.insert(u"sshPrivateKey"_s, keyArray);
    return json;
}
