/*
 * Assembles a device's connection record through a chain of server requests: the last used
 * profile, the CLI settings of that profile or of the user's own setting, the shared device
 * setting with its driver, the jump box and keys, and the domain options. Other flows can change
 * the web client's tenant and domain during any wait, so the pair is selected again after it. A
 * stored record is refreshed by running the same chain and copying the results over. Errors in the
 * shared setting and in reporting back are absorbed; loadConnection catches none itself.
 */
#include "mgr/connection_data_mgr.h"

#include "app.h"
#include "mgr/network_setting_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "util/loger.h"

#include <QJsonDocument>

namespace {

// Must run directly before the request is made, with no co_await between the two, or another flow
// could put its own pair in place.
void selectPair(const ConnectionData& record)
{
    app.web->setTenantDomain(record.tenantId, record.domainId);
}

} // namespace

QCoro::Task<ConnectionData> ConnectionDataMgr::loadConnection(SearchDeviceInfo device)
{
    app.log->info(Logs::main, QStringLiteral("begin load connection for dev:") + device.name);
    // Shared ownership lets loadConnSharedNetworkSetting fill the same record across its
    // suspensions; the caller gets a copy at the end.
    auto record = std::make_shared<ConnectionData>();
    record->setDevId(device.id);
    record->setHostname(device.name);
    record->setMgmtIp(device.IP);
    record->mainType = device.mainType;
    record->subType = device.subType;

    const DomainInfo domain = app.domainMgr->getDomainInfoById(device.domainId);
    record->domainId = domain.guid;
    record->domainName = domain.name;
    record->tenantId = domain.tenantId;
    record->tenantName = domain.tenantName;
    record->setUserId(app.loginStatus->userId);

    selectPair(*record);
    auto relation = app.web->getDeviceProfileRel(device.id);
    const DeviceProfileRel rel = co_await std::move(relation);
    // A device with no recorded profile is treated as using the user's own device setting.
    const QString profileId = rel.lastProfileId.isEmpty() ? customizedProfileId : rel.lastProfileId;
    record->setProfileId(profileId);

    if (profileId == customizedProfileId) {
        selectPair(*record);
        auto fetching = app.web->getPallastroDeviceSetting(device.id, profileId);
        const DeviceSettingRsp own = co_await std::move(fetching);
        if (own.setting) {
            // Assigns the saved setting as a whole, so its values win over what the record's
            // device setting held before. Without a saved one, the values from the search result
            // stay.
            record->stDeviceSetting = *own.setting;
        }
    } else {
        selectPair(*record);
        auto fetching = app.web->getLoginProfile(profileId);
        const LoginProfileRsp profile = co_await std::move(fetching);
        if (profile.profile) {
            // Takes over just the CLI part of the profile, so the device's own id, name and
            // address remain.
            record->stDeviceSetting.cliSetting.copy(profile.profile->connectionTemplete);
        }
    }

    auto shared = loadConnSharedNetworkSetting(record);
    co_await std::move(shared);
    co_return *record;
}

QCoro::Task<> ConnectionDataMgr::loadConnSharedNetworkSetting(std::shared_ptr<ConnectionData> record)
{
    selectPair(*record);
    auto loading = loadSharedDeviceSetting(&app, record->stDeviceSetting.devId);
    const std::shared_ptr<SharedDeviceSetting> shared = co_await std::move(loading);
    if (shared) {
        QJsonObject json;
        shared->saveToJson(json);
        // Kept as compact JSON text, with the driver's enable command and login script already
        // merged in by loadSharedDeviceSetting.
        record->devSetting = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
        DeviceSetting& setting = record->stDeviceSetting;
        // The shared setting fills gaps: an address or host name already present stays, and the
        // sub-type is replaced when it is below 1, such as 0.
        if (setting.manageIp.isEmpty()) {
            setting.manageIp = shared->ManageIp;
        }
        if (record->subType < 1) {
            record->subType = shared->SubType;
        }
        if (setting.hostname.isEmpty()) {
            setting.hostname = shared->HostName;
        }
    }

    auto network = loadNetworkSetting(record);
    const QString networkText = co_await std::move(network);
    record->netwokSetting = networkText;
    // Comes after netwokSetting is assigned: it takes no argument and so depends on what the
    // record holds.
    record->loadNetworkSettingInfo();

    selectPair(*record);
    auto options = app.web->getDomainOption();
    const DomainOptionRsp option = co_await std::move(options);
    // On an error the record keeps the globalCliSetting it had.
    if (!option.error) {
        record->globalCliSetting = option.globalCliSetting;
    }
}

// The two requests fail differently. Without the shared setting there is nothing to return and the
// result is null; without the driver the shared setting is still returned.
QCoro::Task<std::shared_ptr<SharedDeviceSetting>> ConnectionDataMgr::loadSharedDeviceSetting(App* owner,
                                                                                          QString devId)
{
    // The pair of the device whose setting is asked for, as selected by the caller.
    const QString tenant = owner->web->tenantGuid;
    // Copied before the first co_await, since the client's pair may be another flow's by the time
    // the driver is requested.
    const QString domain = owner->web->domainGuid;
    std::shared_ptr<SharedDeviceSetting> shared;
    try {
        auto loading = owner->web->getSharedDeviceSetting(devId);
        const SharedDeviceSettingRsp rsp = co_await std::move(loading);
        shared = rsp.setting;
    } catch (const WebExeption&) {
        co_return std::shared_ptr<SharedDeviceSetting>();
    }
    if (!shared) {
        co_return std::shared_ptr<SharedDeviceSetting>();
    }
    try {
        owner->web->setTenantDomain(tenant, domain);
        auto loading = owner->web->getDeviceDriver(shared->DriverId);
        const DriverRsp rsp = co_await std::move(loading);
        if (rsp.driver) {
            shared->EnableCmd = rsp.driver->enableCmd;
            // A login script switched on in the device's own setting takes precedence over the
            // driver's.
            if (!shared->CliSetting.LoginScript.UseLoginScript) {
                shared->CliSetting.LoginScript = rsp.driver->loginScript;
            }
        }
    } catch (const WebExeption&) {
        // Used without the driver's enable command and login script.
    }
    co_return shared;
}

QCoro::Task<QString> ConnectionDataMgr::loadNetworkSetting(std::shared_ptr<ConnectionData> record)
{
    const CliSetting& cli = record->stDeviceSetting.cliSetting;
    // With no jump box or key named there is nothing to look up, so no request is sent.
    if (cli.TelnetProxyIdForPallastro.isEmpty() && cli.SSHKeyId.isEmpty()
        && cli.decodeChallengePrivateKeyID.isEmpty()) {
        co_return QString();
    }
    NetworkSettingMgr mgr;
    auto loading = mgr.loadUserNetworkSetting(record->domainId, record->tenantId);
    co_await std::move(loading);
    const CliSetting& named = record->stDeviceSetting.cliSetting;
    co_return NetworkSettingMgr::getJsonString(mgr.getJumpboxById(named.TelnetProxyIdForPallastro),
                                               mgr.getSshPrivateKeyById(named.SSHKeyId),
                                               mgr.getSshPrivateKeyById(named.decodeChallengePrivateKeyID));
}

// Runs loadConnection for the stored device and copies the result only after it has finished, so
// an exception leaves the record unchanged. Name, tenant, domain and device types are not copied
// and keep their stored values.
QCoro::Task<> ConnectionDataMgr::loadDeviceSetting(std::shared_ptr<ConnectionData> record)
{
    if (record->isLocal) {
        co_return;
    }
    SearchDeviceInfo info;
    info.id = record->stDeviceSetting.devId;
    info.IP = record->stDeviceSetting.manageIp;
    info.name = record->stDeviceSetting.hostname;
    info.domainId = record->domainId;
    info.subType = record->subType;
    info.mainType = record->mainType;
    auto loading = loadConnection(info);
    const ConnectionData fresh = co_await std::move(loading);

    record->globalCliSetting = fresh.globalCliSetting;
    record->stDeviceSetting = fresh.stDeviceSetting;
    record->setDecodeChallengePrivateKey(fresh.decodeChallengePrivateKey());
    record->setJumpbox(fresh.jumpbox());
    record->setPrivateKey(fresh.privateKey());
    record->netwokSetting = fresh.netwokSetting;
    record->devSetting = fresh.devSetting;
    record->driver = fresh.driver;
    record->incidentId = fresh.incidentId;
    record->prevProfileId = fresh.prevProfileId;
}

QCoro::Task<> ConnectionDataMgr::updateSession(ConnectionData data)
{
    if (data.isLocal || data.domainId.isEmpty() || data.tenantId.isEmpty()) {
        co_return;
    }
    if (data.stDeviceSetting.profileId.isEmpty()) {
        data.setProfileId(customizedProfileId);
    }
    // The profile is reported first; if that throws WebExeption, the device setting is not sent
    // either.
    try {
        selectPair(data);
        auto reporting = app.web->updateLastProfile(data.stDeviceSetting.devId, data.stDeviceSetting.profileId);
        co_await std::move(reporting);
        // For another profile the settings belong to the profile, so just its id is reported.
        if (data.stDeviceSetting.profileId == customizedProfileId) {
            selectPair(data);
            auto setting = std::make_shared<DeviceSetting>(data.stDeviceSetting);
            auto saving = app.web->savePallastroDeviceSetting(setting);
            co_await std::move(saving);
        }
    } catch (const WebExeption&) {
        // The session goes on; the server learns of it next time.
    }
}
