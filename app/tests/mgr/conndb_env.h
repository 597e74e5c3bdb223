#pragma once

// The application registry set up once per test program over a private user
// data folder: folders, configuration and log, with every log record also
// kept in memory for the tests to read.

#include "app.h"
#include "mgr/connection_db.h"
#include "support/test_support.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "util/loger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>

namespace conndb_test {

struct LogCapture {
    std::mutex mutex;
    QStringList lines;

    QStringList take()
    {
        std::lock_guard lock(mutex);
        QStringList out;
        out.swap(lines);
        return out;
    }
};

inline LogCapture& logCapture()
{
    static LogCapture capture;
    return capture;
}

// The user data folder of this test program (ends with "/").
inline QString setUpApp()
{
    static bool made = false;
    if (!made) {
        made = true;
        qputenv("PALLASTRO_DATA_DIR", testing_support::programDir().toUtf8());
        qunsetenv("PALLASTRO_ASSETS_DIR");
        testing_support::ensureAppCreated();
        testing_support::runSync(app.fileSys->init());
        app.config->init();
        app.log->init(app.fileSys->getUserDataDir());
        app.log->setConsole([](const QByteArray& line) {
            std::lock_guard lock(logCapture().mutex);
            logCapture().lines.append(QString::fromUtf8(line).trimmed());
        });
    }
    return app.fileSys->getUserDataDir();
}

// Log lines (as captured) that contain `text`.
inline QStringList linesWith(const QStringList& lines, const QString& text)
{
    QStringList out;
    for (const QString& line : lines) {
        if (line.contains(text)) {
            out.append(line);
        }
    }
    return out;
}

// The application's session store swapped, for one scope or until restore(),
// for one that was never opened and so fails every read.
class UnreadableSessionStore {
public:
    UnreadableSessionStore() { app.connectionDb = &_unopened; }
    ~UnreadableSessionStore() { restore(); }
    UnreadableSessionStore(const UnreadableSessionStore&) = delete;
    UnreadableSessionStore& operator=(const UnreadableSessionStore&) = delete;
    void restore() { app.connectionDb = _real; }

private:
    ConnectionDb* _real = app.connectionDb;
    ConnectionDb _unopened;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : _name(name), _had(qEnvironmentVariableIsSet(name)),
                                                            _old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }

private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

} // namespace conndb_test
