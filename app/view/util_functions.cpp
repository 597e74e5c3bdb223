#include "view/util_functions.h"

#include "app.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "util/config.h"
#include "util/coro.h"
#include "widget/util_widgets.h"

#include <QPointer>

QCoro::Task<> UtilFunctions::logout(QWidget* context, bool plainFailureBox)
{
    QPointer<QWidget> guard(context);
    auto request = app.web->logout();
    const LoginRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        const QString failed = QStringLiteral("Failed to log out.");
        if (plainFailureBox) {
            MsgBoxOptions options;
            options.title = QStringLiteral("Error");
            detach(UtilWidgets::msgBox(guard.data(), failed + QLatin1Char('\n') + rsp.errorText(), options));
        } else {
            detach(UtilWidgets::webMsgbox(guard.data(), failed, rsp));
        }
    }
    app.loginStatus->onLogout();
}

bool UtilFunctions::showLoginMsgboxIfNeed(QWidget* context)
{
    if (app.loginStatus->isLogin) {
        return false;
    }
    detach(UtilWidgets::msgBox(context, QStringLiteral("Please log in to Kelvane first.")));
    return true;
}

bool UtilFunctions::checkSaveCmdAvailable(const QString& text, QWidget* context)
{
    const qint64 limit = app.config->getSavecmdMaxSize();
    if (text.size() <= limit) {
        return true;
    }
    const QString megabytes = QString::number(limit / 1048576);
    detach(UtilWidgets::msgBox(
        context, QStringLiteral("The CLI Command Result text has exceeded the limit size (") + megabytes + QStringLiteral("M)")));
    return false;
}

QString UtilFunctions::preparePaste(const QString& clipboardText)
{
    QString text = clipboardText.trimmed();
    if (text.contains(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    return text;
}
