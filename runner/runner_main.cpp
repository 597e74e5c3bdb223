#include "runner_main.h"

#include "app_channel.h"
#include "engine_window.h"
#include "runner_application.h"
#include "termination_signals.h"

#include <QDir>
#include <QIcon>
#include <QLibrary>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

[[noreturn]] void endProcess(int code)
{
    // The process ends with its window: no exit handler of the application
    // runs after the event loop, as nothing of it may outlive the window.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

} // namespace

void runnerMain(int argc, char** argv, const std::function<void(pallastro::RunnerHost&)>& prepareHost)
{
    // A request to end that comes while the process is still being set up
    // waits until the application can quit cleanly: caught before anything
    // else, as making the Qt application alone takes a while.
    TerminationSignals::catchEarly();
    // Console output must never end the process: a closed pipe on standard
    // output would otherwise kill it with SIGPIPE at the next log line.
    std::signal(SIGPIPE, SIG_IGN);
    RunnerApplication qtApp(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QStringList appArguments = arguments.mid(1);

    EngineWindow window;
    window.setWindowIcon(QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/images/pallastro.svg")));
    window.centre();
    AppChannel::instance().setWindow(&window);

    const QString libraryPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libapp.so"));
    QLibrary library(libraryPath);
    if (!library.load()) {
        std::fprintf(stderr, "pallastro: cannot load the application library %s: %s\n",
                     libraryPath.toUtf8().constData(), library.errorString().toUtf8().constData());
        endProcess(1);
    }
    auto entry = reinterpret_cast<PallastroAppMainFn>(library.resolve(PALLASTRO_APP_MAIN_SYMBOL));
    if (!entry) {
        std::fprintf(stderr, "pallastro: %s has no entry %s: %s\n", libraryPath.toUtf8().constData(),
                     PALLASTRO_APP_MAIN_SYMBOL, library.errorString().toUtf8().constData());
        endProcess(1);
    }

    // Lives until the process ends: the application keeps pointers into it.
    static pallastro::RunnerHost host;
    host.window = &window;
    host.setChildContent = [&window](QWidget* content) { window.setChildContent(content); };
    host.methodHandlers.insert(QStringLiteral("channel.method.main"),
                               [](const QString& method, const QVariant& args) {
                                   return AppChannel::instance().handleMethodCall(method, args);
                               });
    qtApp.setReporter(&host.onUncaughtError);
    // A close request goes to the application's own close handling.
    window.setCloseHandler([] {
        if (host.onCloseRequest) {
            host.onCloseRequest();
        } else {
            QCoreApplication::exit(0);
        }
    });
    if (prepareHost) {
        prepareHost(host);
    }

    // The first request to end goes to the application, which quits as at a
    // window close; a second one, or one without the application's handler,
    // ends the event loop at once. Either way the process leaves normally.
    bool quitRequested = false;
    TerminationSignals terminationSignals([&quitRequested](int signalNumber) {
        if (!quitRequested && host.onQuitRequest) {
            quitRequested = true;
            host.onQuitRequest(signalNumber);
            return;
        }
        QCoreApplication::exit(0);
    });

    if (!EngineWindow::commandLineHasLink(arguments)) {
        window.show();
    }
    entry(&host, &appArguments);
    endProcess(qtApp.exec());
}
