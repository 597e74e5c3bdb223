#pragma once

// Records of the command endpoints: full-command definitions, the command
// filter, baselines, saved outputs and their tags.

#include "model/baseline_cmd.h"
#include "model/tag_info.h"
#include "net/web_rsp.h"
#include "util/history_clock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

// The server's "mode" number is the index.
enum class CommandModeType { unknown, showCommand };

// One full-command definition of a tenant.
class FullCmdInfo
{
public:
    QString cmd;    // lower case, single spaces; a word starting with "$" is a placeholder
    QString cmdRaw; // as the user typed it
    CommandModeType mode = CommandModeType::unknown;
    bool isAllDevcieType = false;
    QList<int> deviceTypes;
    QStringList words;          // filled by splitCmdWords, never sent
    bool hasPlaceholder = false; // filled by splitCmdWords, never sent

    void clone(const FullCmdInfo &other);
    void splitCmdWords();
    QString getMyModeName() const;
    // Order within the device types does not count.
    bool isDifferent(const FullCmdInfo &other) const;
};

struct FullCmdInfoRsp : WebRsp {
    QList<FullCmdInfo> list;
};

struct LimitCmdRsp : WebRsp {
    QStringList include;
    QStringList exclude;
    QStringList startWith;
};

struct BaselineCmdRsp : WebRsp {
    QList<BaselineCmd> list;
};

struct BselineDataRsp : WebRsp {
    QString data;
};

struct BaselineCmdReq {
    QString devId;
    QString name;
    int count = 0; // how many of the latest baselines to keep
    int devSubType = 0;
};

struct SubmitCommandReq {
    QString devId;
    QString name;
    QString data;
    // The output's history key: microseconds, which QDateTime cannot hold.
    HistoryTime time = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
};

struct SubmitTagReq {
    QString devId;
    QString name;
    QDateTime time = QDateTime::currentDateTime();
    QList<TagInfo> tags;
};
