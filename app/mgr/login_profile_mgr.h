#pragma once

#include "model/login_profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class App;

// The login templates of one tenant and domain, in the server's order. The
// domain is remembered before its load is sent, so a second call for the
// same domain asks nothing, even after the first failed.
class LoginProfileMgr
{
public:
    using ProfilePtr = std::shared_ptr<LoginProfile>;

    explicit LoginProfileMgr(App *owner);

    QList<ProfilePtr> profiles;
    QString tenantId;
    QString domainId;

    // Throws WebExeption ("Failed to load Login Template(s).").
    QCoro::Task<bool> loadAllLoginProfiles(QString domain, QString tenant);
    // A template without id gets a new one; on success the cache follows.
    // Throws WebExeption.
    QCoro::Task<ProfilePtr> saveProfile(ProfilePtr profile);
    QCoro::Task<bool> deleteProfile(QString id);

    ProfilePtr getFirstProfile() const;
    ProfilePtr getProfileById(const QString &id) const;
    ProfilePtr getProfileByName(const QString &name) const;
    int getProfileIndexByName(const QString &name) const;

private:
    void _select() const;

    App *_app;
};
