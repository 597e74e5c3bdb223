#pragma once

#include "putty/one_shot_timer.h"
#include "putty/putty_terminal_addon.h"
#include "util/session_log_file.h"

#include <QDateTime>

#include <chrono>
#include <functional>

// Writes what a session's terminal shows, as whole lines, to its execution
// log (automatic while the execution-log switch was on when the session
// opened) and to its session log (turned on and off by the user). Lines are
// written in blocks: when the output has been silent for the configured
// delay, every 101 new lines, and in full (the last line too) when the
// session log is turned off or viewed, at disconnection and before release.
class SessionLogAddon : public PuttyTerminalAddon {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<QDateTime()>;

    SessionLogAddon();

    std::chrono::milliseconds recvEndDelay;
    bool isFlushed = true;
    std::chrono::steady_clock::time_point lastRecvTime;
    int removedLines = 0;
    int lastFlushLineCount = 0;
    SessionLogFile executionLogFile;
    SessionLogFile sessionLogFile;

    // Names the execution log (when the switch is on); its path, else empty.
    QString genExecutionLogFile(const QString& name);
    // The proposed session-log file name, without a folder.
    QString genLogFileName(const QString& name);
    // Returns the previous path.
    QString turnOnSessionLog(const QString& path);
    void turnOffSessionLog();
    void openSessionLog();

    void flushLogs(bool final = false);
    void flushExecutionLog(bool final);
    void flushSessionLog(bool final);
    void flushLog(SessionLogFile& file, bool final);
    void checkFlushLogs();

    void onAfterMessage(int level, const QString& text) override;
    void onDisConnected() override;
    void onBufferChange(int n) override;
    void beforeRelease() override;
    void release() override;

    // Every ":", "-", "*" and white-space character becomes "_"; then every
    // character that could leave the folder or is not allowed in a file name.
    static QString transforFileName(const QString& name);

    // Seams: the clocks, and the timer that ends an output burst (armed only
    // while output is pending).
    void setClock(Clock clock) { _clock = std::move(clock); }
    void setWallClock(WallClock clock) { _wallClock = std::move(clock); }
    OneShotTimer& timer() { return _timer; }

private:
    void _arm();
    int _lineCount() const;
    void _writeLines(SessionLogFile& file, int first, int end);
    QString _stampedName(const QString& name) const;

    Clock _clock;
    WallClock _wallClock;
    OneShotTimer _timer;
};
