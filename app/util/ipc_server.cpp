#include "util/ipc_server.h"

#include "app.h"
#include "launcher.h"
#include "util/file_sys.h"
#include "util/ini.h"
#include "util/loger.h"

IpcServer::IpcServer(QObject* parent) : QObject(parent) {}

IpcServer::~IpcServer() = default;

QCoro::Task<bool> IpcServer::start()
{
    app.log->info(Logs::main, QStringLiteral("start ipc server"));
    // No hand-over socket yet: this instance has no port.
    co_return true;
}

int IpcServer::getPort() const
{
    return 0;
}

bool IpcServer::declare(const QString& userId)
{
    app.log->info(Logs::main, QStringLiteral("ipc server declare ") + userId);
    Ini ini(app.fileSys->getIpcFile());
    return ini.setValue(userId, QStringLiteral("port"), QString::number(getPort()));
}

void IpcServer::setLaunchInfo(std::shared_ptr<LaunchInfo> info)
{
    launchInfo = std::move(info);
    emit changed();
}

QCoro::Task<> IpcServer::onReceive(QString text)
{
    app.log->info(Logs::main, QStringLiteral("ipc server recv ") + LaunchInfoParser::masked(text));
    co_return;
}

std::optional<QString> Ipc::findServer(const QString& userId)
{
    IniReader reader(app.fileSys->getIpcFile());
    if (!reader.load()) {
        return std::nullopt;
    }
    return reader.getValue(userId, QStringLiteral("port"));
}

QCoro::Task<bool> Ipc::sendData(QString portText, QString text)
{
    Q_UNUSED(portText);
    Q_UNUSED(text);
    app.log->info(Logs::main, QStringLiteral("conn ipc server fail"));
    co_return false;
}
