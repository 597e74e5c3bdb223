#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

struct LaunchInfo;

// The single-instance hand-over: the launch link waiting for the launcher,
// and (later) the loopback server that receives links from new instances.
class IpcServer : public QObject {
    Q_OBJECT
public:
    explicit IpcServer(QObject* parent = nullptr);
    ~IpcServer() override;

    QCoro::Task<bool> start();
    int getPort() const;
    bool declare(const QString& userId);
    void setLaunchInfo(std::shared_ptr<LaunchInfo> info);
    QCoro::Task<> onReceive(QString text);

    std::shared_ptr<LaunchInfo> launchInfo;

signals:
    void changed();
};

class Ipc {
public:
    // The recorded hand-over port of a user's running instance.
    static std::optional<QString> findServer(const QString& userId);
    static QCoro::Task<bool> sendData(QString portText, QString text);
};
