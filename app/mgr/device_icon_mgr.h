#pragma once

#include "model/device_type.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Device types of the server by sub type, and their icon files in the user
// data folder, downloaded again after the configured number of days.
class DeviceIconMgr : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit DeviceIconMgr(QObject* parent = nullptr);

    // True after loading; false without a default domain or when the server
    // refused (the map then stays as it was).
    QCoro::Task<bool> loadAllDeviceTypes();
    // Starts a download of every icon when none was made yet or the last is
    // older than the period.
    void checkIconExpire();
    QCoro::Task<> downloadAllIcons();

    std::optional<DeviceType> find(int subType) const;
    QString getImagePathBySubtype(int subType) const;
    QImage getImageBySubType(int subType, double width = 25, double height = 25) const;
    QImage getLocalDeviceImage() const;

    const QString& tenantId() const { return _tenantId; }
    // The local time; replaceable so that expiry can be tested.
    void setClock(Clock clock);

private:
    void put(const DeviceType& type);

    QList<int> _order; // sub types in insertion order
    QMap<int, DeviceType> _types;
    QString _tenantId;
    Clock _clock;
};

// The device types of one tenant, for one page.
class DeviceTypeMgr {
public:
    explicit DeviceTypeMgr(QList<DeviceType> types = {}) : types(std::move(types)) {}

    QList<DeviceType> types;

    QCoro::Task<bool> query(QString tenantId);
    QCoro::Task<bool> querySort(QString tenantId);
    void sortByName();
    void clear() { types.clear(); }
};
