// The database layer against real database files: loading SQLite at run
// time, bound values, transactions, ordering and the one worker thread.

#include "util/database.h"
#include "util/coro.h"
#include "util/sqlite_library.h"
#include "util/store_notice.h"

#include "support/db_lock.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <mutex>

using testing_support::runPython;
using testing_support::runSync;
using testing_support::writeFile;

namespace {

// Console lines arrive on the worker thread.
struct ConsoleLines {
    // Guards lines, which the worker appends to while the test thread reads them.
    std::mutex mutex;
    QStringList lines;

    // The returned callable keeps a pointer to this object, so a ConsoleLines must outlive the
    // factory it is given to. The tests ensure that by declaring it before the factory.
    DatabaseFactory::Console sink()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.append(line);
        };
    }
    // Hands out a copy taken under the lock and leaves the list as it is, so a second call returns
    // the earlier lines again.
    QStringList take()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Where the dynamic loader finds the system's SQLite.
QString systemSqlitePath()
{
    // The library is opened only to ask the loader which file it picked; RTLD_LOCAL keeps its
    // symbols from serving libraries loaded later.
    void* handle = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return {};
    }
    link_map* map = nullptr;
    QString path;
    // dlinfo returns 0 on success. The name belongs to the loader's own record, so it is copied
    // into path before dlclose may free that record.
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) {
        path = QString::fromLocal8Bit(map->l_name);
    }
    ::dlclose(handle);
    return path;
}

// Gives the permission bits alone: the mask drops the file type, so a regular file of mode 0100600
// gives 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Members are destroyed in reverse order, so the factory goes first, then the console it writes
// to, then the folder with the database files.
class DatabaseTest : public testing::Test {
protected:
    QTemporaryDir dir;
    ConsoleLines console;
    // No library in this assets folder: the system's is used.
    DatabaseFactory factory{dir.path() + QStringLiteral("/dll/libsqlite3.so.0"), console.sink()};

    QString file(const char* name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
    // Blocks until the open has finished; a failure comes out here as the exception the task
    // carried.
    std::shared_ptr<Database> open(const char* name = "test.db") { return runSync(factory.openDatabase(file(name))); }
};

// The shared pointer is taken by value and lives in the coroutine's frame, which keeps the
// database alive when nobody holds the task. The counter is a reference and must outlive the whole
// chain.
QCoro::Task<> writeOneAfterAnother(std::shared_ptr<Database> db, int count, int& written)
{
    const QString sql = QStringLiteral("INSERT INTO t VALUES (?)");
    for (int i = 0; i < count; ++i) {
        DbArgs args;
        args.append(i);
        // The loop suspends here, so the next insert does not exist until this one has returned.
        // Only then is the write counted.
        co_await db->insert(sql, std::move(args));
        ++written;
    }
}

} // namespace

// One way the library file can look before the first open. If copySystemLibrary is set,
// assetContent is not used.
struct LoadCase {
    const char* name;
    // What the assets folder holds at the library's path: "" for nothing.
    QByteArray assetContent;
    bool copySystemLibrary;
};

// GoogleTest finds this overload by argument type and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const LoadCase& row, std::ostream* os)
{
    *os << row.name;
}

class SqliteLoadingTest : public testing::TestWithParam<LoadCase> {};

// Opens a database and creates a table with each kind of library file, then compares the console
// lines with the steps the loader had to take.
TEST_P(SqliteLoadingTest, PrintsEachStepAndOpens)
{
    const LoadCase& row = GetParam();
    QTemporaryDir dir;
    const QString libraryPath = dir.path() + QStringLiteral("/libsqlite3.so.0");
    if (row.copySystemLibrary) {
        const QString system = systemSqlitePath();
        // An empty path means the system has no SQLite under that name, and then there is nothing
        // to copy.
        ASSERT_FALSE(system.isEmpty());
        ASSERT_TRUE(QFile::copy(system, libraryPath));
    } else if (!row.assetContent.isEmpty()) {
        ASSERT_TRUE(writeFile(libraryPath, row.assetContent));
    }
    ConsoleLines console;
    DatabaseFactory factory(libraryPath, console.sink());
    auto db = runSync(factory.openDatabase(dir.path() + QStringLiteral("/x.db")));
    // Running a statement shows that the loaded library really works, whichever of the two places
    // it came from.
    runSync(db->execute(QStringLiteral("CREATE TABLE t (a)")));

    const QStringList lines = console.take();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("SQLite3LibraryPath: ") + libraryPath);
    // A library that loads from the given path yields two lines: the path and the success. A
    // fallback yields four: the path, the loader's error, the notice of the second try and its
    // success.
    if (row.copySystemLibrary) {
        EXPECT_EQ(lines, QStringList({QStringLiteral("SQLite3LibraryPath: ") + libraryPath,
                                      QStringLiteral("SQLite3Library Success loaded: ") + libraryPath}));
    } else {
        ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
        // The wording of this line belongs to the dynamic loader, so only the file name in it is
        // checked.
        EXPECT_TRUE(lines.at(1).contains(libraryPath)) << "the loader's error names the file: " << lines.at(1).toStdString();
        EXPECT_EQ(lines.at(2), QStringLiteral("Failed to load SQLite3 from library file, trying loading from system..."));
        EXPECT_EQ(lines.at(3), QStringLiteral("SQLite3 successfully loaded"));
    }
}

// With an empty prefix the tests are named after the row alone, as in
// SqliteLoadingTest.PrintsEachStepAndOpens/MissingFromAssets. Such names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, SqliteLoadingTest,
                         testing::Values(LoadCase{"MissingFromAssets", {}, false},
                                         LoadCase{"AssetsFileIsNoLibrary", "not a shared object", false},
                                         LoadCase{"AssetsCopyFirst", {}, true}),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Writes difficult values through bound parameters, reads them back through the same layer, then
// has Python's sqlite3 read the file, so that an error made alike in writing and reading cannot
// hide.
TEST_F(DatabaseTest, ValuesAreBoundNeverSpliced)
{
    auto db = open();
    runSync(db->execute(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, txt TEXT, bin BLOB, num, real REAL, "
                                       "none)")));
    // Spliced into the statement, the single quote would end the literal and the rest would run as
    // SQL. The question mark must not count as a placeholder, and the last two characters need two
    // and four bytes in UTF-8.
    const QString hostile = QStringLiteral("it's \"quoted\"; DROP TABLE t; -- ?  \u00e9\U0001F600");
    // The length is given because the first byte is zero and would end a C string. The literal is
    // split because \xff would otherwise take the following letters as more hex digits.
    const QByteArray blob("\x00\x01\xff" "abc", 6);
    // The largest 64-bit integer would lose its last digits if it passed through a double. The
    // invalid QVariant stands for NULL.
    const DbArgs args{1, hostile, blob, std::numeric_limits<qint64>::max(), 2.5, QVariant()};
    runSync(db->insert(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)"), args));
    // A null QString and a null QByteArray must arrive as empty values; only the invalid QVariant
    // becomes NULL.
    const DbArgs empties{2, QString(), QByteArray(), 0, 0.0, QVariant()};
    runSync(db->insert(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)"), empties));

    // The text is bound in a WHERE clause too, and finds just the first of the two rows.
    const QList<DbRow> rows = runSync(db->query(QStringLiteral("SELECT * FROM t WHERE txt = ?"), {hostile}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("txt")).toString(), hostile);
    EXPECT_EQ(rows[0].value(QStringLiteral("bin")).toByteArray(), blob);
    EXPECT_EQ(rows[0].value(QStringLiteral("num")).toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_DOUBLE_EQ(rows[0].value(QStringLiteral("real")).toDouble(), 2.5);
    EXPECT_FALSE(rows[0].value(QStringLiteral("none")).isValid());
    // A column that does not exist gives an invalid value just as NULL does, so isValid() cannot
    // tell the two apart.
    EXPECT_FALSE(rows[0].value(QStringLiteral("no such column")).isValid());

    // An independent reader sees the same values with their SQLite types.
    const auto seen = runPython(QStringLiteral(
        "import sqlite3,sys\n"
        "c=sqlite3.connect(sys.argv[1] if len(sys.argv)>1 else sys.stdin.read())\n"
        "for r in c.execute('select k,typeof(txt),txt,typeof(bin),hex(bin),typeof(num),num,typeof(none) from t order by k'):\n"
        "  print(repr(r))\n"), QFile::encodeName(file("test.db")));
    ASSERT_TRUE(seen.has_value());
    // This is Python's repr of the row: the text holds both kinds of quote, so repr picks single
    // quotes and escapes the one inside. The six blob bytes appear as twelve hex digits.
    const QString expectedFirst = QStringLiteral("(1, 'text', ") + QStringLiteral("'it\\'s \"quoted\"; DROP TABLE t; -- ?  \u00e9\U0001F600'")
                                  + QStringLiteral(", 'blob', '0001FF616263', 'integer', 9223372036854775807, 'null')");
    const QStringList printed = QString::fromUtf8(*seen).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 2);
    EXPECT_EQ(printed[0], expectedFirst);
    EXPECT_EQ(printed[1], QStringLiteral("(2, 'text', '', 'blob', '', 'integer', 0, 'null')"))
        << "empty text and blob stay empty values, not NULL";
}

// Each statement must fail with a message that names its cause, and none may leave a row behind.
TEST_F(DatabaseTest, MisusedStatementsFail)
{
    auto db = open();
    runSync(db->execute(QStringLiteral("CREATE TABLE t (a)")));
    // The error field is a fragment to look for, so the rest of the message may change freely.
    const struct {
        const char* name;
        QString sql;
        DbArgs args;
        const char* error;
    } rows[] = {
        {"too few values", QStringLiteral("INSERT INTO t VALUES (?)"), {}, "takes 1 values, 0 given"},
        {"too many values", QStringLiteral("INSERT INTO t VALUES (?)"), {1, 2}, "takes 1 values, 2 given"},
        {"values for a script", QStringLiteral("INSERT INTO t VALUES (?); INSERT INTO t VALUES (?)"), {1}, "single statement"},
        {"syntax", QStringLiteral("SELEC 1"), {}, "syntax error"},
        {"missing table", QStringLiteral("SELECT * FROM nowhere"), {}, "no such table: nowhere"},
        {"unsupported value", QStringLiteral("INSERT INTO t VALUES (?)"), {QVariant(QStringList{QStringLiteral("x")})}, "unsupported value type"},
    };
    for (const auto& row : rows) {
        // A try block instead of EXPECT_THROW, because the message has to be examined as well. An
        // exception of another type leaves the loop and fails the test.
        try {
            runSync(db->execute(row.sql, row.args));
            ADD_FAILURE() << row.name << ": no error";
        } catch (const SqliteException& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(row.error))) << row.name << ": " << e.what();
        }
    }
    // The two-statement script is the critical row: had its first INSERT run before the refusal,
    // the count would be 1.
    EXPECT_EQ(runSync(db->query(QStringLiteral("SELECT count(*) FROM t")))[0].at(0).toInt(), 0)
        << "a refused script runs none of its statements";
}

// The script ends in a comment with no statement after it, which must be accepted as the end and
// not reported as an error.
TEST_F(DatabaseTest, ScriptsRunEveryStatement)
{
    auto db = open();
    runSync(db->execute(QStringLiteral("CREATE TABLE a (x); CREATE TABLE b (y); -- done\n")));
    // sqlite_master holds one row per table here. Sorted by name, b is at index 1, which shows
    // that the second statement ran too.
    const auto tables = runSync(db->query(QStringLiteral("SELECT name FROM sqlite_master ORDER BY name")));
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[1].at(0).toString(), QStringLiteral("b"));
}

// Covers the three ways a transaction can end: the function returns, it throws an exception of its
// own, or a statement in it fails.
TEST_F(DatabaseTest, TransactionCommitsOrRollsBackAsAWhole)
{
    auto db = open();
    runSync(db->execute(QStringLiteral("CREATE TABLE t (a UNIQUE)")));
    // The function's return value becomes the result of the task. Here it is the number of rows
    // the DELETE removed: of 1 and 2, only 2 matches, so 1.
    const int committed = runSync(db->transaction([](DbConnection& c) {
        c.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {1});
        c.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {2});
        return c.update(QStringLiteral("DELETE FROM t WHERE a = ?"), {2});
    }));
    EXPECT_EQ(committed, 1);

    // The exception comes after both statements have succeeded, so their work has to be undone,
    // and the caller must receive it with its own type.
    EXPECT_THROW(runSync(db->transaction([](DbConnection& c) {
                     c.execute(QStringLiteral("DELETE FROM t"));
                     c.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {3});
                     throw std::runtime_error("validation failed");
                 })),
                 std::runtime_error);
    // The second 4 breaks the UNIQUE rule inside a single INSERT. Undoing that statement alone
    // would not be enough: the DELETE before it must be taken back too.
    EXPECT_THROW(runSync(db->transaction([](DbConnection& c) {
                     c.execute(QStringLiteral("DELETE FROM t"));
                     c.execute(QStringLiteral("INSERT INTO t VALUES (?), (?)"), {4, 4}); // constraint
                 })),
                 SqliteException);
    const auto rows = runSync(db->query(QStringLiteral("SELECT a FROM t")));
    // The first transaction left only the value 1, and neither the deletes nor the 3 and 4 of the
    // failed ones may show.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].at(0).toInt(), 1) << "both failed transactions left the table as it was";
    // The connection is usable afterwards (no transaction left open).
    runSync(db->execute(QStringLiteral("INSERT INTO t VALUES (?)"), {5}));
}

TEST_F(DatabaseTest, CallsRunInTheOrderTheyWereMadeEvenUnawaited)
{
    auto db = open();
    // Commits that wait for the disk would only make this test slow.
    runSync(db->execute(QStringLiteral("PRAGMA synchronous = OFF")));
    runSync(db->execute(QStringLiteral("CREATE TABLE t (n INTEGER)")));
    // QCoro tasks start when they are made, not when they are awaited. The vector only keeps them
    // until the test ends.
    std::vector<QCoro::Task<qint64>> pending;
    for (int i = 0; i < 300; ++i) {
        pending.push_back(db->insert(QStringLiteral("INSERT INTO t VALUES (?)"), {i}));
    }
    // Made after the 300 inserts and the only one of these calls that is awaited, so a full result
    // means that they all ran before it.
    auto last = db->query(QStringLiteral("SELECT n FROM t ORDER BY rowid"));
    const auto rows = runSync(std::move(last));
    ASSERT_EQ(rows.size(), 300);
    // Rows come back by rowid, which grows with each insert into this table, so row i must hold i.
    // Two swapped inserts would show here.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(rows[i].at(0).toInt(), i);
    }
}

TEST_F(DatabaseTest, SettleWaitsForEveryWriteOfAChainStartedBeforeIt)
{
    auto db = open();
    runSync(db->execute(QStringLiteral("PRAGMA synchronous = OFF")));
    runSync(db->execute(QStringLiteral("CREATE TABLE t (n INTEGER)")));
    // Each write is queued only once the one before it has come back, as the
    // recorder stores a session's commands.
    int written = 0;
    // When this returns, the later inserts have not been requested yet. A settle() that only
    // waited for what was queued at that moment would come back long before the count reaches 40.
    detach(writeOneAfterAnother(db, 40, written));
    runSync(factory.settle());
    EXPECT_EQ(written, 40) << "settled before the chain ended";
    // Nothing queued: it resolves at once.
    runSync(factory.settle());
}

// Goes through opening, writing, reading and the different ways of closing, then asks the factory
// which thread made the SQLite calls.
TEST_F(DatabaseTest, EverySqliteCallRunsOnTheWorkerThread)
{
    auto db = open();
    runSync(db->execute(QStringLiteral("CREATE TABLE t (a)")));
    runSync(db->insert(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("x")}));
    runSync(db->query(QStringLiteral("SELECT * FROM t")));
    // This database is closed explicitly and its handle dropped afterwards, while the next one is
    // dropped without a close.
    runSync(db->close());
    db.reset();
    auto other = open("other.db");
    other.reset(); // closed by the worker
    // The temporary handle lives until the end of this statement, so the query finishes before the
    // database is let go.
    runSync(open("third.db")->query(QStringLiteral("SELECT 1")));

    const SqliteCallStats stats = factory.callStats();
    // Without a minimum, a counter that never counted would pass the next check with zero.
    EXPECT_GT(stats.calls, 10);
    EXPECT_EQ(stats.offThreadCalls, 0);
    EXPECT_EQ(stats.thread, factory.workerThreadId());
    EXPECT_NE(stats.thread, std::this_thread::get_id());
}

TEST_F(DatabaseTest, FilesArePrivateAndFailuresReachTheCaller)
{
    auto db = open("private.db");
    runSync(db->execute(QStringLiteral("CREATE TABLE t (a)")));
    // Only the owner may read or write the file. SQLite by itself creates files as 0644 less the
    // umask, which others could usually read.
    EXPECT_EQ(modeOf(file("private.db")), 0600u);

    // Missing parent folders are not created; the failure travels through the task to whoever
    // waits for it.
    EXPECT_THROW(runSync(factory.openDatabase(file("missing/folder/x.db"))), SqliteException);

    // The handle stays valid after the close, so later calls on it must fail with a clear message.
    runSync(db->close());
    try {
        runSync(db->execute(QStringLiteral("SELECT 1")));
        ADD_FAILURE() << "a closed database answered";
    } catch (const SqliteException& e) {
        EXPECT_STREQ(e.what(), "database is closed");
    }
    runSync(db->close()); // closing twice is harmless
}

namespace {

// What the user would be told, for one test.
struct Notices {
    QStringList texts;
    Notices()
    {
        // The shower is shared by the whole process and holds a pointer to this object.
        StoreNotice::setShower([this](const QString& text) { texts.append(text); });
    }
    // Removing the shower keeps a later notice from reaching a destroyed object or being counted
    // in another test.
    ~Notices() { StoreNotice::setShower({}); }
};

QCoro::Task<> noteWhenDone(QCoro::Task<QList<DbRow>> task, bool* done, QString* error)
{
    // Turns the outcome into plain flags that a test can poll while the event loop runs. The error
    // is stored before done is set, so done with an empty error means success. Both targets must
    // outlive the task.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
    *done = true;
}

} // namespace

// Another program holds the file for two seconds: reads and writes wait for
// it instead of failing with "database is locked", and nothing is lost.
TEST_F(DatabaseTest, WaitsForAnotherProgramsLock)
{
    auto db = open();
    runSync(db->execute(QStringLiteral("CREATE TABLE t (a)")));
    // The table is created before this point, because from here on the file is locked and every
    // statement has to wait.
    SqliteLockHolder holder(file("test.db"), 2000);
    ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
    runSync(db->insert(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("written while locked")}), 30000);
    // The insert has returned by now, so the lock was released and the row must be there.
    EXPECT_EQ(runSync(db->query(QStringLiteral("SELECT a FROM t"))).size(), 1);
    auto transaction = db->transaction([](DbConnection& c) { c.execute(QStringLiteral("INSERT INTO t VALUES (2)")); });
    runSync(std::move(transaction), 30000);
    EXPECT_TRUE(holder.waitReleased());
    // A separate process counts what reached the file: one row from the insert and one from the
    // transaction.
    const auto seen = runPython(
        QStringLiteral("import sqlite3\nprint(sqlite3.connect('%1').execute('SELECT count(*) FROM t').fetchone()[0])")
            .arg(file("test.db")));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->trimmed(), "2");
}

// The wait happens on the database worker: the event loop goes on meanwhile.
TEST_F(DatabaseTest, TheEventLoopRunsWhileALockIsWaitedFor)
{
    // The lock wait of 120000, against 200 in the next test, keeps the query from giving up before
    // the lock is released below.
    DatabaseFactory patient(dir.path() + QStringLiteral("/dll/libsqlite3.so.0"), {}, 120000);
    auto db = runSync(patient.openDatabase(file("patient.db")));
    runSync(db->execute(QStringLiteral("CREATE TABLE t (a); INSERT INTO t VALUES (1)")));
    // With -1 the holder has no time of its own to let go; the lock lasts until release() is
    // called.
    SqliteLockHolder holder(file("patient.db"), -1);
    ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();

    bool done = false;
    QString error;
    // The read starts here and is not waited for. Its flags are declared before it and so are
    // destroyed after it.
    auto reading = noteWhenDone(db->query(QStringLiteral("SELECT a FROM t")), &done, &error);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    // Five timeouts can only arrive if this thread returns to its event loop. Had the lock wait
    // blocked it, no tick would be counted.
    ASSERT_TRUE(testing_support::waitUntil([&ticks] { return ticks >= 5; }));
    // Shows that the ticks came during the wait and not after a read that had already finished.
    EXPECT_FALSE(done) << "the lock is still held";
    holder.release();
    ASSERT_TRUE(testing_support::waitUntil([&done] { return done; }, 60000));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(patient.callStats().offThreadCalls, 0);
}

// A file still locked after the wait fails as busy, and the user hears of it.
TEST_F(DatabaseTest, ALockHeldPastTheWaitIsReported)
{
    DatabaseFactory hasty(dir.path() + QStringLiteral("/dll/libsqlite3.so.0"), {}, 200);
    // The file must exist with a table before it is locked. The temporary handle is dropped at the
    // end of this statement, so the next open starts afresh.
    runSync(runSync(hasty.openDatabase(file("held.db")))->execute(QStringLiteral("CREATE TABLE t (a)")));
    SqliteLockHolder holder(file("held.db"), -1);
    ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
    Notices notices;
    try {
        // The lock has to be noticed during the open itself, not at the first query later on.
        runSync(hasty.openDatabase(file("held.db")));
        ADD_FAILURE() << "a locked file opened";
    } catch (const SqliteException& e) {
        // Callers use isBusy() to tell a locked file from other SQLite errors.
        EXPECT_TRUE(e.isBusy()) << e.what();
    }
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts.first().contains(QStringLiteral("is locked by another program")))
        << notices.texts.first().toStdString();
    EXPECT_TRUE(notices.texts.first().contains(file("held.db")));
}

// A file SQLite cannot read as a database is kept, byte for byte, under a
// dated name beside a new one (its journal with it); the user is told once
// where it is.
TEST_F(DatabaseTest, ADamagedFileIsKeptAsideAndANewOneMade)
{
    QByteArray random(8192, Qt::Uninitialized);
    // fillRange counts in 32-bit numbers, so 8192 bytes are 2048 of them.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    // The first 100 bytes of an SQLite file are its header. They are kept and everything after
    // them is overwritten, so the file still looks like a database until a page is read.
    QByteArray badPages = runPython(QStringLiteral(
        "import sqlite3, sys, os\n"
        "p = '%1'\n"
        "db = sqlite3.connect(p)\n"
        "db.execute('CREATE TABLE x (a)')\n"
        "db.commit(); db.close()\n"
        "b = bytearray(open(p, 'rb').read())\n"
        "b[100:] = b'\\xff' * (len(b) - 100)\n"
        "os.remove(p)\n"
        "sys.stdout.buffer.write(bytes(b))\n").arg(file("scratch.db"))).value_or(QByteArray());
    // An empty result would make the last row worthless, because SQLite takes an empty file for a
    // new database.
    ASSERT_FALSE(badPages.isEmpty());
    const struct {
        const char* name;
        QByteArray content;
        bool journal;
    } rows[] = {
        {"random bytes", random, false},
        {"random bytes with a journal", random, true},
        {"a header over broken pages", badPages, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("session.db"));
        ASSERT_TRUE(writeFile(path, row.content));
        if (row.journal) {
            ASSERT_TRUE(writeFile(path + QStringLiteral("-journal"), QByteArray(512, 'j')));
        }
        // Made afresh for each row, so the count of notices starts at zero.
        Notices notices;
        bool prepared = false;
        // The function passed along prepares the database that is finally opened. The insert below
        // needs its table, so it must have run on the new file and not just on the damaged one.
        auto db = runSync(factory.openDatabase(path, [&prepared](DbConnection& c) {
            c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS kept (a)"));
            prepared = true;
        }));
        EXPECT_TRUE(prepared);
        runSync(db->insert(QStringLiteral("INSERT INTO kept VALUES (1)")));

        // Sorting by name puts the database before its journal, whose name is the same with a
        // suffix. The uses of first() and last() below rely on that.
        const QStringList aside =
            QDir(folder.path()).entryList({QStringLiteral("session.db.damaged-*")}, QDir::Files, QDir::Name);
        ASSERT_EQ(aside.size(), row.journal ? 2 : 1) << aside.join(' ').toStdString();
        // The end anchor matters: without it the name of the journal would match as well.
        static const QRegularExpression name(QStringLiteral(R"(^session\.db\.damaged-\d{8}-\d{6}$)"));
        EXPECT_TRUE(name.match(aside.first()).hasMatch()) << aside.first().toStdString();
        EXPECT_EQ(testing_support::readFile(folder.filePath(aside.first())), row.content);
        if (row.journal) {
            EXPECT_EQ(aside.last(), aside.first() + QStringLiteral("-journal"));
            // A journal left at the old place would sit beside the new database under the name
            // SQLite looks for, and could be taken for that database's own.
            EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
        }
        ASSERT_EQ(notices.texts.size(), 1);
        EXPECT_TRUE(notices.texts.first().contains(folder.filePath(aside.first())))
            << notices.texts.first().toStdString();
        EXPECT_EQ(runSync(db->query(QStringLiteral("SELECT a FROM kept"))).size(), 1);
        runSync(db->close());

        // Opened again, the new file is fine: nothing more is moved or said.
        auto again = runSync(factory.openDatabase(path));
        // Opened without a prepare function this time, so the table and its row can only come from
        // the file.
        EXPECT_EQ(runSync(again->query(QStringLiteral("SELECT a FROM kept"))).size(), 1);
        EXPECT_EQ(notices.texts.size(), 1);
        runSync(again->close());
    }
}
