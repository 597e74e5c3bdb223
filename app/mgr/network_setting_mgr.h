#pragma once

#include "model/jumpbox.h"
#include "model/ns_ssh_private_key.h"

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

    JumpboxPtr getJumpboxById(const QString &id) const;
    KeyPtr getSshPrivateKeyById(const QString &id) const;

    // The network-setting text of a connection: the jump box, its linked key,
    // the SSH key unless it is that very linked key object, and the
    // decode-challenge key unless it has the SSH key's ID. Each may be null.
    static QString getJsonString(const JumpboxPtr &jumpbox, const KeyPtr &sshKey,
                                 const KeyPtr &decodeChallengeKey);
    static QJsonObject getJsonObject(const QList<JumpboxPtr> &jumpboxes,
                                     const QList<KeyPtr> &keys);

private:
    void _adjustJumpboxSshKey();
};
