#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// Device types of the server and their icons.
class DeviceIconMgr : public QObject {
    Q_OBJECT
public:
    explicit DeviceIconMgr(QObject* parent = nullptr) : QObject(parent) {}

    QCoro::Task<bool> loadAllDeviceTypes();
};
