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
// accounting (the process CPU clock here, /proc/PID/task/TID/schedstat for
// the plinks), not from scheduler ticks. Threads of the application that
// spent more than 0.1 ms in a window are listed on standard error.
// Counters, per window:
//   app_cpu_ms, plink_cpu_ms  the two parts of that time;
//   app_wakeups, plink_wakeups  context switches of every thread of the
//       application and of the plinks (an idle program sleeps: 0; the
//       application's one wake-up is the end of the window itself);
//   timer_events  timer events delivered on the application's thread (the
//       receivers are listed on standard error when there are any).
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
#include <QDir>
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
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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

// Sums of a process's threads: run time in nanoseconds and context switches.
struct ThreadSums {
    double cpuNs = 0;
    double switches = 0;
};

// Another process's sums, read from its threads' entries in /proc.
ThreadSums threadSums(const QString& pid, QHash<QString, double>* byThread = nullptr)
{
    ThreadSums sums;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly)) {
            const double ns = schedstat.readAll().split(' ').value(0).toDouble();
            sums.cpuNs += ns;
            if (byThread) {
                QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
                comm.open(QIODevice::ReadOnly);
                (*byThread)[tid + QLatin1Char(' ') + QString::fromLatin1(comm.readAll().trimmed())] = ns;
            }
        }
        QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (status.open(QIODevice::ReadOnly)) {
            static const QRegularExpression pattern(QStringLiteral(R"(ctxt_switches:\s+(\d+))"));
            auto matches = pattern.globalMatch(QString::fromLatin1(status.readAll()));
            while (matches.hasNext()) {
                sums.switches += matches.next().captured(1).toDouble();
            }
        }
    }
    return sums;
}

// This process's sums, threads that ended included: the CPU clock of the
// process and the context switches that getrusage counts.
ThreadSums selfSums()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    ThreadSums sums;
    sums.cpuNs = static_cast<double>(cpu.tv_sec) * 1e9 + static_cast<double>(cpu.tv_nsec);
    sums.switches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
    return sums;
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
    QHash<QString, double> threadsBefore;
    QHash<QString, double> threadsAfter;
    auto plinks = [&pids] {
        ThreadSums all;
        for (const qint64 pid : pids) {
            const ThreadSums one = threadSums(QString::number(pid));
            all.cpuNs += one.cpuNs;
            all.switches += one.switches;
        }
        return all;
    };
    TimerCounter timers;
    qApp->installEventFilter(&timers);
    ThreadSums appSpent;
    ThreadSums plinkSpent;
    for (auto _ : state) {
        const ThreadSums plinkBefore = plinks();
        threadSums(self, &threadsBefore);
        const ThreadSums appBefore = selfSums();
        timers.counting = true;
        idleFor(kWindow);
        timers.counting = false;
        const ThreadSums appAfter = selfSums();
        threadSums(self, &threadsAfter);
        for (auto it = threadsAfter.cbegin(); it != threadsAfter.cend(); ++it) {
            const double spent = it.value() - threadsBefore.value(it.key());
            if (spent > 100000) {
                std::fprintf(stderr, "thread %s: %.3f ms\n", qPrintable(it.key()), spent / 1e6);
            }
        }
        const ThreadSums plinkAfter = plinks();
        const double appNs = appAfter.cpuNs - appBefore.cpuNs;
        const double plinkNs = plinkAfter.cpuNs - plinkBefore.cpuNs;
        appSpent.cpuNs += appNs;
        appSpent.switches += appAfter.switches - appBefore.switches;
        plinkSpent.cpuNs += plinkNs;
        plinkSpent.switches += plinkAfter.switches - plinkBefore.switches;
        state.SetIterationTime((appNs + plinkNs) / 1e9);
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
    state.counters["app_cpu_ms"] = appSpent.cpuNs / 1e6 / iterations;
    state.counters["plink_cpu_ms"] = plinkSpent.cpuNs / 1e6 / iterations;
    state.counters["app_wakeups"] = appSpent.switches / iterations;
    state.counters["plink_wakeups"] = plinkSpent.switches / iterations;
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
