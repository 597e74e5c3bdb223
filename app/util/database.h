#pragma once

// The database layer shared by the connection database and the
// command-history database. SQLite is opened at run time by one worker
// thread, and every SQLite call of every database runs on that thread, in
// the order the calls were made; results come back to the caller's thread as
// tasks. Values always travel as bound parameters; only identifiers the
// caller has checked are ever written into statement text.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

struct sqlite3;
class SqliteLibrary;
struct SqliteCallStats;

// A failure of SQLite (its message and result code) or of the layer itself
// (code -1: library missing, database closed, unsupported value).
class SqliteException : public std::runtime_error {
public:
    explicit SqliteException(const QString& message, int code = -1);
    int code() const { return _code; }
    // Another process held the file locked for longer than the layer waits.
    bool isBusy() const;

private:
    int _code;
};

// Values bound to a statement's "?" parameters, in order. Supported: null
// (an invalid QVariant), integers and bools, doubles, QString (text) and
// QByteArray (blob).
using DbArgs = QVariantList;

// One result row: values by column position or name. Text columns read as
// QString, blobs as QByteArray, integers as qint64, reals as double, NULL as
// an invalid QVariant.
class DbRow {
public:
    DbRow() = default;
    DbRow(std::shared_ptr<const QStringList> columns, QVariantList values);

    int size() const { return static_cast<int>(_values.size()); }
    QVariant at(int index) const { return _values.value(index); }
    // Invalid when the row has no such column.
    QVariant value(const QString& column) const;
    QStringList columns() const { return _columns ? *_columns : QStringList(); }

private:
    std::shared_ptr<const QStringList> _columns;
    QVariantList _values;
};

// An open database as the worker thread sees it. Its methods run SQLite
// directly and must only be called inside the functions handed to
// Database::run/transaction, which the worker executes.
class DbConnection {
public:
    DbConnection(const SqliteLibrary* library, sqlite3* handle, QString path);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Runs every statement of `sql`; `args` are allowed only for a single statement.
    void execute(const QString& sql, const DbArgs& args = {});
    QList<DbRow> query(const QString& sql, const DbArgs& args = {});
    // Rows changed by an UPDATE or DELETE.
    int update(const QString& sql, const DbArgs& args = {});
    // The row id of an INSERT.
    qint64 insert(const QString& sql, const DbArgs& args = {});

    // BEGIN IMMEDIATE, fn, COMMIT; any exception from fn or the commit rolls
    // everything back and is passed on.
    template<typename F>
    auto transaction(F&& fn) -> std::invoke_result_t<F&, DbConnection&>;

    bool isOpen() const { return _handle != nullptr; }
    QString path() const { return _path; }
    void close();

private:
    void begin();
    void commit();
    void rollback() noexcept;

    const SqliteLibrary* _library;
    sqlite3* _handle;
    QString _path;
};

// The worker thread: a queue of jobs run one after another in arrival order.
// Before its first job it opens the SQLite library (_ffiInit).
class DbWorker {
public:
    using Console = std::function<void(const QString& line)>;

    DbWorker(QString libraryPath, Console console);
    // Runs what is still queued, then ends the thread.
    ~DbWorker();
    DbWorker(const DbWorker&) = delete;
    DbWorker& operator=(const DbWorker&) = delete;

    void post(std::function<void()> job);
    // How many jobs were ever posted: a count that moved means new work.
    std::uint64_t postedCount() const;

    // Worker side only: the opened library, or null with the load error.
    const SqliteLibrary* library() const { return _library.get(); }
    QString loadError() const { return _loadError; }

    SqliteCallStats callStats() const;
    std::thread::id threadId() const { return _thread.get_id(); }

private:
    struct Queue;
    void loop();
    void _ffiInit();

    QString _libraryPath;
    Console _console;
    std::unique_ptr<SqliteLibrary> _library;
    QString _loadError;
    std::unique_ptr<Queue> _queue;
    std::thread _thread;
};

// An open database as its owner sees it: each call queues one job on the
// worker and resolves on the caller's thread. Calls made one after another
// run in that order even when the caller does not await them in between.
class Database {
public:
    Database(std::shared_ptr<DbWorker> worker, std::shared_ptr<DbConnection> connection);
    // Closes the handle on the worker when it is still open.
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString path() const { return _path; }

    QCoro::Task<> execute(QString sql, DbArgs args = {});
    QCoro::Task<QList<DbRow>> query(QString sql, DbArgs args = {});
    QCoro::Task<int> update(QString sql, DbArgs args = {});
    QCoro::Task<qint64> insert(QString sql, DbArgs args = {});

    // Runs fn(DbConnection&) on the worker as one job, so several statements
    // follow each other with nothing in between. fn must own what it uses.
    template<typename F>
    QCoro::Task<std::invoke_result_t<F&, DbConnection&>> run(F fn);
    // The same inside one transaction.
    template<typename F>
    QCoro::Task<std::invoke_result_t<F&, DbConnection&>> transaction(F fn);

    // Later calls fail with "database is closed".
    QCoro::Task<> close();

private:
    template<typename F, typename R = std::invoke_result_t<F&, DbConnection&>>
    QFuture<R> submit(F fn);
    template<typename R>
    static QCoro::Task<R> awaitFuture(QFuture<R> future);

    std::shared_ptr<DbWorker> _worker;
    std::shared_ptr<DbConnection> _connection;
    QString _path;
};

// Opens database files on the one worker. Made once for the run by
// databaseFactory(); tests may make their own.
class DatabaseFactory {
public:
    using Console = DbWorker::Console;
    // Run on the worker right after a file opens (creating tables, say).
    using Prepare = std::function<void(DbConnection&)>;

    // How long a statement waits for another process's lock before it fails.
    static constexpr int defaultBusyTimeoutMs = 5000;

    // `libraryPath`: the SQLite library in the assets folder, tried before the system's.
    explicit DatabaseFactory(QString libraryPath, Console console = {}, int busyTimeoutMs = defaultBusyTimeoutMs);
    ~DatabaseFactory();

    // Opens (creating when missing, private to the user) the database file
    // at `path` and runs `prepare` on it. A file that SQLite cannot read as a
    // database is renamed aside (with its journals) to
    // "<name>.damaged-<yyyyMMdd-HHmmss>" and a new one is made in its place;
    // the user is told where the old one went. A file another process keeps
    // locked beyond the wait is reported to the user and fails with a busy
    // SqliteException. Throws SqliteException when SQLite cannot be loaded
    // or the file cannot be opened.
    QCoro::Task<std::shared_ptr<Database>> openDatabase(QString path, Prepare prepare = {});

    // The name a damaged file is kept under, for a moment of the local time.
    static QString damagedName(const QString& path, const QDateTime& when);

    // Resolves once the worker has run every job queued so far, and every
    // job that their continuations queue in turn (a chain of writes), so the
    // process may end without losing a write.
    QCoro::Task<> settle();

    SqliteCallStats callStats() const;
    std::thread::id workerThreadId() const;

private:
    std::shared_ptr<DbWorker> _worker;
    int _busyTimeoutMs;
};

// The factory of the run, made by _createDatabaseFactory on first use.
DatabaseFactory& databaseFactory();
// The factory with the assets folder's library path and the console on standard output.
std::unique_ptr<DatabaseFactory> _createDatabaseFactory();

// ---------------------------------------------------------------------------

template<typename F>
auto DbConnection::transaction(F&& fn) -> std::invoke_result_t<F&, DbConnection&>
{
    begin();
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, DbConnection&>>) {
            fn(*this);
            commit();
        } else {
            auto result = fn(*this);
            commit();
            return result;
        }
    } catch (...) {
        rollback();
        throw;
    }
}

namespace detail {
// Queues fn on the worker; the future carries its result or its exception.
template<typename R, typename F>
QFuture<R> postJob(DbWorker& worker, F fn)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    worker.post([promise, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                promise->addResult(fn());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}
} // namespace detail

template<typename F, typename R>
QFuture<R> Database::submit(F fn)
{
    return detail::postJob<R>(*_worker, [connection = _connection, fn = std::move(fn)]() mutable -> R {
        if (!connection->isOpen()) {
            throw SqliteException(QStringLiteral("database is closed"));
        }
        return fn(*connection);
    });
}

template<typename R>
QCoro::Task<R> Database::awaitFuture(QFuture<R> future)
{
    co_return co_await future;
}

template<typename F>
QCoro::Task<std::invoke_result_t<F&, DbConnection&>> Database::run(F fn)
{
    using R = std::invoke_result_t<F&, DbConnection&>;
    // Queued now, before the first suspension, so call order is run order.
    return awaitFuture<R>(submit(std::move(fn)));
}

template<typename F>
QCoro::Task<std::invoke_result_t<F&, DbConnection&>> Database::transaction(F fn)
{
    using R = std::invoke_result_t<F&, DbConnection&>;
    return awaitFuture<R>(submit([fn = std::move(fn)](DbConnection& connection) mutable -> R {
        return connection.transaction(fn);
    }));
}
