#pragma once

// The one way tests open a session: every suite that needs an open
// connection goes through here, so a richer Connection changes one place.

#include "mgr/connection_mgr.h"
#include "support/test_support.h"

inline Connection* openTestSession(ConnectionMgr& sessions, ConnectionData data)
{
    return testing_support::runSync(sessions.openConnection(std::move(data)));
}

// A server device's session in a tenant and domain.
inline Connection* openServerSession(ConnectionMgr& sessions, const QString& tenantId, const QString& domainId = {})
{
    ConnectionData data;
    data.isLocal = false;
    data.tenantId = tenantId;
    data.domainId = domainId;
    return openTestSession(sessions, std::move(data));
}
