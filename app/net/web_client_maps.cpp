// Maps, runbooks, CLI nodes and device interfaces.

#include "net/reply_read.h"
#include "net/web_call.h"
#include "util/json_util.h"

using namespace Qt::Literals::StringLiterals;

// Writes the request for a CLI node as JSON and reads the replies about maps, runbooks and device
// interfaces. In addCliNode the request object nests the JSON of its items and options, and
// AddCliNodeRes takes the new node's id from the reply. Several readers check fields that they do
// not keep, so a malformed reply fails the call instead of passing unnoticed. A map without data
// and a device without an id or name are ordinary outcomes, not failures.
void CliNodeRetrieveItem::saveToJson(QJsonObject& json) const
{
    json.insert(u"deviceId"_s, deviceId);
    json.insert(u"deviceName"_s, deviceName);
    json.insert(u"deviceSubType"_s, deviceSubType);
    json.insert(u"commands"_s, QJsonArray::fromStringList(commands));
}

void CliNodeOptions::saveToJson(QJsonObject& json) const
{
    json.insert(u"runOnce"_s, runOnce);
    json.insert(u"repeatTimes"_s, repeatTimes);
    json.insert(u"intervalSeconds"_s, intervalSeconds);
}

void AddCliNodeReq::saveToJson(QJsonObject& json) const
{
    json.insert(u"mapInfo"_s, QJsonObject{{u"mapId"_s, mapId}});
    json.insert(u"runbookId"_s, runbookId);
    // Items keep their order, and an empty list is still sent, as an empty array.
    QJsonArray items;
    for (const CliNodeRetrieveItem& item : retrieveItems) {
        QJsonObject one;
        item.saveToJson(one);
        items.append(one);
    }
    json.insert(u"retrieveItems"_s, items);
    QJsonObject opts;
    options.saveToJson(opts);
    json.insert(u"options"_s, opts);
}

// Only the node id is kept. The other three texts must be present all the same, or the reply is
// refused.
void AddCliNodeRes::loadFromJson(const QJsonObject& json)
{
    JsonRead::requiredString(json, u"runbookId"_s);
    JsonRead::requiredString(json, u"runbookName"_s);
    runbookNodeId = JsonRead::requiredString(json, u"runbooNodeId"_s);
    JsonRead::requiredString(json, u"runbookNodeName"_s);
}

namespace {

// named tells the caller whether the device can be used. It is false when the id or the name is
// empty; the device then comes back without interfaces, and its remaining fields are not checked,
// so such a device cannot fail the whole reply.
DevWithIntf readDevice(const QJsonObject& json, bool& named)
{
    DevWithIntf device;
    device.id = JsonUtil::getStringValue(json, u"ID"_s);
    device.name = JsonUtil::getStringValue(json, u"name"_s);
    named = !device.id.isEmpty() && !device.name.isEmpty();
    if (!named) {
        return device;
    }
    // Checked for its type only; the address is not kept.
    JsonRead::checkOptionalString(json, u"mgmtIP"_s);
    for (const QJsonValue& value : ReplyRead::requiredArray(json, u"children"_s)) {
        const QJsonObject child = JsonRead::objectElement(value, u"children"_s);
        InterfaceInfo intf;
        intf.id = JsonRead::requiredString(child, u"ID"_s);
        intf.name = JsonRead::requiredString(child, u"name"_s);
        // Required of each interface but not stored, so one interface without it fails the whole
        // reply.
        JsonRead::requiredString(child, u"ip"_s);
        device.interfaces.append(intf);
    }
    return device;
}

} // namespace

QCoro::Task<MapInfoRsp> WebClient::getMapInfo(QString mapId)
{
    Call callInfo("GET", u"map/property/"_s + ReplyRead::segment(mapId));
    // An unknown map is answered without data, which the reader treats as a valid reply with a
    // null map.
    callInfo.dataRequired = false;
    callInfo.requestLine = u"request map info"_s;
    callInfo.responseName = callInfo.errorName = u"request map info"_s;
    // mapId is captured by value because the reader can run after this method has returned and its
    // parameters are gone. The reader needs it, since the map's id is taken from the request and
    // not from the reply.
    return call<MapInfoRsp>(std::move(callInfo), [mapId](const HttpReply& reply, MapInfoRsp& rsp) {
        const QJsonObject body = ReplyRead::body(reply);
        if (!body.contains(u"data"_s)) {
            return; // the server knows no such map
        }
        // Only an absent key means "no map". Data that is present but not an object, null
        // included, is refused here.
        const QJsonObject data = JsonRead::requiredObject(body, u"data"_s);
        auto map = std::make_shared<MapInfo>();
        map->mapId = mapId;
        map->mapTitle = JsonRead::requiredString(data, u"title"_s);
        const QJsonObject editor = JsonRead::requiredObject(data, u"editor"_s);
        map->opUserId = JsonRead::requiredString(editor, u"opUserId"_s);
        map->opUser = JsonRead::requiredString(editor, u"opUser"_s);
        rsp.map = map;
    });
}

QCoro::Task<CreateMapRsp> WebClient::createMap()
{
    Call callInfo("POST", u"map/createEmptyMapForQuorvel"_s);
    return callOrThrow<CreateMapRsp>(std::move(callInfo), [](const HttpReply& reply, CreateMapRsp& rsp) {
        const QJsonObject data = ReplyRead::dataObject(reply);
        auto map = std::make_shared<MapInfo>();
        map->mapId = JsonRead::requiredString(data, u"mapId"_s);
        // This reply calls the title "mapTitle", while the one read by getMapInfo calls it
        // "title".
        map->mapTitle = JsonRead::requiredString(data, u"mapTitle"_s);
        rsp.map = map;
    }, u"Failed to create Map(s)."_s);
}

QCoro::Task<RunbookListRsp> WebClient::getRunbookList(QString mapId)
{
    Call callInfo("GET", u"runbook/briefs/"_s + ReplyRead::segment(mapId) + u"/0/2000"_s);
    return callOrThrow<RunbookListRsp>(std::move(callInfo), [](const HttpReply& reply, RunbookListRsp& rsp) {
        for (const QJsonValue& value : ReplyRead::dataArray(reply)) {
            RunbookInfo runbook;
            // The list is read as a whole: one element that cannot be loaded fails the call.
            runbook.loadFromJson(JsonRead::objectElement(value, u"data"_s));
            rsp.list.append(runbook);
        }
    }, u"Failed to get Runbook List."_s);
}

QCoro::Task<RunbookInfoRsp> WebClient::getOrCreateDefaultRunbook(QString mapId)
{
    Call callInfo("GET", u"runbook/getOrCreateDefaultRunbook/"_s + ReplyRead::segment(mapId));
    return callOrThrow<RunbookInfoRsp>(std::move(callInfo), [](const HttpReply& reply, RunbookInfoRsp& rsp) {
        const QJsonObject data = ReplyRead::dataObject(reply);
        auto runbook = std::make_shared<RunbookInfo>();
        runbook->id = JsonRead::requiredString(data, u"_id"_s);
        runbook->name = JsonRead::requiredString(data, u"name"_s);
        // The creation time must be present and readable, but it is not kept.
        JsonRead::requiredDateTime(JsonRead::requiredObject(data, u"createInfo"_s), u"dateTime"_s);
        rsp.runbook = runbook;
    }, u"Failed to get or create the Default Runbook."_s);
}

QCoro::Task<AddCliNodeRes> WebClient::addCliNode(AddCliNodeReq req)
{
    QJsonObject body;
    // The request is written out before the call starts, so nothing refers to req while the reply
    // is awaited.
    req.saveToJson(body);
    Call callInfo("POST", u"runbook/quorvel/addCliNode"_s, body);
    return callOrThrow<AddCliNodeRes>(std::move(callInfo), [](const HttpReply& reply, AddCliNodeRes& rsp) {
        rsp.loadFromJson(ReplyRead::dataObject(reply));
    }, u"Failed to add Cli Node to the Runbook."_s);
}

QCoro::Task<DeviceWithIntfRsp> WebClient::getIntfaceByDevId(QStringList deviceIds)
{
    // The body is a bare array of ids, such as ["d1","d2"], with no object around it.
    Call callInfo("POST", u"topology/getDeviceWithPhysicalIntfs/true"_s, QJsonArray::fromStringList(deviceIds));
    return callOrThrow<DeviceWithIntfRsp>(std::move(callInfo), [](const HttpReply& reply, DeviceWithIntfRsp& rsp) {
        for (const QJsonValue& value : ReplyRead::dataArray(reply)) {
            bool named = false;
            const DevWithIntf device = readDevice(JsonRead::objectElement(value, u"data"_s), named);
            // Devices without an id or name are left out, so the list can be shorter than
            // deviceIds. Match the results by id, not by position.
            if (named) {
                rsp.list.append(device);
            }
        }
    }, u"Failed to get Interfaces via device ID."_s);
}
