/*
 * Builds date and time texts from the fields of a QDateTime, read in the zone that object holds,
 * without converting it first. ymdhms12 puts a padded date in front of the text hms12 makes.
 */
#include "util/time_helper.h"

#include <QDate>
#include <QTime>

QString TimeHelper::hms12(const QDateTime& time)
{
    // Built by hand: the English AM/PM form must not follow the system locale.
    const QTime t = time.time();
    // Midnight and noon both leave 0 here and show as 12: 00:05:09 gives "12:05:09 AM", 13:05:09
    // gives "1:05:09 PM".
    int hour = t.hour() % 12;
    if (hour == 0) {
        hour = 12;
    }
    return QStringLiteral("%1:%2:%3 %4")
        .arg(hour)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString TimeHelper::ymdhms12(const QDateTime& time)
{
    const QDate d = time.date();
    // Zero padding keeps the date at a fixed width, as in "2024-03-07 ".
    return QStringLiteral("%1-%2-%3 ")
               .arg(d.year(), 4, 10, QLatin1Char('0'))
               .arg(d.month(), 2, 10, QLatin1Char('0'))
               .arg(d.day(), 2, 10, QLatin1Char('0'))
           + hms12(time);
}

QString TimeHelper::ymdhms24zone(const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    const int hours = time.offsetFromUtc() / 3600; // truncated toward zero
    const QString zone = (hours >= 0 ? QStringLiteral("+") : QString()) + QString::number(hours) + QStringLiteral("00");
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
               .arg(d.year(), 4, 10, QLatin1Char('0'))
               .arg(d.month(), 2, 10, QLatin1Char('0'))
               .arg(d.day(), 2, 10, QLatin1Char('0'))
               .arg(t.hour())
               .arg(t.minute())
               .arg(t.second())
           + zone;
}
