// Device search and the device-group tree.

#include "model/json_read.h"
#include "net/reply_read.h"
#include "net/web_call.h"
#include "util/json_util.h"

#include <algorithm>

// Fills all but domainId, which is not part of the device's own JSON; SearchDeviceResult::fromJson
// sets it afterwards. The two types fall back to -1, which keeps a missing number apart from a
// real 0.
SearchDeviceInfo SearchDeviceResponse::deviceFromJson(const QJsonObject& json)
{
    SearchDeviceInfo info;
    info.id = JsonUtil::getStringValue(json, QStringLiteral("ID"));
    info.name = JsonUtil::getStringValue(json, QStringLiteral("name"));
    info.IP = JsonUtil::getStringValue(json, QStringLiteral("IP"));
    info.mainType = JsonUtil::getIntValue(json, QStringLiteral("mainType"), -1);
    info.subType = JsonUtil::getIntValue(json, QStringLiteral("subType"), -1);
    // These two fields are checked but not stored.
    JsonRead::checkOptionalString(json, QStringLiteral("intfName"));
    JsonRead::checkOptionalString(json, QStringLiteral("source"));
    return info;
}

SearchDeviceResult SearchDeviceResult::fromJson(const QJsonObject& json)
{
    SearchDeviceResult result;
    result.domainId = JsonRead::requiredString(json, QStringLiteral("domainId"));
    const QString listKey = QStringLiteral("deviceList");
    const QJsonValue list = json.value(listKey);
    // A missing list fails as well, since value() then returns Undefined, which is not an array.
    if (!list.isArray()) {
        JsonRead::fail(listKey, "an array");
    }
    for (const QJsonValue& element : list.toArray()) {
        SearchDeviceInfo info = SearchDeviceResponse::deviceFromJson(JsonRead::objectElement(element, listKey));
        // The reply names the domain once per result; copying it to each device lets a device be
        // used apart from its list.
        info.domainId = result.domainId;
        result.devices.append(info);
    }
    return result;
}

// Reads all results first, then cuts the prefix from the device ids. The second pass covers
// everything in results, not just what this call added, so a second call on the same object would
// shorten the earlier ids again.
void SearchDeviceResponse::fromJson(const QJsonArray& list)
{
    for (const QJsonValue& element : list) {
        results.append(SearchDeviceResult::fromJson(JsonRead::objectElement(element, QStringLiteral("data"))));
    }
    for (SearchDeviceResult& result : results) {
        for (SearchDeviceInfo& info : result.devices) {
            // Only the part up to the first underscore goes: "12_ab_3" becomes "ab_3", and an id
            // without an underscore stays as it is.
            const qsizetype mark = info.id.indexOf(QLatin1Char('_'));
            if (mark >= 0) {
                info.id = info.id.mid(mark + 1);
            }
        }
    }
}

void SearchDeviceResponse::formatIpAddr()
{
    for (SearchDeviceResult& result : results) {
        for (SearchDeviceInfo& info : result.devices) {
            const qsizetype slash = info.IP.indexOf(QLatin1Char('/'));
            // A text that starts with the slash is left alone, as cutting it would leave nothing.
            if (slash > 0) {
                info.IP = info.IP.left(slash);
            }
        }
    }
}

// Keeps the first device for each pair of id and address, in the order received. Each result has
// its own set, so a device listed under two domains stays in both.
void SearchDeviceResponse::clearDuplicate()
{
    for (SearchDeviceResult& result : results) {
        QSet<QString> seen;
        QList<SearchDeviceInfo> kept;
        for (const SearchDeviceInfo& info : std::as_const(result.devices)) {
            const QString key = info.id + info.IP;
            if (!seen.contains(key)) {
                seen.insert(key);
                kept.append(info);
            }
        }
        result.devices = std::move(kept);
    }
}

void SearchDeviceResponse::sortDeviceList()
{
    for (SearchDeviceResult& result : results) {
        // Plain code-unit order, no locale: upper case before lower case.
        std::stable_sort(result.devices.begin(), result.devices.end(),
                         [](const SearchDeviceInfo& a, const SearchDeviceInfo& b) {
                             // Must stay a strict "less than", as the sort requires; devices with
                             // equal names compare false both ways and keep their order.
                             return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
                         });
    }
}

// An empty domainIds is filled with every domain of the user. The list is shared with the caller,
// so a later search with the same list skips the loading. The pointer must not be null.
QCoro::Task<SearchDeviceResponse> WebClient::searchDevice(QString text, std::shared_ptr<QStringList> domainIds)
{
    if (domainIds->isEmpty()) {
        auto loading = getDomainInfo();
        const TenantList list = co_await std::move(loading);
        bool first = true;
        for (const TenantInfo& tenant : list.tenants) {
            for (const DomainInfo& domain : tenant.domains) {
                if (first) {
                    // getDomainInfo has cleared the current tenant and domain, so the first domain
                    // found becomes the current one. If no tenant has a domain, both stay cleared
                    // and the search goes out with an empty list.
                    setTenantDomain(domain.tenantId, domain.guid);
                    first = false;
                }
                domainIds->append(domain.guid);
            }
        }
    }
    const QJsonObject body{{QStringLiteral("pageSize"), 100},
                           {QStringLiteral("pageNumber"), 0},
                           {QStringLiteral("filterContent"), text},
                           {QStringLiteral("domainIds"), QJsonArray::fromStringList(*domainIds)},
                           {QStringLiteral("maxCount"), 100},
                           {QStringLiteral("clientAppId"), QStringLiteral("Pallastro")}};
    Call callInfo("POST", QStringLiteral("/Pallastro/Search"), body);
    callInfo.named(QStringLiteral("search device"));
    auto request = callOrThrow<SearchDeviceResponse>(
        std::move(callInfo),
        [](const HttpReply& reply, SearchDeviceResponse& rsp) {
            rsp.fromJson(ReplyRead::dataArray(reply));
            rsp.formatIpAddr();
            rsp.clearDuplicate();
            rsp.sortDeviceList();
        },
        QStringLiteral("Failed to search device(s)."));
    SearchDeviceResponse rsp = co_await std::move(request);
    co_return rsp;
}

QCoro::Task<DeviceGroupTreeRes> WebClient::getDeviceGroupTree()
{
    Call callInfo("GET", QStringLiteral("DeviceGroup/tree?excludeTypes=3"));
    callInfo.named(QStringLiteral("device group tree"));
    return callOrThrow<DeviceGroupTreeRes>(
        std::move(callInfo),
        [](const HttpReply& reply, DeviceGroupTreeRes& rsp) {
            for (const QJsonValue& element : ReplyRead::dataArray(reply)) {
                DeviceGroupTree tree;
                // A tree whose loadFromJson returns false is left out, and the other trees still
                // load.
                if (tree.loadFromJson(JsonRead::objectElement(element, QStringLiteral("data")))) {
                    rsp.trees.append(std::move(tree));
                }
            }
        },
        QStringLiteral("Failed to load device group(s)."));
}
