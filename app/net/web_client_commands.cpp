// Full-command definitions, the command filter, baselines, saved outputs and
// their tags. None of these calls throws; the result's error tells.

#include "net/json_order.h"
#include "net/reply_read.h"
#include "net/web_call.h"
#include "util/config.h"
#include "util/time_helper.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>

using namespace Qt::Literals::StringLiterals;

namespace {

// "3, 5" -> [3, 5]; white space around a piece is allowed, an empty or
// non-numeric piece fails the whole list.
QList<int> parseDeviceTypes(const QString& text)
{
    QList<int> types;
    // Splitting an empty text would give one empty piece, which the loop rejects; returning here
    // makes "" a valid empty list.
    if (text.isEmpty()) {
        return types;
    }
    for (const QString& piece : text.split(u',')) {
        // std::from_chars skips no white space, so the piece is trimmed first: "3, 5" splits into
        // "3" and " 5", and the second becomes "5". A character outside Latin-1 turns into a
        // non-digit and is rejected below.
        const QByteArray digits = piece.trimmed().toLatin1();
        int value = 0;
        const char* end = digits.constData() + digits.size();
        const auto [at, error] = std::from_chars(digits.constData(), end, value);
        // All the digits must be used up: "5x" stops before end and fails, and a number too large
        // for int fails through error. The exception abandons the types already collected, so a
        // caller gets the whole list or none.
        if (digits.isEmpty() || error != std::errc() || at != end) {
            throw std::runtime_error(("Invalid device type \"" + piece + u'"').toStdString());
        }
        types.append(value);
    }
    return types;
}

// Builds one command from a record of the reply. The words and hasPlaceholder members are not
// filled here; splitCmdWords derives them from cmd.
FullCmdInfo readFullCmd(const QJsonObject& json)
{
    FullCmdInfo info;
    info.cmd = JsonRead::requiredString(json, u"cmd"_s);
    info.cmdRaw = JsonRead::requiredString(json, u"cmdRaw"_s);
    const int mode = JsonRead::requiredInt(json, u"mode"_s);
    // The range is checked before the cast, so a CommandModeType made here holds 0 or 1 and no
    // other number.
    if (mode != 0 && mode != 1) {
        JsonRead::fail(u"mode"_s, "0 or 1");
    }
    info.mode = static_cast<CommandModeType>(mode);
    // The spelling of this key is part of the exchange with the server and is the same in
    // fullCmdToJson; correcting it in one place would break reading or writing.
    info.isAllDevcieType = JsonRead::requiredBool(json, u"isAllDevcieType"_s);
    info.deviceTypes = parseDeviceTypes(JsonRead::requiredString(json, u"deviceTypes"_s));
    return info;
}

// Mirror of readFullCmd for the upload. The device types go back into one comma text, so [3, 5]
// becomes "3,5" and an empty list becomes "", both of which parseDeviceTypes reads back to the
// same list.
QJsonObject fullCmdToJson(const FullCmdInfo& info)
{
    QStringList types;
    for (int type : info.deviceTypes) {
        types.append(QString::number(type));
    }
    return QJsonObject{
        {u"cmd"_s, info.cmd},
        {u"cmdRaw"_s, info.cmdRaw},
        {u"mode"_s, static_cast<int>(info.mode)},
        {u"isAllDevcieType"_s, info.isAllDevcieType},
        {u"deviceTypes"_s, types.join(u',')},
    };
}

// The server keeps the filter as comma lists; every piece counts, empty ones too.
QStringList splitFilter(const QString& text)
{
    // Without the test an empty text would split into one empty piece. So "" gives no pieces,
    // while "a,,b" gives "a", "" and "b".
    return text.isEmpty() ? QStringList() : text.split(u',');
}

// Earlier first; at the same time "Current" leads among automatic tags and
// manual tags go by name.
void sortTags(QList<TagInfo>& tags, TagType type)
{
    // The sort is stable, so tags that compare equal, such as two automatic ones with the same
    // time and neither named "Current", keep the order in which the server sent them.
    std::stable_sort(tags.begin(), tags.end(), [type](const TagInfo& a, const TagInfo& b) {
        if (a.opTime != b.opTime) {
            return a.opTime < b.opTime;
        }
        if (type == TagType::manual) {
            return QString::compare(a.tagName, b.tagName, Qt::CaseSensitive) < 0;
        }
        // True only when a alone is "Current". Testing b as well keeps the ordering strict: two
        // tags named "Current" at the same time count as equal, where otherwise each would come
        // before the other.
        return a.tagName == "Current"_L1 && b.tagName != "Current"_L1;
    });
}

// Takes the same element twice: json for the values and text, its raw bytes, for the location. The
// two must belong to the same element, which getBaselineCommand ensures by using one index for
// both.
BaselineCmd readBaseline(const QJsonObject& json, const QByteArray& text, const QJsonArray& tags)
{
    BaselineCmd baseline;
    baseline.command = JsonRead::requiredString(json, u"command"_s);
    baseline.time = JsonRead::requiredDateTime(json, u"executeTime"_s).toLocalTime();
    // Checked on the parsed object first, so a missing location is reported as such before the raw
    // text is searched for it.
    if (!json.contains(u"location"_s)) {
        JsonRead::fail(u"location"_s, "present");
    }
    // As the server wrote it, member order included: it goes back as the key of the data.
    baseline.location = QString::fromUtf8(JsonOrder::compact(JsonOrder::member(text, u"location"_s)));
    // The two kinds are sorted apart, since they break ties by different rules, and joined with
    // the automatic tags in front. A manual tag therefore follows the automatic ones even when its
    // time is earlier.
    QList<TagInfo> automatic;
    QList<TagInfo> manual;
    for (const QJsonValue& value : tags) {
        TagInfo tag;
        tag.loadFromJson(JsonRead::objectElement(value, u"tags"_s));
        (tag.type == TagType::auto_ ? automatic : manual).append(tag);
    }
    sortTags(automatic, TagType::auto_);
    sortTags(manual, TagType::manual);
    baseline.tags = automatic + manual;
    return baseline;
}

} // namespace

void FullCmdInfo::clone(const FullCmdInfo& other)
{
    cmd = other.cmd;
    cmdRaw = other.cmdRaw;
    mode = other.mode;
    isAllDevcieType = other.isAllDevcieType;
    deviceTypes = other.deviceTypes;
    // Building the list from iterators gives this object a list of its own at once, where plain
    // assignment would share the storage until one side is changed.
    words = QStringList(other.words.cbegin(), other.words.cend());
    hasPlaceholder = other.hasPlaceholder;
}

void FullCmdInfo::splitCmdWords()
{
    // Empty pieces are kept: "show  ip" with two blanks gives "show", "" and "ip", so joining the
    // words with a blank restores cmd exactly.
    words = cmd.split(u' ');
    for (const QString& word : std::as_const(words)) {
        // Only a leading $ marks a placeholder: "show $name" has one, "show a$b" has none.
        if (!word.isEmpty() && word.startsWith(u'$')) {
            hasPlaceholder = true;
        }
    }
}

QString FullCmdInfo::getMyModeName() const
{
    return mode == CommandModeType::showCommand ? u"Show Command"_s : u"Unknown"_s;
}

// Compares just the members that fullCmdToJson sends; words and hasPlaceholder are left out. The
// order of the device types does not count, so [3, 5] against [5, 3] is no difference.
bool FullCmdInfo::isDifferent(const FullCmdInfo& other) const
{
    if (cmd != other.cmd || cmdRaw != other.cmdRaw || mode != other.mode || isAllDevcieType != other.isAllDevcieType
        || deviceTypes.size() != other.deviceTypes.size()) {
        return true;
    }
    return std::any_of(deviceTypes.cbegin(), deviceTypes.cend(),
                       [&other](int type) { return !other.deviceTypes.contains(type); });
}

// A timeoutSource, when set, replaces the configuration entirely. Otherwise the limits are read
// from the config at each call.
WebClient::Timeouts WebClient::timeouts() const
{
    if (timeoutSource) {
        return timeoutSource();
    }
    // The values are passed by position, so their order has to follow the one Timeouts expects:
    // connect, receive, large receive, large send.
    return Timeouts{app.config->getConnectTimeout(), app.config->getRecvTimeout(), app.config->getBigdataRecvTimeout(),
                    app.config->getBigdataSendTimeout()};
}

QCoro::Task<FullCmdInfoRsp> WebClient::getFullCmdList(QString tenantId)
{
    // Selects the tenant with an empty domain on the client itself, not just for this request. It
    // has to happen before the call is made.
    setTenantDomain(tenantId, QString());
    Call callInfo("GET", u"Pallastro/FullCmd/GetAll"_s);
    callInfo.errorName = u"request full cmd"_s;
    return call<FullCmdInfoRsp>(std::move(callInfo), [](const HttpReply& reply, FullCmdInfoRsp& rsp) {
        app.log->info(Logs::web, u"full cmd response: "_s + overview(reply));
        // Each record goes through readFullCmd, which throws on the first bad one, so a single
        // malformed command fails the request instead of being skipped.
        for (const QJsonValue& value : ReplyRead::dataArray(reply)) {
            rsp.list.append(readFullCmd(JsonRead::objectElement(value, u"data"_s)));
        }
    });
}

// Sends changes and removals in one request. Either list may be empty and then goes out as an
// empty array, so both keys are present in each body.
QCoro::Task<WebRsp> WebClient::commitFullCmd(QString tenantId, QList<FullCmdInfo> upsert, QStringList remove)
{
    setTenantDomain(tenantId, QString());
    QJsonArray changed;
    for (const FullCmdInfo& info : upsert) {
        changed.append(fullCmdToJson(info));
    }
    const QJsonValue body = QJsonObject{{u"upsert"_s, changed}, {u"delete"_s, QJsonArray::fromStringList(remove)}};
    Call callInfo("POST", u"Pallastro/FullCmd/Submit"_s, body);
    callInfo.requestLine = u"request commit full cmd"_s;
    callInfo.responseName = u"commit full cmd"_s;
    callInfo.errorName = u"request commit full cmd"_s;
    return call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
}

QCoro::Task<LimitCmdRsp> WebClient::getLimitCommand()
{
    Call callInfo("GET", u"systemSetting/getSystemSetting/CLICommandFilter"_s);
    callInfo.errorName = u"limit cmd"_s;
    return call<LimitCmdRsp>(std::move(callInfo), [](const HttpReply& reply, LimitCmdRsp& rsp) {
        // The filter arrives as a text that holds a JSON object.
        const QJsonValue data = ReplyRead::body(reply).value(u"data"_s);
        if (!data.isString()) {
            JsonRead::fail(u"data"_s, "a text");
        }
        // The inner text is parsed on its own, and its three members must be there as texts. An
        // empty text is accepted and gives an empty list through splitFilter.
        const QJsonObject filter = JsonRead::decodeObject(data.toString());
        rsp.startWith = splitFilter(JsonRead::requiredString(filter, u"startWith"_s));
        rsp.include = splitFilter(JsonRead::requiredString(filter, u"include"_s));
        rsp.exclude = splitFilter(JsonRead::requiredString(filter, u"exclude"_s));
    });
}

QCoro::Task<BaselineCmdRsp> WebClient::getBaselineCommand(BaselineCmdReq req)
{
    // Asks for five more entries than wanted; the reader below cuts the reply back to count. A
    // count of 10 requests a page of 15.
    const QJsonObject timeAround{{u"pageSize"_s, req.count + 5}, {u"time"_s, QJsonValue::Null}};
    const QJsonValue body = QJsonObject{
        {u"devId"_s, req.devId},   {u"name"_s, req.name},         {u"sourceType"_s, 2},
        {u"taskId"_s, QJsonValue::Null}, {u"withData"_s, false}, {u"devSubType"_s, req.devSubType},
        {u"timeAround"_s, timeAround},
    };
    Call callInfo("POST", u"Pallastro/CliCommandSummary"_s, body);
    callInfo.requestLine = u"request baseline cmd"_s;
    callInfo.responseName = callInfo.errorName = u"baseline cmd"_s;
    // Copied out so that the reader holds the plain number and does not depend on req, which is
    // gone once this function has returned its task.
    const int count = req.count;
    return call<BaselineCmdRsp>(std::move(callInfo), [count](const HttpReply& reply, BaselineCmdRsp& rsp) {
        const QJsonArray data = ReplyRead::dataArray(reply);
        // The element texts give "location" in the order the server wrote it.
        const QList<QByteArray> texts = JsonOrder::elements(JsonOrder::member(reply.bytes, u"data"_s));
        // Parsed elements and raw texts are paired by index below, so the two lists must have
        // equal length. A mismatch would attach a location to the wrong command.
        if (texts.size() != data.size()) {
            throw JsonFormatError("reply data could not be read in order");
        }
        // Keeps the last count entries of the reply: with 8 entries and a count of 5 it starts at
        // index 3 and reads 3 to 7. With no more than count entries it starts at 0.
        const qsizetype start = count < data.size() ? data.size() - count : 0;
        for (qsizetype i = std::max<qsizetype>(start, 0); i < data.size(); ++i) {
            const QJsonObject entry = JsonRead::objectElement(data.at(i), u"data"_s);
            const QJsonValue tags = entry.value(u"tags"_s);
            // Entries without tags are left out and not replaced by earlier ones, so the list may
            // hold fewer than count baselines, or none.
            if (tags.isUndefined() || tags.isNull()) {
                continue;
            }
            if (!tags.isArray()) {
                JsonRead::fail(u"tags"_s, "an array");
            }
            rsp.list.append(readBaseline(entry, texts.at(i), tags.toArray()));
        }
    });
}

QCoro::Task<BselineDataRsp> WebClient::getBaselineData(QString location)
{
    // A saved output may be large: this request waits longer for its reply.
    // The request takes the raised value when it starts; the normal one is
    // back however the call ends.
    const Timeouts limits = timeouts();
    // The guard is given the normal limit before the next line raises it. It lives in the
    // coroutine frame, so the raised value lasts through the awaits below.
    ReplyRead::RestoreTimeout restore{httpClient, &HttpOptions::receiveTimeoutMs, limits.recv};
    httpClient->options.receiveTimeoutMs = limits.bigdataRecv;
    Call callInfo("POST", u"DeDeviceData/CliCommand"_s);
    // The location goes out as the body byte for byte, in the form readBaseline kept it. Parsing
    // and writing it again could change the member order.
    callInfo.rawBody = location.toUtf8();
    callInfo.dataRequired = false;
    callInfo.requestLine = u"request baseline data"_s;
    callInfo.responseName = callInfo.errorName = u"baseline data"_s;
    // The content is checked here and turned into text afterwards: for a
    // large output that copy runs beside the event loop.
    auto content = std::make_shared<QJsonValue>();
    auto task = call<BselineDataRsp>(std::move(callInfo), [content](const HttpReply& reply, BselineDataRsp&) {
        const QJsonObject body = ReplyRead::body(reply);
        // A reply without data is accepted, as dataRequired is false: content stays null, and the
        // result has empty data and no error.
        if (body.contains(u"data"_s)) {
            const QJsonObject data = JsonRead::requiredObject(body, u"data"_s);
            const QJsonValue value = data.value(u"content"_s);
            if (!value.isString()) {
                JsonRead::requiredString(data, u"content"_s); // fails with the member's own text
            }
            *content = value;
        }
    });
    BselineDataRsp rsp = co_await std::move(task);
    if (!rsp.hasError() && content->isString()) {
        // The measure is the size of the whole reply, not of the content. Below the limit the text
        // is copied right here, which spares the trip to a worker thread.
        if (rsp.response && rsp.response->bytes.size() >= HttpClient::offThreadJsonBytes) {
            // The value is never changed again, so the worker may read it.
            QFuture<QString> text = QtConcurrent::run([content] { return content->toString(); });
            rsp.data = co_await text;
        } else {
            rsp.data = content->toString();
        }
    }
    co_return rsp;
}

QCoro::Task<WebRsp> WebClient::submitCommand(SubmitCommandReq req)
{
    // The server takes a list, so the single output is wrapped in an array of one item.
    const QJsonObject item{
        {u"devId"_s, req.devId},
        {u"time"_s, ReplyRead::isoUtc(req.time)},
        {u"name"_s, req.name},
        {u"data"_s, req.data},
        {u"type"_s, u"cmd"_s},
        // UTF-16 code units, as the server counts.
        {u"length"_s, req.data.size()},
    };
    Call callInfo("POST", u"DeDeviceData/UpdateToHistory"_s, QJsonArray{item});
    callInfo.dataRequired = false;
    callInfo.requestLine = u"request submit cmd"_s;
    callInfo.responseName = u"submit cmd"_s;
    callInfo.errorName = u"request submit cmd"_s;
    return call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
}

QCoro::Task<WebRsp> WebClient::submitTag(SubmitTagReq req)
{
    QJsonArray tags;
    // One data time is worked out for the whole request, so all the tags refer to the same saved
    // output.
    const QString dataTime = TimeHelper::ymdhms24zone(req.time);
    for (const TagInfo& tag : std::as_const(req.tags)) {
        tags.append(QJsonObject{
            {u"devId"_s, req.devId},
            {u"name"_s, req.name},
            {u"dataTime"_s, dataTime},
            {u"ID"_s, tag.id},
            {u"type"_s, tag.type == TagType::auto_ ? 1 : 2},
            {u"dataStore"_s, 1},
            {u"tagName"_s, tag.tagName},
            {u"tagDesc"_s, tag.tagDesc},
        });
    }
    Call callInfo("POST", u"DeDeviceData/AddUserTags"_s, tags);
    callInfo.dataRequired = false;
    callInfo.requestLine = u"request submit tag"_s;
    callInfo.responseName = u"submit tag"_s;
    callInfo.errorName = u"request submit tag"_s;
    return call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
}

QCoro::Task<WebRsp> WebClient::deleteTag(QString tagId)
{
    // The id becomes the last part of the path, so it goes through ReplyRead::segment first. The
    // request has no body.
    Call callInfo("DELETE", u"DeDeviceData/DeleteUserTag/"_s + ReplyRead::segment(tagId));
    callInfo.dataRequired = false;
    callInfo.requestLine = u"request delete tag"_s;
    callInfo.responseName = u"delete tag"_s;
    callInfo.errorName = u"delete submit tag"_s;
    return call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
}
