#pragma once

// The application as the session benches need it: a fresh user data folder,
// configuration, logging to files only, the prompt rules and the execution
// log switched on.

#include "bench_main.h"
#include "app.h"
#include "app_widget.h"
#include "mgr/command_mgrs.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "view/login_page.h"
#include "widget/dialog_route.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Runs a task on the event loop until it ends; its value, or a default one
// when it failed or did not end in time.
template<typename T>
T runBenchTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    bool done = false;
    std::optional<T> result;
    auto keep = [](QCoro::Task<T> running, std::optional<T>* out, bool* flag) -> QCoro::Task<> {
        try {
            *out = co_await std::move(running);
        } catch (...) {
        }
        *flag = true;
    };
    auto waiting = keep(std::move(task), &result, &done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
    return result.value_or(T{});
}

inline void runBenchTask(QCoro::Task<> task, int timeoutMs = 60000)
{
    bool done = false;
    auto keep = [](QCoro::Task<> running, bool* flag) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (...) {
        }
        *flag = true;
    };
    auto waiting = keep(std::move(task), &done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
}

// The logging, prompt rules and execution log of the benches, once the
// folders and configuration are there.
inline void configureBenchApp()
{
    app.log->setConsole({});
    app.config->setPromptSpliters({QStringLiteral(">"), QStringLiteral("#")});
    app.executionLogMgr->setEnableExecutionLog(true);
}

// Only what the session path needs: folders, configuration, log files.
inline void startBenchApp(const QTemporaryDir& data)
{
    qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
    app.create();
    auto init = []() -> QCoro::Task<> {
        auto task = app.fileSys->init();
        co_await std::move(task);
    };
    runBenchTask(init());
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    CommandLineParser::loadParserRule();
    configureBenchApp();
}

// The whole start of the application (folders, configuration, logs, channels,
// session store), as the program does it before its window opens.
inline void startFullBenchApp(const QTemporaryDir& data)
{
    qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
    app.create();
    runBenchTask(app.init());
    configureBenchApp();
}

// Processes events until done() holds; false when the time ran out first.
inline bool benchWaitUntil(const std::function<bool()>& done, int timeoutMs, int sliceMs = 50)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

// Without a display the window is drawn off screen. Call before the
// application object is made.
inline void drawOffScreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// The main window as a user of local devices has it: shown, and the login
// page that start-up opens closed. Null, with the reason, when that failed.
inline std::unique_ptr<PallastroApp> openBenchWindow(int width, int height, QString* error)
{
    auto root = std::make_unique<PallastroApp>();
    root->resize(width, height);
    root->show();
    if (!benchWaitUntil([] { return LoginPage::isOpen(); }, 15000)) {
        *error = QStringLiteral("the login page did not open");
        return nullptr;
    }
    while (DialogRoute* route = DialogRoute::topmost(root.get())) {
        route->pop();
        benchWaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return DialogRoute::topmost(root.get()) != route;
        }, 5000);
    }
    benchWaitUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !LoginPage::isOpen();
    }, 5000);
    return root;
}

// A bench's one window of sessions, made at first use and left alive past the
// benchmarks: its sessions must not outlive the application object.
template<typename Window>
Window& benchWindow()
{
    static auto* made = new Window;
    return *made;
}

// False, with the benchmark skipped, when the window could not be set up.
template<typename Window>
bool benchWindowReady(benchmark::State& state, const Window& window)
{
    if (window.error.isEmpty()) {
        return true;
    }
    static const std::string reason = window.error.toStdString();
    state.SkipWithError(reason.c_str());
    return false;
}

// The application of a bench that opens sessions in the real window: started
// as startFullBenchApp does, the licence accepted, no live audit.
inline void startWindowBenchApp(const QTemporaryDir& data)
{
    startFullBenchApp(data);
    app.config->auditLogEnabled = false;
    app.config->pair()->setString("generic", "license.agreed", "1");
}
