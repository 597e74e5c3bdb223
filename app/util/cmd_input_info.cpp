/*
 * Stamps a recorded command lazily: whichever of time() and toString() runs first fixes its time.
 */
#include "util/cmd_input_info.h"

HistoryTime CmdInputInfo::time() const
{
    if (!_time) {
        _time = HistoryClock::now();
    }
    return *_time;
}

QString CmdInputInfo::toString() const
{
    const HistoryTime t = time();
    QString text = HistoryClock::toDateTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const qint64 micros = HistoryClock::toMicros(t);
    // Keeps the remainder within 0..999 for a negative count too: -1 gives 999, not -1.
    const qint64 subMilli = ((micros % 1000) + 1000) % 1000;
    if (subMilli != 0) {
        text += QStringLiteral("%1").arg(subMilli, 3, 10, QLatin1Char('0'));
    }
    return text + QStringLiteral(" line: ") + QString::number(line) + QStringLiteral(" cmd: ") + cmd;
}
