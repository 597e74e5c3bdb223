// The kit's long lists, offscreen:
//
//   build/default/bin/lists_bench [--benchmark_filter=...]
//
// BM_TableFirstPaint: a table over 100,000 rows is made, shown and painted
// (target: under 50 ms). BM_TableScrollStep: one page down, then painted
// (target: under 16 ms). BM_CliDataViewFirstPaint and BM_CliDataViewScrollStep:
// the same for the output viewer over 2,097,152 characters in 40,000 lines.
// BM_PlainTextEditFirstPaint fills and paints a bare QPlainTextEdit with that
// text, for comparison. Each runs a small fixed number of times; the medians
// are the figures to read.

#include "bench_main.h"
#include "widget/scrollable_view.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/table_view.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int tableRows = 100000;
constexpr int viewerChars = 2097152;
constexpr int viewerLines = 40000;
constexpr int repetitions = 5;

QList<TableHader> tableHeaders()
{
    return {{QStringLiteral("Device"), QStringLiteral("device"), 3},
            {QStringLiteral("Address"), QStringLiteral("ip"), 2},
            {QStringLiteral("Command"), QStringLiteral("cmd"), 4},
            {QStringLiteral("Time"), QStringLiteral("time"), 3}};
}

const QList<TableRow>& tableData()
{
    static const QList<TableRow> rows = [] {
        QList<TableRow> out;
        out.reserve(tableRows);
        for (int i = 0; i < tableRows; ++i) {
            out.append(TableRow{{QStringLiteral("device"), QStringLiteral("edge-router-%1").arg(i)},
                                {QStringLiteral("ip"), QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256)},
                                {QStringLiteral("cmd"), QStringLiteral("show interface GigabitEthernet0/%1").arg(i % 48)},
                                {QStringLiteral("time"), QStringLiteral("2026-12-17 10:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))}});
        }
        return out;
    }();
    return rows;
}

// 40,000 lines of 51 or 52 characters, each with its line break: 2 MiB in all.
const QString& viewerText()
{
    static const QString text = [] {
        const int longLines = viewerChars - viewerLines * 52; // lines of 52 characters besides the break
        QString out;
        out.reserve(viewerChars);
        for (int i = 0; i < viewerLines; ++i) {
            QString line = QStringLiteral("GigabitEthernet0/%1 is up, line protocol is up, MTU 1500 bytes")
                               .arg(i % 48)
                               .left(i < longLines ? 52 : 51);
            line = line.leftJustified(i < longLines ? 52 : 51, QLatin1Char(' '));
            out += line;
            out += QLatin1Char('\n');
        }
        return out;
    }();
    return text;
}

struct Window {
    QWidget widget;
    QVBoxLayout* layout = new QVBoxLayout(&widget);

    void add(QWidget* child)
    {
        layout->addWidget(child);
        widget.resize(900, 600);
    }
    // Shows the window and paints it completely.
    void paint()
    {
        widget.show();
        QCoreApplication::sendPostedEvents();
        const QPixmap picture = widget.grab();
        benchmark::DoNotOptimize(picture.cacheKey());
    }
};

// One page down (back to the top at the end), then the window repaints.
void pageDown(QAbstractScrollArea* area, Window& window)
{
    QScrollBar* bar = area->verticalScrollBar();
    const int next = bar->value() + bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    QCoreApplication::sendPostedEvents();
    window.widget.repaint();
}

void BM_TableFirstPaint(benchmark::State& state)
{
    TableViewController controller(tableHeaders(), tableData());
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            Window window;
            window.add(new TableView(&controller));
            window.paint();
            state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        }
    }
}
BENCHMARK(BM_TableFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(repetitions);

void BM_TableScrollStep(benchmark::State& state)
{
    TableViewController controller(tableHeaders(), tableData());
    Window window;
    auto* table = new TableView(&controller);
    window.add(table);
    window.paint();
    for (auto _ : state) {
        pageDown(table->rowArea(), window);
    }
}
BENCHMARK(BM_TableScrollStep)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(repetitions);

void BM_CliDataViewFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            TextEditingController controller(viewerText());
            Window window;
            window.add(new CliDataView(&controller));
            window.paint();
            state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        }
    }
}
BENCHMARK(BM_CliDataViewFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(repetitions);

void BM_CliDataViewScrollStep(benchmark::State& state)
{
    TextEditingController controller(viewerText());
    Window window;
    auto* view = new CliDataView(&controller);
    window.add(view);
    window.paint();
    for (auto _ : state) {
        pageDown(view->textArea(), window);
    }
}
BENCHMARK(BM_CliDataViewScrollStep)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(repetitions);

void BM_PlainTextEditFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        {
            Window window;
            auto* edit = new QPlainTextEdit;
            edit->setReadOnly(true);
            edit->setPlainText(viewerText());
            window.add(edit);
            window.paint();
            state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        }
    }
}
BENCHMARK(BM_PlainTextEditFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(repetitions);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    // The data is made once, before any timing.
    tableData();
    viewerText();
    return runBenchmarks(argc, argv);
}
