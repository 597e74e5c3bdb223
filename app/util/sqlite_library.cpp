/*
 * Loads the SQLite C library at run time and forwards calls to it through a table of function
 * pointers. Opening tries the given file first and the system's library second, and an object is
 * made only once every function in the table has been found, so the forwarding methods use their
 * pointers without a check. Each of those methods passes through a shared counting step before the
 * real call. The counters also tell how many calls came from a thread other than the one that
 * opened the library.
 */
#include "util/sqlite_library.h"

#include <QFile>

#include <dlfcn.h>

#include <utility>

namespace {

// The name the system's dynamic loader knows the library by.
constexpr const char* systemLibraryName = "libsqlite3.so.0";

// Must run straight after the failing dl call: dlerror reports the latest failure and clears it.
// The text is copied into a QString because the loader's buffer may be reused by later dl calls.
QString lastDlError()
{
    const char* text = ::dlerror();
    // dlerror gives null when no failure is pending, for example on a second read.
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

} // namespace

// One pointer per function, typed from the development headers.
struct SqliteLibrary::Api {
// The single list behind both the pointer members and their lookup. A function added here gets
// both, but still needs its own forwarding method below.
#define PALLASTRO_SQLITE_FUNCTIONS(X)                                                                                  \
    X(open_v2)                                                                                                         \
    X(close_v2)                                                                                                        \
    X(errmsg)                                                                                                          \
    X(errstr)                                                                                                          \
    X(prepare_v2)                                                                                                      \
    X(step)                                                                                                            \
    X(reset)                                                                                                           \
    X(finalize)                                                                                                        \
    X(bind_parameter_count)                                                                                            \
    X(bind_null)                                                                                                       \
    X(bind_int64)                                                                                                      \
    X(bind_double)                                                                                                     \
    X(bind_text64)                                                                                                     \
    X(bind_blob64)                                                                                                     \
    X(column_count)                                                                                                    \
    X(column_name)                                                                                                     \
    X(column_type)                                                                                                     \
    X(column_int64)                                                                                                    \
    X(column_double)                                                                                                   \
    X(column_text)                                                                                                     \
    X(column_blob)                                                                                                     \
    X(column_bytes)                                                                                                    \
    X(changes)                                                                                                         \
    X(last_insert_rowid)                                                                                               \
    X(get_autocommit)                                                                                                  \
    X(busy_timeout)

// decltype does not evaluate its operand, so naming the function takes only its type and creates
// no link-time need for libsqlite3. X(step) becomes a pointer member called step with the type of
// sqlite3_step.
#define PALLASTRO_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name = nullptr;
    PALLASTRO_SQLITE_FUNCTIONS(PALLASTRO_SQLITE_MEMBER)
#undef PALLASTRO_SQLITE_MEMBER

    // Resolves every function; false with the first missing name in `error`.
    bool resolve(void* handle, QString* error)
    {
// The return leaves resolve itself, so the first missing symbol ends the lookup. Pointers set
// before it then refer to a library about to be closed; a later attempt with the same table
// overwrites them all before it can succeed.
#define PALLASTRO_SQLITE_RESOLVE(fn)                                                                                   \
    name = "sqlite3_" #fn;                                                                                             \
    fn = reinterpret_cast<decltype(fn)>(::dlsym(handle, name));                                                        \
    if (!fn) {                                                                                                         \
        *error = lastDlError();                                                                                        \
        return false;                                                                                                  \
    }
        const char* name = nullptr;
        PALLASTRO_SQLITE_FUNCTIONS(PALLASTRO_SQLITE_RESOLVE)
#undef PALLASTRO_SQLITE_RESOLVE
        (void)name;
        return true;
    }
#undef PALLASTRO_SQLITE_FUNCTIONS
};

std::unique_ptr<SqliteLibrary> SqliteLibrary::openSQLiteOnLinux(const QString& path, const Console& console,
                                                                QString* error)
{
    const auto print = [&console](const QString& line) {
        if (console) {
            console(line);
        }
    };
    // dlopen plus the symbol table; the handle is closed again when a symbol is missing.
    const auto tryOpen = [](const QByteArray& file, Api* api, QString* why) -> void* {
        // RTLD_NOW makes a library with unresolvable function references fail here rather than in
        // the middle of a later call. RTLD_LOCAL keeps its symbols from satisfying those of
        // libraries loaded afterwards.
        void* handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = lastDlError();
            return nullptr;
        }
        // The reason is already stored in why by the time dlclose runs, so closing cannot disturb
        // it.
        if (!api->resolve(handle, why)) {
            ::dlclose(handle);
            return nullptr;
        }
        return handle;
    };

    // One table serves both attempts; it is moved into the new object only after a complete
    // lookup.
    auto api = std::make_unique<Api>();
    QString why;
    print(QStringLiteral("SQLite3LibraryPath: ") + path);
    if (void* handle = tryOpen(QFile::encodeName(path), api.get(), &why)) {
        print(QStringLiteral("SQLite3Library Success loaded: ") + path);
        return std::unique_ptr<SqliteLibrary>(new SqliteLibrary(handle, path, std::move(api)));
    }
    print(why);
    print(QStringLiteral("Failed to load SQLite3 from library file, trying loading from system..."));
    // The name has no slash, so dlopen goes through the loader's search path. A failure here
    // replaces the first reason in why.
    if (void* handle = tryOpen(QByteArray(systemLibraryName), api.get(), &why)) {
        print(QStringLiteral("SQLite3 successfully loaded"));
        return std::unique_ptr<SqliteLibrary>(
            new SqliteLibrary(handle, QString::fromLatin1(systemLibraryName), std::move(api)));
    }
    print(why);
    print(QStringLiteral("Failed to load SQLite3."));
    // The caller gets the reason of the system attempt only; the one for the given file went to
    // the console. On success error is left untouched.
    if (error) {
        *error = why;
    }
    return nullptr;
}

// Expects an open handle and a fully resolved table. The constructing thread becomes the reference
// for off-thread counting.
SqliteLibrary::SqliteLibrary(void* handle, QString path, std::unique_ptr<Api> api)
    : _handle(handle), _path(std::move(path)), _api(std::move(api)), _thread(std::this_thread::get_id())
{
}

// The library stays mapped: statements or handles of a database that was
// never closed may still point into it while the process ends.
SqliteLibrary::~SqliteLibrary() = default;

// The two counters are loaded separately, so while other threads make calls the pair need not
// describe one single moment.
SqliteCallStats SqliteLibrary::callStats() const
{
    return {_calls.load(std::memory_order_relaxed), _offThreadCalls.load(std::memory_order_relaxed), _thread};
}

// Only counts: a call from another thread is neither blocked nor refused. Five calls, two of them
// from a second thread, give 5 and 2. Relaxed order is enough because no other data is published
// through the counters.
void SqliteLibrary::gate() const
{
    _calls.fetch_add(1, std::memory_order_relaxed);
    if (std::this_thread::get_id() != _thread) {
        _offThreadCalls.fetch_add(1, std::memory_order_relaxed);
    }
}

// SQLite usually sets the handle even when opening fails, so that the error can be read; it then
// still has to be closed.
int SqliteLibrary::open_v2(const char* file, sqlite3** db, int flags, const char* vfs) const
{
    gate();
    return _api->open_v2(file, db, flags, vfs);
}
// With statements still unfinalized, SQLite puts off the real close until the last of them is
// finalized.
int SqliteLibrary::close_v2(sqlite3* db) const
{
    gate();
    return _api->close_v2(db);
}
// The text belongs to SQLite and may change with the next call on the same connection, so copy it
// first.
const char* SqliteLibrary::errmsg(sqlite3* db) const
{
    gate();
    return _api->errmsg(db);
}
const char* SqliteLibrary::errstr(int code) const
{
    gate();
    return _api->errstr(code);
}
// Compiles only the first statement; tail, when given, points behind it. Blank or comment-only
// text succeeds with a null statement.
int SqliteLibrary::prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) const
{
    gate();
    return _api->prepare_v2(db, sql, bytes, stmt, tail);
}
int SqliteLibrary::step(sqlite3_stmt* stmt) const
{
    gate();
    return _api->step(stmt);
}
// Bindings survive a reset, so a parameter that is not bound again keeps its former value.
int SqliteLibrary::reset(sqlite3_stmt* stmt) const
{
    gate();
    return _api->reset(stmt);
}
int SqliteLibrary::finalize(sqlite3_stmt* stmt) const
{
    gate();
    return _api->finalize(stmt);
}
int SqliteLibrary::bind_parameter_count(sqlite3_stmt* stmt) const
{
    gate();
    return _api->bind_parameter_count(stmt);
}
// Parameter indexes start at 1, while column indexes start at 0.
int SqliteLibrary::bind_null(sqlite3_stmt* stmt, int index) const
{
    gate();
    return _api->bind_null(stmt, index);
}
int SqliteLibrary::bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) const
{
    gate();
    return _api->bind_int64(stmt, index, value);
}
int SqliteLibrary::bind_double(sqlite3_stmt* stmt, int index, double value) const
{
    gate();
    return _api->bind_double(stmt, index, value);
}
// Bound buffers are owned by the caller until the statement is reset, so
// SQLite need not copy them (SQLITE_STATIC).
int SqliteLibrary::bind_text64(sqlite3_stmt* stmt, int index, const char* text, sqlite3_uint64 bytes) const
{
    gate();
    return _api->bind_text64(stmt, index, text, bytes, SQLITE_STATIC, SQLITE_UTF8);
}
// A null data pointer binds NULL even with a length of 0, so an empty blob needs a non-null
// pointer.
int SqliteLibrary::bind_blob64(sqlite3_stmt* stmt, int index, const void* data, sqlite3_uint64 bytes) const
{
    gate();
    return _api->bind_blob64(stmt, index, data, bytes, SQLITE_STATIC);
}
int SqliteLibrary::column_count(sqlite3_stmt* stmt) const
{
    gate();
    return _api->column_count(stmt);
}
const char* SqliteLibrary::column_name(sqlite3_stmt* stmt, int column) const
{
    gate();
    return _api->column_name(stmt, column);
}
// Ask before reading the value in another type, since a conversion can make the reported type
// meaningless.
int SqliteLibrary::column_type(sqlite3_stmt* stmt, int column) const
{
    gate();
    return _api->column_type(stmt, column);
}
sqlite3_int64 SqliteLibrary::column_int64(sqlite3_stmt* stmt, int column) const
{
    gate();
    return _api->column_int64(stmt, column);
}
double SqliteLibrary::column_double(sqlite3_stmt* stmt, int column) const
{
    gate();
    return _api->column_double(stmt, column);
}
// The pointer holds only until the statement is stepped, reset or finalized, or the column is
// converted.
const unsigned char* SqliteLibrary::column_text(sqlite3_stmt* stmt, int column) const
{
    gate();
    return _api->column_text(stmt, column);
}
const void* SqliteLibrary::column_blob(sqlite3_stmt* stmt, int column) const
{
    gate();
    return _api->column_blob(stmt, column);
}
// Call it after column_text or column_blob, so that the size matches the form just fetched.
int SqliteLibrary::column_bytes(sqlite3_stmt* stmt, int column) const
{
    gate();
    return _api->column_bytes(stmt, column);
}
int SqliteLibrary::changes(sqlite3* db) const
{
    gate();
    return _api->changes(db);
}
sqlite3_int64 SqliteLibrary::last_insert_rowid(sqlite3* db) const
{
    gate();
    return _api->last_insert_rowid(db);
}
// Zero means a transaction is open. Some errors make SQLite roll back by itself, which this
// reveals.
int SqliteLibrary::get_autocommit(sqlite3* db) const
{
    gate();
    return _api->get_autocommit(db);
}
int SqliteLibrary::busy_timeout(sqlite3* db, int milliseconds) const
{
    gate();
    return _api->busy_timeout(db, milliseconds);
}
