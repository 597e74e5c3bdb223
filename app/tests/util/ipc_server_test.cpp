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
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::readFile;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

const QString linkU1 = QStringLiteral("tqlaunchpallastro://eyJ1c2VySWQiOiAidTEiLCAidGlja2V0IjogIlQifQ==");
const QString linkU2 = QStringLiteral("tqlaunchpallastro://eyJ1c2VySWQiOiAidTIiLCAidGlja2V0IjogIlQifQ==");

QByteArray& console()
{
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
    return st.st_mode & 0777;
}

class IpcServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir data;
        qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
        testing_support::ensureAppCreated();
        runSync(app.fileSys->init());
        app.log->setConsole([](const QByteArray& line) { console() += line; });
        app.log->init(app.fileSys->getUserDataDir(), 2);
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
        console().clear();
        foregroundCalls() = 0;
        app.loginStatus->userId.clear();
        QFile::remove(app.fileSys->getIpcFile());
    }

    void TearDown() override
    {
        Ipc::setGiveUpMs(2000);
        Launcher::setProgramForTests(QString());
    }

    static bool logged(const char* text) { return console().contains(text); }
};

} // namespace

TEST_F(IpcServerTest, DeclareRecordsPortAndTokenPerUserPrivately)
{
    IpcServer server;
    ASSERT_TRUE(runSync(server.start()));
    ASSERT_GT(server.getPort(), 0);
    EXPECT_EQ(server.token().size(), 64);
    EXPECT_TRUE(server.declare(QStringLiteral("u1")));
    EXPECT_TRUE(server.declare(QStringLiteral("u2")));
    EXPECT_FALSE(server.declare(QString())) << "an empty user id writes nothing";

    const QString file = app.fileSys->getIpcFile();
    EXPECT_EQ(modeOf(file), 0600u);
    for (const char* user : {"u1", "U2"}) {
        EXPECT_EQ(Ipc::findServer(QLatin1String(user)), QString::number(server.getPort())) << user;
        EXPECT_EQ(Ipc::findToken(QLatin1String(user)), server.token()) << user;
    }
    EXPECT_EQ(Ipc::findServer(QStringLiteral("u3")), std::nullopt);

    IpcServer other;
    runSync(other.start());
    EXPECT_NE(other.token(), server.token()) << "every instance has its own token";
}

TEST_F(IpcServerTest, LoginBeforeTheSocketIsBoundRecordsTheBoundPort)
{
    IpcServer server;
    server.declare(QStringLiteral("early"));
    EXPECT_EQ(Ipc::findServer(QStringLiteral("early")), std::nullopt) << "no port 0 recorded";
    runSync(server.start());
    EXPECT_EQ(Ipc::findServer(QStringLiteral("early")), QString::number(server.getPort()));
}

TEST_F(IpcServerTest, LinkOfTheSameUserIsKeptAndTheWindowComesForward)
{
    IpcServer server;
    runSync(server.start());
    for (const QString& loggedIn : {QString(), QStringLiteral("u1")}) {
        SCOPED_TRACE(loggedIn.toStdString());
        app.loginStatus->userId = loggedIn;
        server.launchInfo.reset();
        foregroundCalls() = 0;
        console().clear();
        ASSERT_TRUE(runSync(Ipc::sendData(QString::number(server.getPort()), linkU1, server.token())));
        ASSERT_TRUE(waitUntil([&] { return server.launchInfo != nullptr; }, 15000)) << console().toStdString();
        EXPECT_EQ(server.launchInfo->userId, QStringLiteral("u1"));
        EXPECT_EQ(server.launchInfo->ticket, QStringLiteral("T"));
        EXPECT_EQ(foregroundCalls(), 1);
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
                                                    "printf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > \"$0.args~\"; "
                                                    "mv \"$0.args~\" \"$0.args\"\n"));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Launcher::setProgramForTests(program);

    IpcServer server;
    runSync(server.start());
    app.loginStatus->userId = QStringLiteral("u1");
    ASSERT_TRUE(runSync(Ipc::sendData(QString::number(server.getPort()), linkU2, server.token())));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(program + QStringLiteral(".args")); }, 5000))
        << console().toStdString();
    // The command line, which every local user can read, has no ticket; the
    // link comes on standard input.
    EXPECT_EQ(readFile(program + QStringLiteral(".args")), "2|tqlaunchpallastro://|--link-on-stdin");
    EXPECT_EQ(readFile(program + QStringLiteral(".stdin")), linkU2.toLatin1());
    EXPECT_EQ(QDir(app.fileSys->getTempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "the private file is gone";
    EXPECT_TRUE(logged("user id different, start new app"));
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
        bool attempted;
    };
    QElapsedTimer clock;
    clock.start();
    const QString x = QStringLiteral("x");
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
    EXPECT_LT(clock.elapsed(), Ipc::giveUpMs()) << "a refused connection fails at once, not when the sender gives up";
}

TEST_F(IpcServerTest, SenderGivesUpOnAPeerThatNeverReads)
{
    // A listening socket that is never accepted: the kernel completes the
    // connection and fills the small receive buffer, and nothing ever reads
    // it. (A Qt server socket would read everything whenever events run.)
    const int stuck = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(stuck, 0);
    const auto closeStuck = qScopeGuard([stuck] { ::close(stuck); });
    const int small = 4096;
    ASSERT_EQ(::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(stuck, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stuck, 1), 0);
    ASSERT_EQ(::getsockname(stuck, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Ipc::setGiveUpMs(300);
    // Far more than the kernel's send and receive buffers hold together, so
    // the close can never complete.
    const QString huge(16 * 1024 * 1024, QLatin1Char('x'));
    // Without the give-up the wait below would end in its own time-out.
    EXPECT_FALSE(runSync(Ipc::sendData(QString::number(ntohs(address.sin_port)), huge, QStringLiteral("t")), 20000));
    EXPECT_TRUE(logged("send to ipc server fail"));
}

TEST_F(IpcServerTest, ReceiverDropsOversizedStalledAndMalformedConnections)
{
    IpcServer server;
    runSync(server.start());
    // No stall limit yet: the oversized connection must be dropped for its size.
    server.setReceiveLimits(4096, 60000);
    const auto connectRaw = [&](QTcpSocket& socket) {
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(server.getPort()));
        return socket.waitForConnected(3000);
    };

    QTcpSocket big;
    ASSERT_TRUE(connectRaw(big));
    big.write(server.token().toLatin1() + '\n' + QByteArray(8192, 'x'));
    big.flush();
    ASSERT_TRUE(waitUntil([&] { return logged("ipc server drop connection"); }, 15000));

    console().clear();
    server.setReceiveLimits(4096, 300);
    QTcpSocket stalled;
    ASSERT_TRUE(connectRaw(stalled));
    stalled.write(server.token().toLatin1() + '\n' + linkU1.toLatin1());
    stalled.flush();
    ASSERT_TRUE(waitUntil([&] { return logged("ipc server drop connection"); }, 15000)) << "never closed by its peer";

    console().clear();
    QTcpSocket malformed;
    ASSERT_TRUE(connectRaw(malformed));
    malformed.write(server.token().toLatin1() + "\ntqlaunchpallastro://\xff\xfe");
    malformed.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return logged("ipc server ignore malformed text"); }, 15000));

    EXPECT_EQ(server.launchInfo, nullptr);
    EXPECT_FALSE(logged("ipc server recv"));
}

TEST_F(IpcServerTest, EventChannelLinkTakesTheHandOverRoad)
{
    runSync(app.ipcServer->start());
    app.mainChannel->init();
    app.ipcServer->launchInfo.reset();

    // Extra or foreign events are ignored.
    EventChannel::send(QLatin1String(MainChannel::eventChannelName),
                       QVariantList{QStringLiteral("onGotNewUrl"), linkU1, QStringLiteral("more")});
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{QStringLiteral("other"), linkU1});
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{});
    QCoreApplication::processEvents();
    EXPECT_FALSE(logged("event channel got new url"));

    // No entry for the user: this instance's own server receives it.
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{QStringLiteral("onGotNewUrl"), linkU1});
    ASSERT_TRUE(waitUntil([&] { return app.ipcServer->launchInfo != nullptr; }, 15000)) << console().toStdString();
    EXPECT_TRUE(logged("can't find ipc server, use owner's"));
    EXPECT_EQ(app.ipcServer->launchInfo->userId, QStringLiteral("u1"));

    // A recorded instance of the user receives it.
    IpcServer owner;
    runSync(owner.start());
    owner.declare(QStringLiteral("u1"));
    app.ipcServer->launchInfo.reset();
    EventChannel::send(QLatin1String(MainChannel::eventChannelName), QVariantList{QStringLiteral("onGotNewUrl"), linkU1});
    ASSERT_TRUE(waitUntil([&] { return owner.launchInfo != nullptr; }, 15000)) << console().toStdString();
    EXPECT_EQ(app.ipcServer->launchInfo, nullptr);
}
