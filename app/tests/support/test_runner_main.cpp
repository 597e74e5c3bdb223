// pallastro_test_runner: the pallastro executable as process tests start it.
// It is the shipped runner plus start-up hooks that only tests need, so that
// none of them is in the shipped program:
//   PALLASTRO_TEST_LOGIN_USER  once started, the instance counts as logged in
//                              locally as this user and records its hand-over
//                              port, as a server login does.

#include "app.h"
#include "net/login_status.h"
#include "runner_main.h"
#include "util/ipc_server.h"

int main(int argc, char** argv)
{
    runnerMain(argc, argv, [](pallastro::RunnerHost& host) {
        const QString user = qEnvironmentVariable("PALLASTRO_TEST_LOGIN_USER");
        if (user.isEmpty()) {
            return;
        }
        host.onStarted = [user] {
            app.loginStatus->isLogin = true;
            app.loginStatus->userId = user;
            app.ipcServer->declare(user);
        };
    });
}
