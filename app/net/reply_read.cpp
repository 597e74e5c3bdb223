/*
 * Turns replies into the JSON shapes the endpoints expect, throwing when a shape is wrong, and
 * formats ids and times for requests.
 */
#include "net/reply_read.h"

#include <QDateTime>
#include <QUrl>

namespace ReplyRead {

QJsonObject body(const HttpReply& reply)
{
    if (!reply.isObject()) {
        throw JsonFormatError("reply is not a JSON object");
    }
    return reply.data.toObject();
}

QJsonArray requiredArray(const QJsonObject& json, const QString& key)
{
    const QJsonValue value = json.value(key);
    if (!value.isArray()) {
        JsonRead::fail(key, "an array");
    }
    return value.toArray();
}

QJsonArray dataArray(const HttpReply& reply)
{
    return requiredArray(body(reply), QStringLiteral("data"));
}

QJsonObject dataObject(const HttpReply& reply)
{
    return JsonRead::requiredObject(body(reply), QStringLiteral("data"));
}

QString segment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString isoUtc(HistoryTime time)
{
    const qint64 micros = HistoryClock::toMicros(time);
    // Rounds down before 1970 too, so the remainder stays within 0 to 999: -1 microsecond gives
    // millisecond -1 and remainder 999, where plain division would give 0 and -1.
    const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const int extra = static_cast<int>(micros - millis * 1000);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extra != 0) {
        // Zero padding keeps the place value: a remainder of 7 is appended as "007".
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    }
    return text + QLatin1Char('Z');
}

} // namespace ReplyRead
