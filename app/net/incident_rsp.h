#pragma once

// Records of the incident endpoints.

#include "model/incident_info.h"
#include "net/web_rsp.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

struct SearchIncidentRsp : WebRsp {
    // incident id -> incident, in the order the ids first came; a later
    // entry with the same id replaces the earlier one in place.
    QList<std::pair<QString, IncidentInfo>> incidents;

    void insert(const IncidentInfo& incident);
    const IncidentInfo* find(const QString& incidentId) const;
};

struct IncidentRsp : WebRsp {
    std::shared_ptr<IncidentInfo> incident;
};

struct NewIncidentRes : WebRsp {
    std::optional<QString> incidentId;
};

struct IncidentSummartRsp : WebRsp {
    std::shared_ptr<IncidentSummary> summary;
};

struct IncidentTreeInfoRsp : WebRsp {
    std::shared_ptr<IncidentTreeInfo> root;
};

struct NewIncidentReq {
    QString name;
    QString description;
    QString folderId;
    // device id -> the interfaces chosen for it (possibly none), in insertion order
    QList<std::pair<QString, QList<InterfaceInfo>>> devWithIntf;

    void saveToJson(QJsonObject& json) const;
};
