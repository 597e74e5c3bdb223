#include "mgr/local_cmd_db.h"

#include "app.h"
#include "util/database.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QFile>
#include <QPointer>

#include <algorithm>

// Every awaited task below is first given a name: GCC 12 may destroy the
// temporaries of a co_await expression (a lambda, a QString argument) twice.

namespace {

// Without a logger the line is dropped, so these helpers can be called before logging is set up.
// The two below work the same way.
void logInfo(const QString& text)
{
    if (app.log) {
        app.log->info(Logs::main, text);
    }
}
void logWarn(const QString& text)
{
    if (app.log) {
        app.log->warn(Logs::main, text);
    }
}
void logError(const QString& text)
{
    if (app.log) {
        app.log->error(Logs::main, text);
    }
}

// what() is read as UTF-8, so non-ASCII text in a message reaches the log intact.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A recorded command may hold anything the user typed, a password among
// them: the log names its length, never its text.
QString describeCommand(const QString& command)
{
    // size() counts UTF-16 code units: "ls -l" is logged as (5 chars), and a character outside the
    // basic plane counts as two.
    return QStringLiteral("(%1 chars)").arg(command.size());
}

// Only for names isValidTableName accepted, which hold no quote.
QString quoted(const QString& identifier)
{
    // A session id holds hyphens and may begin with a digit, which SQLite accepts in a name only
    // when it is quoted. A name cannot be bound to a ? parameter, so it has to be joined into the
    // statement text.
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// The handle, or the failure every operation reports while it is unset.
std::shared_ptr<Database> requireDb(const std::shared_ptr<Database>& db)
{
    if (!db) {
        throw SqliteException(QStringLiteral("database is not open"));
    }
    // Returned by value: the calling coroutine owns a share, so the database outlives its await
    // even if the manager is destroyed meanwhile.
    return db;
}

// The operations call this ahead of requireDb, so a bad name is reported as such even while the
// database is closed. An empty name is refused too, by its length.
void requireTable(const QString& table)
{
    if (!LocalCmdDb::isValidTableName(table)) {
        throw SqliteException(QStringLiteral("invalid table name ") + table);
    }
}

QString readText(const QVariant& value)
{
    // Written as text; a blob (another writer) is taken as UTF-8.
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
}

} // namespace

QString LocalCmdDb::getDbPath()
{
    return app.fileSys->getHisDbFile();
}

bool LocalCmdDb::isValidTableName(const QString& table)
{
    // 8-4-4-4-12 hexadecimal digits.
    if (table.size() != 36) {
        return false;
    }
    // Hyphens must stand at indexes 8, 13, 18 and 23; with the 32 digits they make up the 36
    // characters checked above. Comparing with explicit ranges keeps out digits of other scripts,
    // which QChar::isDigit would accept. Both letter cases pass.
    for (int i = 0; i < table.size(); ++i) {
        const QChar c = table.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) {
                return false;
            }
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                     || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

// The table statement comes first because the indexes refer to it. SQLite keeps index names in one
// namespace per database, so the table name is their prefix; without it the second session's
// indexes would be taken as already existing. IF NOT EXISTS makes the list repeatable, which
// saveCommand relies on.
QStringList LocalCmdDb::_getCreateSql(const QString& table)
{
    const QString name = quoted(table);
    // The output comes last, so that reading the list columns never walks a
    // large output's overflow pages. `time` is the row key itself.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT NOT NULL, time INTEGER PRIMARY KEY NOT NULL, "
                       "deviceName TEXT NOT NULL, promptCmd TEXT NOT NULL, command TEXT NOT NULL, "
                       "dataSize INTEGER NOT NULL, data BLOB NOT NULL)")
            .arg(name),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (id)").arg(quoted(table + QStringLiteral("_id")), name),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (command)")
            .arg(quoted(table + QStringLiteral("_command")), name),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (time)").arg(quoted(table + QStringLiteral("_time")), name),
    };
}

void LocalCmdDb::_createTable(DbConnection& connection, const QString& table)
{
    // An exception from execute ends the loop and leaves the later statements unrun. saveCommand
    // catches it and still tries its insert.
    for (const QString& sql : _getCreateSql(table)) {
        connection.execute(sql);
    }
}

QCoro::Task<> LocalCmdDb::init()
{
    logInfo(QStringLiteral("init local cmd db"));
    // The object may be destroyed while a task is awaited. The guarded pointer is null then, and
    // the opening is skipped instead of running on a dead object.
    QPointer<LocalCmdDb> self(this);
    auto deleting = deleteDb();
    co_await std::move(deleting);
    if (!self) {
        co_return;
    }
    auto opening = self->openDb();
    co_await std::move(opening);
}

// Not a coroutine itself: it hands on the task of the static deleteDbFile, which uses no member
// and so does not depend on this object staying alive.
QCoro::Task<> LocalCmdDb::deleteDb()
{
    logInfo(QStringLiteral("delete local cmd db file"));
    return deleteDbFile(getDbPath());
}

QCoro::Task<> LocalCmdDb::deleteDbFile(QString path)
{
    // A journal left by a run that ended mid-write would otherwise be
    // applied to the new, empty database.
    static const char* const suffixes[] = {"", "-journal", "-wal", "-shm"};
    // For /d/cmdhis.db this also covers /d/cmdhis.db-journal, /d/cmdhis.db-wal and
    // /d/cmdhis.db-shm. The result of remove is ignored, so a file that stays does not stop the
    // others from going.
    for (const char* suffix : suffixes) {
        const QString file = path + QLatin1String(suffix);
        if (QFile::exists(file)) {
            QFile::remove(file);
        }
    }
    co_return;
}

// On failure _db keeps its earlier value. If that is null, later operations log "database is not
// open" and give their neutral results.
QCoro::Task<> LocalCmdDb::openDb()
{
    QPointer<LocalCmdDb> self(this);
    try {
        auto opening = databaseFactory().openDatabase(getDbPath());
        std::shared_ptr<Database> db = co_await std::move(opening);
        // Nothing here needs to survive a crash: the file is deleted at the
        // next start, so commits need not wait for the disk.
        auto pragmas = db->execute(QStringLiteral("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY"));
        co_await std::move(pragmas);
        if (self) {
            self->_db = std::move(db);
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("open db fail, ") + errorText(e));
    }
}

QCoro::Task<> LocalCmdDb::saveCommand(LocalCmd cmd)
{
    if (cmd.table.isEmpty()) {
        logWarn(QStringLiteral("db save cmd, id is empty"));
        co_return;
    }
    const QString table = cmd.table;
    const QString saving = QStringLiteral("db save cmd ") + describeCommand(cmd.command) + QStringLiteral(" to ") + table;
    // Brings both error texts back from the job, so that they are logged here after the await and
    // not on the database worker. An empty text means that the step succeeded.
    struct Outcome {
        QString createError;
        QString saveError;
    };
    Outcome outcome;
    try {
        requireTable(table);
        std::shared_ptr<Database> db = requireDb(_db);
        const qint64 micros = cmd.id();
        // The order must match the column list of the insert below, not that of the table. The
        // same number goes in twice, as text for id and as an integer for time.
        const DbArgs args{QString::number(micros), cmd.deviceName, micros,   cmd.promptCmd,
                          cmd.command,            cmd.data,       qint64(cmd.data.size())};
        // time is the primary key, so two records of one table with the same microsecond leave
        // just the one saved last.
        const QString insert = QStringLiteral("INSERT OR REPLACE INTO %1 (id, deviceName, time, promptCmd, command, data, "
                                              "dataSize) VALUES (?, ?, ?, ?, ?, ?, ?)")
                                   .arg(quoted(table));
        // Table and row in one job, so that saves queued one after another
        // are stored before anything queued after them runs.
        auto job = [table, insert, args](DbConnection& connection) {
            Outcome result;
            // A failed create does not stop the insert: if the table stands and an index failed,
            // the record is still stored. Without the table the insert fails as well, and both
            // errors are logged.
            try {
                _createTable(connection, table);
            } catch (const std::exception& e) {
                result.createError = errorText(e);
            }
            try {
                connection.execute(insert, args);
            } catch (const std::exception& e) {
                result.saveError = errorText(e);
            }
            return result;
        };
        auto saving = db->run(std::move(job));
        outcome = co_await std::move(saving);
    } catch (const std::exception& e) {
        outcome.saveError = errorText(e);
    }
    if (!outcome.createError.isEmpty()) {
        logError(QStringLiteral("local cmd db create table ") + table + QStringLiteral(" fail, ") + outcome.createError);
    }
    logInfo(saving);
    if (!outcome.saveError.isEmpty()) {
        logError(QStringLiteral("db save cmd fail, ") + outcome.saveError);
    }
}

QCoro::Task<QList<LocalCmd>> LocalCmdDb::getList(QString table, int count)
{
    logInfo(QStringLiteral("db get list ") + table);
    try {
        requireTable(table);
        std::shared_ptr<Database> db = requireDb(_db);
        // Widened before adding, so that the largest int does not overflow. A count of 50 asks for
        // 51 rows, and getting 51 shows that more than 50 are stored.
        const DbArgs args{qint64(count) + 1};
        const QString sql =
            QStringLiteral("SELECT id, deviceName, time, promptCmd, command, dataSize FROM %1 ORDER BY time DESC LIMIT ?")
                .arg(quoted(table));
        auto reading = db->query(sql, args);
        const QList<DbRow> rows = co_await std::move(reading);
        QList<LocalCmd> list;
        list.reserve(rows.size());
        // DESC with LIMIT picks the newest rows, and walking them backwards puts the oldest first.
        // With count 2 and times 10, 20, 30 and 40 the query gives 40, 30, 20 and the list 20, 30,
        // 40.
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            // The positions follow the SELECT list, so a change there must be made here too.
            // Column 0, the id, is not read because the time yields the same number.
            LocalCmd cmd(table, HistoryClock::fromMicros(it->at(2).toLongLong()));
            cmd.deviceName = it->at(1).toString();
            cmd.promptCmd = it->at(3).toString();
            cmd.command = it->at(4).toString();
            cmd.dataSize = it->at(5).toLongLong();
            list.append(std::move(cmd));
        }
        co_return list;
    } catch (const std::exception& e) {
        logError(QStringLiteral("db get list fail, ") + errorText(e));
    }
    co_return QList<LocalCmd>();
}

QCoro::Task<QList<LocalCmd>> LocalCmdDb::getListByCommand(QString table, QString command)
{
    logInfo(QStringLiteral("db get cmd list ") + table);
    try {
        requireTable(table);
        std::shared_ptr<Database> db = requireDb(_db);
        const DbArgs args{command};
        // The comparison is exact, case and blanks included. saveCommand stores the text as it
        // gets it, so the caller must pass the same form here, usually the cleaned one.
        const QString sql =
            QStringLiteral("SELECT id, time, dataSize FROM %1 WHERE command = ? ORDER BY time DESC LIMIT 11")
                .arg(quoted(table));
        auto reading = db->query(sql, args);
        const QList<DbRow> rows = co_await std::move(reading);
        QList<LocalCmd> list;
        list.reserve(rows.size());
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            LocalCmd cmd(table, HistoryClock::fromMicros(it->at(1).toLongLong()));
            cmd.command = command;
            cmd.dataSize = it->at(2).toLongLong();
            list.append(std::move(cmd));
        }
        co_return list;
    } catch (const std::exception& e) {
        logError(QStringLiteral("db get cmd list fail, ") + errorText(e));
    }
    co_return QList<LocalCmd>();
}

QCoro::Task<std::optional<QString>> LocalCmdDb::getCommandData(LocalCmd cmd)
{
    logInfo(QStringLiteral("db get cmd ") + describeCommand(cmd.command) + QStringLiteral(" data of ") + cmd.table);
    try {
        requireTable(cmd.table);
        std::shared_ptr<Database> db = requireDb(_db);
        // Table and time alone find the row, so a record taken from getList or getListByCommand is
        // enough to ask for its output.
        const DbArgs args{cmd.id()};
        const QString sql = QStringLiteral("SELECT data FROM %1 WHERE time = ?").arg(quoted(cmd.table));
        auto reading = db->query(sql, args);
        const QList<DbRow> rows = co_await std::move(reading);
        // The key allows one row at most. A record with an empty output still gives a string,
        // which sets it apart from a missing record.
        if (rows.size() == 1) {
            co_return readText(rows.first().at(0));
        }
        logError(QStringLiteral("db get cmd data return empty"));
    } catch (const std::exception& e) {
        logError(QStringLiteral("db get cmd data fail, ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> LocalCmdDb::getCommandList(QString table)
{
    logInfo(QStringLiteral("db get cmd list ") + table);
    try {
        requireTable(table);
        std::shared_ptr<Database> db = requireDb(_db);
        // Grouping merges repeats, and MAX(time) ranks a command by its last use: ls at 10, pwd at
        // 20 and ls at 30 give ls, pwd.
        const QString sql =
            QStringLiteral("SELECT command FROM %1 GROUP BY command ORDER BY MAX(time) DESC LIMIT 1001").arg(quoted(table));
        auto reading = db->query(sql);
        const QList<DbRow> rows = co_await std::move(reading);
        QStringList list;
        list.reserve(rows.size());
        for (const DbRow& row : rows) {
            list.append(row.at(0).toString());
        }
        co_return list;
    } catch (const std::exception& e) {
        logError(QStringLiteral("db get cmd list fail, ") + errorText(e));
    }
    co_return QStringList();
}

QCoro::Task<> LocalCmdDb::removeTable(QString table)
{
    logInfo(QStringLiteral("db remove table ") + table);
    try {
        requireTable(table);
        std::shared_ptr<Database> db = requireDb(_db);
        // SQLite drops the table's indexes along with it. A session without saved commands has no
        // table, which IF EXISTS accepts; a later saveCommand creates the table anew.
        const QString sql = QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(table));
        auto dropping = db->execute(sql);
        co_await std::move(dropping);
    } catch (const std::exception& e) {
        logError(QStringLiteral("db remove table ") + table + QStringLiteral(" fail, ") + errorText(e));
    }
}
