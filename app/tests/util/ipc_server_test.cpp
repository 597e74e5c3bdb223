// The hand-over server and client inside one process, over real loopback
// sockets and a real ipc.ini.

#include "util/ipc_server.h"

#include "app.h"
#include "launcher.h"
#include "net/login_status.h"
#include "support/test_support.h"
#include "util/channel.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "util/main_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::handshake;
using testing_support::hmacHex;
using testing_support::readFile;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// The tests below expect linkU1 to be read as user "u1" with ticket "T", and linkU2 to belong to a
// user other than "u1".
const QString linkU1 = QStringLiteral("tqlaunchpallastro://eyJ1c2VySWQiOiAidTEiLCAidGlja2V0IjogIlQifQ==");
const QString linkU2 = QStringLiteral("tqlaunchpallastro://eyJ1c2VySWQiOiAidTIiLCAidGlja2V0IjogIlQifQ==");

QByteArray& console()
{
    // One buffer for the whole process. The log's console hook appends to it, and tests clear it
    // before a step whose messages they want to tell from earlier ones.
    static QByteArray text;
    return text;
}

int& foregroundCalls()
{
    static int calls = 0;
    return calls;
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits, so the result compares directly with a value such as
    // 0600.
    return st.st_mode & 0777;
}

class IpcServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, so that the folder outlives this function and remains for all tests of the
        // suite.
        static QTemporaryDir data;
        // Set before the application object exists and before fileSys is initialised, so that user
        // data goes to the temporary folder from the start.
        qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
        testing_support::ensureAppCreated();
        runSync(app.fileSys->init());
        app.log->setConsole([](const QByteArray& line) { console() += line; });
        app.log->init(app.fileSys->getUserDataDir(), 2);
        // Stands in for the window side of the method channel. It counts requests to bring the
        // window forward and reports success; other methods get a default reply.
        MethodChannel::setMethodCallHandler(QLatin1String(MainChannel::methodChannelName),
                                            [](const QString& method, const QVariant&) {
                                                pallastro::MethodReply reply;
                                                if (method == QLatin1String("foregroundWindow")) {
                                                    ++foregroundCalls();
                                                    reply.status = pallastro::MethodReply::Status::Success;
                                                    reply.value = true;
                                                }
                                                return reply;
                                            });
    }

    void SetUp() override
    {
        // The application object is shared by all tests here, so whatever one of them leaves
        // behind is reset: the log text, the counter, the logged-in user and the recorded entries.
        // The launchInfo of app.ipcServer is not among these, and a test that uses it resets it
        // itself.
        console().clear();
        foregroundCalls() = 0;
        app.loginStatus->userId.clear();
        QFile::remove(app.fileSys->getIpcFile());
    }

    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so a limit of 300 or 500 ms or a fake program
        // set inside one test does not reach the next.
        Ipc::setGiveUpMs(2000);
        Launcher::setProgramForTests(QString());
    }

    // Finds the text anywhere in the log since the last clear, so a negative check covers just
    // that span.
    static bool logged(const char* text) { return console().contains(text); }
};

} // namespace

TEST_F(IpcServerTest, DeclareRecordsPortAndTokenPerUserPrivately)
{
    IpcServer server;
    ASSERT_TRUE(runSync(server.start()));
    ASSERT_GT(server.getPort(), 0);
    EXPECT_EQ(server.token().size(), 64);
    IpcServer other;
    runSync(other.start());
    EXPECT_NE(other.token(), server.token()) << "every instance has its own token";
    EXPECT_TRUE(server.declare(QStringLiteral("u1")));
    EXPECT_TRUE(other.declare(QStringLiteral("u2")));
    EXPECT_FALSE(server.declare(QString())) << "an empty user id writes nothing";

    const QString file = app.fileSys->getIpcFile();
    // The file holds the tokens, so nobody but its owner may read it.
    EXPECT_EQ(modeOf(file), 0600u);
    const struct {
        const char* user;
        IpcServer* owner;
    } rows[] = {{"u1", &server}, {"U2", &other}};
    // "U2" finds the entry declared as "u2": user ids are looked up without regard to capitals.
    for (const auto& row : rows) {
        EXPECT_EQ(Ipc::findServer(QLatin1String(row.user)), QString::number(row.owner->getPort())) << row.user;
        EXPECT_EQ(Ipc::findToken(QLatin1String(row.user)), row.owner->token()) << row.user;
    }
    EXPECT_EQ(Ipc::findServer(QStringLiteral("u3")), std::nullopt);
}

// An entry leads only to an instance where its user is logged in: it goes
// when another user logs in there, at log-out and when the instance quits;
// an entry that a later instance wrote for the same user stays.
TEST_F(IpcServerTest, EntriesGoWhenTheirUserIsNoLongerLoggedInThere)
{
    IpcServer server;
    IpcServer later;
    runSync(server.start());
    runSync(later.start());
    const QString port = QString::number(server.getPort());
    // Lists the entries in the fixed order u1 to u4, whatever their order in the file, as text
    // like "u2=4001 u3=4002". One comparison thus shows both which users have an entry and whose
    // port it holds.
    const auto entries = [] {
        QStringList users;
        for (const char* user : {"u1", "u2", "u3", "u4"}) {
            if (const auto found = Ipc::findServer(QLatin1String(user))) {
                users.append(QLatin1String(user) + QLatin1Char('=') + *found);
            }
        }
        return users.join(QLatin1Char(' '));
    };
    const QString laterPort = QString::number(later.getPort());

    server.declare(QStringLiteral("u1"));
    later.declare(QStringLiteral("u3"));
    // The second declare on the same server replaces its entry for u1, while u3, which belongs to
    // the other server, is untouched.
    server.declare(QStringLiteral("u2"));
    EXPECT_EQ(entries(), QStringLiteral("u2=%1 u3=%2").arg(port, laterPort)) << "another user logged in";

    server.declare(QStringLiteral("u4"));
    EXPECT_EQ(entries(), QStringLiteral("u3=%1 u4=%2").arg(laterPort, port));
    // Now u4 points to the later instance, whose own entry for u3 goes at the same time. The
    // withdraw that follows comes from the server that held u4 before, and it must leave an entry
    // that no longer names its port.
    later.declare(QStringLiteral("u4"));
    server.withdraw(QStringLiteral("u4"));
    EXPECT_EQ(entries(), QStringLiteral("u4=%1").arg(laterPort)) << "the later instance's entry stays";

    // Takes no user id: the instance removes what it has declared itself.
    later.withdrawAll();
    EXPECT_EQ(entries(), QString()) << "quit";
    EXPECT_TRUE(readFile(app.fileSys->getIpcFile()).trimmed().isEmpty()) << readFile(app.fileSys->getIpcFile()).constData();

    // At log-out, through the application's own instance.
    runSync(app.ipcServer->start());
    app.ipcServer->declare(QStringLiteral("u1"));
    later.declare(QStringLiteral("u3"));
    // The login state is filled in by hand, since no real login took place. onLogout then has to
    // remove the entry of u1 and leave that of u3, written by another instance.
    app.loginStatus->isLogin = true;
    app.loginStatus->userId = QStringLiteral("u1");
    app.loginStatus->onLogout();
    EXPECT_EQ(entries(), QStringLiteral("u3=%1").arg(laterPort));
    EXPECT_EQ(readFile(app.fileSys->getIpcFile()), "[u3]\r\nport=" + laterPort.toLatin1() + "\r\ntoken="
                                                        + later.token().toLatin1())
        << "the rest of the file as it was";
}

TEST_F(IpcServerTest, LoginBeforeTheSocketIsBoundRecordsTheBoundPort)
{
    IpcServer server;
    // There is no port yet, so declare cannot write a usable entry. The server remembers the user,
    // and start() records the entry once the port is known.
    server.declare(QStringLiteral("early"));
    EXPECT_EQ(Ipc::findServer(QStringLiteral("early")), std::nullopt) << "no port 0 recorded";
    runSync(server.start());
    EXPECT_EQ(Ipc::findServer(QStringLiteral("early")), QString::number(server.getPort()));
}

TEST_F(IpcServerTest, LinkOfTheSameUserIsKeptAndTheWindowComesForward)
{
    IpcServer server;
    runSync(server.start());
    // An instance where nobody is logged in takes the link just as one with the same user does.
    for (const QString& loggedIn : {QString(), QStringLiteral("u1")}) {
        SCOPED_TRACE(loggedIn.toStdString());
        app.loginStatus->userId = loggedIn;
        // Without this reset the second pass would find the link of the first, and the wait below
        // would end at once.
        server.launchInfo.reset();
        foregroundCalls() = 0;
        console().clear();
        ASSERT_TRUE(runSync(Ipc::sendData(QString::number(server.getPort()), linkU1, server.token())));
        // Both ends live in this process, so the receiver may still have work to do when sendData
        // has finished; waiting lets it read the link to its end.
        ASSERT_TRUE(waitUntil([&] { return server.launchInfo != nullptr; }, 15000)) << console().toStdString();
        EXPECT_EQ(server.launchInfo->userId, QStringLiteral("u1"));
        EXPECT_EQ(server.launchInfo->ticket, QStringLiteral("T"));
        EXPECT_EQ(foregroundCalls(), 1);
        // The log shows the scheme followed by asterisks, and the last check of this loop makes
        // sure that the full link is not there as well.
        EXPECT_TRUE(logged("ipc server recv tqlaunchpallastro://******"));
        EXPECT_TRUE(logged("user id same"));
        EXPECT_TRUE(logged("send to ipc server succ"));
        EXPECT_FALSE(console().contains(linkU1.toLatin1()));
    }
}

TEST_F(IpcServerTest, LinkOfAnotherUserStartsTheProgramWithIt)
{
    QTemporaryDir dir;
    const QString program = dir.path() + QStringLiteral("/fake-pallastro");
    // Records its standard input and then its arguments, each file complete
    // once it has its name.
    ASSERT_TRUE(testing_support::writeFile(program, "#!/bin/sh\ncat > \"$0.in~\"; mv \"$0.in~\" \"$0.stdin\"\n"
                                                    "printf '%s|%s|%s|%s' \"$#\" \"$1\" \"$2\" \"$3\" > \"$0.args~\"; "
                                                    "mv \"$0.args~\" \"$0.args\"\n"));
    // The script has just been written as a plain file and needs the execute bit before it can be
    // started.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Launcher::setProgramForTests(program);

    IpcServer server;
    runSync(server.start());
    app.loginStatus->userId = QStringLiteral("u1");
    ASSERT_TRUE(runSync(Ipc::sendData(QString::number(server.getPort()), linkU2, server.token())));
    // The script writes its arguments after it has read standard input to the end, so once the
    // .args file exists the .stdin file is complete too.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(program + QStringLiteral(".args")); }, 5000))
        << console().toStdString();
    // The command line, which every local user can read, has no ticket; the
    // link comes on standard input.
    EXPECT_EQ(readFile(program + QStringLiteral(".args")),
              "3|tqlaunchpallastro://|--link-on-stdin|--handed-over-by=" + QByteArray::number(server.getPort()))
        << "the new instance learns who started it";
    EXPECT_EQ(readFile(program + QStringLiteral(".stdin")), linkU2.toLatin1());
    // Hidden entries are included in the listing, so a leftover whose name starts with a dot would
    // be noticed.
    EXPECT_EQ(QDir(app.fileSys->getTempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "the private file is gone";
    EXPECT_TRUE(logged("user id different, start new app"));
    // The link went to the new program, so this instance neither keeps it nor brings its window
    // forward.
    EXPECT_EQ(server.launchInfo, nullptr);
    EXPECT_EQ(foregroundCalls(), 0);

    // A program that cannot start is logged; the link is dropped.
    Launcher::setProgramForTests(dir.path() + QStringLiteral("/missing"));
    EXPECT_FALSE(runSync(Launcher::startNewApp({linkU2})));
    EXPECT_TRUE(logged("start new app failed, "));
    EXPECT_FALSE(console().contains(linkU2.mid(20).toLatin1())) << "the link reached the log";
}

TEST_F(IpcServerTest, SendFailsWithoutAPeer)
{
    // Not a closed server's port: the server below, or any other, could be
    // given that port again at once.
    const testing_support::RefusingPort refusing;
    ASSERT_GT(refusing.port, 0);
    const int stale = refusing.port;
    IpcServer live;
    runSync(live.start());
    struct Row {
        QString port;
        QString token;
        // Tells a failed connection from a request refused before any connection: both log the
        // general failure, but just the first logs "Unable to connect".
        bool attempted;
    };
    QElapsedTimer clock;
    clock.start();
    const QString x = QStringLiteral("x");
    // A port must be plain digits from 1 to 65535, so "12ab", "70000", "0" and " 80" are turned
    // down without a connection. The last row names a running server but has no token, so the
    // missing token alone makes it fail.
    for (const Row& row : {Row{QString::number(stale), x, true}, Row{QStringLiteral("12ab"), x, false},
                           Row{QString(), x, false}, Row{QStringLiteral("70000"), x, false}, Row{QStringLiteral("0"), x, false},
                           Row{QStringLiteral(" 80"), x, false},
                           Row{QString::number(live.getPort()), QString(), false}}) {
        SCOPED_TRACE(row.port.toStdString());
        console().clear();
        EXPECT_FALSE(runSync(Ipc::sendData(row.port, linkU1, row.token)));
        EXPECT_TRUE(logged("conn ipc server fail"));
        EXPECT_EQ(logged("Unable to connect ipc server, "), row.attempted);
    }
    // The clock covers all rows together, so even their sum has to stay below the limit for one
    // send.
    EXPECT_LT(clock.elapsed(), Ipc::giveUpMs()) << "a refused connection fails at once, not when the sender gives up";
}

TEST_F(IpcServerTest, SenderGivesUpOnAPeerThatNeverReads)
{
    // A listening socket that is never accepted: the kernel completes the
    // connection and fills the small receive buffer, and nothing ever reads
    // it. (A Qt server socket would read everything whenever events run.)
    const int stuck = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stuck, 0);
    // Closes the socket on every way out, including the return that a failed ASSERT makes.
    const auto closeStuck = qScopeGuard([stuck] { ::close(stuck); });
    const int small = 4096;
    // Set before listen, so that connections the kernel completes on this socket start with the
    // small buffer.
    ASSERT_EQ(::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0, which lets the kernel choose a free one; getsockname
    // below reads it back for the sender.
    ASSERT_EQ(::bind(stuck, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stuck, 1), 0);
    ASSERT_EQ(::getsockname(stuck, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Ipc::setGiveUpMs(300);
    // Far more than the kernel's send and receive buffers hold together, so
    // that it could never be sent.
    const QString huge(16 * 1024 * 1024, QLatin1Char('x'));
    // Without the give-up the wait below would end in its own time-out: the
    // peer never answers the challenge.
    EXPECT_FALSE(runSync(Ipc::sendData(QString::number(ntohs(address.sin_port)), huge, QStringLiteral("t")), 20000));
    EXPECT_TRUE(logged("Unable to connect ipc server, no answer to the challenge"));
    EXPECT_TRUE(logged("conn ipc server fail"));
}

// Whatever listens on a recorded port gets the sender's challenge and
// nothing else unless it proves that it holds the entry's token.
TEST_F(IpcServerTest, SenderGivesNothingToAPeerWithoutTheToken)
{
    const QByteArray token = QByteArray(64, 'c');
    // OldReceiver has no branch of its own below: it reads the challenge and writes nothing, so
    // the sender ends by its time limit.
    enum class Peer { Closes, WrongAnswer, OtherToken, OldReceiver };
    const struct {
        const char* name;
        Peer peer;
    } rows[] = {{"closes at once", Peer::Closes},
                {"answers anything", Peer::WrongAnswer},
                {"answers with another token", Peer::OtherToken},
                {"reads and never answers, as before", Peer::OldReceiver}};
    Ipc::setGiveUpMs(500);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        console().clear();
        QTcpServer foreign;
        ASSERT_TRUE(foreign.listen(QHostAddress(QHostAddress::LocalHost)));
        QByteArray received;
        QList<QTcpSocket*> peers;
        QObject::connect(&foreign, &QTcpServer::newConnection, [&] {
            QTcpSocket* socket = foreign.nextPendingConnection();
            peers.append(socket);
            if (row.peer == Peer::Closes) {
                socket->close();
                return;
            }
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
                received += socket->readAll();
                // The challenge is 64 characters and a line break. It may arrive in pieces, so the
                // peer waits for the break before it answers.
                const QByteArray challenge = received.left(64);
                if (!received.contains('\n')) {
                    return;
                }
                const QByteArray mine(64, 'e');
                if (row.peer == Peer::WrongAnswer) {
                    // An answer has the right shape: a challenge of the peer's own, a blank, a
                    // 64-character proof and a line break. Only the proof is wrong, so the sender
                    // has to check it and not just the form.
                    socket->write(mine + ' ' + QByteArray(64, 'a') + '\n');
                } else if (row.peer == Peer::OtherToken) {
                    // The proof is computed over the expected text, "receiver", the sender's
                    // challenge and the peer's own, each on its line. The key is the one thing
                    // that differs: 64 times 'd' instead of the 'c' of the entry's token.
                    socket->write(mine + ' ' + hmacHex(QByteArray(64, 'd'), "receiver\n" + challenge + '\n' + mine) + '\n');
                }
            });
        });
        EXPECT_FALSE(runSync(Ipc::sendData(QString::number(foreign.serverPort()), linkU1, QString::fromLatin1(token))));
        EXPECT_TRUE(logged("conn ipc server fail"));
        EXPECT_FALSE(logged("send to ipc server succ"));
        // Delivers bytes that may still be on their way, so that the checks below see everything
        // the sender wrote.
        QCoreApplication::processEvents();
        EXPECT_FALSE(received.contains(token));
        EXPECT_FALSE(received.contains("tqlaunchpallastro"));
        EXPECT_LE(received.size(), 65) << "the challenge line at most";
    }
}

TEST_F(IpcServerTest, ReceiverDropsOversizedStalledAndMalformedConnections)
{
    IpcServer server;
    runSync(server.start());
    const QByteArray token = server.token().toLatin1();
    // No stall limit yet: the oversized connection must be dropped for its size.
    server.setReceiveLimits(4096, 60000);

    QTcpSocket big;
    // Each of the three connections completes the handshake first. Otherwise it could be turned
    // away for lack of proof, and the limits would not be tested.
    const QByteArray bigProof = handshake(big, server.getPort(), token);
    ASSERT_FALSE(bigProof.isEmpty());
    big.write(bigProof + '\n' + QByteArray(8192, 'x'));
    big.flush();
    ASSERT_TRUE(waitUntil([&] { return logged("ipc server drop connection"); }, 15000));

    // Removes the first drop message, which would otherwise satisfy the next wait at once.
    console().clear();
    server.setReceiveLimits(4096, 300);
    QTcpSocket stalled;
    const QByteArray stalledProof = handshake(stalled, server.getPort(), token);
    ASSERT_FALSE(stalledProof.isEmpty());
    // The link is complete, but a message ends when the sender closes the connection. This one
    // stays open, so after 300 ms the receiver drops it and does not use what it has.
    stalled.write(stalledProof + '\n' + linkU1.toLatin1());
    stalled.flush();
    ASSERT_TRUE(waitUntil([&] { return logged("ipc server drop connection"); }, 15000)) << "never closed by its peer";

    console().clear();
    server.setReceiveLimits(4096, 60000);
    QTcpSocket malformed;
    const QByteArray malformedProof = handshake(malformed, server.getPort(), token);
    ASSERT_FALSE(malformedProof.isEmpty());
    malformed.write(malformedProof + "\ntqlaunchpallastro://\xff\xfe");
    // Closing marks the end of the text, and bytes still waiting are sent first. The receiver then
    // finds text that is not valid UTF-8 and ignores it.
    malformed.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return logged("ipc server ignore malformed text"); }, 15000));

    EXPECT_EQ(server.launchInfo, nullptr);
    EXPECT_FALSE(logged("ipc server recv"));
}

// The receiver takes a link only from a sender that answered its challenge
// with the token; its own answer gives the token away to nobody.
TEST_F(IpcServerTest, ReceiverTakesALinkOnlyWithTheSendersProof)
{
    IpcServer server;
    runSync(server.start());
    const QByteArray token = server.token().toLatin1();
    const QByteArray link = linkU1.toLatin1();
    // Sends each chunk on its own and lets the server run in between, so that it can meet them as
    // separate reads. It does not answer the server's challenge properly; a failed ASSERT in here
    // leaves this lambda, not the test.
    const auto sendRaw = [&](const QList<QByteArray>& chunks) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server.getPort()));
        ASSERT_TRUE(socket.waitForConnected(3000));
        for (const QByteArray& chunk : chunks) {
            socket.write(chunk);
            socket.flush();
            QCoreApplication::processEvents();
        }
        socket.disconnectFromHost();
        waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000);
    };
    const QString ignored = QStringLiteral("ipc server ignore connection without token");
    const QByteArray challenge(64, '5');
    sendRaw({token + '\n' + link});                                  // the token itself
    sendRaw({"hello\n" + link});                                     // no challenge
    sendRaw({challenge + '\n', QByteArray(64, 'a') + '\n' + link}); // a wrong answer
    // The challenge is valid but split into 40 and 24 characters, and the sender leaves without
    // giving its own proof.
    sendRaw({challenge.left(40), challenge.mid(40) + '\n'});         // no answer at all
    // One message for each connection above. Waiting for the count of 4 also makes sure that all
    // of them are finished before the good one starts.
    ASSERT_TRUE(waitUntil([&] { return QString::fromUtf8(console()).count(ignored) == 4; }, 15000)) << console().toStdString();
    EXPECT_FALSE(logged("ipc server recv"));

    // The right answer, the link arriving in several pieces.
    QTcpSocket socket;
    const QByteArray proof = handshake(socket, server.getPort(), token);
    ASSERT_FALSE(proof.isEmpty()) << "the receiver proved that it holds the token";
    socket.write(proof.left(10));
    socket.flush();
    QCoreApplication::processEvents();
    // This write holds the rest of the proof, the line break and the first 30 characters of the
    // link. The receiver must cut at the break and keep what follows as the start of the link.
    socket.write(proof.mid(10) + '\n' + link.left(30));
    socket.flush();
    QCoreApplication::processEvents();
    socket.write(link.mid(30));
    socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return server.launchInfo != nullptr; }, 15000)) << console().toStdString();
    EXPECT_EQ(server.launchInfo->ticket, QStringLiteral("T"));
    // Still 4, so the connection with the right proof was not counted among the ignored ones.
    EXPECT_EQ(QString::fromUtf8(console()).count(ignored), 4);
}

TEST_F(IpcServerTest, EventChannelLinkTakesTheHandOverRoad)
{
    runSync(app.ipcServer->start());
    app.mainChannel->init();
    // The instance is shared with other tests and may hold a link from one of them, which would
    // end the first wait below too early.
    app.ipcServer->launchInfo.reset();

    // Extra or foreign events are ignored.
    EventChannel::send(QLatin1String(MainChannel::eventChannelName),
                       QVariantList{QStringLiteral("onGotNewUrl"), linkU1, QStringLiteral("more")});
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{QStringLiteral("other"), linkU1});
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{});
    // Gives a wrongly accepted event the chance to show itself before the log is checked for its
    // absence.
    QCoreApplication::processEvents();
    EXPECT_FALSE(logged("event channel got new url"));

    // No entry for the user: this instance's own server receives it.
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{QStringLiteral("onGotNewUrl"), linkU1});
    ASSERT_TRUE(waitUntil([&] { return app.ipcServer->launchInfo != nullptr; }, 15000)) << console().toStdString();
    // SetUp removed the file of entries and nobody has declared u1 since, so the lookup fails and
    // the link goes to this instance's own port.
    EXPECT_TRUE(logged("can't find ipc server, use owner's"));
    EXPECT_EQ(app.ipcServer->launchInfo->userId, QStringLiteral("u1"));

    // A recorded instance of the user receives it.
    IpcServer owner;
    runSync(owner.start());
    // From here on the file leads to another instance for u1, and the same event must now reach
    // that one.
    owner.declare(QStringLiteral("u1"));
    app.ipcServer->launchInfo.reset();
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{QStringLiteral("onGotNewUrl"), linkU1});
    ASSERT_TRUE(waitUntil([&] { return owner.launchInfo != nullptr; }, 15000)) << console().toStdString();
    // It was reset just before the event, so a null here means that the link was not delivered to
    // both.
    EXPECT_EQ(app.ipcServer->launchInfo, nullptr);
}
