#include "mgr/tenant_domain_mgr.h"

QCoro::Task<> TenantDomainMgr::loadTenants(WebClient* web)
{
    Q_UNUSED(web);
    co_return;
}
