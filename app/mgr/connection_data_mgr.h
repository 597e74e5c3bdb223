#pragma once

#include "model/connection_data.h"
#include "model/search_device_info.h"

#include <QCoro/QCoroTask>
#include <QObject>

// Builds the connection data of server devices. Until the server client can
// fetch device settings, loading fails as a server error would; the launcher
// and its tests reach it only through these virtual calls.
class ConnectionDataMgr : public QObject {
    Q_OBJECT
public:
    explicit ConnectionDataMgr(QObject* parent = nullptr) : QObject(parent) {}

    // The connection data of a server device; throws WebExeption.
    virtual QCoro::Task<ConnectionData> loadConnection(SearchDeviceInfo device);
    // Records the login template in use as the device's last one on the
    // server; server errors are swallowed, direct connections left alone.
    virtual QCoro::Task<> updateSession(ConnectionData data);
};
