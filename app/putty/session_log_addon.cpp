#include "putty/session_log_addon.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "putty/putty_terminal.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "util/time_helper.h"

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/line_text.h>
#include <termweave/terminal/terminal.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

using namespace std::chrono_literals;

namespace {

// Beyond this many new lines the logs are written even while output goes on.
constexpr int kFlushLineStep = 100;
// Upper bound of the room reserved for one block of lines handed to a log file.
constexpr qsizetype kBlockRoom = 64 * 1024;

} // namespace

SessionLogAddon::SessionLogAddon()
    : recvEndDelay(std::chrono::seconds(app.config->getCliRecvEndDelay())),
      _clock(coarseNow), _wallClock([] { return QDateTime::currentDateTime(); }),
      _timer([this] { checkFlushLogs(); })
{
    lastRecvTime = _clock();
}

QString SessionLogAddon::transforFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("\\:|\\-|\\*|\\s"));
    QString replaced = name;
    replaced.replace(pattern, QStringLiteral("_"));
    return FileSys::safeFileName(replaced);
}

QString SessionLogAddon::_stampedName(const QString& name) const
{
    return name + QStringLiteral("_") + TimeHelper::ymdhms12(_wallClock());
}

QString SessionLogAddon::genExecutionLogFile(const QString& name)
{
    executionLogFile.enabled = app.executionLogMgr->getEnableExecutionLog();
    if (!executionLogFile.enabled) {
        return {};
    }
    const QDir folder(app.executionLogMgr->getExecutionLogFolder());
    const QString stamped = _stampedName(name);
    QString path = folder.filePath(transforFileName(stamped + QStringLiteral(".log")));
    for (int k = 1; QFileInfo::exists(path); ++k) {
        path = folder.filePath(transforFileName(stamped + QStringLiteral("_{%1}.log").arg(k)));
    }
    executionLogFile.path = path;
    return path;
}

QString SessionLogAddon::genLogFileName(const QString& name)
{
    return transforFileName(_stampedName(name) + QStringLiteral(".log"));
}

QString SessionLogAddon::turnOnSessionLog(const QString& path)
{
    const QString previous = sessionLogFile.path;
    if (_sessionState.open && sessionLogFile.enabled) {
        _writeBytes(sessionLogFile, QByteArrayLiteral("\n"));
    }
    _sessionState = LogState{};
    sessionLogFile.enabled = true;
    sessionLogFile.path = path;
    sessionLogFile.flushedLine = _lineCount() + removedLines - 1;
    _trackScreen(_sessionState, _lineCount() - 1);
    return previous;
}

void SessionLogAddon::turnOffSessionLog()
{
    if (sessionLogFile.enabled) {
        _flush(sessionLogFile, _sessionState, true, true);
    }
    sessionLogFile.enabled = false;
}

void SessionLogAddon::openSessionLog()
{
    flushSessionLog(true);
    if (!sessionLogFile.path.isEmpty()) {
        FileStore::openTextFile(sessionLogFile.path);
        app.log->debug(Logs::main, QStringLiteral("open session log:") + sessionLogFile.path);
    }
}

namespace {

// The text erases the display (ED: ESC [ digits J).
bool erasesDisplay(const QString& text)
{
    for (qsizetype at = text.indexOf(QChar(0x1b)); at >= 0; at = text.indexOf(QChar(0x1b), at + 1)) {
        qsizetype i = at + 1;
        if (i >= text.size() || text.at(i) != QLatin1Char('[')) {
            continue;
        }
        ++i;
        while (i < text.size() && text.at(i).isDigit()) {
            ++i;
        }
        if (i < text.size() && text.at(i) == QLatin1Char('J')) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<QString> SessionLogAddon::onBeforeMessage(int, const QString& text)
{
    // The answer to input (a typed clear, a pager's next page) is about to
    // erase the screen: what it shows now is all there will be of it.
    if (_inputSinceFlush && erasesDisplay(text)) {
        _flushAll(true, false);
    }
    return std::nullopt;
}

void SessionLogAddon::onBeforeInputData(const QString&)
{
    _inputSinceFlush = true;
}

void SessionLogAddon::onAfterMessage(int, const QString&)
{
    lastRecvTime = _clock();
    isFlushed = false;
    // A long burst is written in blocks while it goes on, not only at its
    // end. Lines are counted with those that left the top of the buffer:
    // once the buffer is full, its own count stands still.
    if (_lineCount() + removedLines - lastFlushLineCount > kFlushLineStep) {
        flushLogs();
        return;
    }
    if (!_timer.isActive()) {
        _arm();
    }
}

void SessionLogAddon::_arm()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(_clock() - lastRecvTime);
    _timer.start(std::max(recvEndDelay - elapsed, 0ms) + 1ms);
}

void SessionLogAddon::checkFlushLogs()
{
    if (isFlushed) {
        return;
    }
    if (_clock() - lastRecvTime > recvEndDelay || _lineCount() + removedLines - lastFlushLineCount > kFlushLineStep) {
        flushLogs();
    } else {
        _arm();
    }
}

void SessionLogAddon::flushLogs(bool final)
{
    _flushAll(final, false);
}

void SessionLogAddon::_flushAll(bool final, bool closing)
{
    _inputSinceFlush = false;
    isFlushed = true;
    lastFlushLineCount = _lineCount() + removedLines;
    _flush(executionLogFile, _executionState, final, closing);
    _flush(sessionLogFile, _sessionState, final, closing);
}

void SessionLogAddon::flushExecutionLog(bool final)
{
    flushLog(executionLogFile, final);
}

void SessionLogAddon::flushSessionLog(bool final)
{
    flushLog(sessionLogFile, final);
}

void SessionLogAddon::flushLog(SessionLogFile& file, bool final)
{
    _flush(file, &file == &executionLogFile ? _executionState : _sessionState, final, false);
}

namespace {

// A line's text as the logs compare and write it (UTF-8): trailing blanks do not count.
std::string textOf(const termweave::BufferLine& line)
{
    return termweave::lineText(line, line.length());
}

void appendText(QByteArray& out, std::string_view text)
{
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

DetachErrorHandler writeErrorOf(const QString& path)
{
    return [path](const QString&) { app.log->error(Logs::main, QStringLiteral("session log not written: ") + path); };
}

} // namespace

void SessionLogAddon::_trackScreen(LogState& state, int end)
{
    if (!_terminal) {
        return;
    }
    termweave::Terminal& terminal = _terminal->terminal();
    const termweave::Buffer& buffer = terminal.mainBuffer();
    for (int line = std::max(0, buffer.lineCount() - terminal.viewHeight()); line < end; ++line) {
        _remember(state.screen[line + removedLines], buffer.line(line));
    }
}

void SessionLogAddon::_flush(SessionLogFile& file, LogState& state, bool final, bool closing)
{
    if (!file.enabled || file.path.isEmpty() || !_terminal) {
        return;
    }
    termweave::Terminal& terminal = _terminal->terminal();
    // The main screen: while a full-screen program shows its own, the main
    // screen's lines keep still and wait.
    const termweave::Buffer& buffer = terminal.mainBuffer();
    const int count = buffer.lineCount();
    const int cursor = count > 0 ? buffer.currentLineIndex() : 0;
    const int screenTop = std::max(0, count - terminal.viewHeight());
    // Lines that left the buffer before they were written are lost.
    const int first = std::max<qint64>(file.flushedLine - removedLines, 0);
    // Complete are the lines above the cursor; a final write takes the rest,
    // but not the rows below the cursor that nothing has written.
    int end = std::max(std::min(count - 1, cursor), 0);
    if (final) {
        end = count;
        while (end > cursor + 1 && textOf(buffer.line(end - 1)).empty()) {
            --end;
        }
    }
    const auto stampOf = [&buffer](int line) { return buffer.line(line).stamp(); };
    QByteArray ahead; // what goes before the new lines, in file order

    // The growing line a final write left open.
    if (state.open) {
        const qint64 at = state.openLine - removedLines;
        if (at < 0) {
            ahead += '\n';
            state.open = false;
        } else if (at < count && (final || at < end)) {
            const std::string now = textOf(buffer.line(int(at)));
            if (now.starts_with(state.openText)) {
                appendText(ahead, std::string_view(now).substr(state.openText.size()));
                if (final && !closing && at == cursor) {
                    state.openText = now;
                } else {
                    ahead += '\n';
                    state.open = false;
                }
                state.screen[state.openLine] = Written{stampOf(int(at)), now};
            } else {
                // Changed into something else: its line ends here, and the
                // new text is logged below as a redrawn line.
                ahead += '\n';
                state.open = false;
                state.screen[state.openLine] = Written{0, state.openText};
            }
        }
    }

    // Lines logged earlier that the device has written again: a run of
    // rewritten lines is logged again when any of them reads differently
    // now, so the output below a clear screen is logged whole, while a
    // redraw of the same text is not.
    // (A final write that is not the end leaves the cursor's line for later.)
    const int redrawEnd = std::min(std::min(first, end), final && !closing ? cursor : end);
    const int openAt = state.open ? int(state.openLine - removedLines) : -1;
    const auto rewritten = [&](int line) {
        const Written* logged = state.screen.find(line + removedLines);
        return line != openAt && logged && logged->stamp != stampOf(line);
    };
    const int trackedFrom = state.screen.empty() ? redrawEnd : int(std::max<qint64>(state.screen.firstLine() - removedLines, 0));
    for (int line = trackedFrom; line < redrawEnd;) {
        if (!rewritten(line)) {
            ++line;
            continue;
        }
        int runEnd = line;
        bool differs = false;
        std::vector<std::string> texts;
        for (; runEnd < redrawEnd && rewritten(runEnd); ++runEnd) {
            texts.push_back(textOf(buffer.line(runEnd)));
            differs = differs || texts.back() != state.screen[runEnd + removedLines].text;
        }
        for (int each = line; each < runEnd; ++each) {
            std::string& text = texts.at(size_t(each - line));
            if (differs) {
                appendText(ahead, text);
                ahead += '\n';
            }
            state.screen[each + removedLines] = Written{stampOf(each), std::move(text)};
        }
        line = runEnd;
    }
    if (!ahead.isEmpty()) {
        _writeBytes(file, ahead);
    }

    // The new lines. A final write that is not the end leaves the cursor's
    // line open, to be completed in place.
    int newEnd = end;
    const bool cursorLast = final && end == cursor + 1 && first <= cursor;
    std::string cursorText;
    if (cursorLast) {
        cursorText = textOf(buffer.line(cursor));
        if (cursorText.empty() || !closing) {
            newEnd = cursor;
        }
    }
    if (first < newEnd) {
        if (terminal.isUsingAltBuffer()) {
            QByteArray lines;
            for (int line = first; line < newEnd; ++line) {
                appendText(lines, textOf(buffer.line(line)));
                lines += '\n';
            }
            _writeBytes(file, lines);
        } else {
            _writeLines(file, first, newEnd);
        }
    }
    for (int line = std::max(first, screenTop); line < newEnd; ++line) {
        _remember(state.screen[line + removedLines], buffer.line(line));
    }
    int passed = newEnd;
    if (cursorLast && !closing && !cursorText.empty()) {
        _writeBytes(file, QByteArray(cursorText.data(), qsizetype(cursorText.size())));
        state.open = true;
        state.openLine = cursor + removedLines;
        state.openText = cursorText;
        state.screen[state.openLine] = Written{stampOf(cursor), cursorText};
        passed = cursor + 1;
    }
    file.flushedLine = std::max<qint64>(file.flushedLine, qint64(passed) + removedLines);
    // Lines above the screen can no longer change.
    state.screen.eraseBelow(qint64(screenTop) + removedLines);
}

void SessionLogAddon::_writeBytes(SessionLogFile& file, const QByteArray& bytes)
{
    file.appendInPlace(
        bytes.size(),
        [&bytes](char* out) {
            std::memcpy(out, bytes.constData(), size_t(bytes.size()));
            return out + bytes.size();
        },
        writeErrorOf(file.path));
}

void SessionLogAddon::_writeLines(SessionLogFile& file, int first, int end)
{
    const termweave::XtermHelper reader(_terminal->terminal());
    const auto onError = writeErrorOf(file.path);
    // Written as UTF-8 straight from the emulator's cells behind the text
    // the file has gathered, a bounded block at a time: the room reserved is
    // an upper bound (four bytes a cell).
    for (int line = first; line < end;) {
        qsizetype room = 0;
        int last = line;
        do {
            room += static_cast<qsizetype>(reader.lineTextCapacity(last)) + 1;
            ++last;
        } while (last < end && room < kBlockRoom);
        file.appendInPlace(
            room,
            [&reader, from = line, last](char* out) {
                for (int each = from; each < last; ++each) {
                    char* const start = out;
                    out = reader.writeLineText(each, out);
                    // Erased cells read as blanks: trailing ones are no text.
                    while (out > start && out[-1] == ' ') {
                        --out;
                    }
                    *out++ = '\n';
                }
                return out;
            },
            onError);
        line = last;
    }
}

void SessionLogAddon::onDisConnected()
{
    flushLogs(true);
}

void SessionLogAddon::onBufferChange(int n)
{
    removedLines += n;
}

void SessionLogAddon::beforeRelease()
{
    _timer.stop();
    _flushAll(true, true);
}

void SessionLogAddon::release()
{
    _timer.stop();
}

void SessionLogAddon::_remember(Written& entry, const termweave::BufferLine& line)
{
    // Into the entry's own storage: no allocation once it has held a line.
    entry.stamp = line.stamp();
    termweave::lineTextInto(line, line.length(), entry.text);
}

qint64 SessionLogAddon::ScreenLines::firstLine() const
{
    qint64 line = _first;
    while (!_slot(line).held) {
        ++line;
    }
    return line;
}

const SessionLogAddon::Written* SessionLogAddon::ScreenLines::find(qint64 line) const
{
    if (line < _first || line >= _first + qint64(_size)) {
        return nullptr;
    }
    const Slot& slot = _slot(line);
    return slot.held ? &slot.written : nullptr;
}

SessionLogAddon::Written& SessionLogAddon::ScreenLines::operator[](qint64 line)
{
    if (_size == 0) {
        _reserve(1);
        _first = line;
        _size = 1;
    } else if (line < _first) {
        const size_t more = size_t(_first - line);
        _reserve(_size + more);
        _head = (_head - more) & (_slots.size() - 1);
        _first = line;
        _size += more;
        for (size_t i = 1; i < more; ++i) {
            _slot(line + qint64(i)).held = false;
        }
    } else if (line >= _first + qint64(_size)) {
        const size_t size = size_t(line - _first) + 1;
        _reserve(size);
        for (qint64 each = _first + qint64(_size); each < line; ++each) {
            _slot(each).held = false;
        }
        _size = size;
    } else if (_slot(line).held) {
        return _slot(line).written;
    }
    Slot& slot = _slot(line);
    slot.held = true;
    slot.written.stamp = 0;
    slot.written.text.clear();
    ++_count;
    return slot.written;
}

void SessionLogAddon::ScreenLines::eraseBelow(qint64 line)
{
    while (_size > 0 && _first < line) {
        Slot& slot = _slot(_first);
        if (slot.held) {
            slot.held = false;
            --_count;
        }
        _head = (_head + 1) & (_slots.size() - 1);
        ++_first;
        --_size;
    }
}

void SessionLogAddon::ScreenLines::_reserve(size_t size)
{
    if (size <= _slots.size()) {
        return;
    }
    size_t capacity = std::max<size_t>(_slots.size(), 64);
    while (capacity < size) {
        capacity *= 2;
    }
    // The window's slots move to the front of the larger ring, in order.
    std::vector<Slot> ring(capacity);
    for (size_t i = 0; i < _size; ++i) {
        ring[i] = std::move(_slots[(_head + i) & (_slots.size() - 1)]);
    }
    _slots = std::move(ring);
    _head = 0;
}

int SessionLogAddon::_lineCount() const
{
    return _terminal ? _terminal->getLineCount() : 0;
}
