#pragma once

#include <QJsonObject>
#include <QString>

// Credentials and access of one device (also the body of a login template).
// The field names are the JSON member names the server uses.
class CliSetting
{
public:
    QString UserName;
    QString UserPassword;
    bool decodeChallengeEnable = false;
    QString decodeChallengePrivateKeyID;
    QString EnableUsername;
    QString EnablePassword;
    int AccessMethod = 0; // 0 Telnet, 1 SSH, 2 SSH with a public key
    int TelnetPort = 23;
    int SSHPort = 22;
    QString SSHKeyId;
    QString TelnetProxyIdForPallastro;

    // Every member is optional on load and falls back to the new-record default.
    bool loadFromJson(const QJsonObject &json);
    bool saveToJson(QJsonObject &json) const;

    // Takes over the eleven persisted members.
    void copy(const CliSetting &other);

    // Stores into the port of the current access method.
    void setPort(int port);

    bool operator==(const CliSetting &) const = default;
};
