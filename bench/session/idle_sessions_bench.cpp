// Run with: build/default/bin/idle_sessions_bench [--benchmark_repetitions=3]
// (a fresh user data folder under /tmp is used and removed; our plink from
// the assets folder beside the program, the simulated device from the build).
// 50 sessions with their add-ons (execution log on) log in to the simulated
// device over SSH and are then left alone. Each iteration is a 10 s window
// of idleness; its reported time is the CPU time this process spent in it
// (target: at most 10 ms). Counters: "plink_cpu_ms", the CPU time of the 50
// plink children in the same window; "rss_per_session_kib", what the 50 open
// sessions added to this process's resident memory; "plink_rss_kib", the
// resident memory of one plink child (median).

#include "bench_app.h"
#include "putty/cli_record_addon.h"
#include "putty/putty_terminal.h"
#include "putty/session_log_addon.h"
#include "putty/small_addons.h"
#include "util/config.h"

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kSessions = 50;
constexpr auto kWindow = std::chrono::seconds(10);

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    }
    return true;
}

void idleFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Resident memory in KiB of a process ("self" or a pid).
long residentKib(const QString& pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QRegularExpression pattern(QStringLiteral(R"(VmRSS:\s+(\d+))"));
    return pattern.match(QString::fromLatin1(status.readAll())).captured(1).toLong();
}

// User plus system CPU seconds of another process.
double childCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold blanks): state is field 3,
    // utime and stime fields 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    return static_cast<double>(fields.at(11).toLongLong() + fields.at(12).toLongLong())
           / static_cast<double>(sysconf(_SC_CLK_TCK));
}

QString screenText(PuttyTerminal& session)
{
    const termweave::XtermHelper reader(session.terminal());
    QString text;
    for (int line = 0; line < session.getLineCount(); ++line) {
        text += QString::fromStdString(reader.getLineText(line)) + QLatin1Char('\n');
    }
    return text;
}

// The simulated device on a loopback port; killed with this object.
class SimDevice {
public:
    SimDevice()
    {
        _process.start(QStringLiteral(SIMDEVICE_PATH), {});
        waitUntil([&] {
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

struct IdleSessions {
    SimDevice device;
    std::vector<std::unique_ptr<PuttyTerminal>> sessions;
    long rssBeforeKib = 0;
    long rssAfterKib = 0;
    QString error;

    IdleSessions()
    {
        if (device.sshPort < 0) {
            error = QStringLiteral("the simulated device did not start");
            return;
        }
        rssBeforeKib = residentKib(QStringLiteral("self"));
        for (int i = 0; i < kSessions; ++i) {
            ConnectionData data;
            data.name = QStringLiteral("R%1").arg(i + 1);
            data.stDeviceSetting.hostname = data.name;
            data.stDeviceSetting.manageIp = QStringLiteral("127.0.0.1");
            data.stDeviceSetting.cliSetting.AccessMethod = 1;
            data.stDeviceSetting.cliSetting.UserName = QStringLiteral("admin");
            data.stDeviceSetting.cliSetting.SSHPort = device.sshPort;
            auto session = std::make_unique<PuttyTerminal>(data, std::nullopt, 60);
            session->use(std::make_unique<PuttyDebugAddon>());
            session->use(std::make_unique<ReloginAddon>());
            session->use(std::make_unique<CliRecordAddon>());
            session->use(std::make_unique<CrlfFixupAddon>());
            session->use(std::make_unique<SessionLogAddon>())->genExecutionLogFile(data.name);
            session->terminal().resize(132, 50);
            session->onResize(132, 50);
            sessions.push_back(std::move(session));
        }
        // Logging in is the auto-login's part; here the bench answers the prompts.
        for (auto& session : sessions) {
            if (!waitUntil([&] { return screenText(*session).contains(QStringLiteral("password: ")); }, 60000)) {
                error = QStringLiteral("no password prompt");
                return;
            }
            session->puttyClient().send(QStringLiteral("secret\r"));
        }
        for (auto& session : sessions) {
            if (!waitUntil([&] { return screenText(*session).trimmed().endsWith(QLatin1Char('>')); }, 60000)) {
                error = QStringLiteral("no prompt after the login");
                return;
            }
        }
        // The end-of-output delays (about a second) run out before measuring.
        idleFor(std::chrono::seconds(3));
        rssAfterKib = residentKib(QStringLiteral("self"));
    }

    std::vector<qint64> plinkPids() const
    {
        std::vector<qint64> pids;
        for (const auto& session : sessions) {
            if (QProcess* process = const_cast<PuttyTerminal&>(*session).puttyClient().process()) {
                pids.push_back(process->processId());
            }
        }
        return pids;
    }
};

IdleSessions& idleSessions()
{
    // Left alive past the benchmarks: the sessions must not outlive the application object.
    static auto* made = new IdleSessions;
    return *made;
}

void BM_IdleSessions(benchmark::State& state)
{
    IdleSessions& idle = idleSessions();
    if (!idle.error.isEmpty()) {
        static const std::string reason = idle.error.toStdString();
        state.SkipWithError(reason.c_str());
        return;
    }
    const std::vector<qint64> pids = idle.plinkPids();
    double plinkCpu = 0;
    for (auto _ : state) {
        double childrenBefore = 0;
        for (const qint64 pid : pids) {
            childrenBefore += childCpuSeconds(pid);
        }
        const double before = processCpuSeconds();
        idleFor(kWindow);
        const double spent = processCpuSeconds() - before;
        double childrenAfter = 0;
        for (const qint64 pid : pids) {
            childrenAfter += childCpuSeconds(pid);
        }
        plinkCpu += childrenAfter - childrenBefore;
        state.SetIterationTime(spent);
    }
    std::vector<long> plinkRss;
    for (const qint64 pid : pids) {
        plinkRss.push_back(residentKib(QString::number(pid)));
    }
    std::sort(plinkRss.begin(), plinkRss.end());
    state.counters["sessions"] = static_cast<double>(pids.size());
    state.counters["plink_cpu_ms"] = 1000 * plinkCpu / static_cast<double>(state.iterations());
    state.counters["rss_per_session_kib"] =
        static_cast<double>(idle.rssAfterKib - idle.rssBeforeKib) / static_cast<double>(kSessions);
    state.counters["plink_rss_kib"] = plinkRss.empty() ? 0.0 : static_cast<double>(plinkRss[plinkRss.size() / 2]);
}
BENCHMARK(BM_IdleSessions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qt(argc, argv);
    QTemporaryDir data;
    startBenchApp(data);
    app.config->auditLogEnabled = false;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
