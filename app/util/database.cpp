/*
 * Runs SQLite on a single worker thread and offers it to the rest of the program as coroutines.
 * DatabaseFactory::openDatabase posts a job that opens the file, moves a damaged one aside and
 * runs the caller's prepare step, then wraps the connection in a Database. Database's methods hand
 * lambdas to the worker, where DbConnection compiles, binds and steps each statement through the
 * local Statement class. Jobs run one at a time in posting order, which is what lets a connection
 * go without locks of its own. Each Database shares ownership of the worker, so the thread
 * outlasts the factory while a database is still in use.
 */
#include "util/database.h"

#include "util/file_sys.h"
#include "util/loger.h"
#include "util/sqlite_library.h"
#include "util/store_notice.h"

#include "app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <coroutine>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SqliteException::SqliteException(const QString& message, int code)
    : std::runtime_error(message.toStdString()), _code(code)
{
}

bool SqliteException::isBusy() const
{
    return _code == SQLITE_BUSY;
}

DbRow::DbRow(std::shared_ptr<const QStringList> columns, QVariantList values)
    : _columns(std::move(columns)), _values(std::move(values))
{
}

// An unknown column gives the same invalid QVariant as a stored NULL, so a misspelt name looks
// like missing data. If two result columns share a name, the first one is found.
QVariant DbRow::value(const QString& column) const
{
    if (!_columns) {
        return {};
    }
    const qsizetype index = _columns->indexOf(column);
    return index < 0 ? QVariant() : _values.value(index);
}

// ---------------------------------------------------------------------------

namespace {

// One prepared statement with the buffers its parameters point into.
class Statement {
public:
    Statement(const SqliteLibrary* library, sqlite3* db) : _library(library), _db(db) {}
    // Also runs when a bind or step throws, so a failed statement is still finalized. The body
    // runs before _buffers is destroyed, so the bound bytes outlive the statement that points to
    // them.
    ~Statement()
    {
        if (_stmt) {
            _library->finalize(_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepares the first statement in [sql, end); `tail` gets where the next
    // one starts. False when only white space or comments were left.
    bool prepare(const char* sql, const char* end, const char** tail)
    {
        // The length is given in bytes and the tail points into the caller's text, so that text
        // must stay alive while its statements are being walked through.
        const int rc = _library->prepare_v2(_db, sql, static_cast<int>(end - sql), &_stmt, tail);
        if (rc != SQLITE_OK) {
            fail(rc);
        }
        return _stmt != nullptr;
    }

    void bind(const DbArgs& args)
    {
        // The count must match exactly, because SQLite would treat an unbound parameter as NULL
        // without complaint. Two values for "VALUES (?, ?, ?)" throw "statement takes 3 values, 2
        // given".
        const int expected = _library->bind_parameter_count(_stmt);
        if (expected != args.size()) {
            throw SqliteException(QStringLiteral("statement takes %1 values, %2 given").arg(expected).arg(args.size()),
                                  SQLITE_RANGE);
        }
        for (int i = 0; i < args.size(); ++i) {
            // SQLite numbers parameters from 1, so args.at(0) goes to parameter 1.
            bindOne(i + 1, args.at(i));
        }
    }

    // SQLITE_ROW or SQLITE_DONE; anything else throws.
    int step()
    {
        const int rc = _library->step(_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            fail(rc);
        }
        return rc;
    }

    void runToEnd()
    {
        while (step() == SQLITE_ROW) {
        }
    }

    QList<DbRow> readAll()
    {
        QList<DbRow> rows;
        const int count = _library->column_count(_stmt);
        // The rows share this one list of names instead of each holding a copy. An empty result
        // gives an empty list, so its column names cannot be learned from it.
        auto columns = std::make_shared<QStringList>();
        for (int c = 0; c < count; ++c) {
            columns->append(QString::fromUtf8(_library->column_name(_stmt, c)));
        }
        std::shared_ptr<const QStringList> shared = columns;
        while (step() == SQLITE_ROW) {
            QVariantList values;
            values.reserve(count);
            for (int c = 0; c < count; ++c) {
                values.append(column(c));
            }
            rows.append(DbRow(shared, std::move(values)));
        }
        return rows;
    }

private:
    [[noreturn]] void fail(int rc)
    {
        // errmsg describes the latest failure on the connection, so it has to be read before
        // another SQLite call is made there.
        throw SqliteException(QString::fromUtf8(_library->errmsg(_db)), rc);
    }

    // Chooses the SQLite storage class from the type held in the QVariant. An invalid QVariant
    // becomes NULL, but one holding a null QString or QByteArray is stored as an empty text or
    // blob. Types not listed are refused rather than converted to text.
    void bindOne(int index, const QVariant& value)
    {
        int rc = SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = _library->bind_null(_stmt, index);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = _library->bind_int64(_stmt, index, value.toLongLong());
            break;
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            // SQLite integers are signed 64-bit. 9223372036854775807 still fits, while
            // 9223372036854775808 would turn negative in the cast below and is refused.
            if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
                throw SqliteException(QStringLiteral("integer value out of range"), SQLITE_RANGE);
            }
            rc = _library->bind_int64(_stmt, index, static_cast<sqlite3_int64>(v));
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = _library->bind_double(_stmt, index, value.toDouble());
            break;
        case QMetaType::QString: {
            _buffers.push_back(value.toString().toUtf8());
            const QByteArray& bytes = _buffers.back();
            // A null pointer would bind NULL; an empty text stays an empty text.
            rc = _library->bind_text64(_stmt, index, bytes.isEmpty() ? &emptyBuffer : bytes.constData(),
                                       static_cast<sqlite3_uint64>(bytes.size()));
            break;
        }
        case QMetaType::QByteArray: {
            // As with text, a null pointer would bind NULL, so an empty blob also borrows the
            // address of emptyBuffer.
            _buffers.push_back(value.toByteArray());
            const QByteArray& bytes = _buffers.back();
            rc = _library->bind_blob64(_stmt, index, bytes.isEmpty() ? &emptyBuffer : bytes.constData(),
                                       static_cast<sqlite3_uint64>(bytes.size()));
            break;
        }
        default:
            throw SqliteException(QStringLiteral("unsupported value type ") + QString::fromLatin1(value.typeName()),
                                  SQLITE_MISMATCH);
        }
        if (rc != SQLITE_OK) {
            fail(rc);
        }
    }

    QVariant column(int c) const
    {
        switch (_library->column_type(_stmt, c)) {
        case SQLITE_INTEGER:
            // Integers come back as qint64 whatever type was bound: a bool stored as true is read
            // as 1.
            return QVariant::fromValue<qint64>(_library->column_int64(_stmt, c));
        case SQLITE_FLOAT:
            return QVariant(_library->column_double(_stmt, c));
        case SQLITE_TEXT: {
            // column_text comes before column_bytes, because it may convert the value to UTF-8 and
            // the length must be that of the converted text.
            const auto* text = reinterpret_cast<const char*>(_library->column_text(_stmt, c));
            return QVariant(QString::fromUtf8(text, _library->column_bytes(_stmt, c)));
        }
        case SQLITE_BLOB: {
            // SQLite returns a null pointer for a blob of length zero; the result is then an empty
            // QByteArray in a valid QVariant, still distinct from NULL.
            const auto* data = static_cast<const char*>(_library->column_blob(_stmt, c));
            return QVariant(QByteArray(data, _library->column_bytes(_stmt, c)));
        }
        default:
            return {};
        }
    }

    // Only its address matters: it is passed with length 0, so the byte is not read.
    static constexpr char emptyBuffer = 0;

    const SqliteLibrary* _library;
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    // std::deque keeps each buffer in place while more are added.
    std::deque<QByteArray> _buffers;
};

} // namespace

// ---------------------------------------------------------------------------

DbConnection::DbConnection(const SqliteLibrary* library, sqlite3* handle, QString path)
    : _library(library), _handle(handle), _path(std::move(path))
{
}

DbConnection::~DbConnection()
{
    // Only the worker may call SQLite; a handle released elsewhere stays
    // open until the process ends rather than break that rule.
    if (_handle && std::this_thread::get_id() == _library->callStats().thread) {
        close();
    }
}

// May be called repeatedly: the null handle makes later calls do nothing, and execute and query
// then throw "database is closed".
void DbConnection::close()
{
    if (_handle) {
        _library->close_v2(_handle);
        _handle = nullptr;
    }
}

// With values, the text must hold exactly one statement. Without values it is run as a script,
// statement by statement; if one fails, those before it keep their effect unless the caller opened
// a transaction.
void DbConnection::execute(const QString& sql, const DbArgs& args)
{
    if (!_handle) {
        throw SqliteException(QStringLiteral("database is closed"));
    }
    const QByteArray text = sql.toUtf8();
    const char* next = text.constData();
    const char* const end = next + text.size();
    if (!args.isEmpty()) {
        Statement statement(_library, _handle);
        const char* tail = nullptr;
        if (!statement.prepare(next, end, &tail)) {
            throw SqliteException(QStringLiteral("empty statement"), SQLITE_MISUSE);
        }
        // Refused before anything runs: which statement the values belong to would be a guess.
        Statement rest(_library, _handle);
        const char* restTail = nullptr;
        // Compiling the remainder shows whether a second statement follows. "INSERT ...; -- note"
        // passes, "INSERT ...; DELETE ..." is refused, and a syntax error in the remainder throws
        // as well, all before the first statement has run.
        if (rest.prepare(tail, end, &restTail)) {
            throw SqliteException(QStringLiteral("values can be bound to a single statement only"), SQLITE_MISUSE);
        }
        statement.bind(args);
        statement.runToEnd();
        return;
    }
    while (next < end) {
        // Each statement is compiled only after the one before it has run, so a script can create
        // a table and then insert into it.
        Statement statement(_library, _handle);
        const char* tail = nullptr;
        if (!statement.prepare(next, end, &tail)) {
            break;
        }
        // Binding an empty list makes a script statement that contains placeholders throw instead
        // of running with NULLs.
        statement.bind({});
        statement.runToEnd();
        next = tail;
    }
}

QList<DbRow> DbConnection::query(const QString& sql, const DbArgs& args)
{
    if (!_handle) {
        throw SqliteException(QStringLiteral("database is closed"));
    }
    const QByteArray text = sql.toUtf8();
    Statement statement(_library, _handle);
    const char* tail = nullptr;
    // Only the first statement is compiled and run, so pass a single one: text after it is neither
    // run nor reported.
    if (!statement.prepare(text.constData(), text.constData() + text.size(), &tail)) {
        throw SqliteException(QStringLiteral("empty statement"), SQLITE_MISUSE);
    }
    statement.bind(args);
    return statement.readAll();
}

int DbConnection::update(const QString& sql, const DbArgs& args)
{
    execute(sql, args);
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on the connection. After
    // another kind of statement, such as CREATE TABLE, this still shows the earlier count.
    return _library->changes(_handle);
}

qint64 DbConnection::insert(const QString& sql, const DbArgs& args)
{
    execute(sql, args);
    // The row id belongs to the connection's last successful insert, so it must be read before
    // another insert runs. An INSERT OR IGNORE that skips its row leaves the earlier id here.
    return _library->last_insert_rowid(_handle);
}

void DbConnection::begin()
{
    // IMMEDIATE takes the write lock at once, so a file locked by another process fails here and
    // not halfway through the transaction's writes.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void DbConnection::commit()
{
    execute(QStringLiteral("COMMIT"));
}

void DbConnection::rollback() noexcept
{
    // SQLite may already have rolled back on its own (a full disk, for one).
    if (_handle && _library->get_autocommit(_handle) == 0) {
        try {
            execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------------------

struct DbWorker::Queue {
    // Guards jobs and stopping. The two atomics below are there to be read without it.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // Only ever grows; settle compares two readings to learn whether new work was posted in
    // between.
    std::atomic<std::uint64_t> posted{0};
    // Null until the worker has loaded SQLite; published here so that other threads can ask for
    // the call statistics.
    std::atomic<const SqliteLibrary*> library{nullptr};
};

DbWorker::DbWorker(QString libraryPath, Console console)
    : _libraryPath(std::move(libraryPath)), _console(std::move(console)), _queue(std::make_unique<Queue>())
{
    // Started in the constructor body, when the queue and the library path that the loop reads
    // already exist.
    _thread = std::thread([this] { loop(); });
}

DbWorker::~DbWorker()
{
    {
        // Set under the lock so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        std::lock_guard lock(_queue->mutex);
        _queue->stopping = true;
    }
    _queue->wake.notify_one();
    if (_thread.get_id() == std::this_thread::get_id()) {
        _thread.detach();
    } else if (_thread.joinable()) {
        // The loop ends only when the queue is empty, so this waits for all the work still queued,
        // including the closes posted by ~Database.
        _thread.join();
    }
}

void DbWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(_queue->mutex);
        _queue->jobs.push_back(std::move(job));
        _queue->posted.fetch_add(1, std::memory_order_relaxed);
    }
    _queue->wake.notify_one();
}

std::uint64_t DbWorker::postedCount() const
{
    return _queue->posted.load(std::memory_order_relaxed);
}

SqliteCallStats DbWorker::callStats() const
{
    // Before the library is loaded, or if loading failed, the statistics are default values.
    const SqliteLibrary* library = _queue->library.load();
    return library ? library->callStats() : SqliteCallStats{};
}

void DbWorker::_ffiInit()
{
    // Runs on the worker thread. A failure does not end the thread: the reason stays in
    // _loadError, and openDatabase throws it to its caller.
    _library = SqliteLibrary::openSQLiteOnLinux(_libraryPath, _console, &_loadError);
    _queue->library.store(_library.get());
}

void DbWorker::loop()
{
    ::pthread_setname_np(::pthread_self(), "db-worker");
    // Done before the first job is taken, so a job can rely on the library being either loaded or
    // known to have failed.
    _ffiInit();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_queue->mutex);
            // The condition is tested again after each wake-up, which covers spurious ones and a
            // notify sent before the wait began.
            _queue->wake.wait(lock, [this] { return _queue->stopping || !_queue->jobs.empty(); });
            if (_queue->jobs.empty()) {
                return; // stopping, and everything queued has run
            }
            // Taken out under the lock but run after it is released, so a job may post another
            // without deadlocking.
            job = std::move(_queue->jobs.front());
            _queue->jobs.pop_front();
        }
        // Jobs catch their own errors; this keeps the thread alive whatever happens.
        try {
            job();
        } catch (...) {
        }
        // The job (and what it holds, a connection among them) goes here, on this thread.
        job = nullptr;
    }
}

// ---------------------------------------------------------------------------

Database::Database(std::shared_ptr<DbWorker> worker, std::shared_ptr<DbConnection> connection)
    : _worker(std::move(worker)), _connection(std::move(connection)), _path(_connection->path())
{
}

Database::~Database()
{
    // The handle is closed, and the connection released, on the worker.
    _worker->post([connection = std::move(_connection)]() mutable {
        // Queued behind the jobs already posted, so earlier calls still find the database open.
        // The explicit close takes effect even if something else still holds the connection.
        connection->close();
        connection.reset();
    });
}

QCoro::Task<> Database::execute(QString sql, DbArgs args)
{
    return run([sql = std::move(sql), args = std::move(args)](DbConnection& c) { c.execute(sql, args); });
}

QCoro::Task<QList<DbRow>> Database::query(QString sql, DbArgs args)
{
    return run([sql = std::move(sql), args = std::move(args)](DbConnection& c) { return c.query(sql, args); });
}

QCoro::Task<int> Database::update(QString sql, DbArgs args)
{
    return run([sql = std::move(sql), args = std::move(args)](DbConnection& c) { return c.update(sql, args); });
}

QCoro::Task<qint64> Database::insert(QString sql, DbArgs args)
{
    // The insert and the reading of its row id share one lambda, so no other call on the
    // connection can come between them.
    return run([sql = std::move(sql), args = std::move(args)](DbConnection& c) { return c.insert(sql, args); });
}

QCoro::Task<> Database::close()
{
    // The connection object stays in place with a null handle, so later calls throw, and the
    // second close posted by the destructor does nothing.
    return awaitFuture<void>(detail::postJob<void>(*_worker, [connection = _connection] { connection->close(); }));
}

// ---------------------------------------------------------------------------

namespace {

// The file exists, private to the user, before SQLite opens it; SQLite gives
// its journals the database file's permissions.
void preparePrivateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_CREAT without O_TRUNC leaves existing content alone. The mode applies only to a newly
    // created file, so the fchmod below is what narrows the permissions of an existing one.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw SqliteException(QStringLiteral("unable to open database file %1: %2")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))),
                              SQLITE_CANTOPEN);
    }
    ::fchmod(fd, 0600);
    ::close(fd);
}

// A file SQLite cannot use at all: not a database, or its first pages broken.
bool isDamage(int code)
{
    // Only these codes allow a file to be replaced. Others, such as a lock or a full disk, say
    // nothing against its content, so the file stays where it is.
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// A file with content that does not begin as every SQLite database does.
bool lacksDatabaseHeader(const QString& path)
{
    // The length is explicit because the terminating zero is part of the header: 15 characters
    // plus that byte make 16.
    static const QByteArray magic("SQLite format 3\0", 16);
    QFile file(path);
    // A missing or empty file is not damage, since SQLite makes a new database of it; one that
    // cannot be opened is left for the real open to report.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        return false;
    }
    // A file shorter than the header also differs: five bytes read never equal the sixteen
    // expected.
    return file.read(magic.size()) != magic;
}

// SQLite reads a file's header and schema only at the first statement.
void readSchema(DbConnection& connection)
{
    // The count is of no interest; the query forces the read, so that damage shows up while
    // openDatabase can still act on it.
    connection.query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

// Renames a damaged file aside, its journals with it (a journal left beside
// the new file would be played into it); the name the file now has.
QString moveAside(const QString& path)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString aside = DatabaseFactory::damagedName(path, now);
    // The name is only precise to the second, so a further file damaged within the same second
    // gets "-2", then "-3". A leftover journal also counts as taken, or it would end up beside the
    // wrong copy.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-journal")); ++n) {
        aside = DatabaseFactory::damagedName(path, now) + QLatin1Char('-') + QString::number(n);
    }
    // The database file goes first: if this rename fails, the journals have not been touched and
    // still belong to it.
    if (!QFile::rename(path, aside)) {
        throw SqliteException(QStringLiteral("cannot move the damaged database %1 aside").arg(path), SQLITE_CANTOPEN);
    }
    // The suffixes are kept, because SQLite finds a journal by the database's own name and can
    // then still use it with the copy.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (QFileInfo::exists(path + QLatin1String(suffix))) {
            QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
        }
    }
    return aside;
}

// What opening a file came to.
struct OpenedFile {
    std::shared_ptr<DbConnection> connection;
    QString damagedCopy; // where a damaged file was moved, else empty
    QString damage;      // what SQLite said of it
};

QString displayPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void tellUser(const QString& text)
{
    if (app.log) {
        app.log->warn(Logs::main, text);
    }
    StoreNotice::post(text);
}

void printLine(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Resumes the awaiting coroutine once the events already queued to this
// thread have been delivered.
struct NextTurnOfTheLoop {
    // Never ready, so the coroutine always suspends and queued events get their turn.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        // The resumption is delivered on the application object's thread, so this needs a
        // QCoreApplication with a running event loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

DatabaseFactory::DatabaseFactory(QString libraryPath, Console console, int busyTimeoutMs)
    : _worker(std::make_shared<DbWorker>(std::move(libraryPath), std::move(console))), _busyTimeoutMs(busyTimeoutMs)
{
}

// Databases already opened keep working, since each holds its own share of the worker.
DatabaseFactory::~DatabaseFactory() = default;

QString DatabaseFactory::damagedName(const QString& path, const QDateTime& when)
{
    return path + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QCoro::Task<std::shared_ptr<Database>> DatabaseFactory::openDatabase(QString path, Prepare prepare)
{
    // The coroutine keeps its own share, as the factory may be gone before the job ends. The job
    // gets only the raw pointer; a share released last on the worker's thread would have that
    // thread destroy its own worker.
    std::shared_ptr<DbWorker> worker = _worker;
    DbWorker* raw = worker.get();
    auto future = detail::postJob<OpenedFile>(*worker, [raw, path, prepare, busyMs = _busyTimeoutMs] {
        const SqliteLibrary* library = raw->library();
        if (!library) {
            throw SqliteException(raw->loadError());
        }
        // Called again after a damaged file was moved away; preparePrivateFile then creates the
        // new one with the same permissions.
        auto openFile = [library, &path, busyMs] {
            preparePrivateFile(path);
            sqlite3* handle = nullptr;
            const int rc = library->open_v2(QFile::encodeName(path).constData(), &handle,
                                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                // A failed open may still return a handle, which holds the better message and must
                // be closed. Without one, the text comes from the code, and close_v2 accepts null.
                const QString message = QString::fromUtf8(handle ? library->errmsg(handle) : library->errstr(rc));
                library->close_v2(handle);
                throw SqliteException(message, rc);
            }
            // Another process (a second instance, a backup tool) may hold the
            // file for a moment: wait for it rather than fail at once.
            library->busy_timeout(handle, busyMs);
            return std::make_shared<DbConnection>(library, handle, path);
        };
        // The prepare step runs on the worker before anyone else can use the connection. If it
        // meets damage itself, it runs a second time on the new file, so it must not rely on state
        // left by the first run.
        auto ready = [&prepare](DbConnection& connection) {
            readSchema(connection);
            if (prepare) {
                prepare(connection);
            }
        };
        OpenedFile opened;
        // Told apart before SQLite reads it: SQLite discards a journal it
        // finds beside a file that is not a database, and the journal may be
        // what someone needs to recover the data.
        if (lacksDatabaseHeader(path)) {
            opened.damage = QStringLiteral("file is not a database");
            opened.damagedCopy = moveAside(path);
        }
        opened.connection = openFile();
        try {
            ready(*opened.connection);
        } catch (const SqliteException& e) {
            // A non-empty damagedCopy means this file has already replaced a damaged one, so a
            // further failure is thrown and not answered with another move.
            if (!isDamage(e.code()) || !opened.damagedCopy.isEmpty()) {
                // The connection is released while the exception unwinds on the worker thread, so
                // its destructor can close the handle.
                throw;
            }
            // Closed before the move, so that SQLite no longer has the file open while it and its
            // journals are renamed.
            opened.connection->close();
            opened.damage = QString::fromUtf8(e.what());
            opened.damagedCopy = moveAside(path);
            opened.connection = openFile();
            ready(*opened.connection);
        }
        return opened;
    });
    OpenedFile opened;
    try {
        opened = co_await future;
    } catch (const SqliteException& e) {
        // Reached once the busy timeout has run out. The user is told, but the exception still
        // goes on to the caller, who has to manage without the database.
        if (e.isBusy()) {
            tellUser(QStringLiteral("The local database %1 is locked by another program and could not be opened. "
                                    "Tessaro Pallastro runs without it for now; what it holds is unchanged.")
                         .arg(displayPath(path)));
        }
        throw;
    }
    if (!opened.damagedCopy.isEmpty()) {
        tellUser(QStringLiteral("The local database %1 could not be read (%2). It was kept as %3, and a new, empty "
                                "one was made in its place.")
                     .arg(displayPath(path), opened.damage, displayPath(opened.damagedCopy)));
    }
    co_return std::make_shared<Database>(std::move(worker), std::move(opened.connection));
}

QCoro::Task<> DatabaseFactory::settle()
{
    std::shared_ptr<DbWorker> worker = _worker;
    for (;;) {
        // Read before the empty job is posted, so a quiet round adds exactly one. From 7 the job
        // makes 8 and settle returns; if a continuation posts a write, the count is 9 and another
        // round follows.
        const std::uint64_t before = worker->postedCount();
        co_await detail::postJob<void>(*worker, [] {});
        // The continuations of the jobs that ran before it were queued to
        // this thread before the turn asked for here: they have run, and
        // queued whatever they write next, once it comes.
        co_await NextTurnOfTheLoop{};
        if (worker->postedCount() == before + 1) {
            co_return;
        }
    }
}

SqliteCallStats DatabaseFactory::callStats() const
{
    return _worker->callStats();
}

std::thread::id DatabaseFactory::workerThreadId() const
{
    return _worker->threadId();
}

std::unique_ptr<DatabaseFactory> _createDatabaseFactory()
{
    // The library name is appended directly, so the directory must end with a separator. A
    // temporary FileSys supplies it when the application's own is not set up yet.
    const QString dllDir = app.fileSys ? app.fileSys->getDllDir() : FileSys().getDllDir();
    return std::make_unique<DatabaseFactory>(dllDir + QStringLiteral("libsqlite3.so.0"), printLine);
}

DatabaseFactory& databaseFactory()
{
    // Built once, on the first call, and thread-safe as a function-local static. The library
    // directory is fixed at that moment; later changes to app.fileSys have no effect on it.
    static const std::unique_ptr<DatabaseFactory> factory = _createDatabaseFactory();
    return *factory;
}
