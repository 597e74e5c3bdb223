#include "view/util_functions.h"

#include "app.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "widget/util_widgets.h"

#include <QPointer>

QCoro::Task<> UtilFunctions::logout(QWidget* context, bool plainFailureBox)
{
    QPointer<QWidget> guard(context);
    auto request = app.web->logout();
    const WebRsp rsp = co_await std::move(request);
    if (!rsp.error.isEmpty()) {
        const QString failed = QStringLiteral("Failed to log out.");
        if (plainFailureBox) {
            MsgBoxOptions options;
            options.title = QStringLiteral("Error");
            detach(UtilWidgets::msgBox(guard.data(), failed + QLatin1Char('\n') + rsp.error, options));
        } else {
            detach(UtilWidgets::webMsgbox(guard.data(), failed, rsp));
        }
    }
    app.loginStatus->onLogout();
}
