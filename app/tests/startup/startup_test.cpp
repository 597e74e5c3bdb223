// Starts the real pallastro executable and reads what it leaves behind.

#include "support/db_lock.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

using testing_support::binDir;
using testing_support::logOf;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::startPallastro;
using testing_support::waitUntil;

namespace {

// Upper limit for each wait on one start-up step, not for a whole test: a test that waits for the
// log and then for the console may use it twice.
constexpr int startTimeoutMs = testing_support::programStateTimeoutMs;

// One record per line start: "M-D H:m:s u [LEVEL] [pid] text".
struct Record {
    // QList compares element by element from the front, so with the month first the later record
    // is the greater one: {3, 9, 23, 59, 59} is less than {3, 10, 0, 0, 0}.
    QList<int> time; // month, day, hour, minute, second
    QString level;
    qint64 pid = 0;
    // Can span several lines joined by '\n', so a test that expects a single-line record compares
    // the whole text and one that expects more writes the '\n' itself.
    QString text;
};

// Splits the log into lines and starts a new record at each line that has the full record shape.
// Other lines belong to the record before them. An empty log gives an empty list, so callers check
// the size before they index.
QList<Record> recordsOf(const QString& log)
{
    // Static, so the pattern is built once for all calls. Groups 1 to 5 are the time, 6 the
    // fraction of the second, 7 the level, 8 the process id and 9 the text. Group 6 is matched but
    // not kept, so records within one second have equal times.
    static const QRegularExpression shape(
        QStringLiteral(R"(^(\d{1,2})-(\d{1,2}) (\d{1,2}):(\d{1,2}):(\d{1,2}) (\d{1,3}) \[(DEBUG|INFO|WARN|ERROR)\] \[(\d+)\] (.*)$)"));
    QList<Record> records;
    // Empty lines are dropped here, so a blank line inside a record of several lines does not show
    // up in its text.
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = shape.match(line);
        if (!m.hasMatch()) {
            // Without this check last() would be called on an empty list when the log begins with
            // a line of another shape. Such a line is left out.
            if (!records.isEmpty()) {
                records.last().text += QLatin1Char('\n') + line; // a record of several lines
            }
            continue;
        }
        // For example "3-9 14:05:07 42 [INFO] [812] init app" gives time {3, 9, 14, 5, 7}, level
        // INFO, pid 812 and text "init app".
        Record r;
        for (int i = 1; i <= 5; ++i) {
            r.time.append(m.captured(i).toInt());
        }
        r.level = m.captured(7);
        r.pid = m.captured(8).toLongLong();
        r.text = m.captured(9);
        records.append(r);
    }
    return records;
}

} // namespace

TEST(StartUp, LaysOutTheDataFolderAndLogsInOrder)
{
    QTemporaryDir data;
    // Declared after the folder and so destroyed before it: the handle of the process goes first,
    // then the folder it writes to. The other tests keep the same order.
    auto run = startPallastro(data.path(), {});
    // This is the last of the records expected below, so once it is in the file the earlier ones
    // can be compared without further waiting.
    ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("init main channel")); },
                          startTimeoutMs))
        << logOf(data.path()).toStdString();
    // The console is a separate stream from the log file and needs its own wait. Each poll calls
    // collect() before it looks at run->out.
    ASSERT_TRUE(waitUntil([&] { run->collect(); return run->out.contains("start ipc server"); }, startTimeoutMs));
    EXPECT_EQ(run->process->state(), QProcess::Running) << "the program keeps running";

    // Mode 0700 leaves the folders to their owner alone, and the log file below gets 0600 for the
    // same reason: others can neither list nor read.
    for (const char* folder : {"", "/conf", "/cli_log", "/temp", "/log"}) {
        const QString path = data.path() + QLatin1String(folder);
        EXPECT_TRUE(QFileInfo(path).isDir()) << folder;
        EXPECT_EQ(modeOf(path), 0700u) << folder;
    }
    // A start with nothing configured logs "init config" but leaves no settings file behind.
    EXPECT_FALSE(QFileInfo::exists(data.path() + QStringLiteral("/conf/pallastro.ini")));
    EXPECT_EQ(modeOf(data.path() + QStringLiteral("/log/pallastro.log")), 0600u);

    const QList<Record> records = recordsOf(logOf(data.path()));
    // The order of this list is the order the records must have in the log, with nothing in
    // between, because both lists are walked with the same index.
    const QStringList expected = {
        QStringLiteral("app start"),         QStringLiteral("init app"),    QStringLiteral("init file sys"),
        QStringLiteral("working dir is "),   QStringLiteral("user data dir is ") + data.path() + QLatin1Char('/'),
        QStringLiteral("init config"),       QStringLiteral("init log"),    QStringLiteral("init main channel"),
    };
    // Must stop the test on failure, since the loop reads records[i] for each expected index. More
    // records than expected are fine, as start-up goes on logging.
    ASSERT_GE(records.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Only the beginning is compared, because the working directory is a path the test does
        // not fix. A record that must match whole is checked on its own below.
        EXPECT_TRUE(records[i].text.startsWith(expected[i])) << i << ": " << records[i].text.toStdString();
        EXPECT_EQ(records[i].level, QStringLiteral("INFO")) << i;
        // The process id in the record ties it to the process started here.
        EXPECT_EQ(records[i].pid, run->process->processId()) << i;
        if (i > 0) {
            EXPECT_GE(records[i].time, records[i - 1].time) << "time goes back at record " << i;
        }
    }
    // The prefix check in the loop would also accept an argument list, which is logged as a second
    // line of this record.
    EXPECT_EQ(records[0].text, QStringLiteral("app start")) << "no arguments, no list";
    // Everything written to the file was also echoed on the console.
    run->collect();
    // This line has no time or level, and startsWith shows that it comes before any echoed record.
    EXPECT_TRUE(run->out.startsWith("create app\n"));
    EXPECT_TRUE(run->out.contains("[INFO] [" + QByteArray::number(run->process->processId()) + "] init log"));
}

TEST(StartUp, RemovesKeyFilesThatAnEarlierRunLeftBehind)
{
    QTemporaryDir data;
    const QString temp = data.path() + QStringLiteral("/temp/");
    // The folder and both files are made before the program starts, so it finds them as leftovers
    // of another run.
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString old = temp + QStringLiteral("old-key");
    const QString fresh = temp + QStringLiteral("fresh-key");
    ASSERT_TRUE(testing_support::writeFile(old, "key"));
    ASSERT_TRUE(testing_support::writeFile(fresh, "key"));
    // Ten minutes back for one file, while the other keeps the time of its writing a moment ago.
    // Age is thus the only difference between them besides the name.
    ASSERT_TRUE(testing_support::setModifiedSecsAgo(old, 600));
    auto run = startPallastro(data.path(), {});
    // The removal has to be done by the time this record is written, since the files are looked at
    // right after it without another wait.
    ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("init main channel")); },
                          startTimeoutMs));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh)) << "a young key file may be another running instance's";
}

TEST(StartUp, ArgumentThatIsNoLinkBringsTheWindowForward)
{
    QTemporaryDir data;
    auto run = startPallastro(data.path(), {QStringLiteral("notes.txt")});
    ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("parser arg fail")); },
                          startTimeoutMs))
        << logOf(data.path()).toStdString();
    // The log record alone does not show that the window was asked for; that answer is read from
    // the console output.
    ASSERT_TRUE(waitUntil([&] { run->collect(); return run->out.contains("foregroundWindow 0x"); }, startTimeoutMs))
        << "the executable answered the foreground request";
    const QList<Record> records = recordsOf(logOf(data.path()));
    ASSERT_FALSE(records.isEmpty());
    // The argument list is on a line of its own in the log, which recordsOf joins to the record
    // with '\n'.
    EXPECT_EQ(records[0].text, QStringLiteral("app start\n[notes.txt]"));
    // The position of the record is left open, but level and text have to match in one and the
    // same record. The wait above looked at the text only.
    bool errorSeen = false;
    for (const Record& r : records) {
        errorSeen = errorSeen || (r.level == QStringLiteral("ERROR") && r.text == QStringLiteral("parser arg fail"));
    }
    EXPECT_TRUE(errorSeen);
}

TEST(StartUp, LaunchLinkNeverReachesLogOrConsole)
{
    QTemporaryDir data;
    // Kept apart from the scheme so that the searches below look for the payload alone: the scheme
    // may be logged, what follows it may not.
    const QString payload = QStringLiteral("eyJ0aWNrZXQiOiJTRUNSRVQtVElDS0VUIn0=");
    auto run = startPallastro(data.path(), {QStringLiteral("tqlaunchpallastro://") + payload});
    ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("init main channel")); },
                          startTimeoutMs));
    // Waiting for the foreground request as well as the log makes sure that the link has been
    // handled before the output is searched.
    ASSERT_TRUE(waitUntil([&] { run->collect(); return run->out.contains("foregroundWindow"); }, startTimeoutMs));
    // The process is ended before the search, so no file changes under it, and the last collect()
    // picks up what was still in the pipes.
    run->process->kill();
    run->process->waitForFinished(5000);
    run->collect();
    const QList<Record> records = recordsOf(logOf(data.path()));
    ASSERT_FALSE(records.isEmpty());
    // Proves that the argument was logged at all. Without it the searches below would also pass if
    // the program had never received the link.
    EXPECT_TRUE(records[0].text.startsWith(QStringLiteral("app start\n[tqlaunchpallastro://")));
    EXPECT_FALSE(run->out.contains(payload.toUtf8()));
    EXPECT_FALSE(run->err.contains(payload.toUtf8()));
    // Goes through the subfolders too, so the search covers what was written to conf, cli_log and
    // temp and not just the log itself.
    QDirIterator files(data.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(readFile(file).contains(payload.toUtf8())) << file.toStdString();
        EXPECT_FALSE(readFile(file).contains("SECRET")) << file.toStdString();
    }
}

TEST(StartUp, DataFolderThatCannotBeMadeStopsStartUpAndSaysSo)
{
    QTemporaryDir root;
    // A regular file stands where a parent folder is needed. Making a folder below it fails for
    // every user, including root, which a test based on permissions could not promise.
    const QString blocker = root.path() + QStringLiteral("/file");
    ASSERT_TRUE(testing_support::writeFile(blocker, "x"));
    const QString data = blocker + QStringLiteral("/data");
    auto run = startPallastro(data, {});
    // Waits on the error stream, because without a data folder there is no log file to poll.
    ASSERT_TRUE(waitUntil([&] { run->collect(); return run->err.contains("start-up failed"); }, startTimeoutMs))
        << run->err.toStdString();
    EXPECT_TRUE(run->err.contains("cannot create folder")) << run->err.toStdString();
    // The records stay queued: no log is written anywhere, not even on the console.
    run->collect();
    EXPECT_FALSE(run->out.contains("[INFO]"));
    EXPECT_FALSE(run->out.contains("zoned exception"));
    EXPECT_EQ(run->process->state(), QProcess::Running) << "the message box waits for the user";
}

TEST(StartUp, MissingApplicationLibraryExitsWithOne)
{
    QTemporaryDir alone;
    const QString program = alone.path() + QStringLiteral("/pallastro");
    // Only the executable is copied, so the application library is not beside it in the new
    // folder.
    ASSERT_TRUE(QFile::copy(binDir() + QStringLiteral("/pallastro"), program));
    // A usable data folder, so that the missing library is the only thing that can stop this
    // start.
    QTemporaryDir data;
    auto run = startPallastro(data.path(), {}, {}, program);
    // The process has to end by itself within the limit; nothing here asks it to quit.
    ASSERT_TRUE(run->process->waitForFinished(startTimeoutMs));
    run->collect();
    EXPECT_EQ(run->process->exitCode(), 1);
    EXPECT_TRUE(run->err.contains("cannot load the application library")) << run->err.toStdString();
}

// The end of the desktop session (SIGHUP) or a service manager (SIGTERM)
// asks the program to end: it quits as at a window close and leaves with 0.
TEST(StartUp, EndOfSessionQuitsCleanly)
{
    // The name is used twice: in the trace of a failure and in the "quit on" record that the
    // program is expected to write.
    const struct {
        int signalNumber;
        const char* name;
    } rows[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each signal, so the log read at the end holds the records of one run
        // only.
        QTemporaryDir data;
        auto run = startPallastro(data.path(), {});
        // The home page shows only after start-up has finished.
        ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("login info use config")); },
                              startTimeoutMs))
            << logOf(data.path()).toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(run->process->processId()), row.signalNumber), 0);
        ASSERT_TRUE(run->process->waitForFinished(startTimeoutMs));
        run->collect();
        // A signal left to its default action would end the process too, but QProcess would then
        // report CrashExit. NormalExit shows that the program handled it.
        EXPECT_EQ(run->process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->process->exitCode(), 0);
        const QList<Record> records = recordsOf(logOf(data.path()));
        // Start-up may still log while the quit waits for the last writes.
        QStringList quitting;
        // Picks out the three kinds of quit record in log order and passes over everything else.
        for (const Record& record : records) {
            if (record.text.startsWith(QStringLiteral("quit on ")) || record.text == QStringLiteral("app on quit")
                || record.text == QStringLiteral("app exit")) {
                quitting.append(record.text);
            }
        }
        // Joined into one string, so a missing, repeated or misplaced record fails the comparison.
        // For SIGTERM it must be "quit on SIGTERM|app on quit|app exit".
        EXPECT_EQ(quitting.join(QLatin1Char('|')).toStdString(),
                  "quit on " + std::string(row.name) + "|app on quit|app exit")
            << logOf(data.path()).toStdString();
    }
}

// Whether the process ignores the signal (its disposition as the kernel shows it).
bool ignores(qint64 pid, int signalNumber)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    // The leading newline ties the match to the start of a line.
    const qsizetype at = status.indexOf("\nSigIgn:");
    // No such line means that nothing usable was read, for instance because the process has gone;
    // that counts as not ignoring.
    if (at < 0) {
        return false;
    }
    // The text searched for has 8 characters, so the value begins at at + 8. The search for the
    // end of the line starts at at + 1 to step over the newline that opens the match.
    const QByteArray mask = status.mid(at + 8, status.indexOf('\n', at + 1) - at - 8).trimmed();
    // The mask is hexadecimal, with signal n at bit n - 1. SIGPIPE is 13, so 0000000000001000
    // shifted right by 12 gives 1.
    return (mask.toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
}

// Making the Qt application alone takes a while: a request to end that comes
// meanwhile still ends the program cleanly.
TEST(StartUp, SigtermWhileStartingQuitsCleanly)
{
    // Several delays, so that the signal meets start-up at different points, beginning with the
    // moment right after main is seen to run.
    for (int delayMs : {0, 5, 20, 50}) {
        SCOPED_TRACE(delayMs);
        QTemporaryDir data;
        // Started with QProcess directly, so the test has to set up the environment itself: the
        // data folder, a platform that needs no display, and no assets folder from outside.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PALLASTRO_DATA_DIR"), data.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("PALLASTRO_ASSETS_DIR"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        // The program ignores SIGPIPE as the first thing it does in main;
        // nothing may have it ignored before.
        process.setChildProcessModifier([] { std::signal(SIGPIPE, SIG_DFL); });
        process.start(binDir() + QStringLiteral("/pallastro"), {});
        // From here on the child runs with SIGPIPE at its default, so an ignored SIGPIPE can only
        // be the program's own doing. An ignored signal would otherwise be inherited through exec.
        ASSERT_TRUE(process.waitForStarted());
        const qint64 pid = process.processId();
        QElapsedTimer clock;
        clock.start();
        // Polls without a pause, so the delay below counts from very near the moment main began.
        // The time limit keeps it from spinning for good.
        while (!ignores(pid, SIGPIPE) && clock.elapsed() < startTimeoutMs && process.state() == QProcess::Running) {
        }
        ASSERT_TRUE(ignores(pid, SIGPIPE)) << "main never began";
        // usleep takes microseconds: a delay of 20 becomes 20000.
        QThread::usleep(static_cast<unsigned long>(delayMs) * 1000);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        ASSERT_TRUE(process.waitForFinished(startTimeoutMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by signal " << process.exitCode();
        EXPECT_EQ(process.exitCode(), 0);
    }
}

// The local login that process tests use is a hook of the test build of the
// executable: the shipped program ignores it.
TEST(StartUp, ShippedProgramHasNoTestLogin)
{
    QTemporaryDir data;
    // The third argument asks for a login as u1, and the fourth picks the shipped executable in
    // place of the test build that is started by default.
    auto run = startPallastro(data.path(), {}, QStringLiteral("u1"), binDir() + QStringLiteral("/pallastro"));
    ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("login info use config")); },
                          startTimeoutMs))
        << logOf(data.path()).toStdString();
    EXPECT_FALSE(logOf(data.path()).contains(QStringLiteral("ipc server declare")));
    EXPECT_FALSE(QFile::exists(data.path() + QStringLiteral("/ipc.ini")));

    // The test build, started the same way, logs in at that point.
    QTemporaryDir seamed;
    // The counterpart of the check above: the same request does lead to a login here, so its
    // absence there is not due to a request that never works.
    auto test = startPallastro(seamed.path(), {}, QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] { return logOf(seamed.path()).contains(QStringLiteral("login info use config")); },
                          startTimeoutMs));
    // The window may be up before start-up has finished: the login follows.
    EXPECT_TRUE(waitUntil([&] { return logOf(seamed.path()).contains(QStringLiteral("ipc server declare u1")); },
                          startTimeoutMs));
}

namespace {

// The tables of a session.db and the favourites it holds, read by Python.
QString storeSummary(const QString& path)
{
    // Prints the sorted table names, a space and the sorted favourites, such as
    // "CONNECTION,RECENT,RECENT_INCIDENT Sites". Without favourites the space at the end is
    // trimmed. A store without a CONNECTION table is not asked for its rows, which would be an
    // error. If Python gives no result, the text returned equals no expected summary.
    const auto out = testing_support::runPython(
        QStringLiteral("import sqlite3\n"
                       "db = sqlite3.connect('%1')\n"
                       "tables = [r[0] for r in db.execute(\"SELECT name FROM sqlite_master WHERE type = 'table' "
                       "ORDER BY name\")]\n"
                       "rows = [r[0] for r in db.execute('SELECT name FROM CONNECTION ORDER BY name')] "
                       "if 'CONNECTION' in tables else []\n"
                       "print(','.join(tables) + ' ' + ','.join(rows))\n")
            .arg(path));
    return out ? QString::fromUtf8(*out).trimmed() : QStringLiteral("<unreadable>");
}

// Returns the result and does not assert, so that the caller's ASSERT_TRUE ends the test itself
// and can add the log to the message.
bool homePageUp(const QString& dataDir)
{
    return waitUntil([&] { return logOf(dataDir).contains(QStringLiteral("home page init")); }, startTimeoutMs);
}

} // namespace

// A session.db of random bytes: the program comes up as on a first start,
// with the damaged file kept aside under a dated name and the user told where.
TEST(StartUp, DamagedSessionStoreIsKeptAsideAndStartUpGoesOn)
{
    QTemporaryDir data;
    const QString store = data.path() + QStringLiteral("/session.db");
    QByteArray random(16384, Qt::Uninitialized);
    // fillRange counts 32-bit values, not bytes: 16384 / 4 = 4096 of them overwrite the whole
    // uninitialized array.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    ASSERT_TRUE(testing_support::writeFile(store, random));
    auto run = startPallastro(data.path(), {});
    ASSERT_TRUE(homePageUp(data.path())) << logOf(data.path()).toStdString();
    EXPECT_EQ(run->process->state(), QProcess::Running);

    // The window is up while the store opens: the damaged file goes aside then.
    QStringList aside;
    EXPECT_TRUE(waitUntil([&] {
        // The date in the name is not known here, so a wildcard finds the file. The list is filled
        // anew on each poll and used after the wait.
        aside = QDir(data.path()).entryList({QStringLiteral("session.db.damaged-*")}, QDir::Files);
        // The order matters: sqlite3.connect creates a file that is missing, so Python opens the
        // store only after the damaged file has been seen under its new name.
        return !aside.isEmpty() && storeSummary(store) == QStringLiteral("CONNECTION,RECENT,RECENT_INCIDENT");
    }, startTimeoutMs));
    ASSERT_EQ(aside.size(), 1);
    const QString kept = data.path() + QLatin1Char('/') + aside.first();
    // The bytes are compared whole: the damaged file must be moved as it is, not repaired or cut.
    EXPECT_EQ(readFile(kept), random);
    EXPECT_EQ(storeSummary(store), QStringLiteral("CONNECTION,RECENT,RECENT_INCIDENT"));
    const QString log = logOf(data.path());
    // The full path must be in the log exactly once, which shows that the user is told where the
    // file went and is not told twice.
    EXPECT_EQ(log.count(kept), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("could not start")));
}

// Another program holds session.db for two seconds while the program starts:
// it waits, comes up, and the stored favourites are all still there.
TEST(StartUp, BrieflyLockedSessionStoreIsWaitedFor)
{
    QTemporaryDir data;
    const QString store = data.path() + QStringLiteral("/session.db");
    // Creates only the CONNECTION table, with one favourite. The two other tables in the final
    // summary can then only come from the program, after it got past the lock.
    ASSERT_TRUE(testing_support::runPython(
        QStringLiteral("import sqlite3\n"
                       "db = sqlite3.connect('%1')\n"
                       "db.execute('CREATE TABLE CONNECTION (_id TEXT NOT NULL, parentId TEXT, name TEXT NOT NULL, "
                       "userId TEXT, type TEXT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (_id), "
                       "UNIQUE (parentId, name, userId))')\n"
                       "db.execute(\"INSERT INTO CONNECTION VALUES ('f', '', 'Sites', '', 'Folder', '')\")\n"
                       "db.commit()\n")
            .arg(store)));
    // A negative time means the lock is held until release(), so its length does not depend on how
    // fast the program starts.
    SqliteLockHolder holder(store, -1);
    // The lock must be in place before the program starts; otherwise it could open the store at
    // once and the test would show nothing.
    ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
    auto run = startPallastro(data.path(), {});
    // The store is opened right after the main channel: from then on the
    // lock is kept for two more seconds.
    ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("init main channel")); },
                          startTimeoutMs));
    // A condition that never holds makes this a plain pause of two seconds, so the result is of no
    // interest.
    waitUntil([] { return false; }, 2000);
    holder.release();
    // Waits until the other process has committed and said so, not just until it was asked to.
    EXPECT_TRUE(holder.waitReleased());
    ASSERT_TRUE(homePageUp(data.path())) << logOf(data.path()).toStdString();
    EXPECT_EQ(run->process->state(), QProcess::Running);
    const QString log = logOf(data.path());
    EXPECT_FALSE(log.contains(QStringLiteral("locked"))) << log.toStdString();
    EXPECT_TRUE(QDir(data.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
    EXPECT_EQ(storeSummary(store), QStringLiteral("CONNECTION,RECENT,RECENT_INCIDENT Sites"));
}

// Locked for longer than the program waits: the user is told, the program
// starts anyway, and the store is left as it was.
TEST(StartUp, StoreLockedPastTheWaitIsReportedAndStartUpGoesOn)
{
    QTemporaryDir data;
    const QString store = data.path() + QStringLiteral("/session.db");
    // A table the program does not use, so the summary at the end shows whether the store was
    // filled, replaced or left alone.
    ASSERT_TRUE(testing_support::runPython(
        QStringLiteral("import sqlite3\nsqlite3.connect('%1').execute('CREATE TABLE keep (a)')\n").arg(store)));
    SqliteLockHolder holder(store, -1);
    ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
    auto run = startPallastro(data.path(), {});
    // Ten seconds more than usual, because the message comes only after the program's own wait for
    // the lock has run out.
    ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("is locked by another program")); },
                          startTimeoutMs + 10000))
        << logOf(data.path()).toStdString();
    ASSERT_TRUE(homePageUp(data.path())) << logOf(data.path()).toStdString();
    EXPECT_EQ(run->process->state(), QProcess::Running);
    EXPECT_FALSE(logOf(data.path()).contains(QStringLiteral("could not start")));
    // The lock has to go before the summary is read, since an exclusive lock can keep Python out
    // of the file as well.
    holder.release();
    EXPECT_TRUE(holder.waitReleased());
    EXPECT_EQ(storeSummary(store), QStringLiteral("keep")) << "nothing was created or moved";
    EXPECT_TRUE(QDir(data.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
}
