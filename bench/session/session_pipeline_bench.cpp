// Run with: build/default/bin/session_pipeline_bench [--keep-logs DIR] (a
// fresh user data folder under /tmp is used and removed; with --keep-logs the
// execution log of each piece size is copied to DIR as pipeline_<size>.log).
// 32 MiB of router output, half of its line ends a bare LF, in pieces of
// 64 B, 4 KiB and 64 KiB: decoded from UTF-8 and passed through a session's
// add-ons (debug, re-login, command recording, line-ending fix-up, session
// log with the execution log on) into a 132x50 emulator with 4096 lines,
// against Terminal::write of the same pieces.
// Target: the session path costs at most 1.15 times the emulator alone at
// each piece size. The two run one size after the other (emulator, session,
// next size), so a change in the machine's load between them stays small;
// quote medians of --benchmark_repetitions=5 or more (with
// --benchmark_enable_random_interleaving=true the repetitions mix as well).
// Counters: "cpu_ms", the CPU time of the whole process (the log writer's
// thread too) in the timed part of an iteration; "cpu_all_ms", the same with
// the final flush and the wait until the log is on disk.

#include "bench_app.h"
#include "mgr/command_mgrs.h"
#include "mgr/local_cmd_db.h"
#include "putty/cli_record_addon.h"
#include "putty/putty_terminal.h"
#include "putty/session_log_addon.h"
#include "putty/small_addons.h"
#include "router_output.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <termweave/terminal/terminal.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include <time.h>

namespace {

constexpr size_t kTotal = 32u << 20;

const std::string& input()
{
    static const std::string text = [] {
        std::string out = routerOutput(kTotal);
        // Every other line end loses its CR, as some devices send them.
        bool drop = false;
        std::string mixed;
        mixed.reserve(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
                drop = !drop;
                if (drop) {
                    continue;
                }
            }
            mixed += out[i];
        }
        return mixed;
    }();
    return text;
}

// Where --keep-logs copies the execution logs; empty: nowhere.
QString keepLogsDir;

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Process CPU time of the timed parts of the iterations and of the whole iterations.
struct CpuMeter {
    double timed = 0;
    double all = 0;
    double resumedAt = 0;
    double startedAt = 0;

    void start() { startedAt = resumedAt = processCpuMs(); }
    void pause() { timed += processCpuMs() - resumedAt; }
    void resume() { resumedAt = processCpuMs(); }
    void stop() { all += processCpuMs() - startedAt; }

    void report(benchmark::State& state) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["cpu_ms"] = timed / n;
        state.counters["cpu_all_ms"] = all / n;
    }
};

void BM_EmulatorAlone(benchmark::State& state)
{
    const std::string& text = input();
    const size_t piece = static_cast<size_t>(state.range(0));
    CpuMeter cpu;
    for (auto _ : state) {
        cpu.start();
        termweave::TerminalOptions options;
        options.maxLines = 4096;
        termweave::Terminal terminal(nullptr, options);
        terminal.resize(132, 50);
        for (size_t at = 0; at < text.size(); at += piece) {
            terminal.write(std::string_view(text).substr(at, piece));
        }
        benchmark::DoNotOptimize(terminal.buffer().lineCount());
        cpu.pause();
        cpu.stop();
    }
    cpu.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SessionPipeline(benchmark::State& state)
{
    const std::string& text = input();
    const size_t piece = static_cast<size_t>(state.range(0));
    CpuMeter cpu;
    for (auto _ : state) {
        state.PauseTiming();
        ConnectionData data;
        data.name = QStringLiteral("R1");
        data.stDeviceSetting.manageIp = QStringLiteral("127.0.0.1");
        PuttyTerminal session(data, std::nullopt, 60);
        session.terminal().resize(132, 50);
        session.use(std::make_unique<PuttyDebugAddon>());
        session.use(std::make_unique<ReloginAddon>());
        session.use(std::make_unique<CliRecordAddon>());
        session.use(std::make_unique<CrlfFixupAddon>());
        auto* logs = session.use(std::make_unique<SessionLogAddon>());
        logs->genExecutionLogFile(data.name);
        QStringDecoder decoder(QStringDecoder::Utf8);
        cpu.start();
        state.ResumeTiming();
        for (size_t at = 0; at < text.size(); at += piece) {
            const size_t n = std::min(piece, text.size() - at);
            session.onMessage(1, decoder.decode(QByteArrayView(text.data() + at, static_cast<qsizetype>(n))));
        }
        state.PauseTiming();
        cpu.pause();
        logs->flushLogs(true);
        // The log is on disk before the next iteration starts.
        while (logs->executionLogFile.writing()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
        }
        cpu.stop();
        if (!keepLogsDir.isEmpty()) {
            const QString kept = QDir(keepLogsDir).filePath(QStringLiteral("pipeline_%1.log").arg(piece));
            QFile::remove(kept);
            QFile::copy(logs->executionLogFile.path, kept);
        }
        state.ResumeTiming();
    }
    cpu.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_EmulatorAlone)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPipeline)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatorAlone)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPipeline)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatorAlone)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPipeline)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-logs") == 0) {
            keepLogsDir = QString::fromLocal8Bit(argv[i + 1]);
            QDir().mkpath(keepLogsDir);
            // Google Benchmark must not see it.
            for (int j = i; j + 2 <= argc; ++j) {
                argv[j] = argv[j + 2];
            }
            argc -= 2;
            break;
        }
    }
    QCoreApplication qt(argc, argv);
    QTemporaryDir data;
    startBenchApp(data);

    return runBenchmarks(argc, argv);
}
