/*
 * Turns the handled signals into bytes in a non-blocking pipe and, on the event loop, back into
 * calls of the handler. catchEarly makes the pipe and installs onSignal; a TerminationSignals
 * object then watches the read end and drains it in deliver. The pipe belongs to the process, not
 * to the object, so destroying an object ends the catching for everyone.
 */
#include "termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
bool g_caught = false;
constexpr int handledSignals[] = {SIGTERM, SIGHUP};

void onSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Async-signal-safe; a full pipe means a quit is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool TerminationSignals::catchEarly()
{
    if (g_pipe[0] >= 0) {
        return g_caught;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    g_caught = true;
    for (int signalNumber : handledSignals) {
        // The call stands left of && so that a failure for one signal does not skip the next.
        g_caught = ::sigaction(signalNumber, &action, nullptr) == 0 && g_caught;
    }
    return g_caught;
}

TerminationSignals::TerminationSignals(Handler handler, QObject* parent) : QObject(parent), _handler(std::move(handler))
{
    _installed = catchEarly();
    if (g_pipe[0] < 0) {
        return;
    }
    _notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::deliver);
}

TerminationSignals::~TerminationSignals()
{
    if (g_pipe[0] < 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The default actions come back before the pipe closes, so onSignal cannot write to a closed
    // or reused descriptor.
    for (int signalNumber : handledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    delete _notifier;
    _notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_caught = false;
}

void TerminationSignals::deliver()
{
    unsigned char byte = 0;
    // One activation may stand for several bytes; an empty pipe makes read return -1, which ends
    // the loop.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        if (_handler) {
            _handler(byte);
        }
    }
}
