#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

// A command's key in the command-history database: microseconds since
// 1970-01-01 UTC. Two commands of one session must never share a key, so
// every reading of the clock is later than the one before it, even within
// one microsecond or when the system clock steps back.
using HistoryTime = std::chrono::sys_time<std::chrono::microseconds>;

class HistoryClock {
public:
    using Source = std::function<std::chrono::system_clock::time_point()>;

    // The current time, strictly later than every earlier result in this process.
    static HistoryTime now();
    // Replaces the underlying clock and forgets earlier readings (tests); an
    // empty source restores the system clock.
    static void setSource(Source source);

    static qint64 toMicros(HistoryTime time) { return time.time_since_epoch().count(); }
    static HistoryTime fromMicros(qint64 micros) { return HistoryTime(std::chrono::microseconds(micros)); }
    // The local date and time (QDateTime keeps milliseconds only).
    static QDateTime toDateTime(HistoryTime time);
};
