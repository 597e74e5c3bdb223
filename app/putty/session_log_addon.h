#pragma once

#include "putty/one_shot_timer.h"
#include "putty/putty_terminal_addon.h"
#include "util/session_log_file.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace termweave {
class BufferLine;
}

// Writes what a session's terminal shows, as whole lines, to its execution
// log (automatic while the execution-log switch was on when the session
// opened) and to its session log (turned on and off by the user). Lines are
// written in blocks: when the output has been silent for the configured
// delay, every 101 new lines, and in full (the last line too) when the
// session log is turned off or viewed, at disconnection and before release.
// Lines come from the main screen: a full-screen program's own screen is
// not logged. A line the device redraws after it was logged (below a clear
// screen, say) is logged again once complete, a redraw that changes nothing
// is not, and a line logged while still growing is completed in place.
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

    std::optional<QString> onBeforeMessage(int level, const QString& text) override;
    void onAfterMessage(int level, const QString& text) override;
    void onBeforeInputData(const QString& text) override;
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
    // What one file holds of the lines still on screen, where the device can
    // still change them (a clear screen, a cursor moved up, a redraw), so
    // that a change is logged once the line is complete again.
    struct Written {
        uint64_t stamp = 0; // the buffer line's change stamp when it was logged
        std::string text;   // as logged (UTF-8), without trailing blanks
    };
    // The logged lines still on screen, by absolute line: a window that
    // moves down with the output. A line that leaves it keeps its slot's
    // text storage for the lines to come, so logging screenful after
    // screenful costs no allocation.
    class ScreenLines {
    public:
        bool empty() const { return _count == 0; }
        // The first line held; only when not empty.
        qint64 firstLine() const;
        const Written* find(qint64 line) const;
        // The line's entry, made (empty) when missing.
        Written& operator[](qint64 line);
        // Forgets the lines above the given one.
        void eraseBelow(qint64 line);

    private:
        struct Slot {
            Written written;
            bool held = false;
        };
        Slot& _slot(qint64 line) { return _slots[(_head + size_t(line - _first)) & (_slots.size() - 1)]; }
        const Slot& _slot(qint64 line) const
        {
            return _slots[(_head + size_t(line - _first)) & (_slots.size() - 1)];
        }
        void _reserve(size_t size);

        std::vector<Slot> _slots; // a ring; its size is zero or a power of two
        size_t _head = 0;         // the slot of _first
        qint64 _first = 0;        // the window's first line
        size_t _size = 0;         // lines in the window, held or not
        size_t _count = 0;        // lines held
    };
    struct LogState {
        ScreenLines screen;
        // A final write that was not the end (viewing the log, a
        // disconnection) wrote the growing line without its line end; the
        // line is completed in the file once it is complete on screen.
        bool open = false;
        qint64 openLine = 0;
        std::string openText;
    };

    // Takes the line as it reads now.
    static void _remember(Written& entry, const termweave::BufferLine& line);
    void _arm();
    int _lineCount() const;
    void _flushAll(bool final, bool closing);
    // closing: the file ends here for now (log turned off, session released),
    // so the last line gets its line end.
    void _flush(SessionLogFile& file, LogState& state, bool final, bool closing);
    // Takes the lines now on screen as already logged (a log that starts
    // at the last line).
    void _trackScreen(LogState& state, int end);
    void _writeLines(SessionLogFile& file, int first, int end);
    void _writeBytes(SessionLogFile& file, const QByteArray& bytes);
    QString _stampedName(const QString& name) const;

    Clock _clock;
    WallClock _wallClock;
    OneShotTimer _timer;
    LogState _executionState;
    LogState _sessionState;
    // Input went to the device since the last write.
    bool _inputSinceFlush = false;
};
