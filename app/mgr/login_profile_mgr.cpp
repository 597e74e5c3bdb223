/*
 * Caches login templates and passes changes to the server through the shared web client. A load
 * sets the tenant and domain that later saves and removals select before their requests. The
 * cached list changes after the server has answered with success, and the lookups read that list
 * without asking the server.
 */
#include "mgr/login_profile_mgr.h"

#include "app.h"
#include "net/web_client.h"

#include <QUuid>

LoginProfileMgr::LoginProfileMgr(App *owner) : _app(owner) {}

void LoginProfileMgr::_select() const
{
    _app->web->setTenantDomain(tenantId, domainId);
}

QCoro::Task<bool> LoginProfileMgr::loadAllLoginProfiles(QString domain, QString tenant)
{
    domainId = domain;
    tenantId = tenant;
    // Tenant and domain are already set at this point, so saves use them even when nothing is
    // loaded. True can also mean that an earlier load is still under way and the list is not
    // filled yet.
    if (domain == _askedDomainId)
        co_return true;
    _askedDomainId = domain;
    _select();
    LoadLoginProfilesRsp rsp;
    try {
        auto loading = _app->web->getAllLoginProfiles();
        rsp = co_await std::move(loading);
    } catch (...) {
        // Forgotten, so the next load asks again (unless another domain
        // was asked for meanwhile).
        if (_askedDomainId == domain)
            _askedDomainId.clear();
        throw;
    }
    profiles = std::move(rsp.profiles);
    co_return true;
}

QCoro::Task<LoginProfileMgr::ProfilePtr> LoginProfileMgr::saveProfile(ProfilePtr profile)
{
    // Set before sending, so that server and cache share one id. It is written into the caller's
    // object and stays there if the save fails.
    if (profile->id.isEmpty())
        profile->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _select();
    auto saving = _app->web->saveLoginProfile(profile);
    const BoolWebRsp rsp = co_await std::move(saving);
    if (rsp.result) {
        bool replaced = false;
        // Replacing in place keeps the template's position; an unknown id goes to the end.
        for (ProfilePtr &entry : profiles) {
            if (entry->id == profile->id) {
                entry = profile;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            profiles.append(profile);
    }
    co_return profile;
}

QCoro::Task<bool> LoginProfileMgr::deleteProfile(QString id)
{
    _select();
    auto removing = _app->web->deleteProfile(id);
    const BoolWebRsp rsp = co_await std::move(removing);
    if (rsp.result)
        profiles.removeIf([&id](const ProfilePtr &entry) { return entry->id == id; });
    co_return rsp.result;
}

LoginProfileMgr::ProfilePtr LoginProfileMgr::getFirstProfile() const
{
    return profiles.isEmpty() ? nullptr : profiles.first();
}

LoginProfileMgr::ProfilePtr LoginProfileMgr::getProfileById(const QString &id) const
{
    for (const ProfilePtr &profile : profiles) {
        if (profile->id == id)
            return profile;
    }
    return nullptr;
}

LoginProfileMgr::ProfilePtr LoginProfileMgr::getProfileByName(const QString &name) const
{
    const int index = getProfileIndexByName(name);
    return index < 0 ? nullptr : profiles.at(index);
}

int LoginProfileMgr::getProfileIndexByName(const QString &name) const
{
    // With equal names the first one wins.
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles.at(i)->name == name)
            return i;
    }
    return -1;
}
