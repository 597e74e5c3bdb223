#pragma once

#include "model/login_profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class App;

// The login templates of one tenant and domain, in the server's order. A
// domain is remembered when its load is sent, so a second call for it asks
// nothing; a failed load forgets it again, so the next call asks anew.
class LoginProfileMgr
{
public:
    using ProfilePtr = std::shared_ptr<LoginProfile>;

    explicit LoginProfileMgr(App *owner);

    QList<ProfilePtr> profiles;
    // The domain of the last load asked for; saves and removals go to it.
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
    // The domain whose templates the list holds or is being loaded with.
    QString _askedDomainId;
};
