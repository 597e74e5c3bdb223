#include "mgr/connection_mgr.h"

#include <cstdio>

namespace {

bool isDevice(const Connection* c, const QString& domainId, const QString& deviceId)
{
    const ConnectionData& data = c->connectionData;
    return !data.isLocal && data.domainId == domainId && data.stDeviceSetting.devId == deviceId;
}

} // namespace

void ConnectionMgr::checkConnectionUserAfterLogin(const QString& userId)
{
    std::printf("check connection:%s\n", userId.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<> ConnectionMgr::closeAllConnections()
{
    co_return;
}

Connection* ConnectionMgr::findByDevice(const QString& domainId, const QString& deviceId) const
{
    for (Connection* c : _connections) {
        if (isDevice(c, domainId, deviceId)) {
            return c;
        }
    }
    return nullptr;
}

Connection* ConnectionMgr::trySelectByDevice(const SearchDeviceInfo& device)
{
    for (qsizetype i = _connections.size() - 1; i >= 0; --i) {
        if (isDevice(_connections.at(i), device.domainId, device.id)) {
            selectedIndex = static_cast<int>(i);
            emit changed();
            return _connections.at(i);
        }
    }
    return nullptr;
}

QCoro::Task<Connection*> ConnectionMgr::openConnection(ConnectionData data)
{
    auto* connection = new Connection(std::move(data), this);
    _connections.append(connection);
    selectedIndex = static_cast<int>(_connections.size() - 1);
    emit changed();
    co_return connection;
}
