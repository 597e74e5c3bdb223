// Two real pallastro processes sharing one data folder: the second one hands
// its launch link to the first and ends.

#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using testing_support::handshake;
using testing_support::logOf;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::RefusingPort;
using testing_support::startPallastro;
using testing_support::StartedProgram;
using testing_support::waitUntil;

namespace {

constexpr int startTimeoutMs = testing_support::programStateTimeoutMs;
const QByteArray ticket = "TICKET-7f3a-SECRET";

// Records of one process: the log is shared, every record names its pid.
QStringList recordsOf(const QString& dataDir, qint64 pid)
{
    static const QRegularExpression shape(QStringLiteral(R"(^\d+-\d+ \d+:\d+:\d+ \d+ \[\w+\] \[(\d+)\] (.*)$)"));
    QStringList records;
    qint64 current = -1;
    for (const QString& line : logOf(dataDir).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = shape.match(line);
        if (m.hasMatch()) {
            current = m.captured(1).toLongLong();
            if (current == pid) {
                records.append(m.captured(2));
            }
        } else if (current == pid && !records.isEmpty()) {
            records.last() += QLatin1Char('\n') + line;
        }
    }
    return records;
}

bool hasRecord(const QString& dataDir, qint64 pid, const QString& text)
{
    return recordsOf(dataDir, pid).contains(text);
}

// The link a web page would hand over, made by Python's own base64 and json.
QString linkFor(const QString& userId)
{
    const QString script = QStringLiteral(
        "import base64, json, sys\n"
        "o = {'cliSvrBase': 'https://kelvane.example:443', 'userName': 'ann', 'userId': sys.argv[1],\n"
        "     'domainId': 'dom1', 'deviceId': 'dev1', 'ticket': '%1'}\n"
        "print('tqlaunchpallastro://' + base64.b64encode(json.dumps(o).encode()).decode(), end='')\n")
                               .arg(QString::fromLatin1(ticket));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, userId});
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput());
}

struct Declared {
    int port = 0;
    QByteArray token;
};

std::optional<Declared> declaredIn(const QString& dataDir, const QString& userId)
{
    const QString text = QString::fromUtf8(readFile(dataDir + QStringLiteral("/ipc.ini")));
    const qsizetype at = text.indexOf(QLatin1Char('[') + userId + QLatin1Char(']'));
    if (at < 0) {
        return std::nullopt;
    }
    const QString section = text.mid(at).section(QLatin1String("\r\n["), 0, 0);
    static const QRegularExpression port(QStringLiteral(R"((?:^|\n)port=(\d+))"));
    static const QRegularExpression token(QStringLiteral(R"((?:^|\n)token=([0-9a-f]+))"));
    const auto p = port.match(section);
    const auto t = token.match(section);
    if (!p.hasMatch() || !t.hasMatch()) {
        return std::nullopt;
    }
    return Declared{p.captured(1).toInt(), t.captured(1).toLatin1()};
}

// Local addresses that listen on a port, from the kernel's socket tables.
QStringList listenersOn(int port)
{
    QStringList found;
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> lines = readFile(QLatin1String(table)).split('\n');
        for (const QByteArray& line : lines.mid(1)) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 3 && cols[3] == "0A" && cols[1].endsWith(":" + portHex.toLatin1())) {
                found.append(QString::fromLatin1(cols[1]));
            }
        }
    }
    return found;
}

void sendRaw(int port, const QList<QByteArray>& chunks)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    ASSERT_TRUE(socket.waitForConnected(3000));
    for (const QByteArray& chunk : chunks) {
        socket.write(chunk);
        socket.flush();
        socket.waitForBytesWritten(1000);
        // Separate segments, so the receiver sees the chunks one by one.
        QThread::msleep(50);
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.waitForDisconnected(3000);
    }
}

// An instance that another instance started: nobody's child here, so it is
// ended on every path once found.
struct StartedElsewhere {
    ~StartedElsewhere()
    {
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    // Waits for a record with the text and takes the pid that logged it.
    bool findBy(const QString& dataDir, const QString& text)
    {
        const QRegularExpression pattern(QStringLiteral(R"(\[(\d+)\] )") + QRegularExpression::escape(text));
        return waitUntil(
            [&] {
                const auto m = pattern.match(logOf(dataDir));
                pid = m.hasMatch() ? m.captured(1).toLongLong() : 0;
                return pid != 0;
            },
            startTimeoutMs);
    }
    qint64 pid = 0;
};

// A local process that listens on a port recorded for a user: it keeps what
// it receives and answers as told.
class ForeignListener : public QObject {
public:
    enum class Answer { Nothing, Garbage, CloseAtOnce };
    explicit ForeignListener(Answer answer) : _answer(answer)
    {
        _server.listen(QHostAddress(QHostAddress::LocalHost));
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++connections;
                if (_answer == Answer::CloseAtOnce) {
                    socket->close();
                    continue;
                }
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    received += socket->readAll();
                    if (_answer == Answer::Garbage && received.contains('\n')) {
                        socket->write(QByteArray(64, '1') + ' ' + QByteArray(64, '2') + '\n');
                    }
                });
            }
        });
    }
    int port() const { return _server.serverPort(); }

    QByteArray received;
    int connections = 0;

private:
    Answer _answer;
    QTcpServer _server;
};

void expectNoSecretIn(const QString& dataDir, const QString& link, const QList<const StartedProgram*>& runs)
{
    const QByteArray payload = link.mid(QStringLiteral("tqlaunchpallastro://").size()).toLatin1();
    QDirIterator files(dataDir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QByteArray bytes = readFile(file);
        EXPECT_FALSE(bytes.contains(ticket)) << file.toStdString();
        EXPECT_FALSE(bytes.contains(payload)) << file.toStdString();
    }
    for (const StartedProgram* run : runs) {
        EXPECT_FALSE(run->out.contains(payload));
        EXPECT_FALSE(run->err.contains(payload));
    }
}

// An instance started on u1's link over a data folder whose ipc.ini holds
// entries that lead nowhere: it is waited for until it took the link itself.
struct LinkKeptRun {
    QTemporaryDir data;
    QString link = linkFor(QStringLiteral("u1"));
    std::unique_ptr<StartedProgram> run;
    qint64 pid = 0;

    explicit LinkKeptRun(const QByteArray& ini)
    {
        if (!testing_support::writeFile(data.path() + QStringLiteral("/ipc.ini"), ini)) {
            ADD_FAILURE() << "ipc.ini not written";
            return;
        }
        run = startPallastro(data.path(), {link});
        pid = run->process->processId();
    }
    bool tookTheLink() const
    {
        return waitUntil([&] { return hasRecord(data.path(), pid, QStringLiteral("login info use command line arg")); },
                         startTimeoutMs);
    }
    // Ends the instance; nothing it wrote or printed holds a secret of the link.
    void endWithoutSecrets()
    {
        run->process->kill();
        run->process->waitForFinished(5000);
        run->collect();
        expectNoSecretIn(data.path(), link, {run.get()});
    }
};

class HandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = startPallastro(data.path(), {}, QStringLiteral("u1"));
        ASSERT_TRUE(waitUntil([&] { return declaredIn(data.path(), QStringLiteral("u1")).has_value(); },
                              startTimeoutMs))
            << logOf(data.path()).toStdString();
        declared = *declaredIn(data.path(), QStringLiteral("u1"));
    }

    QTemporaryDir data;
    std::unique_ptr<StartedProgram> first;
    Declared declared;
};

} // namespace

TEST_F(HandOver, SecondInstanceDeliversItsLinkAndEnds)
{
    EXPECT_GT(declared.port, 0);
    EXPECT_EQ(declared.token.size(), 64);
    EXPECT_EQ(modeOf(data.path() + QStringLiteral("/ipc.ini")), 0600u);
    EXPECT_EQ(listenersOn(declared.port), QStringList{QStringLiteral("0100007F:%1")
                                                          .arg(declared.port, 4, 16, QLatin1Char('0'))
                                                          .toUpper()})
        << "listens on 127.0.0.1 only";

    const QString link = linkFor(QStringLiteral("u1"));
    ASSERT_TRUE(link.startsWith(QStringLiteral("tqlaunchpallastro://")));
    auto second = startPallastro(data.path(), {link});
    ASSERT_TRUE(second->process->waitForFinished(startTimeoutMs));
    second->collect();
    EXPECT_EQ(second->process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->process->exitCode(), 0) << second->err.constData() << logOf(data.path()).toStdString();
    EXPECT_FALSE(second->out.contains("foregroundWindow")) << "its window was never shown";

    const qint64 firstPid = first->process->processId();
    ASSERT_TRUE(waitUntil([&] { return hasRecord(data.path(), firstPid, QStringLiteral("user id same")); }, startTimeoutMs))
        << logOf(data.path()).toStdString();
    EXPECT_TRUE(hasRecord(data.path(), firstPid, QStringLiteral("ipc server recv tqlaunchpallastro://******")));
    EXPECT_TRUE(logOf(data.path()).contains(QStringLiteral("] exit process")));
    EXPECT_TRUE(waitUntil([&] { first->collect(); return first->out.contains("foregroundWindow"); }, startTimeoutMs))
        << "the first instance came to the front";
    expectNoSecretIn(data.path(), link, {first.get(), second.get()});
}

TEST_F(HandOver, ConnectionWithoutTheProofIsIgnored)
{
    const QByteArray link = linkFor(QStringLiteral("u1")).toUtf8();
    const qint64 pid = first->process->processId();
    const QString ignored = QStringLiteral("ipc server ignore connection without token");
    sendRaw(declared.port, {link});
    // The token itself is no proof: it reads as a challenge, and what follows
    // is no answer to the receiver's.
    sendRaw(declared.port, {declared.token + '\n' + link});
    sendRaw(declared.port, {QByteArray(64, 'a') + '\n' + link});
    ASSERT_TRUE(waitUntil([&] { return recordsOf(data.path(), pid).count(ignored) == 3; }, startTimeoutMs))
        << logOf(data.path()).toStdString();
    EXPECT_FALSE(logOf(data.path()).contains(QStringLiteral("ipc server recv")));

    // The right answer, with the proof and the link arriving in several chunks.
    QTcpSocket socket;
    const QByteArray proof = handshake(socket, declared.port, declared.token);
    ASSERT_FALSE(proof.isEmpty());
    for (const QByteArray& chunk : {proof.left(10), proof.mid(10) + '\n' + link.left(30), link.mid(30)}) {
        socket.write(chunk);
        socket.flush();
        socket.waitForBytesWritten(1000);
        QThread::msleep(50);
    }
    socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return hasRecord(data.path(), pid, QStringLiteral("user id same")); }, startTimeoutMs))
        << logOf(data.path()).toStdString();
    EXPECT_EQ(recordsOf(data.path(), pid).count(QStringLiteral("ipc server recv tqlaunchpallastro://******")), 1);
}

// The first instance owns an entry for u2 that leads back to itself (as one
// written before the entries were withdrawn would): a link for u2 comes to
// it, it starts a new instance for u2, and that one opens the link instead of
// handing it back.
TEST_F(HandOver, StartedInstanceNeverHandsTheLinkBack)
{
    const QByteArray stale = "[u2]\r\ntoken=" + declared.token + "\r\nport=" + QByteArray::number(declared.port);
    const QString ini = data.path() + QStringLiteral("/ipc.ini");
    ASSERT_TRUE(testing_support::writeFile(ini, readFile(ini) + "\r\n\r\n" + stale));
    const QString link = linkFor(QStringLiteral("u2"));
    auto sender = startPallastro(data.path(), {link});
    ASSERT_TRUE(sender->process->waitForFinished(60000));
    EXPECT_EQ(sender->process->exitCode(), 0) << "handed over";

    StartedElsewhere started;
    ASSERT_TRUE(started.findBy(data.path(), QStringLiteral("login info use command line arg")))
        << logOf(data.path()).toStdString();
    const qint64 startedPid = started.pid;
    EXPECT_TRUE(hasRecord(data.path(), startedPid, QStringLiteral("ipc server is the instance that started this one")));
    // A while for a loop to show.
    QThread::msleep(1500);
    const QString log = logOf(data.path());
    EXPECT_EQ(log.count(QStringLiteral("] app start")), 3) << "first, sender, started: " << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("user id different, start new app")), 1);
    EXPECT_EQ(log.count(QStringLiteral("login info use command line arg")), 1) << "the link opened once";
    first->collect();
    expectNoSecretIn(data.path(), link, {first.get(), sender.get()});
}

TEST_F(HandOver, LinkOfAnotherUserStartsAnotherInstance)
{
    const QByteArray link = linkFor(QStringLiteral("u2")).toUtf8();
    const qint64 pid = first->process->processId();
    QTcpSocket socket;
    const QByteArray proof = handshake(socket, declared.port, declared.token);
    ASSERT_FALSE(proof.isEmpty());
    socket.write(proof + '\n' + link);
    socket.flush();
    socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return hasRecord(data.path(), pid, QStringLiteral("user id different, start new app")); },
                          5000))
        << logOf(data.path()).toStdString();
    // The new instance finds no entry for u2 and carries on with the link.
    StartedElsewhere third;
    ASSERT_TRUE(third.findBy(data.path(), QStringLiteral("can't find ipc server"))) << logOf(data.path()).toStdString();
    const qint64 thirdPid = third.pid;
    EXPECT_NE(thirdPid, pid);
    EXPECT_TRUE(recordsOf(data.path(), thirdPid).value(0).startsWith(QStringLiteral("app start\n[tqlaunchpallastro://******]")));
    // Every local user can read a command line: the link, ticket and all,
    // reached the new instance another way, and the way left nothing behind.
    const QByteArray commandLine = readFile(QStringLiteral("/proc/%1/cmdline").arg(thirdPid));
    EXPECT_TRUE(commandLine.startsWith(testing_support::binDir().toUtf8())) << commandLine.constData();
    EXPECT_TRUE(commandLine.contains("tqlaunchpallastro://")) << "the executable starts hidden on a link";
    EXPECT_FALSE(commandLine.contains(ticket));
    EXPECT_FALSE(commandLine.contains(link.mid(20)));
    ASSERT_TRUE(waitUntil([&] { return hasRecord(data.path(), thirdPid, QStringLiteral("login info use command line arg")); },
                          startTimeoutMs))
        << logOf(data.path()).toStdString();
    EXPECT_EQ(QDir(data.path() + QStringLiteral("/temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    first->collect();
    expectNoSecretIn(data.path(), QString::fromUtf8(link), {first.get()});
}

// Entries that lead nowhere: the new instance becomes the first one for the
// user and keeps its link for the login page.
TEST(HandOverFails, SecondInstanceCarriesOnWithItsLink)
{
    // A port freed here could be taken by any server that other suites start
    // meanwhile; the second instance would then hand its link to that one.
    // Held bound but never listening, it refuses every connection and no one
    // else can take it until the test ends.
    const RefusingPort refusing;
    ASSERT_GT(refusing.port, 0);
    const int stalePort = refusing.port;
    struct Row {
        const char* name;
        QByteArray ini;
        bool connects; // whether a connection is attempted
    };
    const QList<Row> rows = {
        {"stale port", "[u1]\r\ntoken=abc\r\nport=" + QByteArray::number(stalePort), true},
        {"port that is no number", "[u1]\r\ntoken=abc\r\nport=12ab", false},
        {"entry without a token", "[u1]\r\nport=" + QByteArray::number(stalePort), false},
        {"no entry for the user", "[u9]\r\nport=" + QByteArray::number(stalePort), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkKeptRun kept(row.ini);
        ASSERT_TRUE(kept.tookTheLink()) << logOf(kept.data.path()).toStdString();
        EXPECT_EQ(kept.run->process->state(), QProcess::Running);
        const QStringList records = recordsOf(kept.data.path(), kept.pid);
        EXPECT_FALSE(records.contains(QStringLiteral("exit process")));
        EXPECT_EQ(records.filter(QStringLiteral("Unable to connect ipc server")).size(), row.connects ? 1 : 0);
        ASSERT_TRUE(waitUntil([&] { kept.run->collect(); return kept.run->out.contains("foregroundWindow"); },
                              startTimeoutMs));
        kept.endWithoutSecrets();
    }
}

// An instance where u2 logged in and then u1 keeps no entry for u2: a link
// for u2 is opened by the one new instance it starts, once.
TEST(HandOverEntries, ReLoginLeavesNoEntryForTheEarlierUser)
{
    QTemporaryDir data;
    auto first = startPallastro(data.path(), {}, QStringLiteral("u2,u1"));
    ASSERT_TRUE(waitUntil([&] { return declaredIn(data.path(), QStringLiteral("u1")).has_value(); }, startTimeoutMs))
        << logOf(data.path()).toStdString();
    EXPECT_FALSE(declaredIn(data.path(), QStringLiteral("u2")).has_value()) << readFile(data.path() + "/ipc.ini").constData();

    const QString link = linkFor(QStringLiteral("u2"));
    auto second = startPallastro(data.path(), {link});
    const qint64 pid = second->process->processId();
    ASSERT_TRUE(waitUntil([&] { return hasRecord(data.path(), pid, QStringLiteral("login info use command line arg")); },
                          startTimeoutMs))
        << logOf(data.path()).toStdString();
    QThread::msleep(1500);
    const QString log = logOf(data.path());
    EXPECT_EQ(log.count(QStringLiteral("] app start")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("ipc server recv")));
    EXPECT_EQ(log.count(QStringLiteral("login info use command line arg")), 1);

    // Its entry goes when it quits.
    ASSERT_EQ(::kill(static_cast<pid_t>(first->process->processId()), SIGTERM), 0);
    ASSERT_TRUE(first->process->waitForFinished(startTimeoutMs));
    EXPECT_FALSE(declaredIn(data.path(), QStringLiteral("u1")).has_value()) << readFile(data.path() + "/ipc.ini").constData();
}

// A stale entry whose port another local process now listens on: that
// process learns neither the token nor the link, and the new instance opens
// the link itself.
TEST(HandOverFails, ForeignListenerOnAStalePortGetsNothing)
{
    const struct {
        const char* name;
        ForeignListener::Answer answer;
    } rows[] = {{"never answers", ForeignListener::Answer::Nothing},
                {"answers anything", ForeignListener::Answer::Garbage},
                {"closes at once", ForeignListener::Answer::CloseAtOnce}};
    const QByteArray token = QByteArray(64, 'b');
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ForeignListener listener(row.answer);
        ASSERT_GT(listener.port(), 0);
        LinkKeptRun kept("[u1]\r\ntoken=" + token + "\r\nport=" + QByteArray::number(listener.port()));
        ASSERT_TRUE(kept.tookTheLink()) << logOf(kept.data.path()).toStdString();
        EXPECT_EQ(kept.run->process->state(), QProcess::Running);
        EXPECT_EQ(listener.connections, 1);
        const QStringList records = recordsOf(kept.data.path(), kept.pid);
        EXPECT_FALSE(records.contains(QStringLiteral("send to ipc server succ")));
        EXPECT_TRUE(records.contains(QStringLiteral("conn ipc server fail")));
        EXPECT_FALSE(listener.received.contains(token));
        EXPECT_FALSE(listener.received.contains("tqlaunchpallastro"));
        EXPECT_FALSE(listener.received.contains(ticket));
        EXPECT_LE(listener.received.size(), 65) << "the challenge line at most";
        kept.endWithoutSecrets();
    }
}

// A new instance whose link comes on standard input reads it within a size
// and a time, and hears a request to end meanwhile.
TEST(HandOverStdin, ReadingTheLinkIsBounded)
{
    const QStringList args{QStringLiteral("tqlaunchpallastro://"), QStringLiteral("--link-on-stdin"),
                           QStringLiteral("--handed-over-by=0")};
    const struct {
        const char* name;
        QByteArray input; // written, and standard input left open
    } rows[] = {{"nothing ever comes", {}}, {"more than any link", QByteArray((1 << 20) + 4096, 'A')}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir data;
        auto run = startPallastro(data.path(), args, {}, {}, {{QStringLiteral("PALLASTRO_TEST_LINK_READ_MS"), QStringLiteral("300")}});
        ASSERT_TRUE(run->process->waitForStarted());
        run->process->write(row.input);
        // Started as without a link.
        ASSERT_TRUE(waitUntil([&] { return logOf(data.path()).contains(QStringLiteral("login info use config")); },
                              startTimeoutMs))
            << logOf(data.path()).toStdString();
        EXPECT_TRUE(logOf(data.path()).contains(QStringLiteral("handed-over link not read completely")));
    }

    QTemporaryDir data;
    auto waiting = startPallastro(data.path(), args, {}, {}, {{QStringLiteral("PALLASTRO_TEST_LINK_READ_MS"), QStringLiteral("600000")}});
    ASSERT_TRUE(waitUntil([&] { waiting->collect(); return waiting->out.contains("create app\n"); }, startTimeoutMs));
    ASSERT_EQ(::kill(static_cast<pid_t>(waiting->process->processId()), SIGTERM), 0);
    ASSERT_TRUE(waiting->process->waitForFinished(startTimeoutMs)) << "SIGTERM was heard while the link was awaited";
    EXPECT_EQ(waiting->process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(waiting->process->exitCode(), 0);
}
