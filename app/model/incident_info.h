#pragma once

#include <QJsonObject>
#include <QString>

// A server incident as the recent-incident list keeps it.
class IncidentInfo
{
public:
    QString incidentId; // JSON "id"
    QString alias;
    QString name;
    QString description;
    QString tenantId;
    QString domainId;
    int status = 0;

    // Missing texts read as empty, a missing status as 0; a member of the
    // wrong type throws.
    bool loadFromJson(const QJsonObject &json);
    // "id", "alias", "name", "description", "domainId", "tenantId".
    bool saveToJson(QJsonObject &json) const;
};
