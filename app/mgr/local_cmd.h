#pragma once

#include "util/history_clock.h"

#include <QDateTime>
#include <QString>

// One recorded command of a session with its output.
struct LocalCmd {
    // A new record keyed by the current time.
    LocalCmd() : time(HistoryClock::now()) {}
    LocalCmd(QString table, HistoryTime time) : table(std::move(table)), time(time) {}

    QString table;       // the session table (the session's unique id)
    HistoryTime time;    // the key
    QString command;     // the cleaned command
    QString deviceName;
    QString promptCmd;
    QString data;        // the output; empty in records read by the list operations
    qint64 dataSize = 0; // the output's length in UTF-16 code units when it was saved

    // The key in microseconds since 1970-01-01 UTC.
    qint64 id() const { return HistoryClock::toMicros(time); }
    // The key as a local date and time.
    QDateTime dateTime() const { return HistoryClock::toDateTime(time); }

    // Trimmed, with every run of blanks made one blank; other white space
    // inside the text stays.
    static QString cleanCommand(const QString& text);
};
