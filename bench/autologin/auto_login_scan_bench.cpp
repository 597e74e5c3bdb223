// Run with: build/default/bin/auto_login_scan_bench
// One scan after an output message (the auto-login's line scan with its text
// cache) over a full 4,096-line, 132-column buffer, with 0, 1 and 50 lines
// of the 50-line window changed since the previous scan. The session is
// still logging in: every changed line is matched by the log-in script's
// three prompts, none of which fires.
// Targets: 0 changed builds no line text and takes under 1 us; 1 changed
// takes under 10 us. The counter "texts" is the line texts built per scan.

#include "autologin/auto_login_frame.h"
#include "autologin/login_script_builder.h"
#include "autologin/terminal_text_cache.h"

#include <termweave/terminal/terminal.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kLines = 4096;
constexpr int kColumns = 132;
constexpr int kWindow = 50;

struct Session {
    Session()
        : terminal([this](int n) { removedLines += n; }, options())
    {
        terminal.resize(kColumns, 50);
        std::string text;
        for (int i = 0; i < kLines; ++i) {
            std::string line = "GigabitEthernet1/0/" + std::to_string(i % 48) + " is up, line protocol is up ";
            line.resize(kColumns, 'x');
            text += line;
            if (i + 1 < kLines) {
                text += "\r\n";
            }
        }
        terminal.write(text);
        ConnectionData data;
        data.stDeviceSetting.cliSetting.UserName = QStringLiteral("admin");
        data.devSetting = QStringLiteral(R"({"CliSetting": {"TelnetPort": 23, "SSHPort": 22, "LoginPrompt": "Username:",
            "PasswordPrompt": "Password:", "NonprivilegePrompt": ">"}})");
        frame = LoginScriptBuilder::buildLoginScript(data);
        scan();
    }
    static termweave::TerminalOptions options()
    {
        termweave::TerminalOptions out;
        out.maxLines = kLines;
        return out;
    }
    bool scan()
    {
        return cache.scan(terminal.buffer(), terminal.viewWidth(), removedLines, kWindow,
                          [this](const QString& line) { return frame->input(line); });
    }
    // Gives n lines at the bottom new text: one cell each, as a device
    // redrawing a line would.
    void change(int n, uint32_t round)
    {
        termweave::Buffer& buffer = terminal.buffer();
        for (int i = 0; i < n; ++i) {
            termweave::BufferLine& line = buffer.line(buffer.lineCount() - 1 - i);
            line.cells[0] = termweave::Cell(U'a' + (round % 26), 1, line.cells[0].attr());
            line.touch();
        }
    }

    int removedLines = 0;
    termweave::Terminal terminal;
    TerminalTextCache cache;
    std::unique_ptr<AutoLoginFrame> frame;
};

void BM_ScanAfterOutput(benchmark::State& state)
{
    const int changed = int(state.range(0));
    Session session;
    const int before = session.cache.builtTexts;
    uint32_t round = 0;
    for (auto _ : state) {
        session.change(changed, ++round);
        benchmark::DoNotOptimize(session.scan());
    }
    state.counters["texts"] =
        benchmark::Counter(double(session.cache.builtTexts - before), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_ScanAfterOutput)->ArgName("changed")->Arg(0)->Arg(1)->Arg(50)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
