// Run with: build/default/bin/local_cmd_db_bench (a fresh user data folder
// under /tmp is used and removed).
// Targets: listing 100 of 10,000 rows under 5 ms; reading a 16 MiB output
// under 100 ms.

#include "bench_main.h"
#include "app.h"
#include "mgr/local_cmd_db.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>

namespace {

// Measures saving, listing and reading back large outputs through the database's coroutine calls.
// The benchmark bodies are plain functions, so wait() hands a task to store() or storeVoid(),
// which raise a flag at its end, while spin() turns the event loop until then. main() sets the
// shared db pointer before the benchmarks run, and each table filled is removed again.
template<typename T>
QCoro::Task<> store(QCoro::Task<T> task, std::optional<T>* out, bool* done)
{
    *out = co_await std::move(task);
    *done = true;
}

QCoro::Task<> storeVoid(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

void spin(const bool& done)
{
    // A task may need this thread's event loop to go on, so blocking here without processing
    // events could wait forever.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
}

template<typename T>
T wait(QCoro::Task<T> task)
{
    std::optional<T> out;
    bool done = false;
    // The coroutine writes through pointers to these locals; they stay valid because wait()
    // returns only once done is set, which happens after out has its value.
    auto runner = store(std::move(task), &out, &done);
    spin(done);
    return std::move(*out);
}

void wait(QCoro::Task<> task)
{
    bool done = false;
    auto runner = storeVoid(std::move(task), &done);
    spin(done);
}

LocalCmdDb* db = nullptr;

QString newTable()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Saves `count` outputs of `size` characters into a new table; returns its name.
QString fill(int count, int size)
{
    const QString table = newTable();
    const QString output(size, QLatin1Char('o'));
    std::vector<QCoro::Task<>> saves;
    saves.reserve(count);
    for (int i = 0; i < count; ++i) {
        LocalCmd cmd;
        cmd.table = table;
        cmd.command = QStringLiteral("show interface %1").arg(i % 50);
        cmd.data = output;
        saves.push_back(db->saveCommand(cmd));
    }
    // Every save has been requested before the first is waited for, so the time is that of a
    // batch.
    for (auto& save : saves) {
        wait(std::move(save));
    }
    return table;
}

void BM_Save1000OutputsOf64KiB(benchmark::State& state)
{
    for (auto _ : state) {
        const QString table = fill(1000, 64 * 1024);
        // One pass saves 1000 * 65,536 = 65,536,000 characters; removing them is not timed, but
        // keeps the tables of earlier passes from piling up.
        state.PauseTiming();
        wait(db->removeTable(table));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Save1000OutputsOf64KiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_List100Of10000(benchmark::State& state)
{
    const QString table = fill(10000, 2048);
    for (auto _ : state) {
        // An argument of 99 must give exactly 100 rows, so it is not a plain row count.
        const QList<LocalCmd> list = wait(db->getList(table, 99));
        if (list.size() != 100) {
            state.SkipWithError("wrong row count");
        }
    }
    wait(db->removeTable(table));
}
BENCHMARK(BM_List100Of10000)->Unit(benchmark::kMillisecond);

void BM_Read16MiBOutput(benchmark::State& state)
{
    const QString table = newTable();
    LocalCmd cmd;
    cmd.table = table;
    cmd.command = QStringLiteral("show tech-support");
    cmd.data = QString(16 * 1024 * 1024, QLatin1Char('t'));
    wait(db->saveCommand(cmd));
    // Emptied so that the size check below cannot be met by the text still held here.
    cmd.data.clear();
    for (auto _ : state) {
        const std::optional<QString> data = wait(db->getCommandData(cmd));
        if (!data || data->size() != 16 * 1024 * 1024) {
            state.SkipWithError("output not read back");
        }
    }
    wait(db->removeTable(table));
}
BENCHMARK(BM_Read16MiBOutput)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qt(argc, argv);
    QTemporaryDir data;
    // Must be set before the application is created, so that its files go to the temporary folder.
    qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
    app.create();
    wait(app.fileSys->init());
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    app.log->setConsole({});
    db = app.localCmdDb;
    wait(db->init());

    return runBenchmarks(argc, argv);
}
