#pragma once

// What the benchmarks against the fake server share: the application on a
// fresh data folder talking to a started fake server as a signed-in user, and
// a meter of how long the event loop stalls while a fetch runs.

#include "bench_main.h"
#include "app.h"
#include "net/web_client.h"
#include "support/fake_server.h"
#include "support/test_support.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench_support {

// The longest gap between two ticks of a 1 ms timer on the event loop from
// construction to stop(): how long the window would have frozen meanwhile.
class StallMeter {
public:
    StallMeter()
    {
        _clock.start();
        QObject::connect(&_tick, &QTimer::timeout, [this] {
            _longest = std::max(_longest, _clock.elapsed() - _last);
            _last = _clock.elapsed();
        });
        _tick.start(1);
    }
    // The longest stall in milliseconds, the time up to now included.
    qint64 stop()
    {
        _tick.stop();
        _longest = std::max(_longest, _clock.elapsed() - _last);
        return _longest;
    }

private:
    QElapsedTimer _clock;
    QTimer _tick;
    qint64 _last = 0;
    qint64 _longest = 0;
};

// The body of a bench's main: starts the application and the fake server
// (user "u" signed in), lets prepare fill the server and tune the client,
// then runs the registered benchmarks. The exit code.
inline int runAgainstFakeServer(int argc, char** argv,
                                const std::function<void(testing_support::FakeServer&)>& prepare)
{
    QTemporaryDir dataDir;
    qputenv("PALLASTRO_DATA_DIR", dataDir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    app.create();
    testing_support::runSync(app.fileSys->init());
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    app.log->setConsole([](const QByteArray&) {});
    testing_support::FakeServer server;
    const QString error = server.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "fake server: %s\n", qPrintable(error));
        return 1;
    }
    app.web->setApiServerUrl(server.httpBase() + QStringLiteral("/api/"));
    prepare(server);
    app.web->accessToken = server.command({{"cmd", "token"}, {"userId", "u"}, {"userName", "u"}})["token"].toString();
    return runBenchmarks(argc, argv);
}

} // namespace bench_support
