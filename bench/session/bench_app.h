#pragma once

// The application as the session benches need it: a fresh user data folder,
// configuration, logging to files only, the prompt rules and the execution
// log switched on.

#include "app.h"
#include "mgr/command_mgrs.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

inline void startBenchApp(const QTemporaryDir& data)
{
    qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
    app.create();
    bool done = false;
    auto init = [](bool* flag) -> QCoro::Task<> {
        auto task = app.fileSys->init();
        co_await std::move(task);
        *flag = true;
    };
    auto running = init(&done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    app.log->setConsole({});
    app.config->setPromptSpliters({QStringLiteral(">"), QStringLiteral("#")});
    CommandLineParser::loadParserRule();
    app.executionLogMgr->setEnableExecutionLog(true);
}
