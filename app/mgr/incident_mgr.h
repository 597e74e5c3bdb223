#pragma once

#include "model/runbook_info.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ConnectionData;
class IncidentInfo;
class IncidentSummary;

// The map and runbook chosen for one incident; complete when both ids are set.
struct CurSelectedIncidentInfo {
    QString mapId;
    QString mapName;
    QString runbookId;
    QString runbookName;
};

// The chosen map and runbook per incident and the incident used last (held
// in memory only), and the server flows that find and reload a session's
// incident. The server client's tenant and domain are shared with every other
// flow, so each request here selects its own pair right before it is sent.
class IncidentMgr : public QObject {
    Q_OBJECT
public:
    explicit IncidentMgr(QObject* parent = nullptr) : QObject(parent) {}
    ~IncidentMgr() override = default;

    QHash<QString, CurSelectedIncidentInfo> curSelectedInfos;
    QString lastUsedIncidentId;
    QString lastUsedDomainId;

    // The incident of a session being opened, or none (direct connections and
    // sessions without tenant or domain ask nothing). An id found on the
    // server's relation or taken from the last used incident is stored in
    // the data, which the caller keeps alive until this completes. Server
    // failures give none; other errors pass on. Virtual so that a session
    // opening can be driven with held answers.
    virtual QCoro::Task<std::shared_ptr<IncidentInfo>> loadIncidentFromConn(ConnectionData& data);
    // Replaces the incident's summary in place (every holder of the shared
    // incident sees it), loads each map's runbooks in order and makes sure a
    // map and runbook are chosen. None on a server failure; what loaded before
    // it stays.
    QCoro::Task<std::optional<IncidentSummary>> refrenceIncident(std::shared_ptr<IncidentInfo> incident);
    // Chooses the first map and its default runbook when nothing is chosen yet.
    QCoro::Task<> initIncidentCurSel(std::shared_ptr<IncidentInfo> incident);
    // The map's default runbook on the pair selected by the caller; none on a server failure.
    QCoro::Task<std::optional<RunbookInfo>> getOrCreateDefaultRunbook(QString mapId);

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
