#pragma once

// A second process that holds an exclusive lock on an SQLite file: Python's
// sqlite3 in a child process. Locks between connections of one process are
// not what another program's lock is, so tests of waiting use this.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

class SqliteLockHolder {
public:
    // Takes the lock on `path` and holds it for `holdMs`, or until release()
    // when holdMs is negative. locked() tells whether it was taken.
    SqliteLockHolder(const QString& path, int holdMs)
    {
        static const char* const script = R"PY(
import select, sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
hold = float(sys.argv[2])
select.select([sys.stdin], [], [], None if hold < 0 else hold / 1000.0)
db.execute("COMMIT")
db.close()
print("released", flush=True)
)PY";
        _process.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path,
                                                   QString::number(holdMs)});
        _locked = waitFor("locked\n", 15000);
    }
    ~SqliteLockHolder()
    {
        release();
        if (!_process.waitForFinished(15000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    bool locked() const { return _locked; }
    void release()
    {
        if (_process.state() == QProcess::Running) {
            _process.write("\n");
            _process.waitForBytesWritten(5000);
            _process.closeWriteChannel();
        }
    }
    // Whether the lock has been given up (within the time).
    bool waitReleased(int timeoutMs = 15000) { return waitFor("released\n", timeoutMs); }
    QByteArray errors() { return _process.readAllStandardError(); }

private:
    bool waitFor(const QByteArray& line, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!_out.contains(line)) {
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            if (left <= 0) {
                return false;
            }
            if (!_process.waitForReadyRead(left) && _process.state() != QProcess::Running) {
                _out += _process.readAllStandardOutput();
                return _out.contains(line);
            }
            _out += _process.readAllStandardOutput();
        }
        return true;
    }

    QProcess _process;
    QByteArray _out;
    bool _locked = false;
};
