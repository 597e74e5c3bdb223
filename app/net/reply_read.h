#pragma once

// Small readers shared by the endpoint sources: the reply's "data" member in
// its expected shapes, path segments, and the time texts the server takes.

#include "model/json_read.h"
#include "net/http_client.h"
#include "util/history_clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

namespace ReplyRead {

// The reply's body as an object (the reply check already made sure it is one).
QJsonObject body(const HttpReply& reply);
QJsonArray dataArray(const HttpReply& reply);
QJsonObject dataObject(const HttpReply& reply);
QJsonArray requiredArray(const QJsonObject& json, const QString& key);
// An id placed into a path as one segment: "/", "?" and "#" cannot reach
// another path or the query.
QString segment(const QString& id);
// ISO 8601 in UTC with a three-digit fraction, six digits when the time has
// a microsecond part, and "Z".
QString isoUtc(HistoryTime time);

// Sets a raised time-out back when the call ends, however it ends.
struct RestoreTimeout {
    QPointer<HttpClient> client;
    int HttpOptions::*field;
    int value;
    ~RestoreTimeout()
    {
        if (client) {
            client->options.*field = value;
        }
    }
};

} // namespace ReplyRead
