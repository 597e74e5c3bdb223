#pragma once

#include "net/server_rsp.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class WebClient;

// Tenants and domains of the logged-in user, as the server gave them at the
// last successful load, and the domain the user picked last in an editor.
class TenantDomainMgr : public QObject {
    Q_OBJECT
public:
    explicit TenantDomainMgr(QObject* parent = nullptr) : QObject(parent) {}

    // Replaces the tenant list; a WebExeption passes and keeps the old one.
    QCoro::Task<> loadTenants(WebClient* web);

    // Both empty: the last-used domain. Otherwise the tenant by id or name
    // (first for empty), then its domain by guid or name (first for empty).
    std::optional<DomainInfo> getDomainInfo(const QString& tenant, const QString& domain) const;
    const TenantInfo* getTenant(const QString& tenant) const;
    std::optional<DomainInfo> getLastUseDomainInfo() const;
    // An empty DomainInfo when no tenant holds the guid.
    DomainInfo getDomainInfoById(const QString& guid) const;
    QStringList getAllDomainIds() const;
    QList<DomainInfo> getAllDomainInfo() const;
    std::optional<int> findTenantIndex(const QString& id) const;

    const TenantList& tenantList() const { return _tenantList; }
    // Set by the editors' domain selector when the user picks a domain.
    std::optional<QString> lastUseDomainId;

private:
    TenantList _tenantList;
};
