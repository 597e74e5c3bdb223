#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The login script of a shared setting or a driver. The scripts themselves are
// kept as the server sent them; the session's login-script reader interprets them.
class LoginScriptData
{
public:
    bool UseLoginScript = false;
    std::optional<QJsonValue> Private;     // privileged-mode script object
    std::optional<QJsonValue> NonePrivate; // non-privileged-mode script object
    std::optional<QJsonValue> cliModes;    // array of mode script objects

    bool loadFromJson(const QJsonObject &json);
    bool saveToJson(QJsonObject &json) const;

    bool operator==(const LoginScriptData &) const = default;
};

// The CLI part of a device setting that all users share: prompts to expect at
// login and, optionally, a login script. Field names are the JSON member names.
class SharedCliSetting
{
public:
    QString UserName;
    QString UserPassword;
    QString EnableUsername;
    QString EnablePassword;
    QString LoginPrompt;
    QString PasswordPrompt;
    QString EnableUsernameprompt; // spelt so by the server
    QString EnablePasswordPrompt;
    QString NonprivilegePrompt;
    QString PrivilegePrompt;
    int AccessMethod = 0;
    int TelnetPort = 23;
    int SSHPort = 22;
    QString SSHKeyId;
    QString TelnetProxyIdForPallastro;
    LoginScriptData LoginScript;

    bool loadFromJson(const QJsonObject &json);
    bool saveToJson(QJsonObject &json) const;

    bool operator==(const SharedCliSetting &) const = default;
};

// The setting of a server device that all users share.
class SharedDeviceSetting
{
public:
    QString ID;
    QString HostName;
    QString ManageIp;
    QString DriverId;
    QString EnableCmd;
    int SubType = -1;
    SharedCliSetting CliSetting;

    bool loadFromJson(const QJsonObject &json);
    // Reads the JSON text of a setting, bare or wrapped in a server reply's
    // "data" member. An empty text reads nothing and gives false.
    bool loadFromJsonString(const QString &text);
    bool saveToJson(QJsonObject &json) const;

    bool operator==(const SharedDeviceSetting &) const = default;
};

// What the application takes from a device's driver. Only read, never written.
class Driver
{
public:
    QString enableCmd;
    LoginScriptData loginScript;

    bool loadFromJson(const QJsonObject &json);
};
