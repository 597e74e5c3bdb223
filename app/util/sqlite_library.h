#pragma once

// The SQLite C library, opened at run time. Only the database layer includes
// this header: the program never links SQLite, it takes the declarations from
// the development headers and resolves every function from the opened file.

#include <sqlite3.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Where sqlite3_* calls came from: every call passes one gate that counts it
// and notes whether it came from the thread that opened the library (the
// database worker). Read by tests; costs one relaxed increment per call.
struct SqliteCallStats {
    qint64 calls = 0;
    qint64 offThreadCalls = 0;
    std::thread::id thread;
};

class SqliteLibrary {
public:
    using Console = std::function<void(const QString& line)>;

    // Opens the library file at `path` first, else the system's
    // "libsqlite3.so.0", printing each step on the console. Returns null and
    // sets `error` when neither opens. The calling thread becomes the only
    // thread the gate accepts.
    static std::unique_ptr<SqliteLibrary> openSQLiteOnLinux(const QString& path, const Console& console,
                                                            QString* error);

    ~SqliteLibrary();
    SqliteLibrary(const SqliteLibrary&) = delete;
    SqliteLibrary& operator=(const SqliteLibrary&) = delete;

    // The file that was opened ("libsqlite3.so.0" for the system's).
    QString path() const { return _path; }
    SqliteCallStats callStats() const;

    // The functions the database layer uses, each through the gate.
    int open_v2(const char* file, sqlite3** db, int flags, const char* vfs) const;
    int close_v2(sqlite3* db) const;
    const char* errmsg(sqlite3* db) const;
    const char* errstr(int code) const;
    int prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) const;
    int step(sqlite3_stmt* stmt) const;
    int reset(sqlite3_stmt* stmt) const;
    int finalize(sqlite3_stmt* stmt) const;
    int bind_parameter_count(sqlite3_stmt* stmt) const;
    int bind_null(sqlite3_stmt* stmt, int index) const;
    int bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value) const;
    int bind_double(sqlite3_stmt* stmt, int index, double value) const;
    int bind_text64(sqlite3_stmt* stmt, int index, const char* text, sqlite3_uint64 bytes) const;
    int bind_blob64(sqlite3_stmt* stmt, int index, const void* data, sqlite3_uint64 bytes) const;
    int column_count(sqlite3_stmt* stmt) const;
    const char* column_name(sqlite3_stmt* stmt, int column) const;
    int column_type(sqlite3_stmt* stmt, int column) const;
    sqlite3_int64 column_int64(sqlite3_stmt* stmt, int column) const;
    double column_double(sqlite3_stmt* stmt, int column) const;
    const unsigned char* column_text(sqlite3_stmt* stmt, int column) const;
    const void* column_blob(sqlite3_stmt* stmt, int column) const;
    int column_bytes(sqlite3_stmt* stmt, int column) const;
    int changes(sqlite3* db) const;
    sqlite3_int64 last_insert_rowid(sqlite3* db) const;
    int get_autocommit(sqlite3* db) const;
    int busy_timeout(sqlite3* db, int milliseconds) const;

private:
    struct Api;
    SqliteLibrary(void* handle, QString path, std::unique_ptr<Api> api);
    void gate() const;

    void* _handle;
    QString _path;
    std::unique_ptr<Api> _api;
    std::thread::id _thread;
    mutable std::atomic<qint64> _calls{0};
    mutable std::atomic<qint64> _offThreadCalls{0};
};
