#include "net/login_status.h"

#include "app.h"
#include "util/loger.h"

LoginStatus::LoginStatus(QObject* parent) : QObject(parent) {}

void LoginStatus::onLogout()
{
    app.log->info(Logs::main, QStringLiteral("logout"));
    isLogined = false;
    userId.clear();
    userName.clear();
    emit changed();
}
