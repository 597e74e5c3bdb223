// Paints a full 230x60 terminal view offscreen, monochrome and with 16 colours.
#include "bench_main.h"

#include <termweave/frontend/terminal_view.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <string>

using namespace termweave;

namespace {

std::string screenText(bool coloured)
{
    std::string s = "\033[?25l";
    for (int row = 0; row < 60; ++row) {
        std::string line;
        for (int col = 0; (int)line.size() < 230; ++col) {
            // Here col counts words, not columns. The colour steps by one per word and per row,
            // and every third word is also bold: row 1, col 3 gives 30 + 4 with ";1", so
            // "\033[34;1m".
            if (coloured)
                line += "\033[" + std::to_string(30 + (row + col) % 8) + (col % 3 == 0 ? ";1" : "") + "m";
            std::string word = "Gi1/0/" + std::to_string(col) + " up ";
            line += word;
        }
        // The last row gets no line break, since a 60th line feed would scroll the first row off
        // the 60-row screen.
        s += line.substr(0, 230) + (row < 59 ? "\r\n" : "");
    }
    return s;
}

void paintScreen(benchmark::State &state, bool coloured)
{
    TerminalViewController controller;
    controller.fontFamily = "DejaVu Sans Mono";
    Terminal terminal([](int) {});
    TerminalView view(&controller, &terminal);
    view.show();
    // Size the view for 230 columns and 60 rows, line numbers included.
    const CellSize cs = view.cellSize();
    // The casts drop a fraction of a pixel; the 2 added more than makes up for it.
    view.viewport()->setFixedSize(static_cast<int>((230 + 6) * cs.cellWidth) + 2,
                                  static_cast<int>(60 * cs.cellHeight) + 2);
    view.resize(view.viewport()->width() + 20, view.viewport()->height() + 4);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // The size is set before the text is written, so that the rows are laid out for 230 columns.
    terminal.resize(230, 60);
    terminal.write(screenText(coloured));
    // Allocated once, outside the timed loop, so that an iteration measures painting alone.
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["columns"] = terminal.viewWidth();
    state.counters["rows"] = terminal.viewHeight();
}

void BM_PaintMonochrome(benchmark::State &state)
{
    paintScreen(state, false);
}
BENCHMARK(BM_PaintMonochrome)->Unit(benchmark::kMillisecond);

void BM_Paint16Colours(benchmark::State &state)
{
    paintScreen(state, true);
}
BENCHMARK(BM_Paint16Colours)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform when constructed. The 0 keeps a
    // value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
