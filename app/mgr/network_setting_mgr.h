#pragma once

#include "model/jumpbox.h"
#include "model/ns_ssh_private_key.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// The jump boxes and SSH keys of one tenant and domain, each jump box linked
// to its key. Also reads and writes the JSON text in which a connection
// carries its own jump box and keys.
class NetworkSettingMgr
{
public:
    using JumpboxPtr = std::shared_ptr<Jumpbox>;
    using KeyPtr = std::shared_ptr<NsSshPrivateKey>;

    QList<JumpboxPtr> jumpboxList;
    QList<KeyPtr> sshPrivateKeyList;
    QString tenantId;
    QString domainId;

    // Replaces both lists from a network-setting object (bare or wrapped in
    // "data") and links the jump boxes to their keys. Always true; a malformed
    // object throws.
    bool loadFromJson(const QJsonObject &json);

    // Remembers the pair, selects it on the server client and replaces both
    // lists with the user's jump boxes and keys there (secrets decrypted).
    // Throws WebExeption and then leaves the lists as they were.
    QCoro::Task<bool> loadUserNetworkSetting(QString domainId, QString tenantId);
    // Each selects this manager's tenant and domain right before its request;
    // on success the list follows the server (the saved object itself is
    // stored, with its plain secrets). Throw WebExeption.
    QCoro::Task<bool> saveJumpbox(JumpboxPtr jumpbox);
    QCoro::Task<bool> deleteJumbox(QString id);
    QCoro::Task<bool> savePrivateKey(KeyPtr key);
    QCoro::Task<bool> deletePrivateKey(QString id);

    JumpboxPtr getJumpboxById(const QString &id) const;
    KeyPtr getSshPrivateKeyById(const QString &id) const;
    JumpboxPtr getJumpboxByName(const QString &name) const;
    KeyPtr getSshPrivateKeyByName(const QString &name) const;

    // The network-setting text of a connection: the jump box, its linked key,
    // the SSH key unless it is that very linked key object, and the
    // decode-challenge key unless it has the SSH key's ID. Each may be null.
    static QString getJsonString(const JumpboxPtr &jumpbox, const KeyPtr &sshKey,
                                 const KeyPtr &decodeChallengeKey);
    static QJsonObject getJsonObject(const QList<JumpboxPtr> &jumpboxes,
                                     const QList<KeyPtr> &keys);

private:
    void _adjustJumpboxSshKey();
    void _select() const;
};
