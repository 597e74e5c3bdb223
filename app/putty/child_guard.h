#pragma once

#include <QCoro/QCoroTask>

class QProcess;

// Makes a helper program (plink, puttygen) a child that cannot outlive us and
// never talks to our terminal: it runs in its own session without a
// controlling terminal, so its prompts go through its pipes (puttygen would
// otherwise ask on the terminal the program was started from), and it is
// killed when this process dies, even by a crash or SIGKILL.
void guardChildProcess(QProcess& process);

// The exit code of a finished process: its own code, or minus the signal
// number when a signal ended it.
int exitCodeOf(const QProcess& process);

// Waits until a process that start() was called on runs (true, also when it
// has already ended again) or failed to start (false). A failed start never
// emits started(), so waiting for that signal alone would hang until its
// time-out.
QCoro::Task<bool> waitUntilStarted(QProcess* process);
