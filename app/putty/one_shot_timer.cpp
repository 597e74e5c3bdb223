/*
 * Reads a coarse monotonic clock and wraps a single-shot Qt timer whose handler runs either when
 * the countdown ends or when fire() calls it directly.
 */
#include "putty/one_shot_timer.h"

#include <time.h>

std::chrono::steady_clock::time_point coarseNow()
{
#if defined(CLOCK_MONOTONIC_COARSE)
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
        return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    }
#endif
    return std::chrono::steady_clock::now();
}

OneShotTimer::OneShotTimer(std::function<void()> onTimeout) : _onTimeout(std::move(onTimeout))
{
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _onTimeout(); });
}

void OneShotTimer::start(std::chrono::milliseconds interval)
{
    // A negative interval, as from a deadline already past, becomes 0 and fires on the next
    // event-loop pass.
    _timer.start(std::max(interval, std::chrono::milliseconds(0)));
}

void OneShotTimer::stop()
{
    _timer.stop();
}

void OneShotTimer::fire()
{
    _timer.stop();
    _onTimeout();
}
