// pallastro_test_runner: the pallastro executable as process tests start it.
// It is the shipped runner plus start-up hooks that only tests need, so that
// none of them is in the shipped program:
//   PALLASTRO_TEST_LOGIN_USER  once started, the instance counts as logged in
//                              locally as this user and records its hand-over
//                              port, as a server login does.
//   PALLASTRO_TEST_LICENSE      "accept" or "decline": answers the licence
//                              agreement as a user would once it is shown.

#include "app.h"
#include "net/login_status.h"
#include "runner_main.h"
#include "util/ipc_server.h"
#include "view/license_agreement_page.h"

#include <QApplication>
#include <QTimer>

namespace {

void answerLicense(const QString& answer)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* page = qobject_cast<LicenseAgreementPage*>(widget)) {
                timer->stop();
                timer->deleteLater();
                if (answer == QLatin1String("decline")) {
                    page->onDonotAccept();
                } else {
                    page->onAccept();
                }
                return;
            }
        }
    });
    timer->start();
}

} // namespace

int main(int argc, char** argv)
{
    runnerMain(argc, argv, [](pallastro::RunnerHost& host) {
        const QString user = qEnvironmentVariable("PALLASTRO_TEST_LOGIN_USER");
        const QString license = qEnvironmentVariable("PALLASTRO_TEST_LICENSE");
        if (user.isEmpty() && license.isEmpty()) {
            return;
        }
        host.onStarted = [user, license] {
            if (!license.isEmpty()) {
                answerLicense(license);
            }
            if (user.isEmpty()) {
                return;
            }
            app.loginStatus->isLogin = true;
            app.loginStatus->userId = user;
            app.ipcServer->declare(user);
        };
    });
}
