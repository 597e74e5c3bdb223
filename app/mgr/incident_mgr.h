#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ConnectionData;
class IncidentInfo;

// The map and runbook chosen for one incident; complete when both ids are set.
struct CurSelectedIncidentInfo {
    QString mapId;
    QString mapName;
    QString runbookId;
    QString runbookName;
};

// The chosen map and runbook per incident and the incident used last; held
// in memory only. The server flows that find and reload a session's incident
// come later.
class IncidentMgr : public QObject {
    Q_OBJECT
public:
    explicit IncidentMgr(QObject* parent = nullptr) : QObject(parent) {}
    ~IncidentMgr() override = default;

    // The incident a session carries when it opens, or null. Here every
    // session opens without one: the server lookup (link id, the device's last
    // incident, the last used one of the domain) replaces this body. Virtual
    // so that the session opening can be driven with held answers. `data` must
    // outlive the task; the lookup writes the id it chose into it.
    virtual QCoro::Task<std::shared_ptr<IncidentInfo>> loadIncidentFromConn(ConnectionData& data);

    QHash<QString, CurSelectedIncidentInfo> curSelectedInfos;
    QString lastUsedIncidentId;
    QString lastUsedDomainId;

    // A new UUID v4 text for a map, "" without one.
    static QString genDefaultRunbookId(const QString& mapId);
    // The stored selection, else an empty one that is not stored.
    CurSelectedIncidentInfo getIncidentInfo(const QString& incidentId) const;
    std::optional<QString> getCurSelMapId(const QString& incidentId) const;
    std::optional<QString> getCurSelRunbookpId(const QString& incidentId) const;
    // Both create the selection when missing and leave the other pair alone.
    void setCurSelMap(const QString& incidentId, const QString& mapId, const QString& mapName);
    void setCurSelRunbook(const QString& incidentId, const QString& runbookId, const QString& runbookName);
    void setLastUsedIncident(const QString& domainId, const QString& incidentId);
    // The chosen map's address opened at the runbook (the chosen one when none
    // is named); "" without a chosen map still among the incident's maps.
    QString getCurMapRunbookUrl(const IncidentInfo& incident, const QString& runbookId = {}) const;
};
