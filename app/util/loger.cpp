/*
 * Formats log records, echoes them on the console and appends them to per-channel files that are
 * rolled at a size limit. A record enters through log(), which stamps it under the mutex and
 * either queues it or, after init(), passes it to write(). There the line is formatted once,
 * echoed, and handed in full to the LogFile of its channel, where appendRaw() writes the bytes and
 * roll() is run on every tenth call to move a full file to its backup. A LogFile needs prepare()
 * first: until that succeeds, openHandle() and roll() do nothing.
 */
#include "util/loger.h"

#include "app.h"
#include "util/config.h"
#include "util/file_sys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 bytesPerMegabyte = 1048576;

QByteArray errnoText(int err)
{
    return QByteArray(std::strerror(err));
}

void writeToStdout(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed per line, so output to a pipe or a file is not held back in the stdio buffer.
    std::fflush(stdout);
}

} // namespace

// cleanPath folds doubled separators: a dataDir of "/x/" joined with "/log/web.log" becomes
// "/x/log/web.log".
LogFile::LogFile(QString fileName_, LogLevel maxLevel_, int maxSize_)
    : fileName(QDir::cleanPath(fileName_)), maxLevel(maxLevel_), maxSize(maxSize_)
{
}

LogFile::~LogFile()
{
    closeHandle();
}

bool LogFile::prepare()
{
    _path = QFile::encodeName(fileName);
    _prepared = FileSys::makeDirs(QFileInfo(fileName).absolutePath());
    return _prepared;
}

bool LogFile::openHandle()
{
    if (_fd >= 0) {
        return true;
    }
    if (!_prepared) {
        return false;
    }
    // Appends from every process that shares the file land at its end.
    _fd = ::open(_path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (_fd < 0) {
        return false;
    }
    // The device and inode of the opened file are its identity, which followPath() compares with
    // the path later. A handle without them is of no use, so a failed fstat closes it again.
    struct stat st {};
    if (::fstat(_fd, &st) != 0) {
        closeHandle();
        return false;
    }
    _device = st.st_dev;
    _inode = st.st_ino;
    return true;
}

void LogFile::closeHandle()
{
    if (_fd >= 0) {
        ::close(_fd);
        // The -1 makes a second call harmless and tells openHandle() to open anew.
        _fd = -1;
    }
}

void LogFile::followPath()
{
    if (_fd < 0) {
        return;
    }
    struct stat st {};
    // A rename by another process leaves this handle on the old inode while the path is missing or
    // names a new file. Either case closes the handle, and the openHandle() that follows in
    // appendRaw() opens or creates the file at the path.
    if (::stat(_path.constData(), &st) != 0 || st.st_dev != _device || st.st_ino != _inode) {
        closeHandle();
    }
}

void LogFile::appendRaw(const QByteArray& bytes)
{
    followPath();
    if (!openHandle()) {
        return;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take only part of the bytes, so the loop goes on from where it stopped; a signal
    // that interrupts it before any byte was written just repeats the call.
    while (left > 0) {
        const ssize_t n = ::write(_fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The record is lost for the file; try a fresh handle next time.
            closeHandle();
            return;
        }
        data += n;
        left -= n;
    }
}

void LogFile::writeLogs(const QByteArray& line)
{
    appendRaw(line);
    // The size is checked after the 1st, 11th, 21st line and so on. A file that was already full
    // when the process started is therefore rolled right after the first line, and between checks
    // a file may grow past its limit.
    const int taken = writeCount++;
    if (taken % 10 == 0) {
        roll();
    }
}

void LogFile::roll()
{
    if (!_prepared) {
        return;
    }
    struct stat st {};
    if (::stat(_path.constData(), &st) != 0) {
        if (errno == ENOENT) {
            // Removed behind our back: the next append starts a new file.
            closeHandle();
            return;
        }
        // Failures are reported through appendRaw() and not writeLogs(), so the report is not
        // counted and cannot start another roll.
        appendRaw("roll log failed, " + errnoText(errno) + "\n");
        return;
    }
    // With maxSize 2 the limit is 2 * 1048576 = 2097152 bytes; a file of exactly that size is
    // rolled.
    if (st.st_size < static_cast<off_t>(maxSize) * bytesPerMegabyte) {
        return;
    }
    // Another process may find the same file over the limit at the same
    // moment: only one of them may rename it, or the second would throw away
    // the backup the first has just made.
    const QByteArray lockPath = QFile::encodeName(QFileInfo(fileName).absolutePath() + QStringLiteral("/.")
                                                  + QFileInfo(fileName).fileName() + QStringLiteral(".lock"));
    // The lock lies on a file of its own, such as ".web.log.lock", because a lock on the log
    // itself would move away with the renamed file. The lock file is left in place for the next
    // roll.
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        appendRaw("roll log failed, " + errnoText(errno) + "\n");
        return;
    }
    int locked;
    do {
        locked = ::flock(lockFd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved first, since close() may overwrite errno.
        const int err = errno;
        ::close(lockFd);
        appendRaw("roll log failed, " + errnoText(err) + "\n");
        return;
    }
    rollLocked();
    ::close(lockFd); // releases the lock
}

void LogFile::rollLocked()
{
    // Measured again under the lock: the process that held it before may
    // have rolled the file already.
    struct stat st {};
    // ENOENT here means that another process has renamed the file and nobody has written a new one
    // yet, so there is nothing left to do.
    if (::stat(_path.constData(), &st) != 0) {
        if (errno != ENOENT) {
            appendRaw("roll log failed, " + errnoText(errno) + "\n");
        }
        return;
    }
    if (st.st_size < static_cast<off_t>(maxSize) * bytesPerMegabyte) {
        return;
    }
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    // The suffix stays last: "web.log" is backed up as "web.bak.log".
    QString backup = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".bak");
    if (!suffix.isEmpty()) {
        backup += QLatin1Char('.') + suffix;
    }
    const QByteArray backupPath = QFile::encodeName(backup);
    // A missing backup is the normal case at the first roll and no error.
    if (::unlink(backupPath.constData()) != 0 && errno != ENOENT) {
        appendRaw("roll log failed, " + errnoText(errno) + "\n");
        return;
    }
    if (::rename(_path.constData(), backupPath.constData()) != 0) {
        appendRaw("roll log failed, " + errnoText(errno) + "\n");
        return;
    }
    // The open handle now belongs to the backup; the next append creates the file anew.
    closeHandle();
}

Loger::Loger()
    : _console(writeToStdout), _clock([] { return LogClock::now(); }), _pid(static_cast<qint64>(::getpid()))
{
}

Loger::~Loger() = default;

void Loger::debug(Logs channel, const QString& text)
{
    log(channel, LogLevel::DEBUG, text);
}

void Loger::info(Logs channel, const QString& text)
{
    log(channel, LogLevel::INFO, text);
}

void Loger::warn(Logs channel, const QString& text)
{
    log(channel, LogLevel::WARN, text);
}

void Loger::error(Logs channel, const QString& text)
{
    log(channel, LogLevel::ERROR, text);
}

// Records of all channels and levels pass through here; the channel's level is applied later, in
// write(). The mutex is recursive because init() calls this method while it holds the lock.
void Loger::log(Logs channel, const LogLevel& level, const QString& text)
{
    try {
        // The time is taken under the lock so that lines in a file never go back in time.
        std::lock_guard lock(_mutex);
        LogItem item{channel, level, text, _clock()};
        if (_inited) {
            write(item);
        } else {
            _cache.append(std::move(item));
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

void Loger::init(const QString& dataDir)
{
    int maxSize = 2;
    if (app.config) {
        maxSize = app.config->getLogFileMaxSize();
    }
    init(dataDir, maxSize);
}

// Only the first call has an effect; later ones return at once, even with another folder or size.
void Loger::init(const QString& dataDir, int maxSizeMb)
{
    std::lock_guard lock(_mutex);
    if (_inited) {
        return;
    }
    // _inited is still false, so this record joins the end of the queue and is written after the
    // records made earlier.
    log(Logs::main, LogLevel::INFO, QStringLiteral("init log"));
    if (maxSizeMb < 1) {
        maxSizeMb = 1;
    }
    struct ChannelSetup {
        Logs channel;
        const char* file;
        LogLevel level;
    };
    const ChannelSetup setups[] = {
        {Logs::main, "/log/pallastro.log", LogLevel::DEBUG},
        {Logs::web, "/log/web.log", LogLevel::INFO},
        {Logs::putty, "/log/putty.log", LogLevel::DEBUG},
    };
    for (const auto& setup : setups) {
        auto file = std::make_unique<LogFile>(dataDir + QLatin1String(setup.file), setup.level, maxSizeMb);
        // A channel whose folder cannot be made gets no entry in the map, and its records then
        // reach only the console.
        if (file->prepare() && _channels.find(setup.channel) == _channels.end()) {
            _channels.emplace(setup.channel, std::move(file));
        }
    }
    _inited = true;
    const QList<LogItem> queued = std::move(_cache);
    // Emptied explicitly, because a moved-from list has no guaranteed content.
    _cache.clear();
    for (const auto& item : queued) {
        write(item);
    }
}

bool Loger::isInited() const
{
    std::lock_guard lock(_mutex);
    return _inited;
}

// An empty function turns the echo off, as write() tests it before the call.
void Loger::setConsole(Console console)
{
    std::lock_guard lock(_mutex);
    _console = std::move(console);
}

// The clock must not be empty: calling it would throw, and log() would then drop the record.
void Loger::setClock(Clock clock)
{
    std::lock_guard lock(_mutex);
    _clock = std::move(clock);
}

QByteArray Loger::formatLine(const LogItem& item, qint64 pid)
{
    using namespace std::chrono;
    const auto sinceEpoch = item.time.time_since_epoch();
    const auto secs = duration_cast<seconds>(sinceEpoch);
    auto micros = duration_cast<microseconds>(sinceEpoch - secs).count();
    auto wholeSecs = secs.count();
    // duration_cast rounds towards zero, so a time before 1970 leaves a negative rest. For -0.25
    // s, secs is 0 and micros -250000, which becomes 750000 with wholeSecs -1.
    if (micros < 0) {
        micros += 1000000;
        wholeSecs -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(wholeSecs);
    std::tm local{};
    localtime_r(&t, &local);

    QByteArray line;
    // One UTF-16 unit takes at most 3 bytes in UTF-8; the 48 leave room for the prefix.
    line.reserve(48 + item.text.size() * 3);
    // No field is padded: 5 March, 09:07:02 local time is written as "3-5 9:7:2".
    line += QByteArray::number(local.tm_mon + 1) + '-' + QByteArray::number(local.tm_mday) + ' ';
    line += QByteArray::number(local.tm_hour) + ':' + QByteArray::number(local.tm_min) + ':'
            + QByteArray::number(local.tm_sec) + ' ';
    // Takes the last three digits of the microseconds: 123456 gives 456.
    line += QByteArray::number(static_cast<qint64>(micros % 1000));
    line += " [";
    line += item.level.name;
    line += "] [";
    line += QByteArray::number(pid);
    line += "] ";
    line += item.text.toUtf8();
    line += '\n';
    return line;
}

void Loger::write(const LogItem& item)
{
    const QByteArray line = formatLine(item, _pid);
    if (_console) {
        // The console gets at most the first characters of the line, never half a character.
        // A line of at most that many bytes has at most that many characters.
        const QString text = line.size() <= consoleWidth ? QString() : QString::fromUtf8(line);
        if (line.size() <= consoleWidth || text.size() <= consoleWidth) {
            _console(line);
        } else {
            qsizetype cut = consoleWidth;
            // Lengths count UTF-16 units. If unit 128 is the first half of a surrogate pair, the
            // cut moves back to 127 so that the pair is dropped whole. The cut also loses the
            // line's own newline, which is added again.
            if (text.at(cut - 1).isHighSurrogate()) {
                --cut;
            }
            _console(text.left(cut).toUtf8() + '\n');
        }
    }
    const auto it = _channels.find(item.channel);
    // Despite its name, maxLevel is the lowest level the file takes: web has INFO (2), so a DEBUG
    // record (1) for it is echoed but not stored.
    if (it != _channels.end() && item.level.value >= it->second->maxLevel.value) {
        it->second->writeLogs(line);
    }
}
