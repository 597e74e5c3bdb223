#pragma once

#include "model/connection_data.h"
#include "model/search_device_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// One open session.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(ConnectionData data, QObject* parent = nullptr)
        : QObject(parent), connectionData(std::move(data))
    {
    }

    ConnectionData connectionData;
};

// The open sessions in tab order and the selected one. The lookups and
// openConnection are virtual so that the launcher can be driven against a
// stand-in; this one only lists and selects (no terminal yet).
class ConnectionMgr : public QObject {
    Q_OBJECT
public:
    explicit ConnectionMgr(QObject* parent = nullptr) : QObject(parent) {}

    // Closes every open session of a server device that belongs to another user.
    void checkConnectionUserAfterLogin(const QString& userId);
    // Disconnects every connected or connecting session and releases its terminal.
    QCoro::Task<> closeAllConnections();

    // The open session of a server device, or null.
    virtual Connection* findByDevice(const QString& domainId, const QString& deviceId) const;
    // Selects the last open session of the device and returns it; null and
    // nothing selected when there is none.
    virtual Connection* trySelectByDevice(const SearchDeviceInfo& device);
    // Opens a session tab for the data and selects it.
    virtual QCoro::Task<Connection*> openConnection(ConnectionData data);

    const QList<Connection*>& connections() const { return _connections; }

    int selectedIndex = 0;

signals:
    void changed();

protected:
    QList<Connection*> _connections;
};
