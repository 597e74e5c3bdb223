#pragma once

// Records of the schedule endpoints.

#include "net/web_rsp.h"

#include <QList>
#include <QString>

// One frequency the server offers for scheduled commands.
struct ScheduleFrequency {
    QString id;
    QString name;
    bool isDefault = false; // the frequency a new row starts with; never sent
    int interval = 0;
    int unit = 0; // 1 hour, 2 day, 3 week

    // "2 days", "1 hour", "3 unknown unit 7s".
    QString getIntervalString() const;
};

struct ScheduleCmdInfo {
    QString inputCommand;
    QString command; // sent to the server
    QString description;
    ScheduleFrequency frequency;
};

struct SubmitScheduleReq {
    QString deviceId;
    QList<ScheduleCmdInfo> items;
};

// A new row that clashes with a schedule the device already has.
struct ScheduleConflict {
    QString command;
    int conflict = 0; // 0 frequency differs, 1 description differs, 2 both
    QString oldDescription;
    QString newDescription;
    QString oldFrequency;
    QString newFrequency;
    QString createBy;
    QString lastModifiedBy;
};

struct ScheduleFrequencyRsp : WebRsp {
    QList<ScheduleFrequency> list;
};

struct ScheculeTaskCountRsp : WebRsp {
    int count = 0;
};

struct SubmitScheduleRsp : WebRsp {
    QList<ScheduleConflict> list;
};
