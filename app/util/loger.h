#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include <sys/types.h>

// The application log: three channels, each with its own file in the log
// folder and its own lowest level; every record is also echoed, shortened, on
// the console. Records made before init() are kept and written, in order and
// with their own times, once the files are ready.

enum class Logs { main, web, putty };

struct LogLevel {
    const char* name;
    int value;

    int compareTo(const LogLevel& other) const { return value - other.value; }
    bool operator==(const LogLevel& other) const { return value == other.value; }

    static const LogLevel DEBUG;
    static const LogLevel INFO;
    static const LogLevel WARN;
    static const LogLevel ERROR;
};

inline constexpr LogLevel LogLevel::DEBUG{"DEBUG", 1};
inline constexpr LogLevel LogLevel::INFO{"INFO", 2};
inline constexpr LogLevel LogLevel::WARN{"WARN", 3};
inline constexpr LogLevel LogLevel::ERROR{"ERROR", 4};

using LogClock = std::chrono::system_clock;

struct LogItem {
    Logs channel = Logs::main;
    LogLevel level = LogLevel::INFO;
    QString text;
    LogClock::time_point time;
};

// One channel's file. The handle stays open between appends; the file is
// created by the first append and rolled to a single backup at the limit.
// Several processes may share one log folder (a second user's instance runs
// beside the first): every append goes to the file currently at the path, and
// only one process at a time may roll it.
class LogFile {
public:
    LogFile(QString fileName, LogLevel maxLevel, int maxSize);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the folder; false leaves the channel without a file.
    bool prepare();
    void writeLogs(const QByteArray& line);
    void roll();

    QString fileName;
    LogLevel maxLevel;
    int maxSize;      // megabytes
    int writeCount = 0;

private:
    bool openHandle();
    void closeHandle();
    // Drops the handle when the path no longer names its file (another
    // process rolled it, or it was removed).
    void followPath();
    void appendRaw(const QByteArray& bytes);
    void rollLocked();

    QByteArray _path; // fileName, encoded once
    int _fd = -1;
    dev_t _device = 0;
    ino_t _inode = 0;
    bool _prepared = false;
};

class Loger {
public:
    using Console = std::function<void(const QByteArray&)>;
    using Clock = std::function<LogClock::time_point()>;

    Loger();
    ~Loger();
    Loger(const Loger&) = delete;
    Loger& operator=(const Loger&) = delete;

    void debug(Logs channel, const QString& text);
    void info(Logs channel, const QString& text);
    void warn(Logs channel, const QString& text);
    void error(Logs channel, const QString& text);
    void log(Logs channel, const LogLevel& level, const QString& text);

    // Opens the channels under dataDir with the configured size limit.
    void init(const QString& dataDir);
    void init(const QString& dataDir, int maxSizeMb);

    bool isInited() const;

    // Seams for tests: where console lines go, and where record times come from.
    void setConsole(Console console);
    void setClock(Clock clock);

    // One record as it is written: "M-D H:m:s uuu [LEVEL] [pid] text\n".
    static QByteArray formatLine(const LogItem& item, qint64 pid);
    // The console shows at most this many characters of a line.
    static constexpr int consoleWidth = 128;

private:
    void write(const LogItem& item);

    mutable std::recursive_mutex _mutex;
    std::map<Logs, std::unique_ptr<LogFile>> _channels;
    QList<LogItem> _cache;
    bool _inited = false;
    Console _console;
    Clock _clock;
    qint64 _pid;
};
