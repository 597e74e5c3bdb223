// Incidents: search, fetch by id, create, summary, folder tree, devices and
// the device's last incident. Every call throws WebExeption on failure.

#include "net/reply_read.h"
#include "net/web_call.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

void SearchIncidentRsp::insert(const IncidentInfo& incident)
{
    for (auto& entry : incidents) {
        if (entry.first == incident.incidentId) {
            entry.second = incident;
            return;
        }
    }
    incidents.append({incident.incidentId, incident});
}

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
    Call callInfo;
    callInfo.method = "GET";
    callInfo.path = u"IncidentPortal?filter="_s + QString::fromLatin1(QUrl::toPercentEncoding(text))
                + u"&pageSize=10&pageNumber=1"_s;
    callInfo.timed = false;
    auto task = call<SearchIncidentRsp>(std::move(callInfo), [tenant, domain](const HttpReply& reply, SearchIncidentRsp& rsp) {
        for (const QJsonValue& value : ReplyRead::dataArray(reply)) {
            IncidentInfo incident;
            incident.loadFromJson(JsonRead::objectElement(value, u"data"_s));
            incident.tenantId = tenant;
            incident.domainId = domain;
            rsp.insert(incident);
        }
    });
    SearchIncidentRsp rsp = co_await std::move(task);
    checkResponseErrorAndThrow(rsp, u"Failed to search Incident(s)."_s);
    co_return rsp;
}

QCoro::Task<IncidentRsp> WebClient::getIncidentById(QString incidentId)
{
    auto search = searchIncident(incidentId);
    const SearchIncidentRsp found = co_await std::move(search);
    IncidentRsp rsp;
    rsp.error = found.error;
    rsp.resultCode = found.resultCode;
    rsp.response = found.response;
    if (const IncidentInfo* incident = found.find(incidentId)) {
        rsp.incident = std::make_shared<IncidentInfo>(*incident);
    }
    co_return rsp;
}

QCoro::Task<NewIncidentRes> WebClient::newIncident(NewIncidentReq req)
{
    QJsonObject body;
    req.saveToJson(body);
    Call callInfo;
    callInfo.method = "POST";
    callInfo.path = u"IncidentPortal/"_s;
    callInfo.body = body;
    auto task = call<NewIncidentRes>(std::move(callInfo), [](const HttpReply& reply, NewIncidentRes& rsp) {
        const QJsonObject data = ReplyRead::dataObject(reply);
        const QJsonValue id = data.value(u"id"_s);
        if (!id.isUndefined() && !id.isNull()) {
            rsp.incidentId = JsonRead::requiredString(data, u"id"_s);
        }
    });
    NewIncidentRes rsp = co_await std::move(task);
    checkResponseErrorAndThrow(rsp, u"Failed to create a new Incident."_s);
    co_return rsp;
}

QCoro::Task<IncidentSummartRsp> WebClient::getIncidentSumary(QString incidentId)
{
    const QString domain = domainGuid; // the domain this request goes out with
    Call callInfo;
    callInfo.method = "GET";
    callInfo.path = u"IncidentPortal/"_s + ReplyRead::segment(incidentId) + u"/summary/true"_s;
    auto task = call<IncidentSummartRsp>(std::move(callInfo), [domain](const HttpReply& reply, IncidentSummartRsp& rsp) {
        auto summary = std::make_shared<IncidentSummary>();
        summary->domainId = domain;
        summary->loadFromJson(ReplyRead::dataObject(reply));
        rsp.summary = summary;
    });
    IncidentSummartRsp rsp = co_await std::move(task);
    checkResponseErrorAndThrow(rsp, u"Failed to load Incident Summary."_s);
    co_return rsp;
}

QCoro::Task<IncidentTreeInfoRsp> WebClient::getIncidentTree()
{
    Call callInfo;
    callInfo.method = "GET";
    callInfo.path = u"IncidentTree"_s;
    auto task = call<IncidentTreeInfoRsp>(std::move(callInfo), [](const HttpReply& reply, IncidentTreeInfoRsp& rsp) {
        const QJsonArray data = ReplyRead::dataArray(reply);
        if (data.isEmpty()) {
            return;
        }
        auto root = std::make_shared<IncidentTreeInfo>();
        root->loadFromJson(JsonRead::objectElement(data.first(), u"data"_s));
        rsp.root = root;
    });
    IncidentTreeInfoRsp rsp = co_await std::move(task);
    checkResponseErrorAndThrow(rsp, u"Failed to get Incident Tree."_s);
    co_return rsp;
}

QCoro::Task<WebRsp> WebClient::addDevice2Incident(QString deviceId, QString incidentId)
{
    Call callInfo;
    callInfo.method = "POST";
    callInfo.path = u"IncidentPortal/"_s + ReplyRead::segment(incidentId) + u"/devices"_s;
    callInfo.body = QJsonObject{{u"ids"_s, QJsonArray{deviceId}}};
    callInfo.dataRequired = false;
    auto task = call<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {});
    WebRsp rsp = co_await std::move(task);
    checkResponseErrorAndThrow(rsp, u"Failed to add Device(s) to Incident(s)."_s);
    co_return rsp;
}

QCoro::Task<BoolWebRsp> WebClient::updateLastIncidentId(QString deviceId, QString incidentId)
{
    Call callInfo;
    callInfo.method = "POST";
    callInfo.path = u"Pallastro/DeviceProfileRel/updateLastIncident"_s;
    callInfo.body = QJsonObject{{u"devId"_s, deviceId}, {u"incidentId"_s, incidentId}};
    callInfo.dataRequired = false;
    auto task = call<BoolWebRsp>(std::move(callInfo), [](const HttpReply&, BoolWebRsp& rsp) { rsp.result = true; });
    BoolWebRsp rsp = co_await std::move(task);
    checkResponseErrorAndThrow(rsp, u"Failed to update the last Incident(s)."_s);
    co_return rsp;
}
