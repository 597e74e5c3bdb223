#include "putty/child_guard.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>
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
    // A short-lived program may have ended again by the time this resumes:
    // that it ran is what counts.
    bool ran = false;
    if (guard && guard->state() == QProcess::Starting) {
        // Bounded: a start that neither succeeds nor fails in this time counts
        // as failed. One timer ends the wait, early when the state changes;
        // the connection goes with the timer, so nothing reaches this frame
        // after it resumed (a signal wait with its own time-out stays
        // connected when the time-out wins and is called into freed memory
        // by a late state change).
        QTimer done;
        done.setSingleShot(true);
        QObject::connect(process, &QProcess::stateChanged, &done, [&done, &ran](QProcess::ProcessState state) {
            ran |= state == QProcess::Running;
            done.start(0);
        });
        QObject::connect(process, &QObject::destroyed, &done, [&done] { done.start(0); });
        done.start(std::chrono::seconds(30));
        auto ended = qCoro(&done, &QTimer::timeout);
        co_await std::move(ended);
    }
    co_return ran || (guard && guard->state() == QProcess::Running);
}
