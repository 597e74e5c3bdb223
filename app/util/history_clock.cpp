/*
 * Gives timestamps that strictly increase within the process: the last one handed out is kept
 * under a mutex, and a reading that has not moved past it is replaced by the next microsecond.
 */
#include "util/history_clock.h"

#include <limits>
#include <mutex>

namespace {

struct ClockState {
    std::mutex mutex;
    HistoryClock::Source source;
    qint64 last = std::numeric_limits<qint64>::min();
};

ClockState& state()
{
    static ClockState s;
    return s;
}

} // namespace

HistoryTime HistoryClock::now()
{
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    const auto raw = s.source ? s.source() : std::chrono::system_clock::now();
    qint64 micros = std::chrono::floor<std::chrono::microseconds>(raw).time_since_epoch().count();
    // With last at 1000, raw readings of 1000 and then 990 become 1001 and 1002.
    if (micros <= s.last) {
        micros = s.last + 1;
    }
    s.last = micros;
    return fromMicros(micros);
}

void HistoryClock::setSource(Source source)
{
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    s.source = std::move(source);
    s.last = std::numeric_limits<qint64>::min();
}

QDateTime HistoryClock::toDateTime(HistoryTime time)
{
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(millis);
}
