#include "mgr/connection_data_mgr.h"

#include "app.h"
#include "net/web_client.h"
#include "util/loger.h"

QCoro::Task<ConnectionData> ConnectionDataMgr::loadConnection(SearchDeviceInfo device)
{
    app.log->info(Logs::main, QStringLiteral("begin load connection for dev:") + device.name);
    throw WebExeption(QStringLiteral("Failed to load Login Template(s)."));
    co_return ConnectionData();
}

QCoro::Task<> ConnectionDataMgr::updateSession(ConnectionData data)
{
    Q_UNUSED(data);
    co_return;
}
