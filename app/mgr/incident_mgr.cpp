#include "mgr/incident_mgr.h"

#include "model/connection_data.h"
#include "model/incident_info.h"

#include <QUuid>

QCoro::Task<std::shared_ptr<IncidentInfo>> IncidentMgr::loadIncidentFromConn(ConnectionData& data)
{
    (void)data;
    co_return std::shared_ptr<IncidentInfo>();
}

QString IncidentMgr::genDefaultRunbookId(const QString& mapId)
{
    return mapId.isEmpty() ? QString() : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

CurSelectedIncidentInfo IncidentMgr::getIncidentInfo(const QString& incidentId) const
{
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
    lastUsedDomainId = domainId;
    lastUsedIncidentId = incidentId;
}

QString IncidentMgr::getCurMapRunbookUrl(const IncidentInfo& incident, const QString& runbookId) const
{
    const QString mapId = getCurSelMapId(incident.incidentId).value_or(QString());
    const QString runbook = runbookId.isEmpty() ? getCurSelRunbookpId(incident.incidentId).value_or(QString()) : runbookId;
    if (mapId.isEmpty()) {
        return {};
    }
    for (const IncidentMapInfo& map : incident.summary.maps) {
        if (map.id == mapId) {
            return map.url + QStringLiteral("&rba=") + runbook;
        }
    }
    return {};
}
