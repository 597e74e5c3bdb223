/*
 * Keeps the logged-in user's state and announces changes through one signal. After a login,
 * onLogin fetches the profile and passes its avatar to saveAvatar, which stores the picture under
 * the current user id. onLogout needs that id too, so it withdraws the user before clearing it.
 */
#include "net/login_status.h"

#include "app.h"
#include "net/web_client.h"
#include "util/file_sys.h"
#include "util/ipc_server.h"
#include "util/loger.h"

#include <QFile>
#include <QSaveFile>

LoginStatus::LoginStatus(QObject* parent) : QObject(parent) {}

QCoro::Task<> LoginStatus::onLogin()
{
    // The object may be destroyed during a wait, so the guard is tested after each one before
    // members are touched.
    QPointer<LoginStatus> self(this);
    auto asking = app.web->getUserProfile();
    const RspGetUserProfile rsp = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    if (!rsp.hasError()) {
        profile = rsp.profile;
        auto saving = saveAvatar(profile.avatar);
        co_await std::move(saving);
        if (!self) {
            co_return;
        }
    }
    emit changed();
}

void LoginStatus::onLogout()
{
    app.log->info(Logs::main, QStringLiteral("logout"));
    // Links of this user must not come here once nobody is logged in.
    if (app.ipcServer && !userId.isEmpty()) {
        app.ipcServer->withdraw(userId);
    }
    isLogin = false;
    userId.clear();
    userName.clear();
    emit changed();
}

QCoro::Task<> LoginStatus::saveAvatar(QString avatar)
{
    const QString path = app.fileSys->getAvatarFile(userId);
    if (avatar.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            app.log->warn(Logs::main, QStringLiteral("delete avatar fail ") + path);
        }
        co_return;
    }
    // In "data:image/png;base64,iVBO" the marker is found at 15, and the data starts 7 characters
    // later, at 22.
    const qsizetype at = avatar.indexOf(QLatin1String("base64,"));
    if (at < 0) {
        co_return;
    }
    QByteArray encoded = avatar.mid(at + 7).toLatin1();
    if (encoded.isEmpty()) {
        co_return;
    }
    while (encoded.size() % 4 != 0) {
        encoded.append('=');
    }
    const auto picture = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!picture) {
        app.log->warn(Logs::main, QStringLiteral("avatar is not base64"));
        co_return;
    }
    // The old picture is replaced only when commit succeeds; commit also reports an earlier failed
    // write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        app.log->warn(Logs::main, QStringLiteral("save avatar fail ") + file.errorString());
        co_return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(*picture);
    if (!file.commit()) {
        app.log->warn(Logs::main, QStringLiteral("save avatar fail ") + file.errorString());
    }
}
