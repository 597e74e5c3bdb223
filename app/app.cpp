#include "app.h"
#include "app_init.h"

#include "launcher.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_data_mgr.h"
#include "mgr/connection_db.h"
#include "mgr/connection_mgr.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/find_mgr.h"
#include "mgr/incident_mgr.h"
#include "mgr/local_cmd_db.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "putty/putty_terminal.h"
#include "putty/putty_gen.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/ipc_server.h"
#include "util/loger.h"
#include "util/main_channel.h"
#include "widget/toast_notification.h"

#include <QTimer>

#include <cstdio>
#include <exception>
#include <vector>

App app;

void App::create()
{
    if (isCreated()) {
        return;
    }
    std::printf("create app\n");
    std::fflush(stdout);
    log = new Loger();
    fileSys = new FileSys();
    config = new Config();
    web = new WebClient();
    loginStatus = new LoginStatus();
    mainChannel = new MainChannel();
    ipcServer = new IpcServer();
    domainMgr = new TenantDomainMgr();
    deviceIconMgr = new DeviceIconMgr();
    connectionDataMgr = new ConnectionDataMgr();
    connectionDb = new ConnectionDb();
    connectionMgr = new ConnectionMgr();
    fullCmdMgr = new FullCmdMgr();
    limitCmdMgr = new LimitCmdMgr();
    localCmdDb = new LocalCmdDb();
    findMgr = new FindMgr();
    incidentMgr = new IncidentMgr();
    executionLogMgr = new ExecutionLogMgr();
    batchCmdMgr = new BatchCommandMgr();
    toastNotification = new ToastNotification();
}

QCoro::Task<> App::init()
{
    auto init = initApp({});
    co_await std::move(init);
}

QCoro::Task<> initApp(std::function<void()> whileStoreOpens)
{
    app.log->info(Logs::main, QStringLiteral("init app"));
    co_await app.fileSys->init();
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    // Key files of sessions that a crash or kill left behind.
    PuttyGen::removeLeftoverKeyFiles(app.fileSys->getTempDir());
    app.mainChannel->init();
    detach(app.ipcServer->start());
    auto opening = app.connectionDb->initSqlite();
    // The opening is awaited whatever happens meanwhile: its worker resumes
    // into this frame.
    std::exception_ptr failure;
    try {
        CommandLineParser::loadParserRule();
        if (whileStoreOpens) {
            whileStoreOpens();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await std::move(opening);
    if (failure) {
        std::rethrow_exception(failure);
    }
    detach(app.localCmdDb->init());
}

QCoro::Task<> App::onLogin()
{
    try {
        co_await domainMgr->loadTenants(web);
        co_await deviceIconMgr->loadAllDeviceTypes();
    } catch (const WebExeption& e) {
        log->error(Logs::main, QStringLiteral("load tenant data failed,err:") + e.error);
    }
    // After the next frame, so that the login page has closed first.
    QTimer::singleShot(0, connectionMgr, [] {
        app.connectionMgr->checkConnectionUserAfterLogin(app.loginStatus->userId);
    });
}

QCoro::Task<> App::onQuit()
{
    log->info(Logs::main, QStringLiteral("app on quit"));
    // No plink may outlive the program, and every log gets its last lines:
    // every live session is stopped (each stop waits for its plink's end),
    // then every terminal is released, which writes the logs out.
    std::vector<QCoro::Task<>> stopping;
    for (Connection* connection : connectionMgr->connections()) {
        if (connection->terminal->isConnected()) {
            stopping.push_back(connection->disconnect());
        }
    }
    for (QCoro::Task<>& stop : stopping) {
        co_await std::move(stop);
    }
    co_await connectionMgr->closeAllConnections();
    // No later instance may hand a link to an instance that is going away.
    ipcServer->withdrawAll();
    if (loginStatus->isLogin) {
        co_await web->logout();
        loginStatus->onLogout();
    }
}

bool App::isDebugMode()
{
#ifdef PALLASTRO_DEBUG_MODE
    return true;
#else
    return false;
#endif
}
