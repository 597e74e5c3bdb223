// Publishing a session's findings to its incident in one request.

#include "net/reply_read.h"
#include "net/web_call.h"
#include "util/gzip_base64.h"
#include "util/time_helper.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

// publishBody copies an attachment's content and its isCompressed flag as they are, so a caller
// that wants encoded content runs the bytes through here first and sets the flag itself.
QString PublishAttachment::encodeContent(const QByteArray& data)
{
    return GzipBase64Encoder::encode(data);
}

// Gives Null for a missing key, where QJsonObject::value() would give Undefined. A caller can
// therefore test isNull() alone for both an absent key and an explicit null, as readId does.
QJsonValue WebClient::getMapValue(const QJsonObject& object, const QString& key)
{
    return object.contains(key) ? object.value(key) : QJsonValue(QJsonValue::Null);
}

namespace {

// An absent or null id reads as an empty string, while a value of another type, such as the number
// 7, is reported through JsonRead::fail under its key.
QString readId(const QJsonObject& data, const QString& key)
{
    const QJsonValue value = WebClient::getMapValue(data, key);
    if (value.isNull()) {
        return {};
    }
    if (!value.isString()) {
        JsonRead::fail(key, "a text");
    }
    return value.toString();
}

QJsonObject publishBody(const PublishReq& req)
{
    QJsonObject body{
        {u"mapInfo"_s, QJsonObject{{u"mapId"_s, req.mapId}, {u"mapPageId"_s, req.mapPageId}}},
        {u"runbookId"_s, req.runbookId},
        {u"runbookNodeId"_s, u""_s},
        {u"devId"_s, req.devId},
        {u"devName"_s, req.devName},
        {u"incidentId"_s, req.incidentId},
        {u"headLine"_s, req.headLine},
        {u"message"_s, req.message},
        {u"note"_s, req.note},
        {u"showHeadLineInMap"_s, req.showHeadLineInMap},
        {u"createMessageNode"_s, req.createMessageNode},
    };
    // Without attachments the key is left out of the body altogether rather than sent as an empty
    // array.
    if (!req.attachments.isEmpty()) {
        QJsonArray attachments;
        for (const PublishAttachment& a : req.attachments) {
            attachments.append(QJsonObject{{u"type"_s, a.type},
                                           {u"name"_s, a.name},
                                           {u"content"_s, a.content},
                                           {u"isCompressed"_s, a.isCompressed},
                                           {u"time"_s, TimeHelper::ymdhms24zone(a.time)}});
        }
        body.insert(u"attachments"_s, attachments);
    }
    return body;
}

} // namespace

QCoro::Task<PublishRsp> WebClient::publish(PublishReq req)
{
    // Attachments may be tens of megabytes: the body is written off the event
    // loop, and the request keeps only its text.
    QFuture<QByteArray> writing = QtConcurrent::run(
        [req = std::move(req)] { return QJsonDocument(publishBody(req)).toJson(QJsonDocument::Compact); });
    // req was moved into the worker's lambda above, so nothing from here on may read it.
    QByteArray body = co_await std::move(writing);
    // Attachments may be large: this request may take longer to send. It
    // takes the raised value when it starts; the normal one is back however
    // the call ends, and after a failure the receive time-out is reset too.
    const Timeouts limits = timeouts();
    // The value to go back to is limits.connect, handed over explicitly and not read from the
    // field, so the guard does not depend on what sendTimeoutMs holds at this moment.
    ReplyRead::RestoreTimeout restore{httpClient, &HttpOptions::sendTimeoutMs, limits.connect};
    httpClient->options.sendTimeoutMs = limits.bigdataSend;
    // The client may be destroyed while the request is under way; the QPointer then turns null and
    // resetRecv does nothing.
    const QPointer<HttpClient> client = httpClient;
    const int recv = limits.recv;
    const auto resetRecv = [client, recv] {
        if (client) {
            client->options.receiveTimeoutMs = recv;
        }
    };
    Call callInfo("POST", u"Pallastro/Publish"_s);
    callInfo.rawBody = std::move(body);
    callInfo.requestLine = u"request publish"_s;
    callInfo.responseName = callInfo.errorName = u"publish"_s;
    auto task = call<PublishRsp>(
        std::move(callInfo),
        [resetRecv](const HttpReply& reply, PublishRsp& rsp) {
            // A reply that arrives but cannot be read counts as a failure too: the receive
            // time-out is reset first, then the exception goes on to the code that called this
            // reader.
            try {
                const QJsonObject data = ReplyRead::dataObject(reply);
                rsp.runbookId = readId(data, u"runbookId"_s);
                rsp.runbookCliNodeId = readId(data, u"runbookCliNodeId"_s);
                rsp.runbookCliResultId = readId(data, u"runbookCliResultId"_s);
                // The result is dropped on purpose of the check alone: a value that is neither
                // null nor text still fails the reply.
                readId(data, u"runbookMsgNodeId"_s);
                rsp.incidentMessageId = readId(data, u"incidentMessageId"_s);
            } catch (...) {
                resetRecv();
                throw;
            }
        },
        [resetRecv](const HttpFailure&, PublishRsp&) { resetRecv(); });
    // Awaited here, so that restore stays alive until the request has ended.
    PublishRsp rsp = co_await std::move(task);
    co_return rsp;
}
