#pragma once

#include <QDateTime>
#include <QString>

// Date and time texts in lists, titles and file names (12-hour, English) and
// in records sent to the server (24-hour with the zone offset).
class TimeHelper {
public:
    static QString ymdhms12(const QDateTime& time);
    static QString hms12(const QDateTime& time);
    static QString ymdhms24zone(const QDateTime& time);
};
