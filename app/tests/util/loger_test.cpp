/*
 * Exercises the Loger end to end with real files: the shape of a line, which levels each channel
 * writes, the queue kept before init, the roll to a backup file, and one log folder shared by
 * threads and processes. Tests inside one process go through a fixture that captures the console
 * echo in memory and reads the files back from a temporary folder. The process tests start a
 * helper program, ask it for numbered records and look up afterwards where each number landed.
 * Order matters throughout: files planted for a test must exist before init, and a roll check
 * depends on how many appends came before it.
 */
#include "util/loger.h"

#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <thread>
#include <vector>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// A time point at the given local date and time plus microseconds.
LogClock::time_point localTime(int year, int month, int day, int hour, int minute, int second, int micros)
{
    // std::tm counts years from 1900 and months from 0, so 7 March 2024 is stored as 124, 2, 7.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime decide whether daylight saving applies on that date. A fixed 0
    // would shift summer times by an hour wherever clocks change, and the June row would no longer
    // print 12:30:45.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime yields whole seconds, so the part below a second has to be added afterwards.
    return LogClock::from_time_t(t) + std::chrono::microseconds(micros);
}

// One case for formatLine: `name` is shown only when the comparison fails, and `text` is read as
// UTF-8.
struct FormatRow {
    const char* name;
    LogClock::time_point time;
    LogLevel level;
    const char* text;
    const char* expected;
};

// Every test gets its own folder and its own Loger. SetUp stops short of calling init, so that a
// test can first plant files, set the clock or queue records.
class LogerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each echoed record becomes one list entry, so the list size is the number of records
        // printed since the last clear.
        loger.setConsole([this](const QByteArray& line) { console.append(line); });
    }

    QString logPath(const char* name) const { return dir.path() + QStringLiteral("/log/") + QLatin1String(name); }
    // Each record ends in a line break, so splitting leaves an empty last piece: "a\nb\n" gives
    // "a", "b" and "". Dropping it makes the list size equal the number of records, and an empty
    // file gives an empty list.
    QList<QByteArray> fileLines(const char* name) const
    {
        QList<QByteArray> lines = readFile(logPath(name)).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }

    // Declared before `loger` and therefore destroyed after it: the folder outlives the logger
    // that writes into it.
    QTemporaryDir dir;
    Loger loger;
    QList<QByteArray> console;
};

} // namespace

TEST(LogerFormat, LinesFollowTheRecordShape)
{
    // The number after the time is the microsecond count modulo 1000: 417250 prints 250, 1001
    // prints 1 and 999999 prints 999. No field is padded with zeros and the year is left out.
    const FormatRow rows[] = {
        {"microsecond part, not milliseconds", localTime(2024, 3, 7, 9, 5, 2, 417250), LogLevel::INFO, "init app",
         "3-7 9:5:2 250 [INFO] [5120] init app\n"},
        {"midnight without padding", localTime(2023, 12, 31, 0, 0, 0, 0), LogLevel::DEBUG, "x",
         "12-31 0:0:0 0 [DEBUG] [5120] x\n"},
        {"last microsecond", localTime(2024, 1, 1, 23, 59, 59, 999999), LogLevel::ERROR, "late",
         "1-1 23:59:59 999 [ERROR] [5120] late\n"},
        {"utf-8 text", localTime(2024, 6, 15, 12, 30, 45, 1001), LogLevel::WARN, "gr\xc3\xbc\xc3\x9f",
         "6-15 12:30:45 1 [WARN] [5120] gr\xc3\xbc\xc3\x9f\n"},
    };
    for (const auto& row : rows) {
        // The number in the second pair of brackets is passed in, which keeps the expected text
        // independent of the running process.
        const LogItem item{Logs::main, row.level, QString::fromUtf8(row.text), row.time};
        EXPECT_EQ(Loger::formatLine(item, 5120), QByteArray(row.expected)) << row.name;
    }
}

TEST(LogerLevels, CompareByValue)
{
    // The result is a signed distance and not just a sign: ERROR lies three above DEBUG, INFO one
    // below WARN.
    EXPECT_EQ(LogLevel::ERROR.compareTo(LogLevel::DEBUG), 3);
    EXPECT_EQ(LogLevel::INFO.compareTo(LogLevel::WARN), -1);
    EXPECT_STREQ(LogLevel::WARN.name, "WARN");
}

TEST_F(LogerFixture, ChannelsWriteFromTheirThreshold)
{
    // The path ends in a slash here and in the other tests it doesn't; both forms must lead to the
    // same log folder. The second argument is the size limit in megabytes.
    loger.init(dir.path() + QLatin1Char('/'), 2);
    struct Row {
        Logs channel;
        LogLevel level;
        const char* file;
        bool written;
    };
    // The web channel starts at INFO, while main and putty also take DEBUG.
    const Row rows[] = {
        {Logs::main, LogLevel::DEBUG, "pallastro.log", true}, {Logs::main, LogLevel::ERROR, "pallastro.log", true},
        {Logs::web, LogLevel::DEBUG, "web.log", false},       {Logs::web, LogLevel::INFO, "web.log", true},
        {Logs::web, LogLevel::WARN, "web.log", true},         {Logs::putty, LogLevel::DEBUG, "putty.log", true},
    };
    int n = 0;
    for (const auto& row : rows) {
        // The number makes each text unique, so a hit in the file can only come from this row. Row
        // four is the web INFO record that the last check looks for in the main file.
        const QString text = QStringLiteral("record %1").arg(++n);
        // Drops what init and earlier rows printed, so the size check below counts this record
        // alone.
        console.clear();
        loger.log(row.channel, row.level, text);
        const QByteArray file = readFile(logPath(row.file));
        // The line break in the search text ties the match to the end of a record, so "record 1"
        // couldn't be found inside a longer number.
        EXPECT_EQ(file.contains(text.toUtf8() + '\n'), row.written) << text.toStdString() << " " << row.file;
        ASSERT_EQ(console.size(), 1) << "every record is echoed: " << text.toStdString();
        EXPECT_TRUE(console.first().contains(text.toUtf8()));
    }
    // Records of one channel never reach another channel's file.
    EXPECT_FALSE(readFile(logPath("pallastro.log")).contains("record 4"));
}

TEST_F(LogerFixture, ConsoleShowsTheFirst128Characters)
{
    loger.init(dir.path(), 2);
    const QString longText(200, QLatin1Char('x'));
    // init has already echoed its own record.
    console.clear();
    loger.info(Logs::main, longText);
    ASSERT_EQ(console.size(), 1);
    const QByteArray shown = console.first();
    // The cut applies to the whole line, so the time and level in front use up part of the 128
    // characters and fewer than 128 of the x remain.
    EXPECT_EQ(shown.size(), 129); // 128 characters and the line break
    EXPECT_TRUE(shown.endsWith('\n'));
    // Only the echo is shortened; the file keeps all 200 characters.
    EXPECT_TRUE(fileLines("pallastro.log").last().endsWith(longText.toUtf8()));

    console.clear();
    loger.info(Logs::main, QStringLiteral("short"));
    EXPECT_TRUE(console.first().endsWith("] short\n"));
}

TEST_F(LogerFixture, RecordsQueuedBeforeInitKeepOrderAndTimes)
{
    int tick = 0;
    // Each reading of the clock moves it on by a second. The four queued records take seconds 2 to
    // 5 and the record written by init takes 6, so main ends up with 2, 4 and 6. Times taken at
    // init instead would all be later than the calls.
    loger.setClock([&tick] { return localTime(2024, 3, 7, 9, 5, 2 + tick++, 0); });
    loger.info(Logs::main, QStringLiteral("app start"));
    loger.debug(Logs::web, QStringLiteral("web debug"));
    loger.warn(Logs::main, QStringLiteral("init app"));
    loger.info(Logs::putty, QStringLiteral("putty record"));
    EXPECT_TRUE(console.isEmpty()) << "nothing is printed before init";
    EXPECT_FALSE(QFile::exists(logPath("pallastro.log")));

    loger.init(dir.path(), 2);
    // The queue is written out before init adds its own record, which is why "init log" comes
    // last.
    const auto main = fileLines("pallastro.log");
    ASSERT_EQ(main.size(), 3);
    EXPECT_TRUE(main[0].startsWith("3-7 9:5:2 0 [INFO]")) << main[0].constData();
    EXPECT_TRUE(main[0].endsWith("app start"));
    EXPECT_TRUE(main[1].startsWith("3-7 9:5:4 0 [WARN]")) << main[1].constData();
    EXPECT_TRUE(main[1].endsWith("init app"));
    EXPECT_TRUE(main[2].startsWith("3-7 9:5:6 0 [INFO]")) << main[2].constData();
    EXPECT_TRUE(main[2].endsWith("init log"));
    EXPECT_FALSE(QFile::exists(logPath("web.log"))) << "a DEBUG web record is never written";
    EXPECT_TRUE(fileLines("putty.log").first().endsWith("putty record"));
    // Four queued records plus "init log". The web DEBUG record counts too, because the level
    // threshold holds back the file but not the echo.
    EXPECT_EQ(console.size(), 5);
}

TEST_F(LogerFixture, RollsAtTheLimitEveryTenthWrite)
{
    // init hasn't run yet, so the folder for the planted files has to be made here.
    QDir().mkpath(dir.path() + QStringLiteral("/log"));
    const qint64 limit = 1048576;
    // Leaves 199 bytes below the limit: enough for the short "init log" line, but not for the nine
    // records that follow, whose texts alone take at least 441 bytes.
    ASSERT_TRUE(writeFile(logPath("pallastro.log"), QByteArray(limit - 200, 'a') + '\n'));
    ASSERT_TRUE(writeFile(logPath("pallastro.bak.log"), "old backup\n"));
    loger.init(dir.path(), 1); // "init log" is the first append: still below the limit
    EXPECT_TRUE(QFile::exists(logPath("pallastro.log")));
    // Appends 2 to 10. The size is looked at on the first append and then on every tenth one after
    // it, so none of these can roll the file.
    for (int i = 2; i <= 10; ++i) {
        loger.info(Logs::main, QStringLiteral("record %1 ").arg(i) + QString(40, QLatin1Char('z')));
    }
    EXPECT_GT(QFileInfo(logPath("pallastro.log")).size(), limit) << "over the limit, but not checked yet";
    EXPECT_EQ(readFile(logPath("pallastro.bak.log")), QByteArray("old backup\n"));

    loger.info(Logs::main, QStringLiteral("record 11")); // the 11th append checks and rolls
    EXPECT_FALSE(QFile::exists(logPath("pallastro.log")));
    // The check comes after the write, so the record that triggers the roll is the last line of
    // the backup. The earlier backup is replaced, not extended.
    const QByteArray backup = readFile(logPath("pallastro.bak.log"));
    EXPECT_TRUE(backup.startsWith("aaaa"));
    EXPECT_TRUE(backup.endsWith("record 11\n"));

    // A roll leaves no current file behind; the next append creates it.
    loger.info(Logs::main, QStringLiteral("record 12"));
    const auto fresh = fileLines("pallastro.log");
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_TRUE(fresh.first().endsWith("record 12"));
    // The newly created file must be unreadable for group and others.
    EXPECT_EQ(QFileInfo(logPath("pallastro.log")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(LogerFixture, LimitBelowOneMeansOneMegabyte)
{
    for (int configured : {0, -3}) {
        QTemporaryDir local;
        Loger log;
        log.setConsole([](const QByteArray&) {});
        QDir().mkpath(local.path() + QStringLiteral("/log"));
        const QString path = local.path() + QStringLiteral("/log/web.log");
        // Already exactly one megabyte, so any record takes it past the limit.
        ASSERT_TRUE(writeFile(path, QByteArray(1048576, 'w')));
        log.init(local.path(), configured);
        // "init log" went to the main channel, yet this still counts as a first append: appends
        // are counted for each channel separately.
        log.info(Logs::web, QStringLiteral("first"));
        EXPECT_FALSE(QFile::exists(path)) << "configured " << configured << ": the first append rolls";
        EXPECT_TRUE(readFile(local.path() + QStringLiteral("/log/web.bak.log")).endsWith("first\n"));
    }
    // Just below the limit: kept.
    QTemporaryDir local;
    Loger log;
    log.setConsole([](const QByteArray&) {});
    QDir().mkpath(local.path() + QStringLiteral("/log"));
    const QString path = local.path() + QStringLiteral("/log/putty.log");
    // Taken literally, a limit of zero would roll even these 1000 bytes on the first append. The
    // file staying in place shows that 0 was turned into one megabyte.
    ASSERT_TRUE(writeFile(path, QByteArray(1000, 'p')));
    log.init(local.path(), 0);
    log.info(Logs::putty, QStringLiteral("first"));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(LogerFixture, NoLogFolderMeansConsoleOnly)
{
    // A plain file stands where the data folder should be. Creating a folder beneath it fails for
    // every user, even one whom permissions wouldn't stop.
    const QString blocker = dir.path() + QStringLiteral("/file");
    ASSERT_TRUE(writeFile(blocker, "not a folder"));
    loger.init(blocker, 2);
    loger.error(Logs::main, QStringLiteral("still printed"));
    EXPECT_TRUE(console.last().contains("[ERROR]"));
    EXPECT_TRUE(console.last().endsWith("still printed\n"));
    EXPECT_FALSE(QFile::exists(blocker + QStringLiteral("/log")));
}

TEST_F(LogerFixture, FilesAreAppendedAcrossRuns)
{
    {
        // The inner scope destroys this logger before the second one opens the same file, as when
        // a run has ended.
        Loger first;
        first.setConsole([](const QByteArray&) {});
        first.init(dir.path(), 2);
        first.info(Logs::main, QStringLiteral("run one"));
    }
    loger.init(dir.path(), 2);
    loger.info(Logs::main, QStringLiteral("run two"));
    const auto lines = fileLines("pallastro.log");
    // Each run writes "init log" and then its own record, so the runs' texts sit at indexes 1 and
    // 3.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].endsWith("run one"));
    EXPECT_TRUE(lines[3].endsWith("run two"));
}

TEST_F(LogerFixture, RecordsFromSeveralThreadsNeverInterleave)
{
    loger.init(dir.path(), 2);
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The fixture's console list has no lock of its own, so this also needs Loger to call the
        // console function from one thread at a time.
        workers.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                loger.debug(Logs::putty, QStringLiteral("worker %1 record %2").arg(t).arg(i));
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const auto lines = fileLines("putty.log");
    ASSERT_EQ(lines.size(), threads * perThread);
    // The number expected next from each worker. Lines of different workers may mix freely, but
    // worker 2 must still show 0, 1, 2 and so on.
    std::vector<int> next(threads, 0);
    for (const QByteArray& line : lines) {
        // The worker number is matched as a single digit, so `threads` must stay below ten.
        const auto m = QRegularExpression(QStringLiteral(R"(\[DEBUG\] \[\d+\] worker (\d) record (\d+)$)"))
                           .match(QString::fromUtf8(line));
        ASSERT_TRUE(m.hasMatch()) << line.constData();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++) << "each thread's records stay in order";
    }
}

namespace {

// A real second (and third) process writing into the same log folder.
class Writer {
public:
    // Doesn't wait for the program to start: QProcess buffers what is written meanwhile, and a
    // failed start shows up as answered() returning false.
    Writer(const QString& dataDir, const QString& tag) : tag(tag)
    {
        process.setProgram(testing_support::binDir() + QStringLiteral("/app_loger_writer"));
        process.setArguments({dataDir, tag});
        process.start();
    }
    ~Writer()
    {
        // End of input finishes the helper's read loop, so it normally exits by itself. Killing is
        // the fallback, and the second wait avoids destroying a QProcess that is still running.
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Queues the request without waiting for the answer; answered() does the waiting, and write()
    // joins the two.
    void ask(int count) { process.write(QByteArray::number(count) + '\n'); }
    bool answered()
    {
        // Reads only once a complete line is there, so an answer arriving in pieces isn't misread.
        // The 30 seconds apply to each wait, not to the whole answer.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(30000)) {
                return false;
            }
        }
        return process.readLine() == "done\n";
    }
    bool write(int count)
    {
        ask(count);
        return answered();
    }

    QString tag;
    QProcess process;
};

// Where each record "<tag> <number>" of the writers was found.
struct Found {
    // One file name for each time the record was seen: a missing key means lost, two names mean
    // written twice.
    std::map<std::pair<QString, int>, QStringList> places;
    int torn = 0; // lines that are no whole record
};

Found findRecords(const QString& logDir)
{
    // Anchored at both ends and asking for exactly the 100 padding characters the helper writes,
    // so a shortened line or two lines run together count as torn.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d+-\d+ \d+:\d+:\d+ \d+ \[INFO\] \[\d+\] (\w+) (\d+) x{100}$)"));
    Found found;
    for (const char* file : {"pallastro.bak.log", "pallastro.log"}) {
        const QString text = QString::fromUtf8(readFile(logDir + QLatin1Char('/') + QLatin1String(file)));
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Each writer's init adds one such line to the main file, and it carries no tag or
            // number.
            if (line.endsWith(QStringLiteral("init log"))) {
                continue;
            }
            const auto m = shape.match(line);
            if (!m.hasMatch()) {
                ++found.torn;
                continue;
            }
            found.places[{m.captured(1), m.captured(2).toInt()}].append(QLatin1String(file));
        }
    }
    return found;
}

} // namespace

// Two instances share the data folder; one rolls the file while the other
// holds it open. The other's next records must go to the new file, and no
// record may be lost or doubled.
TEST(LogerProcesses, RecordsOfBothProcessesSurviveARoll)
{
    QTemporaryDir data;
    const QString logDir = data.path() + QStringLiteral("/log");
    // About 140 bytes a record: each writer alone stays below the 1 MB
    // limit, together they pass it during the second writer's run.
    constexpr int firstRun = 5000;
    // At 140 bytes, 10000 records make about 1.4 MB, so roughly 0.35 MB is in the new file after
    // the roll. These 200 more add about 28 KB, which can't cause a second roll that would discard
    // the backup.
    constexpr int secondRun = 100;
    Writer a(data.path(), QStringLiteral("a"));
    Writer b(data.path(), QStringLiteral("b"));
    ASSERT_TRUE(a.write(firstRun));
    ASSERT_FALSE(QFile::exists(logDir + QStringLiteral("/pallastro.bak.log"))) << "not over the limit yet";
    ASSERT_TRUE(b.write(firstRun));
    ASSERT_TRUE(QFile::exists(logDir + QStringLiteral("/pallastro.bak.log"))) << "b rolled the file";
    ASSERT_TRUE(a.write(secondRun));
    ASSERT_TRUE(b.write(secondRun));

    const Found found = findRecords(logDir);
    EXPECT_EQ(found.torn, 0);
    for (const QString& tag : {QStringLiteral("a"), QStringLiteral("b")}) {
        // The helper keeps counting from one request to the next, so the second run has numbers
        // 5000 to 5099.
        for (int n = 0; n < firstRun + secondRun; ++n) {
            const auto it = found.places.find({tag, n});
            ASSERT_NE(it, found.places.end()) << tag.toStdString() << " " << n << " lost";
            ASSERT_EQ(it->second.size(), 1) << tag.toStdString() << " " << n << " doubled";
            if (n >= firstRun) {
                ASSERT_EQ(it->second.first(), QStringLiteral("pallastro.log"))
                    << tag.toStdString() << " " << n << " written after the roll, into the backup";
            }
        }
    }
}

// Both write at once across several rolls. Only a whole older backup may
// go: what is left of each writer is an unbroken run up to its last record,
// each record once.
TEST(LogerProcesses, ConcurrentWritersAcrossRollsKeepUnbrokenRuns)
{
    QTemporaryDir data;
    const QString logDir = data.path() + QStringLiteral("/log");
    // The second roll replaces the first backup, so early records are expected to disappear and
    // the test can't ask for all of them.
    constexpr int records = 9000; // about 2.5 MB together: at least two rolls
    Writer a(data.path(), QStringLiteral("a"));
    Writer b(data.path(), QStringLiteral("b"));
    a.ask(records);
    b.ask(records);
    ASSERT_TRUE(a.answered());
    ASSERT_TRUE(b.answered());

    const Found found = findRecords(logDir);
    EXPECT_EQ(found.torn, 0);
    for (const QString& tag : {QStringLiteral("a"), QStringLiteral("b")}) {
        // Walks back from the last record while numbers are present. If 3100 to 8999 were found,
        // `first` ends at 3100; if 8999 itself is missing it stays at 9000 and the assertion stops
        // the test.
        int first = records;
        while (first > 0 && found.places.count({tag, first - 1}) != 0) {
            --first;
        }
        ASSERT_LT(first, records) << tag.toStdString() << ": the last record is lost";
        int keptBeforeAGap = 0;
        int doubled = 0;
        for (int n = 0; n < records; ++n) {
            const auto it = found.places.find({tag, n});
            // Record `first - 1` is missing by construction, so anything kept below it lies before
            // a gap.
            keptBeforeAGap += n < first && it != found.places.end() ? 1 : 0;
            // From `first` on, every record is known to exist. The test on `n` comes first, so
            // `it` isn't dereferenced for a missing one.
            doubled += n >= first && it->second.size() != 1 ? 1 : 0;
        }
        EXPECT_EQ(keptBeforeAGap, 0) << tag.toStdString() << " lost records between kept ones";
        EXPECT_EQ(doubled, 0) << tag.toStdString();
    }
}
