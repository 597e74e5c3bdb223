/*
 * Joins pieces of the error stream into one pending text and splits complete size notices out of
 * it. What follows the last notice goes out at once, or waits for the timer when it may hold a
 * marker. Since it stays pending, a notice cut between two pieces still matches once they are
 * joined.
 */
#include "putty/stream_processor.h"

#include <QRegularExpression>

namespace {

const QStringList& markers()
{
    // Order matters only for speed: "COMMAND NOTIFY" is the most frequent.
    static const QStringList list{QStringLiteral("COMMAND NOTIFY"), QStringLiteral("FATAL ERROR"),
                                  QStringLiteral("ERROR"), QStringLiteral("NOTIFY")};
    return list;
}

const QRegularExpression& sizeNotice()
{
    static const QRegularExpression pattern(QStringLiteral(R"(COMMAND NOTIFY\:reset terminal size to\(\d+\,\d+\))"));
    return pattern;
}

} // namespace

StreamProcessor::StreamProcessor(Output output) : _output(std::move(output)), _holdTimer([this] { _sendMessage(); })
{
}

bool StreamProcessor::mayContainAnyCommand(const QString& text)
{
    for (const QString& marker : markers()) {
        if (text.contains(marker)) {
            return true;
        }
        // No marker repeats its first letter, so a cut start can only begin at the last
        // occurrence: in "abc COMM" that is index 4, and "COMM" begins "COMMAND NOTIFY".
        const qsizetype start = text.lastIndexOf(marker.front());
        if (start >= 0 && marker.startsWith(QStringView(text).mid(start))) {
            return true;
        }
    }
    return false;
}

QStringList StreamProcessor::splitByNotifyKey(const QString& text)
{
    return text.split(sizeNotice());
}

void StreamProcessor::processMessage(const QString& piece)
{
    _pending += piece;
    const QStringList parts = splitByNotifyKey(_pending);
    if (parts.isEmpty()) {
        _pending.clear();
        return;
    }
    _pending = parts.last();
    // Text before a notice is complete: nothing after it can change it.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        _output(parts.at(i));
    }
    if (!mayContainAnyCommand(_pending)) {
        _sendMessage();
        return;
    }
    // Only a whole "COMMAND" frees the text before it: "abc COMMAND" sends "abc " now, while "abc
    // COMM" is held entire.
    const qsizetype command = _pending.indexOf(QStringLiteral("COMMAND"));
    if (command > 0) {
        const QString before = _pending.left(command);
        _pending.remove(0, command);
        _output(before);
    }
    _holdTimer.start(_holdInterval);
}

void StreamProcessor::_sendMessage()
{
    _holdTimer.stop();
    if (_pending.isEmpty()) {
        return;
    }
    // Emptied before the call, so an output that calls back in cannot send the same text twice.
    const QString text = std::exchange(_pending, QString());
    _output(text);
}

void StreamProcessor::reset()
{
    _holdTimer.stop();
    _pending.clear();
}
