#include "net/login_model.h"

#include "app.h"
#include "util/config.h"
#include "util/loger.h"

void LoginModel::fromConfig()
{
    app.config->reload();
    addr = app.config->getUrl();
    userName = app.config->getUsername();
    password = app.config->getPassword();
    app.log->info(Logs::main, QStringLiteral("login config ") + addr + QLatin1Char(' ') + userName);
}
