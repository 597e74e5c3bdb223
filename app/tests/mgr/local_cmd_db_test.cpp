// The command-history database against a real cmdhis.db in a temporary user
// data folder, read back independently with the sqlite3 command and Python.

#include "mgr/local_cmd_db.h"

#include "app.h"
#include "support/test_support.h"
#include "util/cmd_input_info.h"
#include "util/config.h"
#include "util/database.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "util/sqlite_library.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testing_support::binDir;
using testing_support::readFile;
using testing_support::runPython;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// A new name for each test keeps its rows and log lines apart from those of other tests. The
// braces are left out because a table name with braces is refused.
QString newTable()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString dbPath()
{
    return app.fileSys->getHisDbFile();
}

// The log is set up once for the whole suite and may still hold lines of earlier tests. Most
// checks therefore look for a message together with a table name that is new in that test.
QString logText()
{
    return QString::fromUtf8(readFile(app.fileSys->getUserDataDir() + QStringLiteral("log/pallastro.log")));
}

// Runs the sqlite3 command on cmdhis.db.
QString sqliteCli(const QStringList& args)
{
    // The database file goes first and each argument is then run as a command. Error output is
    // appended to the result, so a failing statement shows up in the comparison instead of looking
    // like an empty answer.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), QStringList{dbPath()} + args);
    if (!process.waitForFinished(60000)) {
        return QStringLiteral("<sqlite3 did not finish>");
    }
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// The microseconds become both the time and the id of the row. Only a null data argument gets the
// default output; an empty string that is not null stays empty.
LocalCmd makeCmd(const QString& table, qint64 micros, const QString& command, const QString& data = {})
{
    LocalCmd cmd(table, HistoryClock::fromMicros(micros));
    cmd.command = command;
    cmd.data = data.isNull() ? QStringLiteral("output of ") + command : data;
    return cmd;
}

class LocalCmdDbTest : public testing::Test {
protected:
    // The order matters: the data folder is set in the environment before the app and its file
    // system start, and the log needs the folder that the file system reports.
    static void SetUpTestSuite()
    {
        qputenv("PALLASTRO_DATA_DIR", testing_support::programDir().toUtf8());
        testing_support::ensureAppCreated();
        runSync(app.fileSys->init());
        app.config->init();
        app.log->init(app.fileSys->getUserDataDir());
    }

    void SetUp() override
    {
        // Each test opens the database anew, and init leaves no tables behind. Tests that count
        // every entry of sqlite_master depend on that.
        db = std::make_unique<LocalCmdDb>();
        runSync(db->init());
        table = newTable();
    }

    // Waits until the row is saved. Tests that want many saves under way at once call saveCommand
    // directly and keep the tasks.
    void save(const LocalCmd& cmd) { runSync(db->saveCommand(cmd)); }

    std::unique_ptr<LocalCmdDb> db;
    QString table;
};

QList<qint64> timesOf(const QList<LocalCmd>& list)
{
    QList<qint64> out;
    for (const LocalCmd& cmd : list) {
        out.append(cmd.id());
    }
    return out;
}

// Both ends are included, so range(1050, 1150) has 101 values.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> out;
    for (qint64 i = from; i <= to; ++i) {
        out.append(i);
    }
    return out;
}

} // namespace

TEST(LocalCmdTest, CleanCommandJoinsWordsWithSingleBlanks)
{
    EXPECT_EQ(LocalCmd::cleanCommand(QStringLiteral("   show    ip  route  ")), QStringLiteral("show ip route"));
    EXPECT_EQ(LocalCmd::cleanCommand(QStringLiteral(" show\tint  x ")), QStringLiteral("show\tint x"))
        << "a tab inside stays";
    // Blanks alone leave no words. In Qt a null string compares equal to an empty one, so this
    // accepts either.
    EXPECT_EQ(LocalCmd::cleanCommand(QStringLiteral("    ")), QString());
}

TEST_F(LocalCmdDbTest, ListsTheNewestOldestFirstWithinEachLimit)
{
    // 150 rows: every third one is "show run", the rest are distinct.
    for (int i = 1; i <= 150; ++i) {
        // Of the numbers 1 to 150, 50 are divisible by three and become "show run", which leaves
        // 100 distinct commands. The last row, 150, is one of the 50.
        const QString command = i % 3 == 0 ? QStringLiteral("show run") : QStringLiteral("cmd %1").arg(i);
        save(makeCmd(table, 1000 + i, command));
    }
    // The limit is the last index and not a count: 100 returns 101 rows, here the times 1050 to
    // 1150.
    const QList<LocalCmd> list = runSync(db->getList(table, 100));
    EXPECT_EQ(timesOf(list), range(1050, 1150)) << "the 101 newest, oldest first";
    for (const LocalCmd& cmd : list) {
        EXPECT_EQ(cmd.table, table);
        EXPECT_TRUE(cmd.data.isEmpty()) << "lists never carry the output";
        // The size must come from its own column, since the row arrives without the output. For
        // "show run" it is 10 + 8 = 18.
        EXPECT_EQ(cmd.dataSize, (QStringLiteral("output of ") + cmd.command).size());
    }
    // A limit beyond the number of rows returns what there is.
    EXPECT_EQ(runSync(db->getList(table, 200)).size(), 150);

    const QList<LocalCmd> byCommand = runSync(db->getListByCommand(table, QStringLiteral("show run")));
    QList<qint64> expected;
    // Eleven rows, three apart, ending with the newest: 120, 123 and so on up to 150.
    for (int i = 150 - 10 * 3; i <= 150; i += 3) {
        expected.append(1000 + i);
    }
    EXPECT_EQ(timesOf(byCommand), expected) << "the 11 newest of that command, oldest first";
    for (const LocalCmd& cmd : byCommand) {
        EXPECT_EQ(cmd.command, QStringLiteral("show run"));
        EXPECT_EQ(cmd.dataSize, 18);
        EXPECT_TRUE(cmd.data.isEmpty());
    }

    const QStringList commands = runSync(db->getCommandList(table));
    ASSERT_EQ(commands.size(), 101); // 100 distinct "cmd n" and "show run"
    EXPECT_EQ(commands.first(), QStringLiteral("show run")) << "its newest row is the newest of all";
    // Commands are ordered by their newest use, latest first. Row 150 puts "show run" on top, and
    // 149 is the next number that is not divisible by three.
    EXPECT_EQ(commands.at(1), QStringLiteral("cmd 149"));
    EXPECT_EQ(commands.last(), QStringLiteral("cmd 1"));
}

TEST_F(LocalCmdDbTest, CommandListStopsAt1001)
{
    // The saves are started without waiting for each one. The list request is made after them and
    // has to see them all.
    std::vector<QCoro::Task<>> saves;
    for (int i = 0; i < 1100; ++i) {
        saves.push_back(db->saveCommand(makeCmd(table, i + 1, QStringLiteral("cmd %1").arg(i))));
    }
    // Used again last: it becomes the newest.
    saves.push_back(db->saveCommand(makeCmd(table, 5000, QStringLiteral("cmd 0"))));
    const QStringList commands = runSync(db->getCommandList(table), 30000);
    // There are 1100 distinct commands, more than the list returns. With "cmd 0" moved to the
    // front by its second use, 1000 places remain, which "cmd 1099" down to "cmd 100" fill.
    ASSERT_EQ(commands.size(), 1001);
    EXPECT_EQ(commands.first(), QStringLiteral("cmd 0"));
    EXPECT_EQ(commands.at(1), QStringLiteral("cmd 1099"));
    EXPECT_EQ(commands.last(), QStringLiteral("cmd 100"));
}

// The time is the key of a row, so a second save with the same time replaces command and output
// together.
TEST_F(LocalCmdDbTest, SavingTheSameTimeKeepsOnlyTheSecond)
{
    save(makeCmd(table, 5000, QStringLiteral("first"), QStringLiteral("one")));
    save(makeCmd(table, 5000, QStringLiteral("second"), QStringLiteral("two")));
    const QList<LocalCmd> list = runSync(db->getList(table, 10));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].command, QStringLiteral("second"));
    EXPECT_EQ(runSync(db->getCommandData(list[0])), std::optional<QString>(QStringLiteral("two")));
}

TEST_F(LocalCmdDbTest, CommandsWithQuotesAreStoredAndFoundAsTheyAre)
{
    // Both kinds of quotes, a semicolon and a comment mark would change the statement if the text
    // were pasted into the SQL. The command has to work as a plain value in saving, in searching
    // and in the command list.
    const QString quoted = QStringLiteral("show run | include \"host\" 'name'; DROP TABLE x; --");
    save(makeCmd(table, 10, quoted));
    save(makeCmd(table, 11, QStringLiteral("other")));
    const QList<LocalCmd> found = runSync(db->getListByCommand(table, quoted));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id(), 10);
    EXPECT_EQ(runSync(db->getCommandData(found[0])), std::optional<QString>(QStringLiteral("output of ") + quoted));
    EXPECT_EQ(runSync(db->getCommandList(table)), QStringList({QStringLiteral("other"), quoted}));
}

TEST_F(LocalCmdDbTest, OutputsComeBackExactlyWithTheirLengthInUtf16Units)
{
    // The emoji takes two UTF-16 units but four bytes in UTF-8, and the accented and Chinese
    // letters also differ between the two counts. A size taken from the UTF-8 bytes would
    // therefore not match.
    const QString output = QStringLiteral("caf\u00e9 \U0001F600 \u4e2d\u6587\r\n\ttabs and \"quotes\"\n");
    save(makeCmd(table, 77, QStringLiteral("show x"), output));
    // A limit of 0 still returns one row, the newest.
    const QList<LocalCmd> list = runSync(db->getList(table, 0));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(runSync(db->getCommandData(list[0])), std::optional<QString>(output));

    // The stored size, counted independently.
    const auto counted = runPython(QStringLiteral("import sys;s=sys.stdin.buffer.read().decode('utf-8');"
                                                  "print(len(s.encode('utf-16-le'))//2)"),
                                   output.toUtf8());
    // Python encodes without a byte order mark and halves the byte count, which gives the number
    // of UTF-16 units. The query after it also checks that SQLite holds the output as text and not
    // as a blob.
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(list[0].dataSize, counted->trimmed().toLongLong());
    EXPECT_EQ(sqliteCli({QStringLiteral("SELECT dataSize, typeof(data) FROM \"%1\"").arg(table)}).trimmed(),
              QStringLiteral("%1|text").arg(counted->trimmed().constData()));
}

TEST_F(LocalCmdDbTest, MissingRowsAndTablesGiveNeutralResultsAndLogTheError)
{
    save(makeCmd(table, 1, QStringLiteral("a")));
    // The command is the same but the time is not, and the row is looked up by its time, so
    // nothing is found.
    EXPECT_EQ(runSync(db->getCommandData(makeCmd(table, 2, QStringLiteral("a")))), std::nullopt);
    EXPECT_TRUE(logText().contains(QStringLiteral("[ERROR]")));
    EXPECT_TRUE(logText().contains(QStringLiteral("db get cmd data return empty")));

    // Calling value(0) gives a default entry if the list is empty, where an index would go out of
    // range. The entry is kept to ask for its output after its table is gone.
    const LocalCmd stored = runSync(db->getList(table, 0)).value(0);
    runSync(db->removeTable(table));
    EXPECT_EQ(runSync(db->getCommandData(stored)), std::nullopt);
    EXPECT_TRUE(logText().contains(QStringLiteral("db get cmd data fail, no such table: ") + table));

    const QString missing = newTable();
    EXPECT_TRUE(runSync(db->getList(missing, 100)).isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("db get list fail, no such table: ") + missing));
    EXPECT_TRUE(runSync(db->getListByCommand(missing, QStringLiteral("a"))).isEmpty());
    EXPECT_TRUE(runSync(db->getCommandList(missing)).isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("db get cmd list fail, no such table: ") + missing));
    runSync(db->removeTable(missing)); // a table that never existed: nothing to do, nothing logged as failed
    EXPECT_FALSE(logText().contains(QStringLiteral("db remove table ") + missing + QStringLiteral(" fail")));
}

TEST_F(LocalCmdDbTest, EachSessionTableIsAQuotedUuidWithItsOwnThreeIndexes)
{
    // Three tables in one database show that the index names do not collide. Index names are
    // unique across an SQLite database, so each has to contain the name of its table.
    const QString second = newTable();
    const QString third = newTable();
    for (const QString& t : {table, second, third}) {
        save(makeCmd(t, 1, QStringLiteral("show version")));
    }
    const QString schema = sqliteCli({QStringLiteral(".schema")});
    for (const QString& t : {table, second, third}) {
        EXPECT_TRUE(schema.contains(QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (").arg(t))) << schema.toStdString();
        for (const char* column : {"id", "command", "time"}) {
            EXPECT_TRUE(schema.contains(QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\" (%2)").arg(t, QLatin1String(column))))
                << column << "\n" << schema.toStdString();
        }
    }
    const QString counts = sqliteCli({QStringLiteral(
        "SELECT tbl_name, count(*) FROM sqlite_master WHERE type = 'index' GROUP BY tbl_name ORDER BY 2")});
    // Each table prints one line ending in its count, so three tables give "|3" three times.
    // Indexes that SQLite creates by itself for a key would be counted as well, so this also rules
    // out extra ones.
    EXPECT_EQ(counts.count(QStringLiteral("|3\n")), 3) << counts.toStdString();
}

TEST_F(LocalCmdDbTest, ATableNameThatIsNotAUuidIsRefused)
{
    // The names range from an SQL fragment to near misses: a UUID in braces, one starting with
    // "g", which is no hex digit, and one followed by a blank. A check that only parsed the text
    // as a QUuid would accept the braces.
    const QString hostile[] = {
        QStringLiteral("x\"; DROP TABLE sqlite_master; --"),
        QStringLiteral("not-a-uuid"),
        QStringLiteral("{") + newTable() + QStringLiteral("}"),
        newTable().replace(0, 1, QLatin1Char('g')),
        newTable() + QStringLiteral(" "),
    };
    for (const QString& name : hostile) {
        save(makeCmd(name, 1, QStringLiteral("a")));
        EXPECT_TRUE(runSync(db->getList(name, 10)).isEmpty());
        EXPECT_TRUE(logText().contains(QStringLiteral("db save cmd fail, invalid table name ") + name))
            << name.toStdString();
    }
    // Upper-case hex digits are allowed.
    EXPECT_TRUE(LocalCmdDb::isValidTableName(newTable().toUpper()));
    // The database was empty at the start of the test, so a count of 0 shows that no refused save
    // created a table or an index.
    EXPECT_EQ(sqliteCli({QStringLiteral("SELECT count(*) FROM sqlite_master")}).trimmed(), QStringLiteral("0"));
}

TEST_F(LocalCmdDbTest, ARestartLeavesNoTableOfTheRunBefore)
{
    save(makeCmd(table, 1, QStringLiteral("a")));
    save(makeCmd(newTable(), 1, QStringLiteral("b")));
    // Confirms that there is something to remove; otherwise the zero after the restart would prove
    // nothing.
    ASSERT_EQ(sqliteCli({QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")}).trimmed(),
              QStringLiteral("2"));

    // The first object is destroyed before the second one opens the same file, as happens between
    // two runs of the program.
    db.reset();
    LocalCmdDb restarted;
    runSync(restarted.init());
    EXPECT_EQ(sqliteCli({QStringLiteral("SELECT count(*) FROM sqlite_master")}).trimmed(), QStringLiteral("0"));
    EXPECT_TRUE(runSync(restarted.getList(table, 10)).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dbPath()).constData(), &st), 0);
    // The mask keeps the permission bits only. Mode 0600 lets the owner read and write the file
    // and gives nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LocalCmdDbTest, KeysStrictlyIncreaseEvenWithinOneMicrosecond)
{
    const auto frozen = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'000'000));
    // With the clock standing still, the keys can differ only if the clock itself counts on. The
    // source is shared by the whole process, so it is reset before the first check, and a failing
    // check cannot leave it frozen for later tests.
    HistoryClock::setSource([frozen] { return frozen; });
    LocalCmd a;
    LocalCmd b;
    CmdInputInfo typed;
    LocalCmd c(QString(), typed.time()); // as the recorder keys a typed command
    HistoryClock::setSource({});

    EXPECT_EQ(a.id(), 1'700'000'000'000'000);
    // Three readings of the same instant give keys ending in 000, 001 and 002. Without the step, b
    // would replace a when saved, because the time is the key.
    EXPECT_EQ(b.id(), a.id() + 1);
    EXPECT_EQ(c.id(), b.id() + 1);
    EXPECT_EQ(typed.time(), c.time) << "fixed at its first reading";
    for (LocalCmd* cmd : {&a, &b, &c}) {
        cmd->table = table;
        cmd->command = QStringLiteral("show clock");
        save(*cmd);
    }
    EXPECT_EQ(timesOf(runSync(db->getList(table, 10))), QList<qint64>({a.id(), b.id(), c.id()}));
    EXPECT_EQ(sqliteCli({QStringLiteral("SELECT id, time FROM \"%1\" ORDER BY time LIMIT 1").arg(table)}).trimmed(),
              QStringLiteral("1700000000000000|1700000000000000"));
}

TEST_F(LocalCmdDbTest, ACommandIsLoggedByTableAndLengthNeverByItsText)
{
    const QString secret = QStringLiteral("enable secret Sup3rS3cret!");
    // The default output repeats the command, so the secret would also show up if the output were
    // logged. The text has 26 characters, which is the number the log lines must contain.
    LocalCmd cmd = makeCmd(table, 42, secret);
    save(cmd);
    runSync(db->getCommandData(cmd));
    const QString log = logText();
    EXPECT_FALSE(log.contains(QStringLiteral("Sup3rS3cret"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("db save cmd (26 chars) to ") + table));
    EXPECT_TRUE(log.contains(QStringLiteral("db get cmd (26 chars) data of ") + table));
}

TEST_F(LocalCmdDbTest, AThousandSavesThenAListComeBackCompleteAndInOrder)
{
    // Saves are not awaited one by one: the list queued after them must
    // still see every one.
    std::vector<QCoro::Task<>> saves;
    QList<qint64> expected;
    for (int i = 0; i < 1000; ++i) {
        // The key is taken from the running clock at creation. Since keys strictly increase, the
        // expected ids are in ascending order however quickly the loop runs.
        LocalCmd cmd;
        cmd.table = table;
        cmd.command = QStringLiteral("show %1").arg(i);
        cmd.data = QString(100, QLatin1Char('x'));
        expected.append(cmd.id());
        saves.push_back(db->saveCommand(cmd));
    }
    // A limit of 999 returns up to 1000 rows, which is exactly the number saved.
    const QList<LocalCmd> list = runSync(db->getList(table, 999), 30000);
    ASSERT_EQ(list.size(), 1000);
    EXPECT_EQ(timesOf(list), expected);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(list[i].command, QStringLiteral("show %1").arg(i));
    }
    // The saves are awaited only after the list was checked, so the result above does not depend
    // on this loop.
    for (auto& save : saves) {
        runSync(std::move(save));
    }
}

TEST_F(LocalCmdDbTest, TheListQueriesUseTheirIndexes)
{
    for (int i = 0; i < 50; ++i) {
        save(makeCmd(table, i, QStringLiteral("c%1").arg(i % 5)));
    }
    // The statements are written out here and not taken from LocalCmdDb, so a change to its
    // queries has to be repeated by hand. SQLite reports a temporary B-tree when it must sort rows
    // itself, which would mean reading every matching row before the limit applies.
    const QString plans = sqliteCli({
        QStringLiteral("EXPLAIN QUERY PLAN SELECT id, deviceName, time, promptCmd, command, dataSize FROM \"%1\" "
                       "ORDER BY time DESC LIMIT 101")
            .arg(table),
        QStringLiteral("EXPLAIN QUERY PLAN SELECT id, time, dataSize FROM \"%1\" WHERE command = 'c1' "
                       "ORDER BY time DESC LIMIT 11")
            .arg(table),
    });
    EXPECT_FALSE(plans.contains(QStringLiteral("TEMP B-TREE"))) << "no sort step: " << plans.toStdString();
    EXPECT_TRUE(plans.contains(QStringLiteral("USING INDEX %1_command (command=?)").arg(table))) << plans.toStdString();
}

TEST_F(LocalCmdDbTest, EverySqliteCallRanOnTheWorkerThread)
{
    save(makeCmd(table, 1, QStringLiteral("a")));
    runSync(db->getList(table, 1));
    runSync(db->getCommandData(makeCmd(table, 1, QStringLiteral("a"))));
    runSync(db->getCommandList(table));
    runSync(db->removeTable(table));
    // The figures belong to the shared factory and not to this test's database object. They are
    // read after a save, a list, a look-up and a table removal, so all of these count.
    const SqliteCallStats stats = databaseFactory().callStats();
    EXPECT_GT(stats.calls, 0);
    EXPECT_EQ(stats.offThreadCalls, 0);
    EXPECT_EQ(stats.thread, databaseFactory().workerThreadId());
    EXPECT_NE(stats.thread, std::this_thread::get_id());
}

// Runs the real program in an empty data folder, because the loading of the library happens once
// at its start and is visible only in its output.
TEST(LocalCmdDbStartTest, TheProgramOpensCmdhisThroughTheSystemLibraryWithoutLinkingIt)
{
    QTemporaryDir data;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PALLASTRO_DATA_DIR"), data.path());
    // Without this variable the program uses the assets folder beside its binary, which is the
    // path expected in the output below.
    env.remove(QStringLiteral("PALLASTRO_ASSETS_DIR"));
    process.setProcessEnvironment(env);
    process.start(binDir() + QStringLiteral("/pallastro"), {});
    QByteArray out;
    // The database file appears when the worker opens it, after the old one
    // was deleted: only then may the program be ended.
    const QString dbFile = data.path() + QStringLiteral("/cmdhis.db");
    const bool opened = waitUntil(
        [&] {
            // Each read empties the buffer of the process, so the pieces are collected over all
            // rounds of the wait. The text is needed again for the checks on order.
            out += process.readAllStandardOutput();
            return out.contains("SQLite3 successfully loaded") && QFile::exists(dbFile);
        },
        15000);
    // The program is ended before the assertion, because a failed ASSERT leaves the test at once.
    process.kill();
    process.waitForFinished(5000);
    ASSERT_TRUE(opened) << out.toStdString();

    // The assets folder has no SQLite of its own, so the fall-back shows first.
    const QString text = QString::fromUtf8(out);
    const qsizetype path = text.indexOf(QStringLiteral("SQLite3LibraryPath: ") + binDir() + QStringLiteral("/assets/dll/linux/libsqlite3.so.0"));
    const qsizetype fallback = text.indexOf(QStringLiteral("Failed to load SQLite3 from library file, trying loading from system..."));
    const qsizetype loaded = text.indexOf(QStringLiteral("SQLite3 successfully loaded"));
    // A text that is not found has position -1. Since the first must be at 0 or later and each
    // next one must be greater, a missing message fails as surely as a wrong order.
    EXPECT_GE(path, 0) << text.toStdString();
    EXPECT_GT(fallback, path);
    EXPECT_GT(loaded, fallback);
    EXPECT_TRUE(QString::fromUtf8(readFile(data.path() + QStringLiteral("/log/pallastro.log")))
                    .contains(QStringLiteral("delete local cmd db file")));
    EXPECT_FALSE(QString::fromUtf8(readFile(data.path() + QStringLiteral("/log/pallastro.log")))
                     .contains(QStringLiteral("open db fail")));

    QProcess ldd;
    // ldd also lists the libraries that other libraries need, so an indirect link to SQLite would
    // show too. The check for libQt6Core proves that there is real output to search.
    ldd.start(QStringLiteral("ldd"), {binDir() + QStringLiteral("/libapp.so")});
    ASSERT_TRUE(ldd.waitForFinished(60000));
    const QByteArray needed = ldd.readAllStandardOutput();
    EXPECT_TRUE(needed.contains("libQt6Core")) << needed.toStdString();
    EXPECT_FALSE(needed.contains("sqlite")) << needed.toStdString();
}
