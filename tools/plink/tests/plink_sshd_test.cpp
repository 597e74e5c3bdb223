// plink against a real OpenSSH server on loopback: key login, the host-key
// dialogue, the terminal size as the remote shell sees it, and how plink ends.
#include "sshd_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace plinktest;

class PlinkSshdTest : public WithSshd<::testing::Test> {
protected:

    std::vector<std::string> args(std::vector<std::string> extra = {})
    {
        std::vector<std::string> a = {"-ssh", "-load", "non-launchable-session", "127.0.0.1", "-l", sshd->user,
                                      "-P", std::to_string(sshd->port), "-i", sshd->clientKey};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // Logs in, accepting the host key when asked, and waits for the shell.
    void login(ChildProcess &p)
    {
        ASSERT_TRUE(p.waitFor([&] { return p.err.find("Store key in cache?") != std::string::npos
                                           || !p.out.empty(); }, 10s)) << p.err;
        if (p.err.find("Store key in cache?") != std::string::npos)
            p.write("y");
        // A marker line proves the shell runs and reads our input.
        p.write("echo READY-$((6*7))\r");
        ASSERT_TRUE(p.waitForOut("READY-42", 10s)) << p.out << p.err;
    }

    TempDir data;
};

TEST_F(PlinkSshdTest, HostKeyIsAskedOnceStoredAndAChangedKeyRefused)
{
    {
        PlinkRun p(data.path, args());
        ASSERT_TRUE(p.waitForErr("Store key in cache?", 10s)) << p.err;
        ASSERT_EQ(p.errChunks.size(), 1u);
        EXPECT_NE(p.errChunks[0].find("The server's host key is not cached. You have no guarantee"),
                  std::string::npos);
        login(p);
        p.closeInput();
        EXPECT_TRUE(p.waitExit(2s).has_value());
    }
    const std::string knownHosts = data.path + "/ssh_known_hosts";
    const std::string stored = readFile(knownHosts);
    ASSERT_NE(stored.find("[127.0.0.1]:" + std::to_string(sshd->port)), std::string::npos) << stored;
    {
        PlinkRun p(data.path, args());
        login(p);
        EXPECT_TRUE(p.err.empty()) << p.err;
        p.closeInput();
        p.waitExit(2s);
    }
    // Put another key of the same type in place of the cached one.
    TempDir other;
    ASSERT_EQ(runQuiet({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other.path + "/k"}), 0);
    const std::string otherPub = readFile(other.path + "/k.pub");
    const std::string otherBlob = otherPub.substr(0, otherPub.rfind(' '));
    writeFile(knownHosts, "[127.0.0.1]:" + std::to_string(sshd->port) + " " + otherBlob + "\n");
    PlinkRun p(data.path, args());
    EXPECT_EQ(p.waitExit(10s), 1);
    EXPECT_EQ(p.err.rfind("FATAL ERROR: ", 0), 0u) << p.err;
    EXPECT_EQ(p.err.find("Store key in cache?"), std::string::npos);
    EXPECT_TRUE(p.out.empty()) << p.out;
}

TEST_F(PlinkSshdTest, SizeFromCommandLineAndFromSizeCommandReachStty)
{
    PlinkRun p(data.path, args({"-W", "100", "-H", "30"}));
    login(p);
    p.write("stty size\r");
    ASSERT_TRUE(p.waitForOut("30 100")) << p.out;
    const size_t errBefore = p.err.size();
    // The client writes the command in one piece (splits: TermSizeFilterTest).
    p.write("$$set_term_size(132,50);");
    ASSERT_TRUE(p.waitForErr("COMMAND NOTIFY:reset terminal size to(132,50)"));
    p.write("stty size\r");
    ASSERT_TRUE(p.waitForOut("50 132")) << p.out;
    EXPECT_EQ(p.err.substr(errBefore), "COMMAND NOTIFY:reset terminal size to(132,50)");  // no line end
}

TEST_F(PlinkSshdTest, RemoteExitEndsPlinkAtOnceWithItsCode)
{
    PlinkRun p(data.path, args());
    login(p);
    p.write("exit 3\r");
    EXPECT_EQ(p.waitExit(2s), 3);
}

TEST_F(PlinkSshdTest, ClosingInputEndsPlinkPromptly)
{
    PlinkRun p(data.path, args());
    login(p);
    p.write("sleep 30\r");
    p.drain(100ms);
    p.closeInput();
    EXPECT_EQ(p.waitExit(2s), 0);
}

TEST_F(PlinkSshdTest, RemoteStandardErrorGoesToStandardOutput)
{
    PlinkRun p(data.path, args());
    login(p);
    p.write("echo to-stderr-$((1+1)) >&2\r");
    ASSERT_TRUE(p.waitForOut("to-stderr-2")) << p.out;
    EXPECT_EQ(p.err.find("to-stderr"), std::string::npos);
}

// Slow and old gear: each test runs its own sshd, set up like that device.
class PlinkSlowGearTest : public ::testing::Test {
protected:
    static std::vector<std::string> args(const Sshd &server, int port)
    {
        return {"-ssh", "-load", "non-launchable-session", "127.0.0.1", "-l", server.user,
                "-P", std::to_string(port), "-i", server.clientKey};
    }
    // Accepts the host key and waits for the shell; false when plink ended first.
    static bool loggedIn(ChildProcess &p)
    {
        if (!p.waitFor([&] { return p.err.find("Store key in cache?") != std::string::npos || p.waitExit(0ms); },
                       20s)
            || p.waitExit(0ms))
            return false;
        p.write("y");
        p.write("echo READY-$((6*7))\r");
        return p.waitForOut("READY-42", 20s);
    }

    TempDir data;
};

TEST_F(PlinkSlowGearTest, ConnectingMayTakeAsLongAsTheSessionsLimit)
{
    Sshd server;
    if (!server.ok())
        GTEST_SKIP() << "no sshd: " << server.why;
    // The banner and the key exchange each come after a pause of 0.7 s.
    const struct {
        const char *limit;
        bool reached;
    } rows[] = {{"1", false}, {"10", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("limit ") + row.limit);
        DelayingProxy slow(server.port, 3, 700ms);
        ASSERT_GT(slow.port, 0);
        TempDir rowData;  // a port of an earlier row may come again with another key
        PlinkRun p(rowData.path, args(server, slow.port), {std::string("PALLASTRO_CONNECT_TIMEOUT=") + row.limit});
        if (row.reached) {
            EXPECT_TRUE(loggedIn(p)) << p.out << p.err;
            p.closeInput();
        } else {
            EXPECT_EQ(p.waitExit(20s), 1);
            EXPECT_EQ(p.err.rfind("FATAL ERROR: Connection failed: Timeout connecting", 0), 0u) << p.err;
        }
        p.waitExit(5s);
    }
}

TEST_F(PlinkSlowGearTest, ServersBannerIsShownBeforeTheLogin)
{
    TempDir config;
    writeFile(config.path + "/banner", "Authorised use only.\nAll access is logged.\n");
    Sshd server("Banner " + config.path + "/banner\n");
    if (!server.ok())
        GTEST_SKIP() << "no sshd: " << server.why;
    PlinkRun p(data.path, args(server, server.port));
    ASSERT_TRUE(loggedIn(p)) << p.out << p.err;
    const size_t banner = p.out.find("Authorised use only.\r\nAll access is logged.\r\n");
    ASSERT_NE(banner, std::string::npos) << p.out;
    EXPECT_LT(banner, p.out.find("READY-42"));
    EXPECT_EQ(p.err.find("Authorised"), std::string::npos);
    p.closeInput();
    p.waitExit(5s);
}

TEST_F(PlinkSlowGearTest, OldGearIsReachedOrRefusedWithAClearError)
{
    const struct {
        const char *name;
        std::string config;
        const char *expected;  // in sshd's log when reached, in plink's error when refused
        bool reached;
    } rows[] = {
        {"the cheapest strong group first",
         "KexAlgorithms diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256\n"
         "LogLevel DEBUG1\n",
         "kex: algorithm: diffie-hellman-group16-sha512", true},
        {"SHA-1 group exchange, CBC and hmac-sha1",
         "KexAlgorithms diffie-hellman-group-exchange-sha1\nCiphers aes128-cbc\nMACs hmac-sha1\nLogLevel DEBUG1\n",
         "kex: algorithm: diffie-hellman-group-exchange-sha1", true},
        // A cipher with its own integrity check needs no MAC: only a plain one does.
        {"only hmac-md5", "Ciphers aes128-ctr\nMACs hmac-md5\n", "FATAL ERROR: Connection failed: kex error", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Sshd server(row.config);
        if (!server.ok())
            GTEST_SKIP() << "no sshd: " << server.why;
        TempDir rowData;  // a port of an earlier row may come again with another key
        PlinkRun p(rowData.path, args(server, server.port));
        if (row.reached) {
            EXPECT_TRUE(loggedIn(p)) << p.out << p.err;
            EXPECT_NE(server.log().find(row.expected), std::string::npos) << server.log();
            p.closeInput();
            p.waitExit(5s);
        } else {
            EXPECT_EQ(p.waitExit(20s), 1);
            EXPECT_EQ(p.err.rfind(row.expected, 0), 0u) << p.err;
        }
    }
}

}  // namespace
