#include "main.h"

#include "app.h"
#include "app_init.h"
#include "app_widget.h"
#include "launcher.h"
#include "net/login_status.h"
#include "util/channel.h"
#include "util/coro.h"
#include "util/ipc_server.h"
#include "util/loger.h"
#include "util/main_channel.h"
#include "util/store_notice.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

#include <unistd.h>

namespace {

pallastro::RunnerHost* g_host = nullptr;
QPointer<QWidget> g_rootView;
std::terminate_handler g_previousTerminate = nullptr;
constexpr int quitGraceMs = 5000;

[[noreturn]] void exitProcess(int code)
{
    // Like the executable when its window goes: nothing runs after this.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

// Errors that escape everything on the application's thread.
[[noreturn]] void onTerminate()
{
    const std::exception_ptr error = std::current_exception();
    const QString text = error ? describeException(error) : QStringLiteral("terminate called\n");
    if (app.log) {
        app.log->error(Logs::main, QStringLiteral("isolate exception: ") + text);
    }
    if (g_previousTerminate) {
        g_previousTerminate();
    }
    std::abort();
}

void foregroundInBackground()
{
    detach(app.mainChannel->foregroundWindow());
}

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal ") + QString::number(signalNumber);
    }
}

} // namespace

QString appStartText(const QStringList& args)
{
    QString text = QStringLiteral("app start");
    if (!args.isEmpty()) {
        QStringList shown;
        for (const QString& arg : args) {
            shown.append(LaunchInfoParser::masked(arg));
        }
        text += QStringLiteral("\n[") + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return text;
}

void reportUncaughtError(const QString& error, const QString& exceptionType, const QString& context)
{
    if (!app.log) {
        return;
    }
    const QString summary = error.section(QLatin1Char('\n'), 0, 0);
    app.log->error(Logs::main, QStringLiteral("uncaught exception: ") + error + QLatin1Char('\n') + summary
                                   + QLatin1Char('\n') + QStringLiteral("Qt event loop") + QLatin1Char('\n')
                                   + exceptionType + QLatin1Char('\n') + context);
}

void reportStartUpFailure(const QString& error)
{
    if (g_rootView) {
        return;
    }
    // The log files may not be open yet, so the user hears it here.
    const QString reason = error.section(QLatin1Char('\n'), 0, 0);
    std::fprintf(stderr, "pallastro: start-up failed: %s\n", reason.toUtf8().constData());
    std::fflush(stderr);
    auto* box = new QMessageBox(QMessageBox::Critical, QLatin1String(PallastroApp::title),
                                QStringLiteral("Tessaro Pallastro could not start.\n\n%1").arg(reason),
                                QMessageBox::Ok, g_host ? g_host->window : nullptr);
    box->setObjectName(QStringLiteral("startUpFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, [] { QCoreApplication::exit(1); });
    box->open();
}

// Takes a shown root view back out of the window: start-up failed after all.
static void withdrawRootView()
{
    if (!g_rootView) {
        return;
    }
    QWidget* view = g_rootView;
    g_rootView = nullptr;
    if (g_host && g_host->setChildContent && view->parentWidget()) {
        g_host->setChildContent(nullptr);
    } else {
        view->deleteLater();
    }
}

void showRootView()
{
    if (g_rootView) {
        return;
    }
    auto* view = new PallastroApp();
    g_rootView = view;
    if (g_host && g_host->setChildContent) {
        g_host->setChildContent(view);
        view->window()->setWindowTitle(QLatin1String(PallastroApp::title));
    } else {
        view->resize(1100, 825);
        view->show();
    }
}

// Notices about the local data (a damaged file kept aside, a locked store)
// wait for the window, then each comes up in a box over it.
void showStoreNotices()
{
    StoreNotice::setShower([](const QString& text) {
        QWidget* parent = g_rootView ? g_rootView->window() : (g_host ? g_host->window : nullptr);
        auto* box = new QMessageBox(QMessageBox::Warning, QLatin1String(PallastroApp::title), text, QMessageBox::Ok,
                                    parent);
        box->setObjectName(QStringLiteral("storeNotice"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

QWidget* rootView()
{
    return g_rootView;
}

QCoro::Task<> runWindows(QStringList args, int starterPort)
{
    if (args.isEmpty()) {
        showRootView();
        co_return;
    }
    const auto info = LaunchInfoParser::parserArgs(args);
    if (!info) {
        foregroundInBackground();
        app.log->error(Logs::main, QStringLiteral("parser arg fail"));
        showRootView();
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("parser arg succ"));
    auto port = Ipc::findServer(info->userId);
    // The instance that started this one gave it the link because it is not
    // the user's: handing it back would start this one again, for ever.
    if (port && starterPort > 0 && *port == QString::number(starterPort)) {
        app.log->info(Logs::main, QStringLiteral("ipc server is the instance that started this one"));
        port.reset();
    }
    if (port && !port->isEmpty()) {
        app.log->info(Logs::main, QStringLiteral("find ipc server ") + *port + QStringLiteral(", send url"));
        auto send = Ipc::sendData(*port, args.first(), Ipc::findToken(info->userId));
        const bool sent = co_await std::move(send);
        if (sent) {
            app.log->info(Logs::main, QStringLiteral("exit process"));
            exitProcess(0);
        }
        foregroundInBackground();
        app.launchInfo = info;
        showRootView();
        co_return;
    }
    foregroundInBackground();
    app.log->info(Logs::main, QStringLiteral("can't find ipc server"));
    app.launchInfo = info;
    showRootView();
}

QCoro::Task<> startUp(QStringList args)
{
    app.create();
    auto reading = Launcher::takeHandedOverLink(args);
    const Launcher::StartArguments start = co_await std::move(reading);
    args = start.args;
    app.log->info(Logs::main, appStartText(args));
    // Without a link the window is certain: it is shown while the session
    // store opens, so that its first frame does not wait for the store (a
    // link may go to the instance that owns it, and this one end at once).
    // A store that cannot be opened still ends the start-up with its message.
    auto init = initApp(args.isEmpty() ? showRootView : std::function<void()>());
    try {
        co_await std::move(init);
    } catch (...) {
        withdrawRootView();
        throw;
    }
    co_await runWindows(args, start.starterPort);
    showStoreNotices();
    if (g_host && g_host->onStarted) {
        g_host->onStarted();
    }
}

void onCloseRequest()
{
    if (auto* view = qobject_cast<PallastroApp*>(g_rootView.data())) {
        view->requestClose();
        return;
    }
    // Start-up has not shown the view yet: there is nothing to ask about.
    detach(quitWithoutQuestion(QStringLiteral("quit on window close")));
}

QCoro::Task<> quitOnRequest(int signalNumber)
{
    auto quitting = quitWithoutQuestion(QStringLiteral("quit on ") + signalName(signalNumber));
    co_await std::move(quitting);
}

QCoro::Task<> quitWithoutQuestion(QString reason)
{
    if (!app.isCreated()) {
        QCoreApplication::exit(0);
        co_return;
    }
    app.log->info(Logs::main, reason);
    // The session that asked us to end will not wait for ever: a log-out that
    // hangs must not turn a clean end into a killed process.
    QTimer::singleShot(quitGraceMs, QCoreApplication::instance(), [] {
        app.log->warn(Logs::main, QStringLiteral("quit without waiting any longer"));
        QCoreApplication::exit(0);
    });
    auto quit = app.onQuit();
    co_await std::move(quit);
    app.log->info(Logs::main, QStringLiteral("app exit"));
    QCoreApplication::exit(0);
}

void appMain(pallastro::RunnerHost* host, const QStringList& args)
{
    g_host = host;
    if (host) {
        host->onUncaughtError = reportUncaughtError;
        host->onQuitRequest = [](int signalNumber) { detach(quitOnRequest(signalNumber)); };
        host->onCloseRequest = onCloseRequest;
        for (auto it = host->methodHandlers.cbegin(); it != host->methodHandlers.cend(); ++it) {
            MethodChannel::setMethodCallHandler(it.key(), it.value());
        }
    }
    const std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate) {
        g_previousTerminate = previous;
    }
    // The start-up body runs on the event loop, guarded: whatever escapes it
    // is logged, and a start-up that never showed its view tells the user.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [args] { detach(startUp(args), reportStartUpFailure); },
        Qt::QueuedConnection);
}

extern "C" Q_DECL_EXPORT void pallastroAppMain(pallastro::RunnerHost* host, const QStringList* args)
{
    appMain(host, args ? *args : QStringList());
}
