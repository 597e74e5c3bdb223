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
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>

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

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
