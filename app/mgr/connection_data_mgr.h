#pragma once

#include "model/connection_data.h"
#include "model/search_device_info.h"
#include "model/shared_device_setting.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class App;

// Builds the connection data of a server device by asking the server one
// request after another, and reports the chosen template and the user's own
// device setting back. Keeps no state between calls. The server client's
// tenant and domain are shared with every other flow, so each request is
// preceded by selecting the record's own pair.
class ConnectionDataMgr : public QObject {
    Q_OBJECT
public:
    // The template id that stands for the user's own device setting.
    static inline const QString customizedProfileId = QStringLiteral("DEVICE_CUSTOMIZED_PROFILE");

    explicit ConnectionDataMgr(QObject* parent = nullptr) : QObject(parent) {}

    // The connection data of a server device; throws WebExeption when the
    // templates, jump boxes or keys cannot be loaded.
    virtual QCoro::Task<ConnectionData> loadConnection(SearchDeviceInfo device);
    // Shared setting (with its driver), the named jump box and keys, and the
    // domain's decode-challenge rules, into the record.
    QCoro::Task<> loadConnSharedNetworkSetting(std::shared_ptr<ConnectionData> record);
    // The shared setting merged with its driver; null when it cannot be read.
    QCoro::Task<std::shared_ptr<SharedDeviceSetting>> loadSharedDeviceSetting(App* owner, QString devId);
    // The network-setting text of what the CLI setting names ("" for nothing).
    QCoro::Task<QString> loadNetworkSetting(std::shared_ptr<ConnectionData> record);
    // Refreshes a stored connection of a server device in place.
    QCoro::Task<> loadDeviceSetting(std::shared_ptr<ConnectionData> record);
    // Records the template in use as the device's last one on the server and,
    // for the device's own setting, saves that; server errors are swallowed,
    // direct connections left alone.
    virtual QCoro::Task<> updateSession(ConnectionData data);
};
