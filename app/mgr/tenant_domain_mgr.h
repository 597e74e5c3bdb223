#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

class WebClient;

// Tenants and domains of the logged-in user.
class TenantDomainMgr : public QObject {
    Q_OBJECT
public:
    explicit TenantDomainMgr(QObject* parent = nullptr) : QObject(parent) {}

    QCoro::Task<> loadTenants(WebClient* web);
};
