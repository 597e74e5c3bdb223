// Scheduled commands: offered frequencies, task count, conflict check and
// insert-or-update. None of these calls throws.

#include "net/json_order.h"
#include "net/reply_read.h"
#include "net/web_call.h"

using namespace Qt::Literals::StringLiterals;

// The unit picks the word and an interval of 2 or more adds the plural: interval 2 with unit 1
// gives "2 hours", interval 1 with unit 3 gives "1 week".
QString ScheduleFrequency::getIntervalString() const
{
    QString text = QString::number(interval);
    switch (unit) {
    case 1: text += u" hour"_s; break;
    case 2: text += u" day"_s; break;
    case 3: text += u" week"_s; break;
    default: text += u" unknown unit "_s + QString::number(unit); break;
    }
    if (interval >= 2) {
        text += u's';
    }
    return text;
}

namespace {

// Shared by the conflict check and the submit; the submit adds two more keys to its own copy.
QJsonObject frequencyJson(const ScheduleFrequency& f)
{
    return {{u"id"_s, f.id}, {u"name"_s, f.name}, {u"interval"_s, f.interval}, {u"unit"_s, f.unit}};
}

// The conflict number decides which pairs are read: 0 the old and new frequency, 1 the old and new
// description, 2 both. With any other number the four texts stay empty and the old and new
// settings are not required in the reply.
ScheduleConflict readConflict(const QJsonObject& json)
{
    ScheduleConflict c;
    c.command = JsonRead::requiredString(json, u"command"_s);
    c.conflict = JsonRead::requiredInt(json, u"conflict"_s);
    const QJsonObject desc = JsonRead::requiredObject(json, u"conflict_description"_s);
    c.createBy = JsonRead::requiredString(desc, u"createBy"_s);
    c.lastModifiedBy = JsonRead::requiredString(desc, u"lastModifiedBy"_s);
    if (c.conflict == 0 || c.conflict == 2) {
        c.oldFrequency = JsonRead::requiredString(JsonRead::requiredObject(desc, u"oldSetting"_s), u"freqency"_s);
        c.newFrequency = JsonRead::requiredString(JsonRead::requiredObject(desc, u"newSetting"_s), u"freqency"_s);
    }
    if (c.conflict == 1 || c.conflict == 2) {
        c.oldDescription = JsonRead::requiredString(JsonRead::requiredObject(desc, u"oldSetting"_s), u"description"_s);
        c.newDescription = JsonRead::requiredString(JsonRead::requiredObject(desc, u"newSetting"_s), u"description"_s);
    }
    return c;
}

} // namespace

// This is no coroutine: it hands on the task that call returns and is finished before the reply
// arrives. The reader therefore captures its own copy of deviceId.
QCoro::Task<ScheduleFrequencyRsp> WebClient::getScheduleFrequencys(QString deviceId)
{
    const QJsonValue body = QJsonArray{deviceId};
    Call callInfo("POST", u"AdaptiveMonitor/ScheduleCliCommand/GetFrequency"_s, body);
    callInfo.requestLine = u"request schedule frequencys"_s;
    callInfo.responseName = callInfo.errorName = u"schedule frequencys"_s;
    return call<ScheduleFrequencyRsp>(std::move(callInfo), [deviceId](const HttpReply& reply, ScheduleFrequencyRsp& rsp) {
        const QJsonObject data = ReplyRead::dataObject(reply);
        // A reply that does not mention the device is a success with an empty list and no default.
        if (!data.contains(deviceId)) {
            return;
        }
        // Only the type check matters here, the returned object is not used: the walk over the raw
        // text below starts once the device's value is known to be an object.
        JsonRead::requiredObject(data, deviceId);
        // The offered order decides the default, so it is read from the text.
        const QByteArray offered = JsonOrder::member(JsonOrder::member(reply.bytes, u"data"_s), deviceId);
        // QJsonObject keeps its keys sorted, so looping over data would lose the order of the
        // text. The member names are not needed, as the id is read from each value.
        for (const JsonOrder::Member& member : JsonOrder::members(offered)) {
            const QJsonObject json = JsonRead::decodeObject(member.value);
            ScheduleFrequency f;
            f.id = JsonRead::requiredString(json, u"id"_s);
            f.name = JsonRead::requiredString(json, u"name"_s);
            f.interval = JsonRead::requiredInt(json, u"interval"_s);
            f.unit = JsonRead::requiredInt(json, u"unit"_s);
            rsp.list.append(f);
        }
        // Exactly three offers make the third the default; any other non-empty number makes it the
        // first. So 3 offers mark index 2, while 2 or 4 offers mark index 0.
        if (rsp.list.size() == 3) {
            rsp.list[2].isDefault = true;
        } else if (!rsp.list.isEmpty()) {
            rsp.list[0].isDefault = true;
        }
    });
}

// The number comes from the reply's "count" field; the rows of the requested page are not looked
// at, so the page size of 100 does not cap the result here.
QCoro::Task<ScheculeTaskCountRsp> WebClient::getScheduleTaskCount(QString deviceId)
{
    const QJsonValue body =
        QJsonObject{{u"deviceId"_s, deviceId}, {u"pageIndex"_s, 0}, {u"pageSize"_s, 100}, {u"search"_s, u""_s}};
    Call callInfo("POST", u"AdaptiveMonitor/ScheduleCliCommand/GetList"_s, body);
    callInfo.requestLine = u"request schedule task count"_s;
    callInfo.responseName = callInfo.errorName = u"schedule task count"_s;
    return call<ScheculeTaskCountRsp>(std::move(callInfo), [](const HttpReply& reply, ScheculeTaskCountRsp& rsp) {
        rsp.count = JsonRead::requiredInt(ReplyRead::dataObject(reply), u"count"_s);
    });
}

// Sends one row per command, each repeating the device id, and reads one ScheduleConflict from
// each element of the reply's array. An empty item list still sends a request, with an empty array
// as its body.
QCoro::Task<SubmitScheduleRsp> WebClient::checkScheduleCmdConlict(SubmitScheduleReq req)
{
    QJsonArray rows;
    // as_const keeps the range loop from detaching, and so copying, a Qt list whose data is
    // shared.
    for (const ScheduleCmdInfo& item : std::as_const(req.items)) {
        rows.append(QJsonObject{{u"deviceId"_s, req.deviceId},
                                {u"deviceType"_s, 2},
                                {u"command"_s, item.command},
                                {u"description"_s, item.description},
                                {u"frequency"_s, frequencyJson(item.frequency)}});
    }
    Call callInfo("POST", u"AdaptiveMonitor/ScheduleCliCommand/CheckConflict"_s, rows);
    callInfo.timed = false;
    callInfo.requestLine = u"request check schedule conlict"_s;
    callInfo.responseName = callInfo.errorName = u"check schedule conlict"_s;
    return call<SubmitScheduleRsp>(std::move(callInfo), [](const HttpReply& reply, SubmitScheduleRsp& rsp) {
        for (const QJsonValue& value : ReplyRead::dataArray(reply)) {
            rsp.list.append(readConflict(JsonRead::objectElement(value, u"data"_s)));
        }
    });
}

// The rows are not those of the conflict check: they carry isEnable and a longer frequency object
// but no deviceType, so a change to one request does not carry over to the other.
QCoro::Task<WebRsp> WebClient::submitScheduleCmd(SubmitScheduleReq req)
{
    QJsonArray rows;
    for (const ScheduleCmdInfo& item : std::as_const(req.items)) {
        QJsonObject frequency = frequencyJson(item.frequency);
        // Added here and not in frequencyJson, because the conflict check uses that function as
        // well and sends the frequency without these keys.
        frequency.insert(u"category"_s, 0);
        frequency.insert(u"nodetype"_s, 0);
        rows.append(QJsonObject{{u"deviceId"_s, req.deviceId},
                                {u"command"_s, item.command},
                                {u"isEnable"_s, true},
                                {u"description"_s, item.description},
                                {u"frequency"_s, frequency}});
    }
    Call callInfo("POST", u"AdaptiveMonitor/ScheduleCliCommand/Upinsert"_s, rows);
    callInfo.requestLine = u"request submit schedule cmd"_s;
    callInfo.responseName = callInfo.errorName = u"submit schedule cmd"_s;
    // Nothing is read from the reply's data; the caller learns the outcome from the error fields
    // of WebRsp.
    return call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
}
