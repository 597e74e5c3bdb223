// Lists 500 encrypted favourites from a real session.db through the real
// libvaultmere.so (one key derivation per row) while a 1 ms timer runs on the
// event loop. Reports the time of the listing and the longest gap between two
// timer ticks: the window must never freeze for more than 50 ms.
//
//   build/default/bin/conndb_bench [--benchmark_repetitions=3]

#include "bench_main.h"
#include "app.h"
#include "mgr/connection_db.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

constexpr int favouriteCount = 500;
// Benchmark functions take only the state, so main hands over the database here and must set it
// before runBenchmarks.
ConnectionDb* db = nullptr;

// Runs a task to its end on the event loop.
template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    // The pointers travel as parameters because a coroutine copies those into its frame, whereas
    // captures would die with this temporary lambda while the task is still suspended. They stay
    // valid because await does not return before done is set.
    auto runner = [](QCoro::Task<T> t, std::optional<T>* r, std::exception_ptr* e, bool* d) -> QCoro::Task<> {
        try {
            *r = co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    }(std::move(task), &result, &error, &done);
    // Each pass handles pending events for at most about 5 ms, so timers of the caller, such as
    // the tick in BM_ListFavourites, keep firing while the task is suspended.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // This check must come before the result is read: after an exception the optional is still
    // empty.
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

// A task without a value needs its own overload, since std::optional<void> does not exist.
void await(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<> t, std::exception_ptr* e, bool* d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    }(std::move(task), &error, &done);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

ConnectionData favourite(int i)
{
    ConnectionData c;
    c.isLocal = (i % 2) == 0;
    c.name = QStringLiteral("router-%1").arg(i, 3, 10, QLatin1Char('0'));
    c.tenantName = QStringLiteral("Acme");
    c.domainId = QStringLiteral("d-1");
    c.domainName = QStringLiteral("East DC");
    c.stDeviceSetting.id = QStringLiteral("ds-%1").arg(i);
    c.stDeviceSetting.userId = QStringLiteral("u-1");
    c.stDeviceSetting.hostname = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
    c.stDeviceSetting.cliSetting.UserName = QStringLiteral("netops");
    c.stDeviceSetting.cliSetting.UserPassword = QStringLiteral("device password %1").arg(i);
    return c;
}

void BM_ListFavourites(benchmark::State& state)
{
    qint64 longestStall = 0;
    qsizetype rows = 0;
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
        // The user and domain ids must match those favourite() stores.
        rows = await(db->getAllConnections(QStringLiteral("u-1"), {QStringLiteral("d-1")})).size();
        tick.stop();
        // Counts the stretch after the last tick too: with a last tick at 12 ms and an end at 80
        // ms, 68 ms enter the maximum.
        longest = std::max(longest, clock.elapsed() - last);
        // Keeps the worst iteration, not an average.
        longestStall = std::max(longestStall, longest);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
}
BENCHMARK(BM_ListFavourites)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dataDir;
    qputenv("PALLASTRO_DATA_DIR", dataDir.path().toUtf8());
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set
    // earlier.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    app.create();
    await(app.fileSys->init());
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    app.log->setConsole([](const QByteArray&) {});
    db = new ConnectionDb();
    await(db->initSqlite());
    std::printf("saving %d encrypted favourites...\n", favouriteCount);
    QString folder;
    // Saving happens one row at a time and before the benchmarks start, so it is not part of the
    // measured time.
    for (int i = 0; i < favouriteCount; ++i) {
        await(db->saveConnection(favourite(i), nullptr, folder));
    }
    return runBenchmarks(argc, argv);
}
