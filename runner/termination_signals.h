#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM and SIGHUP (the session ending, a service manager stopping us)
// become a call on the event loop instead of the end of the process, so that
// the program can quit as it does when its window is closed. The signal
// handler only writes the signal number into a pipe; the rest runs on the
// event loop.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int signalNumber)>;

    // Catches the signals into the pipe from now on. Called first thing in
    // the process: a signal that arrives while the Qt application is still
    // being made waits in the pipe instead of killing the process. Further
    // calls do nothing; false when the pipe or a handler could not be set up
    // (the signals then keep their default action).
    static bool catchEarly();

    // Delivers what the pipe holds, and every later signal, to the handler
    // on the event loop (catching first when that has not happened yet).
    explicit TerminationSignals(Handler handler, QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool installed() const { return _installed; }

private:
    void deliver();

    Handler _handler;
    QSocketNotifier* _notifier = nullptr;
    bool _installed = false;
};
