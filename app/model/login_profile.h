#pragma once

#include "model/cli_setting.h"

#include <QJsonObject>
#include <QString>

// A login template: credentials and access that a user applies to devices.
// Field names are the server's JSON member names ("connectionTemplete" spelt so).
class LoginProfile
{
public:
    QString id;
    QString userId;
    QString name;
    QString description;
    bool isDefault = false;
    CliSetting connectionTemplete;

    bool loadFromJson(const QJsonObject &json);
    bool saveToJson(QJsonObject &json) const;
    void copy(const LoginProfile &other);
    LoginProfile clone() const;

    bool operator==(const LoginProfile &) const = default;
};
