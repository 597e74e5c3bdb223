#pragma once

// Records of the publishing endpoint.

#include "net/web_rsp.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct PublishAttachment {
    int type = 0;     // 1 a recorded command output, 2 the session log file
    QString name;     // the command text, or the file's base name
    QString content;  // see encodeContent
    bool isCompressed = false;
    QDateTime time = QDateTime::currentDateTime();

    // Standard base64 of a gzip stream (level 6, window bits 15, memory
    // level 8) of the bytes: how attachments travel.
    static QString encodeContent(const QByteArray& data);
};

struct PublishReq {
    QString mapId;
    QString mapPageId;
    QString runbookId;
    QString devId;
    QString devName;
    QString incidentId;
    QString headLine;
    QString message;
    QString note;
    bool showHeadLineInMap = false;
    bool createMessageNode = false;
    QList<PublishAttachment> attachments;
};

struct PublishRsp : WebRsp {
    QString runbookId;
    QString runbookCliNodeId;
    QString runbookCliResultId;
    QString incidentMessageId;
};
