// Start-up to the first frame: from exec until the window's top row shows
// something drawn on its background, read from the display server itself.
// Pallastro on a fresh data folder (a first start: the licence follows the
// window) and on one with the licence accepted and a server saved (a
// returning user), and a bare Qt window of the same size and place beside it
// in the same run. The target: pallastro's medians within 1.2 x the bare
// window's.
//
//   xvfb-run -s '-screen 0 1400x1000x24' build/default/bin/startup_bench

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Both windows are 1100 x 825, centred on the 1400 x 1000 screen.
constexpr int windowWidth = 1100;
constexpr int windowHeight = 825;
constexpr int rowHeight = 40;
constexpr int timeoutMs = 20000;
constexpr int repetitions = 15;

std::map<std::string, std::vector<double>>& samples()
{
    static std::map<std::string, std::vector<double>> all;
    return all;
}

QRect topRow()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint origin = screen.center() - QRect(0, 0, windowWidth, windowHeight).center();
    return {origin, QSize(windowWidth, rowHeight)};
}

// More than one colour in the row: the window has drawn its content, not
// only its background (or nothing, where the screen stays black).
bool hasContent()
{
    const QRect row = topRow();
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, row.x(), row.y(), row.width(), row.height()).toImage();
    if (image.isNull()) {
        return false;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != first) {
                return true;
            }
        }
    }
    return false;
}

// Milliseconds from the start of the process to its first frame with
// content; a negative value when none came.
double firstFrameMs(const QString& program, const QProcessEnvironment& environment)
{
    QElapsedTimer wait;
    wait.start();
    while (hasContent() && wait.elapsed() < timeoutMs) {
        QThread::msleep(20); // the previous window is still going
    }
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start();
    double ms = -1;
    while (clock.elapsed() < timeoutMs) {
        if (hasContent()) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.kill();
    process.waitForFinished(5000);
    return ms;
}

QProcessEnvironment environmentFor(const QString& dataDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!dataDir.isEmpty()) {
        environment.insert(QStringLiteral("PALLASTRO_DATA_DIR"), dataDir);
    }
    return environment;
}

void measure(benchmark::State& state, const std::string& name, const QString& program,
             const std::function<QString()>& dataDir)
{
    std::vector<double>& kept = samples()[name];
    for (auto _ : state) {
        const double ms = firstFrameMs(program, environmentFor(dataDir()));
        if (ms < 0) {
            state.SkipWithError("no frame with content");
            break;
        }
        kept.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_BareQtWindow(benchmark::State& state)
{
    measure(state, "bare Qt window", QStringLiteral(BARE_WINDOW_PATH), [] { return QString(); });
}

// A fresh data folder for every start: the licence has never been seen.
void BM_PallastroFirstStart(benchmark::State& state)
{
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    measure(state, "pallastro, first start", QStringLiteral(PALLASTRO_PATH), [&folders] {
        folders.push_back(std::make_unique<QTemporaryDir>());
        return folders.back()->path();
    });
}

// The licence accepted and a server saved; the server does not answer.
void BM_PallastroReturningUser(benchmark::State& state)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("conf"));
    QFile ini(folder.filePath(QStringLiteral("conf/pallastro.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the configuration");
        return;
    }
    ini.write("[generic]\nlicense.agreed=1\n[login]\naddr=http://127.0.0.1:9\nuser.name=alice\n");
    ini.close();
    measure(state, "pallastro, returning user", QStringLiteral(PALLASTRO_PATH), [&folder] { return folder.path(); });
}

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_PallastroFirstStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_PallastroReturningUser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true);

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "startup_bench needs an X display (run it under xvfb-run)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio to the bare window, from the same run.
    double bare = 0;
    for (const auto& [name, values] : samples()) {
        if (name == "bare Qt window") {
            bare = median(values);
        }
    }
    for (const auto& [name, values] : samples()) {
        const double m = median(values);
        std::printf("%-40s median %7.1f ms  x%.2f of the bare window\n", name.c_str(), m, bare > 0 ? m / bare : 0.0);
    }
    return 0;
}
