// Fetches the content of a 16 MiB baseline from the fake server while a 1 ms
// timer runs on the event loop. Reports the time of the fetch and the longest
// gap between two timer ticks: the window must never freeze for more than
// 100 ms, however large the saved output.
//
//   build/default/bin/baseline_bench

#include "app.h"
#include "net/command_rsp.h"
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

namespace {

constexpr int baselineBytes = 16 * 1024 * 1024;

void BM_FetchLargeBaseline(benchmark::State& state)
{
    qint64 longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(1);
        const BselineDataRsp rsp =
            testing_support::runSync(app.web->getBaselineData(QStringLiteral(R"({"id":1})")), 120000);
        tick.stop();
        longest = std::max(longest, clock.elapsed() - last);
        longestStall = std::max(longestStall, longest);
        if (rsp.hasError() || rsp.data.size() != baselineBytes) {
            state.SkipWithError("baseline incomplete");
        }
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
}
BENCHMARK(BM_FetchLargeBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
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
    server.set("baselineDataSize", baselineBytes);
    app.web->setApiServerUrl(server.httpBase() + QStringLiteral("/api/"));
    app.web->initOption();
    app.web->accessToken = server.command({{"cmd", "token"}, {"userId", "u"}, {"userName", "u"}})["token"].toString();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
