#pragma once

// Shared pieces of the session client suites: a client whose callbacks are
// recorded, the assets folders (the build's, with our plink and puttygen, or
// the scripted stand-in's), and the simulated device.

#include "mgr/conndb_env.h"
#include "putty/putty_client.h"
#include "support/test_support.h"
#include "util/file_sys.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <csignal>

#include <gtest/gtest.h>

namespace putty_test {

// One callback of the client, in the order they came.
struct Event {
    enum Kind { message, connected, disconnected, error } kind;
    int level = 0;       // message level, or error code
    bool success = false; // connected
    QString text;
};

struct Recorder {
    std::vector<Event> events;
    std::vector<PuttyClientStatus> statuses;
    PuttyClient* client = nullptr;

    // Concatenated texts of the level-1 messages.
    QString output() const
    {
        QString all;
        for (const Event& e : events) {
            if (e.kind == Event::message && e.level == 1) {
                all += e.text;
            }
        }
        return all;
    }
    std::vector<Event> of(Event::Kind kind) const
    {
        std::vector<Event> out;
        for (const Event& e : events) {
            if (e.kind == kind) {
                out.push_back(e);
            }
        }
        return out;
    }
    // Index of the first event of a kind, -1 when none.
    int indexOf(Event::Kind kind) const
    {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind == kind) {
                return int(i);
            }
        }
        return -1;
    }
    bool waitForOutput(const QString& text, int timeoutMs = 10000) const
    {
        return testing_support::waitUntil([&] { return output().contains(text); }, timeoutMs);
    }
    bool waitFor(Event::Kind kind, int timeoutMs = 10000) const
    {
        return testing_support::waitUntil([&] { return indexOf(kind) >= 0; }, timeoutMs);
    }
};

inline std::unique_ptr<PuttyClient> makeClient(Recorder& rec, ConnProtocol protocol,
                                               PuttyClient::Options options = {})
{
    options.onStatusChanged = [&rec] { rec.statuses.push_back(rec.client->status()); };
    auto client = std::make_unique<PuttyClient>(
        protocol, [&rec](bool ok, const QString& m) { rec.events.push_back({Event::connected, 0, ok, m}); },
        [&rec] { rec.events.push_back({Event::disconnected, 0, false, {}}); },
        [&rec](int code, const QString& m) { rec.events.push_back({Event::error, code, false, m}); },
        [&rec](int level, const QString& t) { rec.events.push_back({Event::message, level, false, t}); },
        options);
    rec.client = client.get();
    return client;
}

// The build's assets folder beside the test programs: our plink, puttygen.
inline QString buildAssetsDir()
{
    return testing_support::binDir() + QStringLiteral("/assets");
}

inline QString scriptedAssetsDir()
{
    return QStringLiteral(PALLASTRO_SCRIPTED_ASSETS);
}

// Makes the scripted stand-in the plink that sessions start, for as long as
// this lives: it plays the script the test writes and records its arguments
// and the input it got in a temporary folder.
class ScriptedPlink {
public:
    ScriptedPlink()
        : _assets("PALLASTRO_ASSETS_DIR", scriptedAssetsDir().toUtf8()),
          _script("PALLASTRO_SCRIPTED_PLINK_SCRIPT", scriptPath().toUtf8()),
          _record("PALLASTRO_SCRIPTED_PLINK_RECORD", _dir.path().toUtf8())
    {
    }

    bool isValid() const { return _dir.isValid(); }
    QString recordPath(const QString& name) const { return _dir.path() + QLatin1Char('/') + name; }
    QString scriptPath() const { return recordPath(QStringLiteral("script")); }
    void script(const QStringList& lines) const
    {
        ASSERT_TRUE(testing_support::writeFile(scriptPath(), lines.join(QLatin1Char('\n')).toUtf8()));
    }
    // What the stand-in read from its standard input.
    QByteArray input() const { return testing_support::readFile(recordPath(QStringLiteral("stdin"))); }
    // Its command-line arguments, one per entry.
    QStringList args() const
    {
        return QString::fromUtf8(testing_support::readFile(recordPath(QStringLiteral("args"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir _dir;
    conndb_test::ScopedEnv _assets, _script, _record;
};

// Names of the files in the user data folder's temp/ (key files).
inline QStringList tempFiles()
{
    return QDir(app.fileSys->getTempDir()).entryList(QDir::Files | QDir::Hidden);
}

// Every log file of the user data folder, joined.
inline QString allLogs()
{
    QString text;
    QDirIterator it(app.fileSys->getUserDataDir() + QStringLiteral("log"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        text += QString::fromUtf8(testing_support::readFile(it.next()));
    }
    return text;
}

inline bool processGone(qint64 pid)
{
    if (pid <= 0) {
        return true;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        return true;
    }
    // A zombie waiting for its new parent to reap it is gone as well.
    const QByteArray stat = testing_support::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) == "Z";
}

// A new ed25519 key made by ssh-keygen at path (and path + ".pub"); its
// private text in OpenSSH's format, empty when ssh-keygen failed.
inline QByteArray makeKey(const QString& path, const QString& phrase)
{
    QProcess keygen;
    keygen.start(QStringLiteral("/usr/bin/ssh-keygen"),
                 {"-q", "-t", "ed25519", "-N", phrase, "-C", "test", "-f", path});
    if (!keygen.waitForFinished(20000) || keygen.exitCode() != 0) {
        return {};
    }
    return testing_support::readFile(path);
}

// One host key for every simulated device of this test process, unless a test
// names its own: a device started later on a port an earlier one had (a
// repeated run in one process) must not look like a changed host.
inline QString simDeviceHostKey()
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("hostkey"));
    static const bool made = !makeKey(path, QString()).isEmpty();
    return made ? path : QString();
}

// The simulated device on loopback ports; killed with this object.
class SimDevice {
public:
    explicit SimDevice(QStringList args = {})
    {
        const bool ownKey = std::any_of(args.cbegin(), args.cend(),
                                        [](const QString& arg) { return arg.startsWith(QLatin1String("--hostkey")); });
        if (!ownKey && !simDeviceHostKey().isEmpty()) {
            args << QStringLiteral("--hostkey") << simDeviceHostKey();
        }
        _process.start(QStringLiteral(SIMDEVICE_PATH), args);
        testing_support::waitUntil([&] {
            _out += _process.readAllStandardOutput();
            return _out.contains("ready\n") || _process.state() == QProcess::NotRunning;
        }, 10000);
        sshPort = portAfter("ssh ");
        telnetPort = portAfter("telnet ");
    }
    ~SimDevice()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    bool ok() const { return sshPort > 0 && telnetPort > 0; }
    int sshPort = -1;
    int telnetPort = -1;

private:
    int portAfter(const char* label) const
    {
        const QRegularExpression pattern(QStringLiteral("%1(\\d+)").arg(QLatin1String(label)));
        const auto match = pattern.match(QString::fromUtf8(_out));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    QProcess _process;
    QByteArray _out;
};

} // namespace putty_test
