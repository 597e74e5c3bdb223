// The compare pane end to end: two 4,096-line captures of one command in
// cmdhis.db, Compare pressed, until the result is painted.
//
//   QT_QPA_PLATFORM=offscreen build/default/bin/compare_pane_bench
//
// BM_ComparePaneClickToPaint reports per click the time from the press to
// the painted result (counter "beyond_min_ms": what it took beyond the 300 ms
// that "Comparing..." always stays; target at most 100 ms), the longest
// time the event loop did not turn meanwhile (counter "max_stall_ms", probed
// by a 1 ms timer, the final paint included; target at most 50 ms) and when
// the result was ready under "Comparing..." (counter "result_ms").
//
// The outputs that break naive diffs, in the same pane:
// Cases (the argument): 0 one 1 MB line against itself with one character
// changed, 1 one 1 MB line with 20,000 scattered changes, 2 4,096
// routing-table lines with every line changed (an age column), 3 2,000 lines
// of 2,000 characters with every line changed in one place.
//
// BM_PaneCompare/<case>: "result_ms" from the press until the result is in
// the controller (targets 300 / 500 / 200 / 500 ms), "painted_ms" until the
// pane shows it painted (it shows "Comparing..." for at least 300 ms
// whatever the work), and "max_stall_ms", the longest time the event loop
// did not turn (probed by a 1 ms timer, the final paint included; target
// 16 ms).
// BM_PaneSecondPress/<case>: Compare pressed again 20 ms after the first
// press; "beyond_own_ms" is the time from the second press to the painted
// result minus what the case's comparison takes alone, press to painted
// ("alone_ms", at least the 300 ms minimum); target at most 300 ms.
// BM_PaneClosed/<case>: the pane deleted 20 ms after the press; "stop_ms"
// until the comparison's worker has left the thread pool (target 100 ms).

#include "bench_main.h"
#include "app.h"
#include "compare/compare_controller.h"
#include "compare/compare_menus.h"
#include "compare/compare_pane.h"
#include "compare/compare_pane_controller.h"
#include "compare/compare_views.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/local_cmd_db.h"
#include "putty/putty_terminal.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace {

QCoro::Task<> storeVoid(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void wait(QCoro::Task<> task)
{
    bool done = false;
    auto runner = storeVoid(std::move(task), &done);
    spinUntil([&] { return done; });
}

QString capture(int width)
{
    QString text;
    for (int i = 0; i < 4096; ++i) {
        // About one line in a hundred differs between the two captures.
        const int counter = i % 97 == 0 ? i * width : i;
        text += QStringLiteral("GigabitEthernet0/%1 is up, line protocol is up, input packets %2, width %3\n")
                    .arg(i)
                    .arg(counter)
                    .arg(i % 97 == 0 ? width : 80);
    }
    return text;
}

void BM_ComparePaneClickToPaint(benchmark::State& state)
{
    ConnectionData data;
    data.isLocal = true;
    data.name = QStringLiteral("R1");
    auto* connection = new Connection(data, new PuttyTerminal(data, std::nullopt, 60));
    app.connectionMgr->add(connection);
    const QString table = connection->connectionData.uniqueId();
    for (int i = 0; i < 2; ++i) {
        LocalCmd cmd(table, HistoryClock::fromMicros(1'700'000'000'000'000LL + i * 1'000'000LL));
        cmd.command = QStringLiteral("show interfaces");
        cmd.data = capture(i == 0 ? 80 : 132);
        cmd.dataSize = cmd.data.size();
        wait(app.localCmdDb->saveCommand(cmd));
    }
    QWidget window;
    window.resize(1400, 700);
    auto* pane = new ComparePane(table, 500, connection->cmparePaneController, &window);
    pane->setGeometry(0, 0, 1400, 500);
    window.show();
    ComparePaneController* selection = connection->cmparePaneController;
    spinUntil([&] { return selection->cmdList.size() == 2; });
    pane->cmdListMenu()->onMenuSelectCmd(1);
    spinUntil([&] { return !pane->compareController()->leftText.isEmpty() && !pane->isLoadingBaseline(); });
    pane->baselineMenu()->onSelectedBaseline(BaselineMenu::localBase);
    spinUntil([&] { return !pane->compareController()->rightText.isEmpty(); });
    pane->setHeight(500);

    CompareViews* views = pane->compareViews();
    if (!views->leftView()->isVisible() || views->leftView()->height() < 100) {
        state.SkipWithError("the compare panes are not on screen");
        delete pane;
        return;
    }

    QElapsedTimer probeClock;
    qint64 lastTick = 0;
    qint64 maxStall = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        maxStall = std::max(maxStall, now - lastTick);
        lastTick = now;
    });
    double beyondTotal = 0;
    double resultTotal = 0;
    qint64 worstStall = 0;
    qint64 resultAt = 0;
    QObject::connect(pane->compareController(), &CompareController::changed, pane, [&] {
        if (pane->compareController()->status == CompareStatus::compared && resultAt == 0) {
            resultAt = probeClock.elapsed();
        }
    });
    auto* compare = pane->findChild<QPushButton*>(QStringLiteral("compareButton"));
    for (auto _ : state) {
        probeClock.start();
        lastTick = 0;
        maxStall = 0;
        resultAt = 0;
        probe.start();
        compare->click();
        if (!spinUntil([&] { return pane->isCompared(); })) {
            state.SkipWithError("no result");
            break;
        }
        views->repaint();
        const qint64 elapsed = probeClock.elapsed();
        probe.stop();
        // The paint itself holds the loop too.
        maxStall = std::max(maxStall, elapsed - lastTick);
        beyondTotal += static_cast<double>(elapsed - ComparePane::minComparingMs);
        resultTotal += static_cast<double>(resultAt);
        worstStall = std::max(worstStall, maxStall);
        const CompareController* result = pane->compareController();
        if (result->getChangeCount() == 0 || result->terminalLeft.buffer().lineCount() < 4096) {
            state.SkipWithError("not the full comparison of both captures");
            break;
        }
    }
    const auto clicks = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["beyond_min_ms"] = beyondTotal / clicks;
    state.counters["result_ms"] = resultTotal / clicks;
    state.counters["max_stall_ms"] = static_cast<double>(worstStall);
    delete pane;
}
BENCHMARK(BM_ComparePaneClickToPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

QString randomLine(std::mt19937& random, int n)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789 ./:-");
    QString line(n, QLatin1Char(' '));
    for (QChar& c : line) {
        c = alphabet.at(static_cast<qsizetype>(random() % static_cast<unsigned>(alphabet.size())));
    }
    return line;
}

QString changedAt(QString line, qsizetype at)
{
    line[at] = line.at(at) == QLatin1Char('#') ? QLatin1Char('%') : QLatin1Char('#');
    return line;
}

std::pair<QString, QString> texts(int which)
{
    std::mt19937 random(52);
    switch (which) {
    case 0: {
        const QString line = randomLine(random, 1 << 20);
        return {line + QLatin1Char('\n'), changedAt(line, line.size() / 2) + QLatin1Char('\n')};
    }
    case 1: {
        const QString line = randomLine(random, 1 << 20);
        QString changed = line;
        for (int k = 0; k < 20000; ++k) {
            changed = changedAt(std::move(changed), static_cast<qsizetype>(random() % static_cast<unsigned>(line.size())));
        }
        return {line + QLatin1Char('\n'), changed + QLatin1Char('\n')};
    }
    case 2: {
        QString left;
        QString right;
        for (int k = 0; k < 4096; ++k) {
            const QString route = QStringLiteral("O    10.%1.%2.0/24 [110/%3] via 10.0.0.%4, ")
                                      .arg(k / 256).arg(k % 256).arg(20 + k % 7).arg(1 + k % 4);
            const int age = static_cast<int>(random() % 3000);
            left += route + QStringLiteral("%1w%2d, GigabitEthernet0/%3\n").arg(age / 60).arg(age % 7).arg(k % 4);
            right += route
                + QStringLiteral("%1w%2d, GigabitEthernet0/%3\n").arg(age / 60 + 1).arg((age + 3) % 7).arg(k % 4);
        }
        return {left, right};
    }
    default: {
        QString left;
        QString right;
        for (int k = 0; k < 2000; ++k) {
            const QString line = randomLine(random, 2000);
            left += line + QLatin1Char('\n');
            right += changedAt(line, static_cast<qsizetype>(random() % 2000)) + QLatin1Char('\n');
        }
        return {left, right};
    }
    }
}

const char* caseName(int which)
{
    static const char* names[] = {"one_mb_line_one_change", "one_mb_line_20k_changes", "routing_4096_all_changed",
                                  "lines_2000x2000_all_changed"};
    return names[which];
}

// A session's pane with the two captures chosen (command left, baseline
// right), in a shown window, expanded.
struct PaneSetup {
    Connection* connection = nullptr;
    std::unique_ptr<QWidget> window;
    ComparePane* pane = nullptr;

    explicit PaneSetup(int which)
    {
        static int made = 0;
        ConnectionData data;
        data.isLocal = true;
        data.name = QStringLiteral("R%1").arg(++made);
        connection = new Connection(data, new PuttyTerminal(data, std::nullopt, 60));
        app.connectionMgr->add(connection);
        const QString table = connection->connectionData.uniqueId();
        const auto [left, right] = texts(which);
        for (int i = 0; i < 2; ++i) {
            LocalCmd cmd(table, HistoryClock::fromMicros(1'700'000'000'000'000LL + i * 1'000'000LL));
            cmd.command = QStringLiteral("show ip route");
            cmd.data = i == 0 ? right : left;
            cmd.dataSize = cmd.data.size();
            wait(app.localCmdDb->saveCommand(cmd));
        }
        window = std::make_unique<QWidget>();
        window->resize(1400, 700);
        pane = new ComparePane(table, 500, connection->cmparePaneController, window.get());
        pane->setGeometry(0, 0, 1400, 500);
        window->show();
        ComparePaneController* selection = connection->cmparePaneController;
        spinUntil([&] { return selection->cmdList.size() == 2; });
        pane->cmdListMenu()->onMenuSelectCmd(1);
        spinUntil([&] { return !pane->compareController()->leftText.isEmpty() && !pane->isLoadingBaseline(); });
        pane->baselineMenu()->onSelectedBaseline(BaselineMenu::localBase);
        spinUntil([&] { return !pane->compareController()->rightText.isEmpty(); });
        pane->setHeight(500);
    }
    ~PaneSetup() { delete pane; }
};

// The longest time the event loop did not turn while it runs.
struct StallProbe {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer timer;

    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    qint64 stop()
    {
        timer.stop();
        worst = std::max(worst, clock.elapsed() - last);
        return worst;
    }
};

// One comparison in a pane: Compare pressed (and, with a pause, pressed
// again that long after the first press) until its result is painted.
struct PressResult {
    qint64 resultMs = 0;  // from the last press until the result is in the controller
    qint64 paintedMs = 0; // from the last press until it is painted
    qint64 stallMs = 0;   // the longest time the event loop did not turn, the paint included
};

std::optional<PressResult> pressAndPaint(ComparePane* pane, std::optional<int> pressAgainAfterMs = std::nullopt)
{
    CompareController* controller = pane->compareController();
    QElapsedTimer clock;
    qint64 resultAt = -1;
    const QMetaObject::Connection watch = QObject::connect(controller, &CompareController::changed, pane, [&] {
        if (controller->status == CompareStatus::compared && resultAt < 0) {
            resultAt = clock.elapsed();
        }
    });
    StallProbe probe;
    clock.start();
    pane->findChild<QPushButton*>(QStringLiteral("compareButton"))->click();
    if (pressAgainAfterMs) {
        spinUntil([&] { return clock.elapsed() >= *pressAgainAfterMs; });
        resultAt = -1;
        clock.start();
        wait(pane->onPressedCompare());
    }
    const bool compared = spinUntil([&] { return pane->isCompared(); });
    QObject::disconnect(watch);
    if (!compared) {
        return std::nullopt;
    }
    pane->compareViews()->repaint();
    PressResult result;
    result.paintedMs = clock.elapsed();
    result.resultMs = resultAt;
    result.stallMs = probe.stop();
    return result;
}

void BM_PaneCompare(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(caseName(which));
    PaneSetup setup(which);
    double resultTotal = 0;
    double paintedTotal = 0;
    qint64 worstStall = 0;
    for (auto _ : state) {
        const std::optional<PressResult> run = pressAndPaint(setup.pane);
        if (!run) {
            state.SkipWithError("no result");
            break;
        }
        resultTotal += static_cast<double>(run->resultMs);
        paintedTotal += static_cast<double>(run->paintedMs);
        worstStall = std::max(worstStall, run->stallMs);
        if (setup.pane->compareController()->getChangeCount() == 0) {
            state.SkipWithError("the comparison found no change");
            break;
        }
    }
    const auto runs = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["result_ms"] = resultTotal / runs;
    state.counters["painted_ms"] = paintedTotal / runs;
    state.counters["max_stall_ms"] = static_cast<double>(worstStall);
}
BENCHMARK(BM_PaneCompare)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PaneSecondPress(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(caseName(which));
    PaneSetup setup(which);
    // What the comparison takes alone, at least the 300 ms of "Comparing...".
    const std::optional<PressResult> alone = pressAndPaint(setup.pane);
    if (!alone) {
        state.SkipWithError("no result");
        return;
    }
    double beyondTotal = 0;
    qint64 worstStall = 0;
    for (auto _ : state) {
        const std::optional<PressResult> run = pressAndPaint(setup.pane, 20);
        if (!run) {
            state.SkipWithError("no result");
            break;
        }
        beyondTotal += static_cast<double>(run->paintedMs - alone->paintedMs);
        worstStall = std::max(worstStall, run->stallMs);
    }
    const auto runs = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["alone_ms"] = static_cast<double>(alone->paintedMs);
    state.counters["beyond_own_ms"] = beyondTotal / runs;
    state.counters["max_stall_ms"] = static_cast<double>(worstStall);
}
BENCHMARK(BM_PaneSecondPress)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PaneClosed(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(caseName(which));
    double stopTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<PaneSetup>(which);
        spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        state.ResumeTiming();
        setup->pane->findChild<QPushButton*>(QStringLiteral("compareButton"))->click();
        QElapsedTimer pause;
        pause.start();
        spinUntil([&] { return pause.elapsed() >= 20; });
        QElapsedTimer clock;
        clock.start();
        delete setup->pane;
        setup->pane = nullptr;
        spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 600000);
        stopTotal += static_cast<double>(clock.elapsed());
    }
    state.counters["stop_ms"] = stopTotal / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_PaneClosed)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication qt(argc, argv);
    QTemporaryDir data;
    qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
    if (qgetenv("PALLASTRO_ASSETS_DIR").isEmpty()) {
        qputenv("PALLASTRO_ASSETS_DIR", (QCoreApplication::applicationDirPath() + QStringLiteral("/assets")).toUtf8());
    }
    app.create();
    wait(app.fileSys->init());
    app.config->init();
    app.log->init(app.fileSys->getUserDataDir());
    app.log->setConsole({});
    wait(app.localCmdDb->init());

    return runBenchmarks(argc, argv);
}
