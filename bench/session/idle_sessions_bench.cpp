// Run with: build/default/bin/idle_sessions_bench [--benchmark_repetitions=5]
// (a fresh user data folder under /tmp is used and removed; our plink from
// the assets folder beside the program, the simulated device from the build).
//
// The application as the user has it: the main window, and 50 sessions
// opened through the session manager, each with its tab, its page (terminal
// view, compare pane) and every add-on (execution log on), logged in to the
// simulated device over SSH. Each session's scroll-back is then filled with
// router output (4,096 lines at 132 columns) and everything is left alone.
//
// Each iteration is a 10 s window of idleness; its reported time is the CPU
// time of the application and all its plink children in that window
// (target: at most 2 ms), read from the kernel's nanosecond run-time
// accounting of every thread (/proc/PID/task/TID/schedstat), not from
// scheduler ticks. The window is watched from outside: a shell reads the
// accounting when the window opens and when it closes and only then hands
// both readings over, so the application sleeps through the whole window
// unless something of its own wakes it (the bench's own wake-up to collect
// the readings comes after them; on this virtual machine one wake-up of a
// process the application's size costs several milliseconds by itself).
// Threads of the application that spent more than 0.1 ms in a window are
// listed on standard error.
// Counters, per window:
//   app_cpu_ms, plink_cpu_ms  the two parts of that time;
//   app_wakeups, plink_wakeups  times a thread of the application or of a
//       plink was put on a processor (an idle program sleeps: 0);
//   timer_events  timer events delivered on the application's thread while
//       the window was watched (the receivers are listed on standard error
//       when there are any).
// Memory, once the scroll-backs are full:
//   app_kib_per_session  what the 50 sessions added to the application's
//       resident memory, per session;
//   plink_pss_kib  proportional set size of one plink (median);
//   kib_per_session  the sum of the two (target: at most 4,096).

#include "bench_app.h"
#include "app_widget.h"
#include "mgr/connection_mgr.h"
#include "putty/putty_terminal.h"
#include "util/config.h"
#include "view/login_page.h"
#include "widget/dialog_route.h"

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSessions = 50;
constexpr int kColumns = 132;
constexpr auto kWindow = std::chrono::seconds(10);
// "show interfaces" prints 80 lines; this many fill 4,096 lines and more.
constexpr int kFillCommands = 53;

void idleFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the kernel accounted to one thread: run time in nanoseconds and how
// often it was put on a processor (the first and last fields of schedstat).
struct ThreadTimes {
    double ns = 0;
    double runs = 0;
};
// Every watched thread, by "PID/TID".
using Reading = QHash<QString, ThreadTimes>;

// Readings of the watched processes' threads at the opening and at the close
// of one window; both empty when the watcher failed.
struct WindowReadings {
    Reading opening;
    Reading close;
};

Reading parseReading(const QByteArray& text)
{
    // Lines as grep -H writes them: /proc/PID/task/TID/schedstat:NS WAIT RUNS
    static const QRegularExpression line(QStringLiteral(R"(^/proc/(\d+)/task/(\d+)/schedstat:(\d+) \d+ (\d+)$)"),
                                         QRegularExpression::MultilineOption);
    Reading reading;
    auto matches = line.globalMatch(QString::fromLatin1(text));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        reading[match.captured(1) + QLatin1Char('/') + match.captured(2)] = {match.captured(3).toDouble(),
                                                                              match.captured(4).toDouble()};
    }
    return reading;
}

// Watches one window of idleness from outside: a shell waits a second for
// the application to settle, reads every thread's accounting, sleeps the
// window, reads again, and only then writes both readings. The application
// waits for them in its event loop, so nothing of the bench wakes it inside
// the window.
WindowReadings watchWindow(const QStringList& pids, std::chrono::seconds window)
{
    QStringList files;
    for (const QString& pid : pids) {
        files << QStringLiteral("/proc/%1/task/*/schedstat").arg(pid);
    }
    const QString read = QStringLiteral("grep -H '' ") + files.join(QLatin1Char(' ')) + QStringLiteral(" 2>/dev/null");
    const QString script = QStringLiteral("sleep 1; a=$(%1); sleep %2; b=$(%1); printf '%s\\n---\\n%s\\n' \"$a\" \"$b\"")
                               .arg(read)
                               .arg(window.count());
    QProcess watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(window + std::chrono::seconds(60), &loop, &QEventLoop::quit);
    watcher.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    loop.exec();
    if (watcher.state() != QProcess::NotRunning) {
        watcher.kill();
        watcher.waitForFinished(5000);
        return {};
    }
    const QByteArray output = watcher.readAllStandardOutput();
    const qsizetype split = output.indexOf("\n---\n");
    if (split < 0) {
        return {};
    }
    return {parseReading(output.left(split)), parseReading(output.mid(split + 5))};
}

// A field of /proc/PID/status or /proc/PID/smaps_rollup in KiB.
long procKib(const QString& path, const char* field)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QRegularExpression pattern(QLatin1String(field) + QStringLiteral(R"(:\s+(\d+))"));
    return pattern.match(QString::fromLatin1(file.readAll())).captured(1).toLong();
}

QString screenText(PuttyTerminal& session)
{
    const termweave::XtermHelper reader(session.terminal());
    QString text;
    const int lines = session.getLineCount();
    for (int line = std::max(0, lines - 60); line < lines; ++line) {
        text += QString::fromStdString(reader.getLineText(line)) + QLatin1Char('\n');
    }
    return text;
}

// Counts timer events delivered on the application's thread, by receiver.
class TimerCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && counting) {
            ++count;
            const auto* timer = qobject_cast<QTimer*>(watched);
            ++byReceiver[QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ')
                         + watched->objectName()
                         + (timer ? QStringLiteral(" every %1 ms").arg(timer->interval()) : QString())
                         + QStringLiteral(" of ")
                         + (watched->parent() ? QString::fromLatin1(watched->parent()->metaObject()->className())
                                              : QStringLiteral("-"))];
        }
        return false;
    }
    bool counting = false;
    long count = 0;
    QHash<QString, long> byReceiver;
};

// The simulated device on a loopback port; killed with this object.
class SimDevice {
public:
    SimDevice()
    {
        _process.start(QStringLiteral(SIMDEVICE_PATH), {});
        benchWaitUntil([&] {
            _out += _process.readAllStandardOutput();
            return _out.contains("ready\n") || _process.state() == QProcess::NotRunning;
        }, 15000);
        const auto match = QRegularExpression(QStringLiteral(R"(ssh (\d+))")).match(QString::fromUtf8(_out));
        sshPort = match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    ~SimDevice()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    int sshPort = -1;

private:
    QProcess _process;
    QByteArray _out;
};

struct IdleWindow {
    SimDevice device;
    std::unique_ptr<PallastroApp> root;
    long rssBeforeKib = 0;
    long rssAfterKib = 0;
    QString error;

    IdleWindow()
    {
        if (device.sshPort < 0) {
            error = QStringLiteral("the simulated device did not start");
            return;
        }
        root = openBenchWindow(1400, 900, &error);
        if (!root) {
            return;
        }
        idleFor(std::chrono::seconds(1));
        rssBeforeKib = procKib(QStringLiteral("/proc/self/status"), "VmRSS");

        for (int i = 0; i < kSessions && error.isEmpty(); ++i) {
            open(i);
        }
        if (!error.isEmpty()) {
            return;
        }
        fill();
        // The end-of-output delays and the log flushes run out before measuring.
        idleFor(std::chrono::seconds(3));
        rssAfterKib = procKib(QStringLiteral("/proc/self/status"), "VmRSS");
    }

    void open(int i)
    {
        ConnectionData data;
        data.isLocal = true;
        data.name = QStringLiteral("R%1").arg(i + 1);
        data.stDeviceSetting.hostname = data.name;
        data.stDeviceSetting.manageIp = QStringLiteral("127.0.0.1");
        data.stDeviceSetting.cliSetting.AccessMethod = 1;
        data.stDeviceSetting.cliSetting.UserName = QStringLiteral("admin");
        data.stDeviceSetting.cliSetting.SSHPort = device.sshPort;
        Connection* connection = runBenchTask(app.connectionMgr->openConnection(data), 30000);
        if (!connection) {
            error = QStringLiteral("a session did not open");
            return;
        }
        // The page of the new tab is shown, its view laid out, plink started.
        PuttyTerminal* term = connection->terminal;
        if (!benchWaitUntil([term] { return screenText(*term).contains(QStringLiteral("password: ")); }, 60000)) {
            error = QStringLiteral("no password prompt");
            return;
        }
        term->puttyClient().send(QStringLiteral("secret\r"));
        if (!benchWaitUntil([term] { return screenText(*term).trimmed().endsWith(QLatin1Char('>')); }, 60000)) {
            error = QStringLiteral("no prompt after the login");
        }
    }

    // Fills every scroll-back with router output; the last command's
    // answer ("Length: ...") and the prompt after it mark the end.
    void fill()
    {
        QString commands = QStringLiteral("terminal length 0\r");
        for (int i = 0; i < kFillCommands; ++i) {
            commands += QStringLiteral("show interfaces\r");
        }
        commands += QStringLiteral("show terminal\r");
        for (Connection* connection : app.connectionMgr->connections()) {
            connection->terminal->puttyClient().send(commands);
        }
        for (Connection* connection : app.connectionMgr->connections()) {
            PuttyTerminal* term = connection->terminal;
            if (!benchWaitUntil([term] {
                    const QString text = screenText(*term).trimmed();
                    return text.contains(QStringLiteral("Length: ")) && text.endsWith(QLatin1Char('>'));
                }, 120000)) {
                error = QStringLiteral("the scroll-back was not filled");
                return;
            }
            if (term->getLineCount() < PuttyTerminal::getMaxLines()) {
                error = QStringLiteral("the scroll-back holds only %1 lines").arg(term->getLineCount());
                return;
            }
        }
    }

    std::vector<qint64> plinkPids() const
    {
        std::vector<qint64> pids;
        for (Connection* connection : app.connectionMgr->connections()) {
            if (QProcess* process = connection->terminal->puttyClient().process()) {
                pids.push_back(process->processId());
            }
        }
        return pids;
    }
};


void BM_IdleSessions(benchmark::State& state)
{
    IdleWindow& idle = benchWindow<IdleWindow>();
    if (!benchWindowReady(state, idle)) {
        return;
    }
    const std::vector<qint64> pids = idle.plinkPids();
    const QString self = QString::number(QCoreApplication::applicationPid());
    QStringList watched{self};
    for (const qint64 pid : pids) {
        watched << QString::number(pid);
    }
    TimerCounter timers;
    qApp->installEventFilter(&timers);
    ThreadTimes appSpent;
    ThreadTimes plinkSpent;
    for (auto _ : state) {
        timers.counting = true;
        const WindowReadings readings = watchWindow(watched, kWindow);
        timers.counting = false;
        if (readings.opening.isEmpty() || readings.close.isEmpty()) {
            state.SkipWithError("the window could not be watched");
            break;
        }
        ThreadTimes app;
        ThreadTimes plinks;
        for (auto it = readings.close.cbegin(); it != readings.close.cend(); ++it) {
            // A thread that started inside the window counts from zero.
            const ThreadTimes before = readings.opening.value(it.key());
            const double ns = it.value().ns - before.ns;
            const double runs = it.value().runs - before.runs;
            const QString pid = it.key().section(QLatin1Char('/'), 0, 0);
            ThreadTimes& sums = pid == self ? app : plinks;
            sums.ns += ns;
            sums.runs += runs;
            if (pid == self && ns > 100000) {
                const QString tid = it.key().section(QLatin1Char('/'), 1, 1);
                QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
                comm.open(QIODevice::ReadOnly);
                std::fprintf(stderr, "thread %s %s: %.3f ms, %.0f runs\n", qPrintable(tid),
                             comm.readAll().trimmed().constData(), ns / 1e6, runs);
            }
        }
        for (auto it = readings.opening.cbegin(); it != readings.opening.cend(); ++it) {
            // A thread that ended inside the window woke at least to end; its
            // time after the opening is lost with it.
            if (!readings.close.contains(it.key())) {
                const bool ours = it.key().section(QLatin1Char('/'), 0, 0) == self;
                (ours ? app : plinks).runs += 1;
                std::fprintf(stderr, "thread %s ended inside the window\n", qPrintable(it.key()));
            }
        }
        appSpent.ns += app.ns;
        appSpent.runs += app.runs;
        plinkSpent.ns += plinks.ns;
        plinkSpent.runs += plinks.runs;
        state.SetIterationTime((app.ns + plinks.ns) / 1e9);
    }
    qApp->removeEventFilter(&timers);
    for (auto it = timers.byReceiver.cbegin(); it != timers.byReceiver.cend(); ++it) {
        std::fprintf(stderr, "timer events: %ld to %s\n", it.value(), qPrintable(it.key()));
    }

    std::vector<long> plinkPss;
    for (const qint64 pid : pids) {
        plinkPss.push_back(procKib(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss"));
    }
    std::sort(plinkPss.begin(), plinkPss.end());
    const double iterations = static_cast<double>(state.iterations());
    const double appKib = static_cast<double>(idle.rssAfterKib - idle.rssBeforeKib) / kSessions;
    const double plinkKib = plinkPss.empty() ? 0.0 : static_cast<double>(plinkPss[plinkPss.size() / 2]);
    state.counters["sessions"] = static_cast<double>(pids.size());
    state.counters["app_cpu_ms"] = appSpent.ns / 1e6 / iterations;
    state.counters["plink_cpu_ms"] = plinkSpent.ns / 1e6 / iterations;
    state.counters["app_wakeups"] = appSpent.runs / iterations;
    state.counters["plink_wakeups"] = plinkSpent.runs / iterations;
    state.counters["timer_events"] = static_cast<double>(timers.count) / iterations;
    state.counters["app_kib_per_session"] = appKib;
    state.counters["plink_pss_kib"] = plinkKib;
    state.counters["kib_per_session"] = appKib + plinkKib;
}
BENCHMARK(BM_IdleSessions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The window needs no screen: without a display it is drawn off screen.
    drawOffScreenWithoutDisplay();
    QApplication qt(argc, argv);
    QTemporaryDir data;
    startWindowBenchApp(data);
    app.config->pair()->setString("terminalView", "columns", QString::number(kColumns));
    return runBenchmarks(argc, argv);
}
