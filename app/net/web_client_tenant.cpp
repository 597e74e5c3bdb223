// Tenants and domains of the logged-in user.

#include "model/json_read.h"
#include "net/reply_read.h"
#include "net/web_call.h"

namespace {

using ReplyRead::dataObject;

// Both keys may be absent, which leaves the matching field empty.
void readSelection(const QJsonObject& conf, TenantList& rsp)
{
    if (conf.contains(QLatin1String("selectedTenantGuid"))) {
        rsp.selectedTenantGuid = JsonRead::requiredString(conf, QStringLiteral("selectedTenantGuid"));
    }
    const QString domainsKey = QStringLiteral("selectedDomainGuids");
    if (conf.contains(domainsKey)) {
        const QJsonValue list = conf.value(domainsKey);
        if (!list.isArray()) {
            JsonRead::fail(domainsKey, "an array of texts");
        }
        // An empty list means nothing is selected; it must not cost the user
        // every tenant.
        const QJsonArray guids = list.toArray();
        if (!guids.isEmpty()) {
            // Only the first entry is checked and used; later ones are ignored, whatever their
            // type.
            if (!guids.first().isString()) {
                JsonRead::fail(domainsKey, "an array of texts");
            }
            rsp.selectedDomainGuid = guids.first().toString();
        }
    }
}

} // namespace

// Tenants and their domains are required in the reply, the selection is optional. One malformed
// tenant or domain fails the whole load rather than being skipped.
QCoro::Task<TenantList> WebClient::getDomainInfo()
{
    // Runs as soon as the function is called, not when the task is awaited. The tenant and domain
    // in use are gone from then on, even if the request fails, so a caller sets them again, as
    // searchDevice does.
    setTenantDomain(QString(), QString());
    Call callInfo("GET", QStringLiteral("/Admin/User/GetUserInfo/mainUI/"));
    callInfo.named(QStringLiteral("domain info"));
    return callOrThrow<TenantList>(std::move(callInfo), [](const HttpReply& reply, TenantList& rsp) {
        const QJsonObject data = dataObject(reply);
        const QString tenantKey = QStringLiteral("tenant");
        const QString domainsKey = QStringLiteral("domains");
        const QJsonValue tenants = data.value(tenantKey);
        // A missing key fails here too, but an empty array is accepted and gives a list without
        // tenants.
        if (!tenants.isArray()) {
            JsonRead::fail(tenantKey, "an array");
        }
        for (const QJsonValue& element : tenants.toArray()) {
            const QJsonObject json = JsonRead::objectElement(element, tenantKey);
            TenantInfo tenant;
            tenant.id = JsonRead::requiredString(json, QStringLiteral("ID"));
            tenant.name = JsonRead::requiredString(json, QStringLiteral("name"));
            const QJsonValue domains = json.value(domainsKey);
            if (!domains.isArray()) {
                JsonRead::fail(domainsKey, "an array");
            }
            for (const QJsonValue& item : domains.toArray()) {
                const QJsonObject domainJson = JsonRead::objectElement(item, domainsKey);
                DomainInfo domain;
                domain.guid = JsonRead::requiredString(domainJson, QStringLiteral("guid"));
                domain.name = JsonRead::requiredString(domainJson, QStringLiteral("name"));
                // With the tenant's id and name copied in, a domain is enough to switch to:
                // searchDevice passes just domain.tenantId and domain.guid to setTenantDomain.
                domain.tenantId = tenant.id;
                domain.tenantName = tenant.name;
                tenant.domains.append(domain);
            }
            // Appended last, because the list takes a copy and would miss domains added to tenant
            // afterwards.
            rsp.tenants.append(tenant);
        }
        // No tenant, no selection: a selection could name nothing we hold.
        const QJsonValue conf = data.value(QStringLiteral("systemConf"));
        // An absent or null systemConf is fine, and an object is passed over when there are no
        // tenants. Any other type, such as a text or an array, fails even then.
        if (!rsp.tenants.isEmpty() && conf.isObject()) {
            readSelection(conf.toObject(), rsp);
        } else if (!conf.isUndefined() && !conf.isNull() && !conf.isObject()) {
            JsonRead::fail(QStringLiteral("systemConf"), "an object");
        }
    }, QStringLiteral("Failed to load the Domain information."));
}
