#pragma once

#include "util/history_clock.h"

#include <QString>

#include <optional>

// One command the user entered in a session, as the command recorder keeps it.
class CmdInputInfo {
public:
    CmdInputInfo() = default;

    // Fixed at its first reading, which takes the current time; it becomes
    // the command's key in the command-history database.
    HistoryTime time() const;

    int line = 0;  // terminal line index at which it was entered
    QString cmd;   // the command, trimmed

    // "yyyy-MM-dd HH:mm:ss.zzz[uuu] line: <line> cmd: <cmd>" in local time;
    // the microsecond digits only when they are not 000.
    QString toString() const;

private:
    mutable std::optional<HistoryTime> _time;
};
