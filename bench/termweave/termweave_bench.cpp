// 32 MiB of router output written in 4 KiB chunks into an 80x25 terminal with
// 4096 lines of scroll-back: termweave beside libvterm and libtsm.
#include "router_output.h"

#include <termweave/terminal/terminal.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <vector>

#ifdef HAVE_LIBVTERM
#include <vterm.h>
#endif
#ifdef HAVE_LIBTSM
#include <libtsm.h>
#endif

namespace {

constexpr size_t kInputSize = 32u << 20;
constexpr size_t kChunk = 4096;

const std::string &input()
{
    static const std::string data = routerOutput(kInputSize);
    return data;
}

void termweaveWrite(benchmark::State &state, int scrollback, bool warm)
{
    const std::string &data = input();
    long long removed = 0;
    termweave::TerminalOptions options;
    options.maxLines = scrollback;
    auto terminal = std::make_unique<termweave::Terminal>([&](int n) { removed += n; }, options);
    terminal->resize(80, 25);
    if (warm) {
        // Steady state: the scroll-back is already at its limit, every line
        // feed drops the oldest line.
        while (terminal->buffer().lineCount() < scrollback)
            terminal->write(std::string_view(data).substr(0, 1 << 20));
    }
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            terminal = std::make_unique<termweave::Terminal>([&](int n) { removed += n; }, options);
            terminal->resize(80, 25);
            state.ResumeTiming();
        }
        for (size_t off = 0; off < data.size(); off += kChunk)
            terminal->write(std::string_view(data).substr(off, kChunk));
    }
    benchmark::DoNotOptimize(removed);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// From an empty terminal: the first 4096 lines allocate their cells.
void BM_Termweave(benchmark::State &state)
{
    termweaveWrite(state, 4096, false);
}
BENCHMARK(BM_Termweave)->Unit(benchmark::kMillisecond);

// A line feed must cost the same whatever the scroll-back limit: measured with
// the scroll-back already full, where every line feed drops the oldest line.
void BM_Termweave_Full4096(benchmark::State &state)
{
    termweaveWrite(state, 4096, true);
}
BENCHMARK(BM_Termweave_Full4096)->Unit(benchmark::kMillisecond);

void BM_Termweave_Full100k(benchmark::State &state)
{
    termweaveWrite(state, 100000, true);
}
BENCHMARK(BM_Termweave_Full100k)->Unit(benchmark::kMillisecond);

// From an empty terminal with the large limit: includes allocating 100,000 lines.
void BM_Termweave_Cold100k(benchmark::State &state)
{
    termweaveWrite(state, 100000, false);
}
BENCHMARK(BM_Termweave_Cold100k)->Unit(benchmark::kMillisecond);

// Memory of a full 4096-line, 200-column buffer, per cell.
//
// The same figure whatever ran before it in the process: what the emulator's
// first use sets up once (tables, caches) is made before measuring, and
// blocks that malloc hands out by mmap count as much as those from its heap
// (which of the two a large block gets depends on what earlier code freed).
size_t allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_TermweaveMemoryPerCell(benchmark::State &state)
{
    const std::string line(200, 'x');
    std::string text;
    for (int i = 0; i < 4096 + 25; ++i)
        text += line + "\r\n";
    {
        termweave::TerminalOptions options;
        options.maxLines = 64;
        termweave::Terminal warm([](int) {}, options);
        warm.resize(200, 25);
        warm.write(std::string_view(text).substr(0, 100 * 202));
    }
    for (auto _ : state) {
        const size_t before = allocatedBytes();
        {
            termweave::TerminalOptions options;
            options.maxLines = 4096;
            termweave::Terminal terminal([](int) {}, options);
            terminal.resize(200, 25);
            terminal.write(text);
            const size_t after = allocatedBytes();
            state.counters["bytes_per_cell"] = static_cast<double>(after - before) / (4096.0 * 200.0);
        }
    }
}
BENCHMARK(BM_TermweaveMemoryPerCell)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef HAVE_LIBVTERM
struct VtermScrollback {
    std::vector<VTermScreenCell> cells = std::vector<VTermScreenCell>(4096 * 80);
    size_t next = 0;
};

int vtermPushLine(int cols, const VTermScreenCell *cells, void *user)
{
    auto *sb = static_cast<VtermScrollback *>(user);
    std::memcpy(&sb->cells[(sb->next++ % 4096) * 80], cells, sizeof(VTermScreenCell) * static_cast<size_t>(cols));
    return 1;
}

void BM_Libvterm(benchmark::State &state)
{
    const std::string &data = input();
    for (auto _ : state) {
        VtermScrollback sb;
        VTerm *vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen *screen = vterm_obtain_screen(vt);
        VTermScreenCallbacks callbacks{};
        callbacks.sb_pushline = &vtermPushLine;
        vterm_screen_set_callbacks(screen, &callbacks, &sb);
        vterm_screen_reset(screen, 1);
        for (size_t off = 0; off < data.size(); off += kChunk)
            vterm_input_write(vt, data.data() + off, std::min(kChunk, data.size() - off));
        benchmark::DoNotOptimize(sb.next);
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_LIBTSM
void tsmWrite(struct tsm_vte *, const char *, size_t, void *) {}

void BM_Libtsm(benchmark::State &state)
{
    const std::string &data = input();
    for (auto _ : state) {
        struct tsm_screen *screen = nullptr;
        struct tsm_vte *vte = nullptr;
        tsm_screen_new(&screen, nullptr, nullptr);
        tsm_screen_resize(screen, 80, 25);
        tsm_screen_set_max_sb(screen, 4096);
        tsm_vte_new(&vte, screen, &tsmWrite, nullptr, nullptr, nullptr);
        for (size_t off = 0; off < data.size(); off += kChunk)
            tsm_vte_input(vte, data.data() + off, std::min(kChunk, data.size() - off));
        tsm_vte_unref(vte);
        tsm_screen_unref(screen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Libtsm)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
