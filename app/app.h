#pragma once

#include <QCoro/QCoroTask>

#include <memory>

struct LaunchInfo;
class WebClient;
class LoginStatus;
class MainChannel;
class Config;
class Loger;
class FileSys;
class IpcServer;
class TenantDomainMgr;
class DeviceIconMgr;
class ConnectionDataMgr;
class ConnectionDb;
class ConnectionMgr;
class FullCmdMgr;
class LimitCmdMgr;
class LocalCmdDb;
class FindMgr;
class IncidentMgr;
class ExecutionLogMgr;
class BatchCommandMgr;
class ToastNotification;

// The registry of the run: one of each manager, made by create() and kept
// until the process ends. Members are never replaced or freed; reading one
// before create() is a programming error.
class App {
public:
    std::shared_ptr<LaunchInfo> launchInfo;
    WebClient* web = nullptr;
    LoginStatus* loginStatus = nullptr;
    MainChannel* mainChannel = nullptr;
    Config* config = nullptr;
    Loger* log = nullptr;
    FileSys* fileSys = nullptr;
    IpcServer* ipcServer = nullptr;
    TenantDomainMgr* domainMgr = nullptr;
    DeviceIconMgr* deviceIconMgr = nullptr;
    ConnectionDataMgr* connectionDataMgr = nullptr;
    ConnectionDb* connectionDb = nullptr;
    ConnectionMgr* connectionMgr = nullptr;
    FullCmdMgr* fullCmdMgr = nullptr;
    LimitCmdMgr* limitCmdMgr = nullptr;
    LocalCmdDb* localCmdDb = nullptr;
    FindMgr* findMgr = nullptr;
    IncidentMgr* incidentMgr = nullptr;
    ExecutionLogMgr* executionLogMgr = nullptr;
    BatchCommandMgr* batchCmdMgr = nullptr;
    ToastNotification* toastNotification = nullptr;

    // Constructs the members in their fixed order; touches no file. A second
    // call does nothing.
    void create();
    // Folders, configuration, log files, runner channel and connection
    // database; the hand-over socket and the command-history database finish
    // in the background.
    QCoro::Task<> init();
    // After a successful server login.
    QCoro::Task<> onLogin();
    // When the main window closes, after the user confirmed.
    QCoro::Task<> onQuit();

    bool isCreated() const { return log != nullptr; }

    // True only in a development build.
    static bool isDebugMode();
};

extern App app;
