// Run with: build/default/bin/session_pipeline_bench (a fresh user data
// folder under /tmp is used and removed).
// 32 MiB of router output, half of its line ends a bare LF, in pieces of
// 64 B, 4 KiB and 64 KiB: decoded from UTF-8 and passed through a session's
// add-ons (debug, re-login, command recording, line-ending fix-up, session
// log with the execution log on) into a 132x50 emulator with 4096 lines,
// against Terminal::write of the same pieces.
// Target: the session path costs at most 25% more than the emulator alone at 4 KiB.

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
#include <QEventLoop>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

void drain()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_EmulatorAlone(benchmark::State& state)
{
    const std::string& text = input();
    const size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        termweave::TerminalOptions options;
        options.maxLines = 4096;
        termweave::Terminal terminal(nullptr, options);
        terminal.resize(132, 50);
        for (size_t at = 0; at < text.size(); at += piece) {
            terminal.write(std::string_view(text).substr(at, piece));
        }
        benchmark::DoNotOptimize(terminal.buffer().lineCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SessionPipeline(benchmark::State& state)
{
    const std::string& text = input();
    const size_t piece = static_cast<size_t>(state.range(0));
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
        state.ResumeTiming();
        for (size_t at = 0; at < text.size(); at += piece) {
            const size_t n = std::min(piece, text.size() - at);
            session.onMessage(1, decoder.decode(QByteArrayView(text.data() + at, static_cast<qsizetype>(n))));
        }
        state.PauseTiming();
        logs->flushLogs(true);
        drain();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_EmulatorAlone)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPipeline)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qt(argc, argv);
    QTemporaryDir data;
    startBenchApp(data);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
