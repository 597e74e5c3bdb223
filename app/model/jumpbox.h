#pragma once

#include "model/ns_ssh_private_key.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// A jump box the sessions of a user can go through. Field names are the JSON
// member names; `linkedKey` is not part of the JSON.
class Jumpbox
{
public:
    QString ID;
    QString alias;
    int type = 0; // passed on, not interpreted
    QString ipAddr;
    int port = 23;
    int mode = 0; // 0 Telnet, any other value SSH
    QString userName;
    QString password;
    QString loginPrompt;
    QString passwordPrompt;
    QString commandPrompt;
    QString yesNoPrompt;
    QString enableCmd;
    QString enablePasswordPrompt;
    QString enablePassword;
    QString enablePrompt;
    QString userId;
    QString quitCmd;
    QString SSHKeyId;
    QString telnetCommand; // placeholders $(IP), $(PORT), $(USERNAME)
    QString SSHCommand;
    QString viaJumpBox; // passed on, not interpreted

    // The key whose ID equals SSHKeyId, set by whoever loads jump boxes with
    // their keys. Shared: the same object may also be a connection's key.
    std::shared_ptr<NsSshPrivateKey> linkedKey;

    bool loadFromJson(const QJsonObject &json);
    bool saveToJson(QJsonObject &json) const;
    // Goes through JSON: the linked key is not taken over.
    void copy(const Jumpbox &other);
    Jumpbox clone() const;
    // Prompts and commands a new jump box starts with in the editor.
    void setDefaultPrompt();
};
