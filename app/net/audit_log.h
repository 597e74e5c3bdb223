#pragma once

#include "net/web_rsp.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One live audit record: a device login or a command entered on a device.
struct AuditLog {
    QDateTime time = QDateTime::currentDateTime();
    QString userId;
    QString userName;
    QString machineName;
    QString tenantId;
    QString tenantName;
    QString domainId;
    QString domainName;
    QString deviceName;
    QString deviceIp;
    bool isTelnet = false; // chooses the wording of a login message; never sent
    QString deviceUser;
    QString command;
    QString message;

    // The upload body: every text, empty ones too; the time with its zone.
    QJsonObject toJson() const;
};

struct AuditLogSettingRsp : WebRsp {
    bool enable = false;
};
