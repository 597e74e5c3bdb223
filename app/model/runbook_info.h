#pragma once

#include <QJsonObject>
#include <QString>

// A runbook of an incident's map.
class RunbookInfo
{
public:
    QString id;       // "_id"
    QString name;
    QString dateTime; // "createInfo"."dateTime", kept as the server's text

    // All three members are required; a date text that does not parse throws.
    bool loadFromJson(const QJsonObject &json);
};
