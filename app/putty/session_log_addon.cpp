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
#include <termweave/terminal/terminal.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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
    sessionLogFile.enabled = true;
    sessionLogFile.path = path;
    sessionLogFile.flushedLine = _lineCount() + removedLines - 1;
    return previous;
}

void SessionLogAddon::turnOffSessionLog()
{
    flushSessionLog(true);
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
    isFlushed = true;
    lastFlushLineCount = _lineCount() + removedLines;
    flushExecutionLog(final);
    flushSessionLog(final);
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
    if (!file.enabled || file.path.isEmpty() || !_terminal) {
        return;
    }
    // Lines that left the buffer before they were written are lost.
    const int first = std::max<qint64>(file.flushedLine - removedLines, 0);
    const int count = _lineCount();
    // The last line may still be growing: it waits for a later write.
    const int end = final ? count : count - 1;
    if (first < end) {
        _writeLines(file, first, end);
    }
    file.flushedLine = std::max<qint64>(end, first) + removedLines;
}

void SessionLogAddon::_writeLines(SessionLogFile& file, int first, int end)
{
    const termweave::XtermHelper reader(_terminal->terminal());
    const QString path = file.path;
    const auto onError = [path](const QString&) {
        app.log->error(Logs::main, QStringLiteral("session log not written: ") + path);
    };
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
                    out = reader.writeLineText(each, out);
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
    flushLogs(true);
}

void SessionLogAddon::release()
{
    _timer.stop();
}

int SessionLogAddon::_lineCount() const
{
    return _terminal ? _terminal->getLineCount() : 0;
}
