/*
 * Finds the incident that belongs to a session, loads its summary with the runbooks of each map,
 * and remembers which map and runbook are chosen per incident. Opening a session goes through
 * loadIncidentFromConn, which fetches the incident and hands it to refrenceIncident; that fills
 * the summary in place and ends in initIncidentCurSel for a first choice. The requests share one
 * tenant and domain selection in the web client, so it is set again after each wait. The choices
 * live in curSelectedInfos, which the getters, setters and getCurMapRunbookUrl use without
 * contacting the server.
 */
#include "mgr/incident_mgr.h"

#include "app.h"
#include "model/connection_data.h"
#include "model/incident_info.h"
#include "net/incident_rsp.h"
#include "net/map_rsp.h"
#include "net/web_client.h"

#include <QPointer>
#include <QUuid>

namespace {

// The pair a request of an incident flow runs under, selected right before it
// is sent: other flows change the shared selection while this one waits.
void select(const QString& tenantId, const QString& domainId)
{
    app.web->setTenantDomain(tenantId, domainId);
}

} // namespace

// The caller must keep data alive until the task ends, because an incident id found on the way is
// written back into it after a wait. Null means no incident: a local session, missing ids, nothing
// found or a failed request.
QCoro::Task<std::shared_ptr<IncidentInfo>> IncidentMgr::loadIncidentFromConn(ConnectionData& data)
{
    if (data.isLocal || data.domainId.isEmpty() || data.tenantId.isEmpty()) {
        co_return std::shared_ptr<IncidentInfo>();
    }
    // Copied so that the later requests use the same ids even if data changes during a wait.
    const QString tenantId = data.tenantId;
    const QString domainId = data.domainId;
    const QString deviceId = data.stDeviceSetting.devId;
    QPointer<IncidentMgr> self(this);
    try {
        QString incidentId;
        // An id already in the data wins and is reported to the server as the device's last one.
        // Otherwise the device's own last incident is taken, then the last used one if it belongs
        // to the same domain: with d1 and i7 remembered, a device of d1 gets i7 and one of d2 gets
        // none.
        if (!data.incidentId || data.incidentId->isEmpty()) {
            select(tenantId, domainId);
            auto reading = app.web->getDeviceProfileRel(deviceId);
            const DeviceProfileRel rel = co_await std::move(reading);
            // The fallback below reads members, so the manager must still exist after the wait.
            if (!self) {
                co_return std::shared_ptr<IncidentInfo>();
            }
            if (!rel.lastIncidentId.isEmpty()) {
                incidentId = rel.lastIncidentId;
            } else if (lastUsedDomainId == domainId && !lastUsedIncidentId.isEmpty()) {
                incidentId = lastUsedIncidentId;
            } else {
                co_return std::shared_ptr<IncidentInfo>();
            }
            // Taken for this session only: the server is not told.
            data.incidentId = incidentId;
        } else {
            incidentId = *data.incidentId;
            select(tenantId, domainId);
            auto reporting = app.web->updateLastIncidentId(deviceId, incidentId);
            // A WebExeption here ends in the catch below, so the incident is then not loaded at
            // all.
            co_await std::move(reporting);
            if (!self) {
                co_return std::shared_ptr<IncidentInfo>();
            }
        }
        select(tenantId, domainId);
        auto finding = app.web->getIncidentById(incidentId);
        const IncidentRsp found = co_await std::move(finding);
        if (!self || !found.incident) {
            co_return std::shared_ptr<IncidentInfo>();
        }
        // The result is ignored on purpose of the flow: if the summary fails to load, the session
        // still gets the incident itself.
        auto reloading = refrenceIncident(found.incident);
        co_await std::move(reloading);
        co_return found.incident;
    } catch (const WebExeption&) {
        co_return std::shared_ptr<IncidentInfo>();
    }
}

// Takes the pointer by value, which keeps the incident alive across the waits. Without a summary
// in the reply the old one stays; if a later runbook request fails, the new summary stays but the
// result is empty.
QCoro::Task<std::optional<IncidentSummary>> IncidentMgr::refrenceIncident(std::shared_ptr<IncidentInfo> incident)
{
    if (!incident) {
        co_return std::nullopt;
    }
    QPointer<IncidentMgr> self(this);
    try {
        select(incident->tenantId, incident->domainId);
        auto loading = app.web->getIncidentSumary(incident->incidentId);
        const IncidentSummartRsp rsp = co_await std::move(loading);
        if (!rsp.summary) {
            co_return std::nullopt;
        }
        incident->summary = *rsp.summary;
        // The loop walks this copy, since the shared list can be replaced during a wait.
        const QList<IncidentMapInfo> maps = incident->summary.maps;
        for (qsizetype i = 0; i < maps.size(); ++i) {
            select(incident->tenantId, incident->domainId);
            auto listing = app.web->getRunbookList(maps.at(i).id);
            const RunbookListRsp runbooks = co_await std::move(listing);
            // Another reload may have replaced the summary meanwhile; its maps
            // get the list only where the same map still stands.
            QList<IncidentMapInfo>& now = incident->summary.maps;
            if (i < now.size() && now.at(i).id == maps.at(i).id) {
                now[i].runbooks = runbooks.list;
            }
        }
        // The loop above uses only the incident and the web client; the next step reads members
        // and needs a living manager.
        if (!self) {
            co_return std::nullopt;
        }
        auto choosing = initIncidentCurSel(incident);
        co_await std::move(choosing);
        // QCoro's co_return of an lvalue of another type than the result
        // moves from it: hand over a copy, never the shared summary itself.
        const std::optional<IncidentSummary> loaded = incident->summary;
        co_return loaded;
    } catch (const WebExeption&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> IncidentMgr::initIncidentCurSel(std::shared_ptr<IncidentInfo> incident)
{
    // An existing choice is kept, so a reload does not send the user back to the first map.
    if (!incident || curSelectedInfos.contains(incident->incidentId) || incident->summary.maps.isEmpty()) {
        co_return;
    }
    // This reference is valid only until the next wait, as a reload may replace the maps; id and
    // name are therefore copied first.
    const IncidentMapInfo& first = incident->summary.maps.first();
    CurSelectedIncidentInfo chosen;
    chosen.mapId = first.id;
    chosen.mapName = first.name;
    QPointer<IncidentMgr> self(this);
    select(incident->tenantId, incident->domainId);
    auto asking = getOrCreateDefaultRunbook(chosen.mapId);
    const std::optional<RunbookInfo> runbook = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    if (runbook) {
        chosen.runbookId = runbook->id;
        chosen.runbookName = runbook->name;
    } else {
        // Random on each call, so the id has to be stored with the choice to stay the same
        // afterwards.
        chosen.runbookId = genDefaultRunbookId(chosen.mapId);
    }
    // A choice the user (or another reload) made while this waited stays.
    if (!curSelectedInfos.contains(incident->incidentId)) {
        curSelectedInfos.insert(incident->incidentId, chosen);
    }
}

// Selects no tenant or domain itself: the caller must do so right before. A failure and a reply
// without a runbook both give an empty result.
QCoro::Task<std::optional<RunbookInfo>> IncidentMgr::getOrCreateDefaultRunbook(QString mapId)
{
    try {
        auto asking = app.web->getOrCreateDefaultRunbook(mapId);
        const RunbookInfoRsp rsp = co_await std::move(asking);
        if (!rsp.runbook) {
            co_return std::nullopt;
        }
        const std::optional<RunbookInfo> runbook = *rsp.runbook;
        co_return runbook;
    } catch (const WebExeption&) {
        co_return std::nullopt;
    }
}

QString IncidentMgr::genDefaultRunbookId(const QString& mapId)
{
    return mapId.isEmpty() ? QString() : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

CurSelectedIncidentInfo IncidentMgr::getIncidentInfo(const QString& incidentId) const
{
    // An unknown incident gives a default-constructed value; the two getters below return nullopt
    // instead, which tells "no choice" from an empty id.
    return curSelectedInfos.value(incidentId);
}

std::optional<QString> IncidentMgr::getCurSelMapId(const QString& incidentId) const
{
    const auto found = curSelectedInfos.constFind(incidentId);
    return found == curSelectedInfos.cend() ? std::nullopt : std::optional<QString>(found->mapId);
}

std::optional<QString> IncidentMgr::getCurSelRunbookpId(const QString& incidentId) const
{
    const auto found = curSelectedInfos.constFind(incidentId);
    return found == curSelectedInfos.cend() ? std::nullopt : std::optional<QString>(found->runbookId);
}

void IncidentMgr::setCurSelMap(const QString& incidentId, const QString& mapId, const QString& mapName)
{
    // Creates the entry if there is none, and from then on initIncidentCurSel leaves this incident
    // alone. The runbook fields are not touched, so a caller changing the map sets the runbook
    // separately.
    CurSelectedIncidentInfo& info = curSelectedInfos[incidentId];
    info.mapId = mapId;
    info.mapName = mapName;
}

void IncidentMgr::setCurSelRunbook(const QString& incidentId, const QString& runbookId, const QString& runbookName)
{
    CurSelectedIncidentInfo& info = curSelectedInfos[incidentId];
    info.runbookId = runbookId;
    info.runbookName = runbookName;
}

void IncidentMgr::setLastUsedIncident(const QString& domainId, const QString& incidentId)
{
    // Both values are stored together because loadIncidentFromConn uses the incident only for a
    // device of this domain.
    lastUsedDomainId = domainId;
    lastUsedIncidentId = incidentId;
}

QString IncidentMgr::getCurMapRunbookUrl(const IncidentInfo& incident, const QString& runbookId) const
{
    const QString mapId = getCurSelMapId(incident.incidentId).value_or(QString());
    // A runbook id passed in takes precedence over the remembered one; the map is always the
    // remembered one.
    const QString runbook = runbookId.isEmpty() ? getCurSelRunbookpId(incident.incidentId).value_or(QString()) : runbookId;
    if (mapId.isEmpty()) {
        return {};
    }
    for (const IncidentMapInfo& map : incident.summary.maps) {
        if (map.id == mapId) {
            // The parameter is appended with "&", so the map's url must already have a query part:
            // runbook r9 adds "&rba=r9".
            return map.url + QStringLiteral("&rba=") + runbook;
        }
    }
    // Reached when the chosen map is no longer in the summary, for instance after a reload.
    return {};
}
