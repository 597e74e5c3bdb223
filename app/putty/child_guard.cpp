#include "putty/child_guard.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QProcess>

#include <chrono>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

void guardChildProcess(QProcess& process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the death signal was armed.
        if (::getppid() != parent) {
            ::_exit(127);
        }
    });
}

int exitCodeOf(const QProcess& process)
{
    return process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
}

QCoro::Task<bool> waitUntilStarted(QProcess* process)
{
    QPointer<QProcess> guard(process);
    // Bounded: a start that neither succeeds nor fails in this time counts as failed.
    for (int round = 0; round < 30 && guard && guard->state() == QProcess::Starting; ++round) {
        auto changed = qCoro(process, &QProcess::stateChanged, std::chrono::seconds(1));
        co_await std::move(changed);
    }
    co_return guard && guard->state() == QProcess::Running;
}
