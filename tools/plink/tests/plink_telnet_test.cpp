// plink -telnet against a raw loopback socket (exact bytes on the wire) and
// against the simulated device's Telnet side.
#include "peers.h"
#include "telnet_protocol.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace plinktest;
using plink::TelnetProtocol;

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr int NAWS = 31, TTYPE = 24, ECHO_ = 1, SGA = 3;

// A listening socket the test speaks Telnet on by hand.
class RawServer {
public:
    // A receive buffer size (bytes, 0 = the system's) for the accepted connection.
    explicit RawServer(int receiveBuffer = 0)
    {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~RawServer()
    {
        if (_conn >= 0)
            ::close(_conn);
        ::close(_listen);
    }
    bool accept()
    {
        pollfd p{_listen, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        _conn = ::accept(_listen, nullptr, nullptr);
        return _conn >= 0;
    }
    void send(const std::string &data) { ::send(_conn, data.data(), data.size(), MSG_NOSIGNAL); }
    // Reads until `needle` has arrived (kept in `received`).
    bool waitFor(const std::string &needle, int timeoutMs = 5000)
    {
        for (int waited = 0; received.find(needle) == std::string::npos; waited += 20) {
            if (waited > timeoutMs)
                return false;
            pollfd p{_conn, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = ::recv(_conn, buf, sizeof buf, 0);
                if (n <= 0)
                    return false;
                received.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }
    void close()
    {
        ::close(_conn);
        _conn = -1;
    }
    int port = 0;
    std::string received;

private:
    int _listen = -1;
    int _conn = -1;
};

TEST(PlinkTelnetRawTest, NegotiatesNawsTtypeAndEscapesIac)
{
    TempDir data;
    RawServer server;
    PlinkRun p(data.path, {"-telnet", "-load", "non-launchable-session", "127.0.0.1", "-l", "ignored", "-P",
                           std::to_string(server.port), "-W", "132", "-H", "50"});
    ASSERT_TRUE(server.accept());
    // Our offers: we will send window size and terminal type; the server may echo.
    ASSERT_TRUE(server.waitFor(bytes({IAC, WILL, NAWS})));
    ASSERT_TRUE(server.waitFor(bytes({IAC, WILL, TTYPE})));
    ASSERT_TRUE(server.waitFor(bytes({IAC, DO, ECHO_})));
    ASSERT_TRUE(server.waitFor(bytes({IAC, DO, SGA})));

    server.send(bytes({IAC, DO, NAWS, IAC, WILL, ECHO_, IAC, DO, 39, IAC, WILL, 153}));
    EXPECT_TRUE(server.waitFor(bytes({IAC, SB, NAWS, 0, 132, 0, 50, IAC, SE})));
    EXPECT_TRUE(server.waitFor(bytes({IAC, WONT, 39})));   // unknown option asked of us
    EXPECT_TRUE(server.waitFor(bytes({IAC, DONT, 153})));  // unknown option offered

    server.send(bytes({IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE}));
    EXPECT_TRUE(server.waitFor(bytes({IAC, SB, TTYPE, 0}) + "XTERM" + bytes({IAC, SE})));

    // A later size command; 255 is IAC and is doubled inside the subnegotiation.
    p.write("$$set_term_size(255,60);");
    EXPECT_TRUE(server.waitFor(bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 60, IAC, SE})));
    EXPECT_TRUE(p.waitForErr("COMMAND NOTIFY:reset terminal size to(255,60)"));

    // User data: IAC doubled, a bare CR sent as CR NUL.
    p.write(std::string("a\xff") + "b x\r");
    EXPECT_TRUE(server.waitFor(std::string("a\xff\xff") + "b x\r" + std::string(1, '\0')));

    // Server data: IAC IAC is one 0xFF, CR NUL a bare CR; negotiation never shows.
    server.send(std::string("out\xff\xff") + "put\r" + std::string(1, '\0') + "end\r\n");
    ASSERT_TRUE(p.waitForOut("end\r\n"));
    EXPECT_EQ(p.out, std::string("out\xff") + "put\rend\r\n");

    server.close();
    EXPECT_EQ(p.waitExit(2s), 0);
    EXPECT_EQ(p.err, "COMMAND NOTIFY:reset terminal size to(255,60)");
}

TEST(PlinkTelnetRawTest, PeerThatStopsReadingLeavesTheSessionReadingUntilTheBound)
{
    TempDir data;
    RawServer server(4096);
    PlinkRun p(data.path, {"-telnet", "-load", "non-launchable-session", "127.0.0.1", "-P", std::to_string(server.port)});
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.waitFor(bytes({IAC, DO, SGA})));
    // From here the device reads nothing. The user pastes piece after piece;
    // after each one the device still gets its output through to the user.
    const std::string piece(16384, 'x');
    bool ended = false;
    for (int i = 0; i < 1024 && !ended; ++i) {
        p.write(piece);
        const std::string ping = "ping " + std::to_string(i) + "\r\n";
        server.send(ping);
        ASSERT_TRUE(p.waitFor([&] { return p.out.find(ping) != std::string::npos || p.err.find("FATAL") != std::string::npos; }))
            << "no output after " << i << " pieces";
        ended = p.err.find("FATAL ERROR: ") != std::string::npos;
    }
    // Far more than the bound was pasted: the session ends with a clear error.
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.waitExit(3s), 1);
    EXPECT_EQ(p.err, "FATAL ERROR: The remote side has stopped taking input: more than 1024 KiB are waiting to be sent\n");
}

TEST(PlinkTelnetRawTest, RefusedPortIsOneFatalError)
{
    TempDir data;
    PlinkRun p(data.path, {"-telnet", "127.0.0.1", "-P", std::to_string(freeLoopbackPort())});
    EXPECT_EQ(p.waitExit(3s), 1);
    ASSERT_EQ(p.errChunks.size(), 1u) << p.err;
    EXPECT_EQ(p.err.rfind("FATAL ERROR: ", 0), 0u);
}

TEST(TelnetProtocolTest, AnswersOnlyChangesSoPeersNeverLoop)
{
    TelnetProtocol t(80, 24);
    t.start();
    std::string data, reply;
    // Acknowledgements of our own offers need no answer.
    t.receive(bytes({IAC, DO, TTYPE, IAC, WILL, SGA, IAC, WILL, ECHO_}), data, reply);
    EXPECT_EQ(reply, "");
    // A repeated request changes nothing and is not answered again.
    t.receive(bytes({IAC, WILL, ECHO_}), data, reply);
    EXPECT_EQ(reply, "");
    // Switching echo off is acknowledged once.
    t.receive(bytes({IAC, WONT, ECHO_, IAC, WONT, ECHO_}), data, reply);
    EXPECT_EQ(reply, bytes({IAC, DONT, ECHO_}));
    EXPECT_TRUE(data.empty());
}

TEST(TelnetProtocolTest, CommandsSplitAcrossReadsAndLineEnds)
{
    TelnetProtocol t(80, 24);
    t.start();
    std::string data, reply;
    const std::string wire = bytes({'a', IAC, DO, NAWS, 'b', IAC, IAC, 'c', '\r', 0, 'd'});
    for (char c : wire)
        t.receive(std::string_view(&c, 1), data, reply);
    EXPECT_EQ(data, std::string("ab\xff") + "c\rd");
    EXPECT_EQ(reply, bytes({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}));
    EXPECT_EQ(t.send("x\r\ny\n"), std::string("x\r\0y\r\n", 6));
    EXPECT_EQ(t.resize(100, 40), bytes({IAC, SB, NAWS, 0, 100, 0, 40, IAC, SE}));
}

class PlinkTelnetDeviceTest : public ::testing::Test {
protected:
    std::vector<std::string> args(int port)
    {
        return {"-telnet", "-load", "non-launchable-session", "127.0.0.1", "-P", std::to_string(port), "-W", "100",
                "-H", "30"};
    }
    TempDir data;
};

TEST_F(PlinkTelnetDeviceTest, DevicePromptsPassThroughAndTypedDollarIsSent)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok() && dev.telnetPort > 0);
    PlinkRun p(data.path, args(dev.telnetPort));
    ASSERT_TRUE(p.waitForOut("Username: ")) << p.out;
    p.write("admin\r");
    ASSERT_TRUE(p.waitForOut("Password: "));
    p.write("wrong\r");
    ASSERT_TRUE(p.waitForOut("% Login invalid"));
    ASSERT_TRUE(p.waitFor([&] { return p.out.rfind("Username: ") > p.out.find("% Login invalid"); }));
    p.write("admin\r");
    ASSERT_TRUE(p.waitFor([&] { return p.out.rfind("Password: ") > p.out.find("% Login invalid"); }));
    p.write("secret\r");
    ASSERT_TRUE(p.waitForOut("Router>")) << p.out;
    EXPECT_EQ(p.out.find("NOTIFY"), std::string::npos);
    EXPECT_EQ(p.out.find("secret"), std::string::npos);  // the device does not echo passwords
    ASSERT_TRUE(typedDollarsReachTheDevice(p)) << p.out;
    p.write("show terminal\r");
    ASSERT_TRUE(p.waitForOut("Length: 30 lines, Width: 100 columns")) << p.out;
    p.write("$$set_term_size(132,50);");
    ASSERT_TRUE(p.waitForErr("COMMAND NOTIFY:reset terminal size to(132,50)"));
    p.write("show terminal\r");
    ASSERT_TRUE(p.waitForOut("Length: 50 lines, Width: 132 columns")) << p.out;
    EXPECT_NE(p.out.find("Type: \"XTERM\""), std::string::npos);
    p.write("exit\r");
    EXPECT_EQ(p.waitExit(2s), 0);
    EXPECT_EQ(p.err, "COMMAND NOTIFY:reset terminal size to(132,50)");
}

TEST_F(PlinkTelnetDeviceTest, SilentDeviceSpeaksAfterAKey)
{
    SimDevice dev({"--silent"});
    ASSERT_TRUE(dev.ok() && dev.telnetPort > 0);
    PlinkRun p(data.path, args(dev.telnetPort));
    p.drain(300ms);
    EXPECT_EQ(p.out.find("Username:"), std::string::npos);
    p.write("\r");
    EXPECT_TRUE(p.waitForOut("Username: ")) << p.out;
    p.closeInput();
    EXPECT_TRUE(p.waitExit(2s).has_value());
}

}  // namespace
