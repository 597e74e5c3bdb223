#include "mgr/command_mgrs.h"

#include "app.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QDir>

bool ExecutionLogMgr::getEnableExecutionLog()
{
    if (!enabled) {
        enabled = app.config->getEnableExecutionLog();
    }
    return *enabled;
}

QString ExecutionLogMgr::getDefaultLogFolder()
{
    return QDir(app.fileSys->getUserDataDir()).filePath(QStringLiteral("cli_log"));
}

QString ExecutionLogMgr::getExecutionLogFolder()
{
    if (folder.isEmpty()) {
        folder = app.config->getExecutionFolder();
        if (folder.isEmpty()) {
            folder = getDefaultLogFolder();
        }
    }
    if (!QDir().mkpath(folder)) {
        app.log->error(Logs::main, QStringLiteral("execution log folder cannot be created: ") + folder);
        folder = getDefaultLogFolder();
        QDir().mkpath(folder);
    }
    return folder;
}

void ExecutionLogMgr::setEnableExecutionLog(bool enable)
{
    enabled = enable;
    app.config->setEnableExecutionLog(enable);
}

void ExecutionLogMgr::setExecutionLogFolder(const QString& value)
{
    folder = value;
    app.config->setExecutionFolder(value);
}
