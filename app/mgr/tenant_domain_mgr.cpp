/*
 * Keeps one cached tenant list and answers lookups from it by linear search, without asking the
 * server. loadTenants fills the cache and the other methods read it, so it has to finish before
 * they find anything from the server. getDomainInfo builds on getTenant and getLastUseDomainInfo.
 */
#include "mgr/tenant_domain_mgr.h"

#include "app.h"
#include "net/web_client.h"
#include "util/loger.h"

QCoro::Task<> TenantDomainMgr::loadTenants(WebClient* web)
{
    app.log->info(Logs::main, QStringLiteral("load all tenants"));
    auto request = web->getDomainInfo();
    // The reply lands in a local first, so lookups made while the request is pending still see the
    // complete old list. The manager must outlive the request, because it stores the list after
    // the wait.
    TenantList list = co_await std::move(request);
    _tenantList = std::move(list);
    app.log->info(Logs::main, QStringLiteral("finish load ") + QString::number(_tenantList.tenants.size())
                                  + QStringLiteral(" tenants"));
}

std::optional<DomainInfo> TenantDomainMgr::getDomainInfo(const QString& tenant, const QString& domain) const
{
    if (tenant.isEmpty() && domain.isEmpty()) {
        // Without a usable last domain the call goes on with both texts empty and ends at the
        // first tenant's first domain, if there is one.
        if (std::optional<DomainInfo> last = getLastUseDomainInfo()) {
            return last;
        }
    }
    const TenantInfo* found = getTenant(tenant);
    if (!found) {
        return std::nullopt;
    }
    if (domain.isEmpty() && !found->domains.isEmpty()) {
        return found->domains.first();
    }
    for (const DomainInfo& info : found->domains) {
        if (info.guid == domain || info.name == domain) {
            return info;
        }
    }
    return std::nullopt;
}

const TenantInfo* TenantDomainMgr::getTenant(const QString& tenant) const
{
    const QList<TenantInfo>& tenants = _tenantList.tenants;
    if (tenant.isEmpty()) {
        // The pointer leads into the cached list, so use it before the next loadTenants replaces
        // that list.
        return tenants.isEmpty() ? nullptr : &tenants.first();
    }
    for (const TenantInfo& info : tenants) {
        if (info.id == tenant || info.name == tenant) {
            return &info;
        }
    }
    return nullptr;
}

std::optional<DomainInfo> TenantDomainMgr::getLastUseDomainInfo() const
{
    // A picked ID wins even when no tenant holds it; the server's selected domain counts only
    // while nothing was picked.
    const QString id = lastUseDomainId.value_or(_tenantList.selectedDomainGuid);
    DomainInfo info = getDomainInfoById(id);
    if (info.guid.isEmpty()) {
        return std::nullopt;
    }
    return info;
}

DomainInfo TenantDomainMgr::getDomainInfoById(const QString& guid) const
{
    for (const TenantInfo& tenant : _tenantList.tenants) {
        for (const DomainInfo& info : tenant.domains) {
            if (info.guid == guid) {
                return info;
            }
        }
    }
    return DomainInfo();
}

QStringList TenantDomainMgr::getAllDomainIds() const
{
    QStringList ids;
    for (const DomainInfo& info : getAllDomainInfo()) {
        ids.append(info.guid);
    }
    return ids;
}

QList<DomainInfo> TenantDomainMgr::getAllDomainInfo() const
{
    QList<DomainInfo> all;
    for (const TenantInfo& tenant : _tenantList.tenants) {
        all.append(tenant.domains);
    }
    return all;
}

std::optional<int> TenantDomainMgr::findTenantIndex(const QString& id) const
{
    if (id.isEmpty()) {
        return std::nullopt;
    }
    for (int i = 0; i < _tenantList.tenants.size(); ++i) {
        if (_tenantList.tenants.at(i).id == id) {
            return i;
        }
    }
    return std::nullopt;
}
