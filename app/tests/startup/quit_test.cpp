// The real test build of the executable asked to end, with a live session to
// the simulated device and a login at the fake server: by the desktop's close
// request to its main window, and by SIGTERM.

#include "putty/putty_test_env.h"
#include "support/fake_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using testing_support::FakeServer;
using testing_support::logOf;
using testing_support::readFile;
using testing_support::startPallastro;
using testing_support::StartedProgram;
using testing_support::waitUntil;

namespace {

constexpr int startTimeoutMs = testing_support::programStateTimeoutMs;
const QString closeQuestion = QStringLiteral("Are you sure you want to disconnect all connections and exit the Pallastro?");

// Processes whose parent is pid and whose name is plink.
QList<qint64> plinkChildrenOf(qint64 pid)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(child));
        // "pid (comm) state ppid ..."; the name may hold blanks, the ")" ends it.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1) != "plink") {
            continue;
        }
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == pid) {
            found.append(child);
        }
    }
    return found;
}

bool alive(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) != "Z";
}

class QuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.ok());
        const QString started = server.start();
        ASSERT_TRUE(started.isEmpty()) << started.toStdString();
        ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/conf")));
        // Output is never written out for being silent: what the log holds at
        // the end was written by the quit.
        ASSERT_TRUE(testing_support::writeFile(data.path() + QStringLiteral("/conf/pallastro.ini"),
                                               "[generic]\r\nlicense.agreed=1\r\nSoftwareVersion=8.1.0.100\r\n"
                                               "\r\n[terminalView]\r\nrecv.end.delay=600"));
        run = startPallastro(data.path(), {}, {}, {}, {{QStringLiteral("PALLASTRO_TEST_COMMANDS"), QStringLiteral("1")}});
        ASSERT_TRUE(reply("ready"));
        ASSERT_TRUE(command("login " + server.httpBase().toUtf8() + " alice alice-pass", "logged in alice-id"));
        ASSERT_TRUE(command("open " + QByteArray::number(device.sshPort), "opened"));
        ASSERT_TRUE(command("screen password:", "screen has password:"));
        ASSERT_TRUE(command("send secret", "sent"));
        ASSERT_TRUE(command("screen Router>", "screen has Router>"));
        ASSERT_TRUE(command("send show terminal", "sent"));
        ASSERT_TRUE(command("screen Width:", "screen has Width:"));
        plinks = plinkChildrenOf(run->process->processId());
        ASSERT_EQ(plinks.size(), 1);
    }

    // Waits for a line "test> <text>..." after the last one taken.
    bool reply(const QByteArray& text, int timeoutMs = startTimeoutMs)
    {
        const QByteArray wanted = "test> " + text;
        bool found = false;
        waitUntil(
            [&] {
                run->collect();
                const qsizetype at = run->out.indexOf(wanted, taken);
                if (at >= 0) {
                    taken = at + wanted.size();
                    found = true;
                }
                return found || run->process->state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    bool command(const QByteArray& line, const QByteArray& answer)
    {
        run->process->write(line + '\n');
        const bool ok = reply(answer);
        if (!ok) {
            ADD_FAILURE() << line.constData() << " got no " << answer.constData() << "\n" << run->out.constData()
                          << logOf(data.path()).toStdString();
        }
        return ok;
    }

    // What a quit must leave: the program ended with 0, its plink too, the
    // session log complete, the server logged out of.
    void expectCleanEnd()
    {
        ASSERT_TRUE(run->process->waitForFinished(startTimeoutMs)) << logOf(data.path()).toStdString();
        run->collect();
        EXPECT_EQ(run->process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->process->exitCode(), 0) << run->err.constData();
        for (qint64 plink : plinks) {
            EXPECT_FALSE(alive(plink)) << "plink " << plink << " outlived the program";
        }
        const QString sessionLog = QString::fromUtf8(readFile(data.path() + QStringLiteral("/session.log")));
        // The last output and the prompt after it, which no silence wrote out.
        const qsizetype output = sessionLog.indexOf(lastOutput);
        EXPECT_GE(output, 0) << sessionLog.toStdString();
        EXPECT_GT(sessionLog.indexOf(QStringLiteral("\nRouter>"), output), output) << sessionLog.toStdString();
        EXPECT_EQ(server.requests(QStringLiteral("/Session/Logout")).size(), 1);
        EXPECT_FALSE(QFile::exists(data.path() + QStringLiteral("/ipc.ini"))
                     && readFile(data.path() + QStringLiteral("/ipc.ini")).contains("[alice-id]"))
            << "the hand-over entry is withdrawn";
    }

    putty_test::SimDevice device;
    FakeServer server;
    QTemporaryDir data;
    std::unique_ptr<StartedProgram> run;
    QList<qint64> plinks;
    qsizetype taken = 0;
    QString lastOutput = QStringLiteral("Width:");
};

} // namespace

TEST_F(QuitTest, ClosingTheWindowAsksAndNoKeepsEverythingRunning)
{
    ASSERT_TRUE(command("close", "close requested"));
    ASSERT_TRUE(command("press No", "pressed No: " + closeQuestion.toUtf8()));
    // The session goes on: a command still gets its whole answer.
    ASSERT_TRUE(command("send terminal length 0", "sent"));
    ASSERT_TRUE(command("send show version", "sent"));
    ASSERT_TRUE(command("screen Configuration register is 0xF", "screen has Configuration register is 0xF"));
    lastOutput = QStringLiteral("Configuration register is 0xF");
    EXPECT_EQ(run->process->state(), QProcess::Running);
    EXPECT_EQ(plinkChildrenOf(run->process->processId()), plinks) << "the same plink still runs";
    EXPECT_TRUE(server.requests(QStringLiteral("/Session/Logout")).isEmpty());
    EXPECT_FALSE(logOf(data.path()).contains(QStringLiteral("app on quit")));

    // Asked again, Yes ends the program as the menu's Exit does.
    ASSERT_TRUE(command("close", "close requested"));
    ASSERT_TRUE(command("press Yes", "pressed Yes: " + closeQuestion.toUtf8()));
    expectCleanEnd();
    EXPECT_TRUE(logOf(data.path()).contains(QStringLiteral("app on quit")));
}

TEST_F(QuitTest, SigtermWithALiveSessionQuitsCleanly)
{
    ASSERT_EQ(::kill(static_cast<pid_t>(run->process->processId()), SIGTERM), 0);
    expectCleanEnd();
    EXPECT_TRUE(logOf(data.path()).contains(QStringLiteral("quit on SIGTERM")));
}
