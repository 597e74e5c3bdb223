#pragma once

#include <QJsonObject>
#include <QString>

// An SSH private key kept on the server for a user (also the key that answers
// decode challenges). Field names are the JSON member names.
class NsSshPrivateKey
{
public:
    QString ID;
    QString userId;
    QString alias;
    QString keyName;
    QString passwordPhrase; // empty for none
    QString md5KeyContent;
    QString keyContent; // the private key text

    bool loadFromJson(const QJsonObject &json);
    bool saveToJson(QJsonObject &json) const;
    // Goes through JSON, so a copy takes over exactly what JSON carries.
    void copy(const NsSshPrivateKey &other);
    NsSshPrivateKey clone() const;

    bool operator==(const NsSshPrivateKey &) const = default;
};
