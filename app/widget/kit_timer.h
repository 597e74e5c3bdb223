#pragma once

#include <functional>
#include <memory>

// A one-shot timer of the controls' delays (search delay, hover delays).
// Controllers take a factory so that their logic can be driven without
// waiting; the application always uses the event loop's timers.
class KitTimer {
public:
    virtual ~KitTimer() = default;
    // (Re)starts the timer; a running one is cancelled first.
    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    std::function<void()> onTimeout;
};

using KitTimerFactory = std::function<std::unique_ptr<KitTimer>()>;

// A single-shot QTimer on the event loop.
std::unique_ptr<KitTimer> makeKitTimer();
// The factory, or the event loop's timers when none is given.
std::unique_ptr<KitTimer> makeKitTimer(const KitTimerFactory& factory);
