// Painting both compare panes into an offscreen image.
//
//   build/default/bin/compare_paint_bench [--benchmark_filter=...]
//
// Each pane shows 200 columns × 50 rows of a comparison with unchanged,
// changed (with changed characters), removed and added rows and a selection.
// BM_ComparePanePaint/cold empties the glyph cache before every frame
// (target: at most 8 ms per frame), BM_ComparePanePaint/warm paints with it
// filled (target: at most 4 ms) and reports the cache hit rate of the frames
// after the first (counter "hit_rate", expect above 0.99): the share of the
// glyphs painted that needed no layout, whether looked up in the cache or
// kept with the pixels of an unchanged row (counter "kept");
// BM_ComparePaneScroll scrolls one row and paints (target: at most 8 ms).
//
//   build/default/bin/compare_paint_bench --dump=DIR
//
// paints instead into PNG files in DIR both panes of the scene, the left one
// again unchanged, with an emptied cache, with a longer selection, both
// scrolled one row, and then with a stretch of styled text (bold, italic,
// faint, inverse, colours, underline, combining marks, wide and hidden
// characters) written over the left pane: two builds that paint alike write
// identical files.

#include "bench_main.h"
#include "compare/compare_controller.h"
#include "compare/compare_view.h"
#include "compare/text_layout_cache_v2.h"
#include "util/char_diff.h"

#include <termweave/frontend/terminal_view_controller.h>

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int columns = 200;
constexpr int rows = 50;

QString randomLine(std::mt19937& random, int length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789 ./:-GigabitEthernet");
    QString text(length, QLatin1Char(' '));
    for (QChar& c : text) {
        c = alphabet.at(static_cast<qsizetype>(random() % static_cast<unsigned>(alphabet.size())));
    }
    return text;
}

DiffResult mixedRows()
{
    std::mt19937 random(5);
    DiffResult result;
    for (int i = 0; i < 4096; ++i) {
        const QString line = randomLine(random, columns + 20);
        if (i % 5 == 2) {
            QString other = line;
            for (int k = 0; k < 6; ++k) {
                other[static_cast<qsizetype>(random() % static_cast<unsigned>(columns))] = QLatin1Char('#');
            }
            result.lines.push_back({DiffType::changed, line, other, CharDiff::diff(line, other)});
        } else if (i % 17 == 3) {
            result.lines.push_back({DiffType::removed, line, {}, {}});
        } else if (i % 19 == 4) {
            result.lines.push_back({DiffType::added, {}, line, {}});
        } else {
            result.lines.push_back({DiffType::same, line, line, {}});
        }
    }
    return result;
}

struct Panes {
    CompareController controller;
    termweave::TerminalViewController font;
    std::unique_ptr<CompareView> left;
    std::unique_ptr<CompareView> right;
    QImage image;

    Panes()
    {
        font.fontFamily = QStringLiteral("DejaVu Sans Mono");
        font.fontSize = 14;
        controller.rebuildDiffView(mixedRows());
        left = std::make_unique<CompareView>(&controller, &font, nullptr, CompareViewSide::Left);
        right = std::make_unique<CompareView>(&controller, &font, nullptr, CompareViewSide::Right);
        const termweave::CellSize cell = left->cellSize();
        for (CompareView* pane : {left.get(), right.get()}) {
            pane->resize(static_cast<int>(pane->gutterWidth() + columns * cell.cellWidth + 1),
                         static_cast<int>(rows * cell.cellHeight + 1));
            pane->show(); // a hidden widget gets no resize event
        }
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents(); // the queued terminal resizes
        }
        controller.setScrollOffsetFromTop(1000);
        controller.terminalLeft.selection.init({40, 1010});
        controller.terminalLeft.selection.update({120, 1030});
        image = QImage(left->size(), QImage::Format_ARGB32_Premultiplied);
    }

    void paint()
    {
        for (CompareView* pane : {left.get(), right.get()}) {
            pane->render(&image);
        }
    }
};

Panes& panes()
{
    // Left alive past the benchmarks: widgets must not outlive the application object.
    static auto* made = new Panes;
    return *made;
}

void BM_ComparePanePaint(benchmark::State& state)
{
    Panes& p = panes();
    const bool cold = state.range(0) == 0;
    if (p.controller.terminalLeft.viewWidth() != columns || p.controller.terminalLeft.viewHeight() != rows) {
        state.SkipWithError("the panes did not reach 200 x 50");
        return;
    }
    textLayoutCacheV2().clear();
    p.paint();
    textLayoutCacheV2().resetCounts();
    for (auto _ : state) {
        if (cold) {
            textLayoutCacheV2().clear();
        }
        p.paint();
    }
    const TextLayoutCacheV2& cache = textLayoutCacheV2();
    const auto glyphs = static_cast<double>(cache.hits() + cache.kept() + cache.misses());
    state.counters["hit_rate"] = static_cast<double>(cache.hits() + cache.kept()) / glyphs;
    state.counters["kept"] = static_cast<double>(cache.kept()) / glyphs;
    state.SetLabel(cold ? "cold" : "warm");
}
BENCHMARK(BM_ComparePanePaint)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

void BM_ComparePaneScroll(benchmark::State& state)
{
    Panes& p = panes();
    int top = 1000;
    int step = 1;
    p.paint();
    for (auto _ : state) {
        if (top >= 1200 || top <= 800) {
            step = -step;
        }
        top += step;
        p.controller.setScrollOffsetFromTop(top);
        p.paint();
    }
}
BENCHMARK(BM_ComparePaneScroll)->Unit(benchmark::kMillisecond);

int dump(const QString& dir)
{
    Panes& p = panes();
    auto save = [&](CompareView* pane, const QString& name) {
        QImage image(pane->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        pane->render(&image);
        return image.save(dir + QLatin1Char('/') + name);
    };
    bool saved = save(p.left.get(), QStringLiteral("left.png")) && save(p.right.get(), QStringLiteral("right.png"))
        && save(p.left.get(), QStringLiteral("again.png"));
    termweave::Selection& selection = p.controller.terminalLeft.selection;
    selection.update({150, 1035});
    saved = saved && save(p.left.get(), QStringLiteral("selected.png"));
    selection.update({120, 1030});
    textLayoutCacheV2().clear();
    saved = saved && save(p.left.get(), QStringLiteral("cold.png"));
    selection.update({150, 1035});
    p.controller.setScrollOffsetFromTop(1001);
    saved = saved && save(p.left.get(), QStringLiteral("scrolled-left.png"))
        && save(p.right.get(), QStringLiteral("scrolled-right.png"));
    termweave::Terminal& left = p.controller.terminalLeft;
    left.write(std::string_view("\x1b[H\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[2mfaint\x1b[0m \x1b[7minverse\x1b[0m "
                                "\x1b[31;42mred on green\x1b[0m \x1b[1;3;4mall three\x1b[0m e\xcc\x81" "a\xcc\x88 "
                                "\xe4\xb8\xad\xe6\x96\x87 \x1b[8mhidden\x1b[0m visible\r\n"
                                "\x1b[4munderlined\x1b[0m and \x1b[4;34mblue\x1b[0m\r\n\x1b[4mnext row\x1b[0m"));
    p.controller.setScrollOffsetFromTop(left.buffer().lineCount() - rows);
    saved = saved && save(p.left.get(), QStringLiteral("styled.png"));
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", "1", 1);
    QApplication application(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (const QString arg = QString::fromLocal8Bit(argv[i]); arg.startsWith(QStringLiteral("--dump="))) {
            return dump(arg.mid(7));
        }
    }
    return runBenchmarks(argc, argv);
}
