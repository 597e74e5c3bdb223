#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

// The monotonic clock (the epoch of std::chrono::steady_clock) read
// cheaply, to within a few milliseconds: the session's add-ons stamp every
// output message, and the delays those stamps feed are a second or more.
std::chrono::steady_clock::time_point coarseNow();

// A one-shot timer of a session: started (again) with an interval, stopped,
// or fired at once. Every timer of the session client is one of these, with
// its interval set by the owner, so that tests can make them short or fire
// them by hand instead of waiting for the clock.
class OneShotTimer {
public:
    explicit OneShotTimer(std::function<void()> onTimeout);
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // (Re)starts the countdown: only the latest start fires.
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const { return _timer.isActive(); }
    // Stops the countdown and runs the handler now.
    void fire();

private:
    QTimer _timer;
    std::function<void()> _onTimeout;
};
