#pragma once

#include "putty/one_shot_timer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Reassembles plink's standard error. A marker ("ERROR:", "COMMAND NOTIFY:"...)
// may be cut between two reads, so text that holds a marker, or ends in what
// may be the start of one, is held until the error stream has been quiet for
// the hold interval and then delivered as one piece. The terminal-size notice
// is cut out wherever it appears; it is plink's answer to our size command and
// never meant for the user.
class StreamProcessor {
public:
    using Output = std::function<void(const QString& piece)>;

    explicit StreamProcessor(Output output);

    // One decoded piece of standard error.
    void processMessage(const QString& piece);
    // Delivers what is held now and cancels the hold.
    void _sendMessage();

    // True when the text holds a marker or ends in a cut start of one.
    static bool mayContainAnyCommand(const QString& text);
    // The text split at every terminal-size notice, the notices dropped.
    static QStringList splitByNotifyKey(const QString& text);

    // Held text from a stream that is gone is dropped, not delivered.
    void reset();

    const QString& pending() const { return _pending; }
    OneShotTimer& holdTimer() { return _holdTimer; }
    void setHoldInterval(std::chrono::milliseconds interval) { _holdInterval = interval; }

private:
    Output _output;
    QString _pending;
    OneShotTimer _holdTimer;
    std::chrono::milliseconds _holdInterval{500};
};
