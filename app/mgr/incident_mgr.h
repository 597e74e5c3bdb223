#pragma once

#include <QObject>
#include <QString>

// The chosen map and runbook per incident.
class IncidentMgr : public QObject {
    Q_OBJECT
public:
    explicit IncidentMgr(QObject* parent = nullptr) : QObject(parent) {}

    QString lastUsedDomainId;
    QString lastUsedIncidentId;
};
