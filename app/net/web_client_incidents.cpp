// Incidents: search, fetch by id, create, summary, folder tree, devices and
// the device's last incident. Every call throws WebExeption on failure.

#include "net/reply_read.h"
#include "net/web_call.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

// Sends the incident requests and turns their replies into typed results, each call giving
// callOrThrow a reader that fills the result and the text to use on failure. Search results form
// an ordered list of id and incident pairs that insert keeps free of duplicate ids, and
// getIncidentById is a search for the id followed by an exact lookup in that list. The search and
// the summary copy the selected tenant or domain before the request goes out, because the client's
// selection can change while the reply is awaited.
void SearchIncidentRsp::insert(const IncidentInfo& incident)
{
    for (auto& entry : incidents) {
        if (entry.first == incident.incidentId) {
            // A repeated id takes the newer data but keeps its first place: inserting A, B, A
            // leaves A, B with the data of the second A.
            entry.second = incident;
            return;
        }
    }
    incidents.append({incident.incidentId, incident});
}

// The pointer leads into the list itself, so it holds only while this result lives and its list is
// unchanged. Null means that no entry has exactly this id.
const IncidentInfo* SearchIncidentRsp::find(const QString& incidentId) const
{
    for (const auto& entry : incidents) {
        if (entry.first == incidentId) {
            return &entry.second;
        }
    }
    return nullptr;
}

void NewIncidentReq::saveToJson(QJsonObject& json) const
{
    json.insert(u"name"_s, name);
    json.insert(u"description"_s, description);
    json.insert(u"folderId"_s, folderId);
    json.insert(u"createMap"_s, true);
    // Without devices the "devices" key is left out, not sent as an empty array. A listed device
    // without interfaces is still sent, with an empty "intfs" array.
    if (devWithIntf.isEmpty()) {
        return;
    }
    QJsonArray devices;
    for (const auto& [deviceId, interfaces] : devWithIntf) {
        QJsonArray intfs;
        for (const InterfaceInfo& intf : interfaces) {
            intfs.append(QJsonObject{{u"id"_s, intf.id}, {u"name"_s, intf.name}});
        }
        devices.append(QJsonObject{{u"deviceId"_s, deviceId}, {u"intfs"_s, intfs}});
    }
    json.insert(u"devices"_s, devices);
}

QCoro::Task<SearchIncidentRsp> WebClient::searchIncident(QString text)
{
    // The pair this request goes out with: another flow may select another
    // one before the reply is read.
    const QString tenant = tenantGuid;
    const QString domain = domainGuid;
    // Encoding keeps the text inside the filter value: "a&b" goes out as a%26b and cannot start
    // another parameter. Only the first page, of ten incidents, is requested.
    Call callInfo("GET", u"IncidentPortal?filter="_s + QString::fromLatin1(QUrl::toPercentEncoding(text))
                             + u"&pageSize=10&pageNumber=1"_s);
    callInfo.timed = false;
    return callOrThrow<SearchIncidentRsp>(
        std::move(callInfo),
        [tenant, domain](const HttpReply& reply, SearchIncidentRsp& rsp) {
            for (const QJsonValue& value : ReplyRead::dataArray(reply)) {
                IncidentInfo incident;
                incident.loadFromJson(JsonRead::objectElement(value, u"data"_s));
                // Set after loadFromJson, so these values stand whatever the loading put there.
                incident.tenantId = tenant;
                incident.domainId = domain;
                rsp.insert(incident);
            }
        },
        u"Failed to search Incident(s)."_s);
}

// The filter can match other incidents too, so the answer is picked by exact id. Without such an
// id rsp.incident stays null, and that is no exception.
QCoro::Task<IncidentRsp> WebClient::getIncidentById(QString incidentId)
{
    auto search = searchIncident(incidentId);
    const SearchIncidentRsp found = co_await std::move(search);
    IncidentRsp rsp;
    rsp.error = found.error;
    rsp.resultCode = found.resultCode;
    rsp.response = found.response;
    if (const IncidentInfo* incident = found.find(incidentId)) {
        // Copied, because found and the entry it owns end with this coroutine.
        rsp.incident = std::make_shared<IncidentInfo>(*incident);
    }
    co_return rsp;
}

QCoro::Task<NewIncidentRes> WebClient::newIncident(NewIncidentReq req)
{
    QJsonObject body;
    req.saveToJson(body);
    Call callInfo("POST", u"IncidentPortal/"_s, body);
    return callOrThrow<NewIncidentRes>(std::move(callInfo), [](const HttpReply& reply, NewIncidentRes& rsp) {
        const QJsonObject data = ReplyRead::dataObject(reply);
        const QJsonValue id = data.value(u"id"_s);
        // A missing or null id leaves incidentId unset without failing the call; another value
        // must pass requiredString.
        if (!id.isUndefined() && !id.isNull()) {
            rsp.incidentId = JsonRead::requiredString(data, u"id"_s);
        }
    }, u"Failed to create a new Incident."_s);
}

QCoro::Task<IncidentSummartRsp> WebClient::getIncidentSumary(QString incidentId)
{
    const QString domain = domainGuid; // the domain this request goes out with
    Call callInfo("GET", u"IncidentPortal/"_s + ReplyRead::segment(incidentId) + u"/summary/true"_s);
    return callOrThrow<IncidentSummartRsp>(
        std::move(callInfo),
        [domain](const HttpReply& reply, IncidentSummartRsp& rsp) {
            auto summary = std::make_shared<IncidentSummary>();
            summary->domainId = domain;
            summary->loadFromJson(ReplyRead::dataObject(reply));
            rsp.summary = summary;
        },
        u"Failed to load Incident Summary."_s);
}

QCoro::Task<IncidentTreeInfoRsp> WebClient::getIncidentTree()
{
    Call callInfo("GET", u"IncidentTree"_s);
    return callOrThrow<IncidentTreeInfoRsp>(std::move(callInfo), [](const HttpReply& reply, IncidentTreeInfoRsp& rsp) {
        const QJsonArray data = ReplyRead::dataArray(reply);
        // An empty list leaves root null. Otherwise the first element is the root and later ones
        // are ignored.
        if (data.isEmpty()) {
            return;
        }
        auto root = std::make_shared<IncidentTreeInfo>();
        root->loadFromJson(JsonRead::objectElement(data.first(), u"data"_s));
        rsp.root = root;
    }, u"Failed to get Incident Tree."_s);
}

QCoro::Task<WebRsp> WebClient::addDevice2Incident(QString deviceId, QString incidentId)
{
    const QJsonObject body{{u"ids"_s, QJsonArray{deviceId}}};
    Call callInfo("POST", u"IncidentPortal/"_s + ReplyRead::segment(incidentId) + u"/devices"_s, body);
    // The reader takes nothing from this reply, so its data is not demanded.
    callInfo.dataRequired = false;
    return callOrThrow<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {},
                               u"Failed to add Device(s) to Incident(s)."_s);
}

QCoro::Task<BoolWebRsp> WebClient::updateLastIncidentId(QString deviceId, QString incidentId)
{
    const QJsonObject body{{u"devId"_s, deviceId}, {u"incidentId"_s, incidentId}};
    Call callInfo("POST", u"Pallastro/DeviceProfileRel/updateLastIncident"_s, body);
    callInfo.dataRequired = false;
    return callOrThrow<BoolWebRsp>(
        std::move(callInfo), [](const HttpReply&, BoolWebRsp& rsp) { rsp.result = true; },
        u"Failed to update the last Incident(s)."_s);
}
