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

    explicit TerminationSignals(Handler handler, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up; the signals
    // then keep their default action.
    bool installed() const { return _installed; }

private:
    void deliver();

    Handler _handler;
    QSocketNotifier* _notifier = nullptr;
    bool _installed = false;
};
