#pragma once

// Records of the map, runbook, CLI-node and interface endpoints.

#include "model/incident_info.h"
#include "model/map_info.h"
#include "model/runbook_info.h"
#include "net/web_rsp.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct CliNodeRetrieveItem {
    QString deviceId;
    QString deviceName;
    int deviceSubType = 0;
    QStringList commands; // run on that device, in order

    void saveToJson(QJsonObject& json) const;
};

struct CliNodeOptions {
    bool runOnce = false;
    int repeatTimes = 2;
    int intervalSeconds = 0;

    void saveToJson(QJsonObject& json) const;
};

struct AddCliNodeReq {
    QString mapId;
    QString runbookId;
    QList<CliNodeRetrieveItem> retrieveItems;
    CliNodeOptions options;

    void saveToJson(QJsonObject& json) const;
};

struct MapInfoRsp : WebRsp {
    std::shared_ptr<MapInfo> map;
};

struct CreateMapRsp : WebRsp {
    std::shared_ptr<MapInfo> map;
};

struct RunbookListRsp : WebRsp {
    QList<RunbookInfo> list;
};

struct RunbookInfoRsp : WebRsp {
    std::shared_ptr<RunbookInfo> runbook;
};

struct AddCliNodeRes : WebRsp {
    QString runbookNodeId;

    // All four members must be texts; only the node id is kept.
    void loadFromJson(const QJsonObject& json);
};

struct DeviceWithIntfRsp : WebRsp {
    QList<DevWithIntf> list;
};
