// plink against the simulated device: the stream conventions the session
// client relies on, over real processes and loopback sockets.
#include "peers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>

namespace {

using namespace plinktest;

// The tests below expect this marker before questions whose answer is echoed and the password
// marker before hidden ones, whatever the question's own words are.
constexpr const char *kUserMarker = "NOTIFY USERNAME:";
constexpr const char *kPasswordMarker = "NOTIFY PASSWORD:";

// Tests wait for an exact number of markers to tell a repeated prompt from the first one, which
// stays in the collected output.
size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// Whether the process sleeps in a wait for input with no time limit (poll
// with -1, or ppoll without a time-out), read from what the kernel shows of
// the system call it is blocked in.
bool sleepsWithoutTimeLimit(pid_t pid)
{
    // The kernel writes the call number in decimal, then its arguments in hexadecimal, or the word
    // "running" when the process is not blocked. A line starting "7 0x7ffd12345678 0x3 0xffffffff"
    // is, on x86-64, a poll on 3 descriptors without a limit.
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    file >> number;
    // An unreadable file, as for a process that is gone, leaves the word empty and counts as not
    // sleeping. The caller polls, so a process caught while running is simply looked at again.
    if (number == "running" || number.empty())
        return false;
    std::vector<unsigned long long> arguments;
    std::string word;
    // Only the first three arguments matter: for both calls the third one holds the time limit.
    // The size is tested first so that no further word is read once three are there.
    while (arguments.size() < 3 && file >> word)
        arguments.push_back(std::strtoull(word.c_str(), nullptr, 16));
    // A process blocked outside a system call has fewer values on its line and ends here.
    if (arguments.size() < 3)
        return false;
    const long call = std::strtol(number.c_str(), nullptr, 10);
#ifdef SYS_poll
    // Some architectures have no poll call, hence the guard. The cast keeps the low 32 bits, so -1
    // is recognised whether the kernel shows it as 0xffffffff or with all 64 bits set.
    if (call == SYS_poll)
        return static_cast<int>(arguments[2]) == -1;
#endif
    // The third argument of ppoll is a pointer to the time limit; null means wait for ever.
    return call == SYS_ppoll && arguments[2] == 0;
}

// The whole text must lie in one piece. A marker in one piece and its prompt in the next would
// satisfy waitForOut but not this check.
bool someChunkHas(const std::vector<std::string> &chunks, const std::string &text)
{
    for (const std::string &c : chunks) {
        if (c.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Each test starts its own device and gets an empty data folder, so its first SSH run is asked
// about the host key. Later runs in the same test share the folder and with it whatever key was
// stored.
class PlinkSimDeviceTest : public ::testing::Test {
protected:
    // Without "-l" among the extras plink has to ask for the user name; tests add it to start at
    // the password.
    std::vector<std::string> args(int port, std::vector<std::string> extra = {})
    {
        std::vector<std::string> a = {"-ssh", "-load", "non-launchable-session", "127.0.0.1", "-P",
                                      std::to_string(port)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // Accepts the unknown host key the way the session client does.
    void acceptHostKey(ChildProcess &p)
    {
        // When the question does not come, this returns without writing "y", but the calling test
        // continues to its next check.
        ASSERT_TRUE(p.waitForErr("Store key in cache?")) << p.err;
        p.write("y");
    }

    TempDir data;
};

TEST_F(PlinkSimDeviceTest, PromptsCarryMarkersInOneWriteAndWrongPasswordReprompts)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort));
    acceptHostKey(p);
    // The warning and the question arrive together, the question answered by one byte.
    EXPECT_TRUE(someChunkHas(p.errChunks, "The server's host key is not cached. You have no guarantee"));
    // The last piece must hold both warning and question. It is also kept for the end of the test,
    // where all of standard error has to equal it, so no other piece may come before or after it.
    const std::string question = p.errChunks.back();
    EXPECT_NE(question.find("The server's host key is not cached. You have no guarantee"), std::string::npos);
    EXPECT_NE(question.find("Store key in cache?"), std::string::npos);

    ASSERT_TRUE(p.waitForOut("login as: "));
    EXPECT_TRUE(someChunkHas(p.outChunks, std::string(kUserMarker) + "login as: "));
    p.write("admin\n");
    ASSERT_TRUE(p.waitForOut("admin@127.0.0.1's password: "));
    EXPECT_TRUE(someChunkHas(p.outChunks, std::string(kPasswordMarker) + "admin@127.0.0.1's password: "));
    // The answers in this test end in "\n", "\r\n" and "\r" in turn, so each of these line ends
    // has to complete an answer.
    p.write("wrong\r\n");
    ASSERT_TRUE(p.waitFor([&] { return count(p.out, kPasswordMarker) == 2; })) << p.out;
    p.write("secret\r");
    ASSERT_TRUE(p.waitForOut("Router>")) << p.out;
    p.write("show version\r");
    // Waiting for the prompt after the last line of output makes sure the command is finished
    // before "exit" is typed.
    ASSERT_TRUE(p.waitForOut("Configuration register is 0xF\r\nRouter>")) << p.out;
    // Standard error held nothing but the host-key dialogue.
    EXPECT_EQ(p.err, question);
    p.write("exit\r");
    EXPECT_EQ(p.waitExit(), 0);
}

// The device asks two questions in one login: a hidden password and an echoed code. This shows
// that the marker follows the echo flag and not the round or the wording.
TEST_F(PlinkSimDeviceTest, KeyboardInteractivePromptsMapToMarkersByEcho)
{
    SimDevice dev({"--auth", "keyboard-interactive", "--token", "424242"});
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(p);
    ASSERT_TRUE(p.waitForOut("Password: "));
    EXPECT_TRUE(someChunkHas(p.outChunks, std::string(kPasswordMarker) + "Password: "));
    EXPECT_EQ(p.out.find(kUserMarker), std::string::npos);  // "-l" given: no user-name prompt
    p.write("secret\n");
    ASSERT_TRUE(p.waitForOut("Verification code: "));
    EXPECT_TRUE(someChunkHas(p.outChunks, "Verification code: "));
    EXPECT_EQ(count(p.out, kUserMarker), 1u);  // the echoed question
    p.write("424242\n");
    ASSERT_TRUE(p.waitForOut("Router>")) << p.out;
    p.closeInput();
    // An empty result means plink was still running after two seconds. The exit code itself is
    // left open here.
    EXPECT_TRUE(p.waitExit(2s).has_value());
}

TEST_F(PlinkSimDeviceTest, RefusedPortGivesOneFatalErrorWriteAndExitOne)
{
    const int port = freeLoopbackPort();  // nothing listens there
    PlinkRun p(data.path, args(port, {"-l", "admin"}));
    EXPECT_EQ(p.waitExit(3s), 1);
    // One piece only: a client that reads once must get the complete message, from the prefix to
    // the line end.
    ASSERT_EQ(p.errChunks.size(), 1u) << p.err;
    EXPECT_EQ(p.err.rfind("FATAL ERROR: ", 0), 0u) << p.err;
    EXPECT_NE(p.err.find("refused"), std::string::npos) << p.err;
    EXPECT_EQ(p.err.back(), '\n');
    EXPECT_TRUE(p.out.empty());
}

TEST_F(PlinkSimDeviceTest, ExhaustedPasswordsEndWithFatalError)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(p);
    for (int i = 1; i <= 3; ++i) {
        // Pass i waits for the i-th marker before it answers, so no password is written ahead of
        // its prompt. After the third refusal plink must exit with 1 instead of asking a fourth
        // time.
        ASSERT_TRUE(p.waitFor([&] { return count(p.out, kPasswordMarker) == static_cast<size_t>(i); })) << p.out;
        p.write("nope\n");
    }
    EXPECT_EQ(p.waitExit(), 1);
    EXPECT_NE(p.err.find("FATAL ERROR: "), std::string::npos) << p.err;
}

TEST_F(PlinkSimDeviceTest, CachedKeyIsNotAskedAgainAndChangedKeyIsRefused)
{
    TempDir keys;
    const std::string k1 = keys.path + "/k1", k2 = keys.path + "/k2";
    ASSERT_EQ(runQuiet({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k1}), 0);
    ASSERT_EQ(runQuiet({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k2}), 0);
    // Both devices have to use the same port, because plink stores a host key under address and
    // port. On another port the second key would count as unknown rather than changed.
    const int port = freeLoopbackPort();
    {
        SimDevice dev({"--ssh-port", std::to_string(port), "--hostkey", k1});
        ASSERT_TRUE(dev.ok());
        PlinkRun first(data.path, args(port, {"-l", "admin"}));
        acceptHostKey(first);
        // Reaching the password prompt is enough: the host key has been dealt with by then, so no
        // login is needed to test the cache.
        ASSERT_TRUE(first.waitForOut(kPasswordMarker));
        first.closeInput();
        first.waitExit();
        PlinkRun second(data.path, args(port, {"-l", "admin"}));
        ASSERT_TRUE(second.waitForOut(kPasswordMarker));
        // Any text here would mean that the stored key was not recognised.
        EXPECT_TRUE(second.err.empty()) << second.err;
        second.closeInput();
        second.waitExit();
    }
    // The first device went out of scope with the block above, which leaves the port to this one.
    // Same address, different key: plink has to stop without offering to store it.
    SimDevice changed({"--ssh-port", std::to_string(port), "--hostkey", k2});
    ASSERT_TRUE(changed.ok());
    PlinkRun p(data.path, args(port, {"-l", "admin"}));
    EXPECT_EQ(p.waitExit(), 1);
    EXPECT_EQ(p.err.rfind("FATAL ERROR: ", 0), 0u) << p.err;
    EXPECT_EQ(p.err.find("Store key in cache?"), std::string::npos);
    // The refusal must come before authentication, so that no password can be typed to a host
    // whose key has changed.
    EXPECT_EQ(p.out.find(kPasswordMarker), std::string::npos);
}

TEST_F(PlinkSimDeviceTest, AnswerOtherThanYesAbandonsAndNoConnectsOnce)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    {
        PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
        ASSERT_TRUE(p.waitForErr("Store key in cache?"));
        // A bare return is neither "y" nor "n" and has to end the run instead of being taken as
        // consent.
        p.write("\r");
        EXPECT_EQ(p.waitExit(), 1);
        EXPECT_NE(p.err.find("FATAL ERROR: "), std::string::npos);
    }
    {
        PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
        ASSERT_TRUE(p.waitForErr("Store key in cache?"));
        // "n" continues with this connection but leaves the cache alone, which the last run
        // confirms by being asked again.
        p.write("n");
        ASSERT_TRUE(p.waitForOut(kPasswordMarker));
        p.closeInput();
        p.waitExit();
    }
    PlinkRun again(data.path, args(dev.sshPort, {"-l", "admin"}));
    EXPECT_TRUE(again.waitForErr("Store key in cache?"));  // "n" stored nothing
}

TEST_F(PlinkSimDeviceTest, TypedDollarIsReleasedAndSizeCommandResizes)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin", "-W", "100", "-H", "30"}));
    acceptHostKey(p);
    ASSERT_TRUE(p.waitForOut(kPasswordMarker));
    p.write("secret\n");
    ASSERT_TRUE(p.waitForOut("Router>"));
    // The device prints the size it was told, which makes the effect of "-W" and "-H" visible from
    // outside.
    p.write("show terminal\r");
    ASSERT_TRUE(p.waitForOut("Length: 30 lines, Width: 100 columns")) << p.out;
    ASSERT_TRUE(typedDollarsReachTheDevice(p)) << p.out;
    // Standard error already holds the host-key dialogue; remembering its length lets the notice
    // be compared exactly, without that text.
    const size_t errBefore = p.err.size();
    // The client writes the command in one piece.
    p.write("$$set_term_size(132,50);");
    // The command and its notice give columns before rows, while the device reports rows first:
    // (132,50) appears as length 50, width 132.
    ASSERT_TRUE(p.waitForErr("COMMAND NOTIFY:reset terminal size to(132,50)"));
    EXPECT_EQ(p.err.substr(errBefore), "COMMAND NOTIFY:reset terminal size to(132,50)");  // no line end
    p.write("show terminal\r");
    ASSERT_TRUE(p.waitForOut("Length: 50 lines, Width: 132 columns")) << p.out;
    EXPECT_EQ(p.out.find("set_term"), std::string::npos);  // never forwarded, so never echoed
}

TEST_F(PlinkSimDeviceTest, SizeCommandBeforeTheShellSizesItsTerminal)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(p);
    ASSERT_TRUE(p.waitForOut(kPasswordMarker));
    // Command and password arrive in a single write at the password prompt. The command has to be
    // cut out, leaving "secret" as the answer, and its size kept until the shell's terminal is
    // requested.
    p.write("$$set_term_size(90,33);secret\n");
    ASSERT_TRUE(p.waitForErr("COMMAND NOTIFY:reset terminal size to(90,33)"));
    ASSERT_TRUE(p.waitForOut("Router>"));
    p.write("show terminal\r");
    EXPECT_TRUE(p.waitForOut("Length: 33 lines, Width: 90 columns")) << p.out;
}

TEST_F(PlinkSimDeviceTest, EndsWhenInputClosesEvenAtAPrompt)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort));
    acceptHostKey(p);
    ASSERT_TRUE(p.waitForOut(kUserMarker));
    p.closeInput();
    // With no "-l" given, plink is still at the user-name prompt, before any login. Closed input
    // there is an ordinary end, so no error text may appear.
    EXPECT_TRUE(p.waitExit(2s).has_value());
    EXPECT_TRUE(p.err.find("ERROR") == std::string::npos) << p.err;
}

TEST_F(PlinkSimDeviceTest, EndsWhenInputClosesInSessionAndOnSigkill)
{
    // The delay keeps the output of "show interfaces" running while the input is closed, so plink
    // must end in the middle of a transfer.
    SimDevice dev({"--slow", "20"});
    ASSERT_TRUE(dev.ok());
    PlinkRun a(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(a);
    ASSERT_TRUE(a.waitForOut(kPasswordMarker));
    a.write("secret\n");
    ASSERT_TRUE(a.waitForOut("Router>"));
    a.write("show interfaces\r");  // slow output still flowing
    ASSERT_TRUE(a.waitForOut("GigabitEthernet1/0/1 "));
    a.closeInput();
    EXPECT_EQ(a.waitExit(2s), 0);

    // No host-key question is awaited, as run a stored the key in the same data folder.
    PlinkRun b(data.path, args(dev.sshPort, {"-l", "admin"}));
    ASSERT_TRUE(b.waitForOut(kPasswordMarker));
    b.kill(SIGKILL);
    // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(b.waitExit(2s), 128 + SIGKILL);
}

TEST_F(PlinkSimDeviceTest, DeviceClosingTheConnectionEndsPlink)
{
    SimDevice dev({"--close-after-login"});
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(p);
    ASSERT_TRUE(p.waitForOut(kPasswordMarker));
    p.write("secret\n");
    EXPECT_TRUE(p.waitExit(3s).has_value());
    // The device's last words must still be passed on although the connection closes right behind
    // them.
    EXPECT_NE(p.out.find("% Connection closed by device"), std::string::npos) << p.out;
}

TEST_F(PlinkSimDeviceTest, DroppedConnectionIsAFatalError)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(p);
    ASSERT_TRUE(p.waitForOut(kPasswordMarker));
    p.write("secret\n");
    ASSERT_TRUE(p.waitForOut("Router>"));
    dev.kill();
    EXPECT_EQ(p.waitExit(3s), 1);
    // The question's tail "Store key in cache? (y/n) " is 26 characters long, so the substring
    // starts just behind it. The fatal error must come directly there, with nothing between.
    EXPECT_EQ(p.err.substr(p.err.rfind("Store key in cache? (y/n) ") + 26).rfind("FATAL ERROR: ", 0), 0u) << p.err;
}

TEST_F(PlinkSimDeviceTest, OldGearAlgorithmsAreAvailable)
{
    SimDevice dev({"--legacy", "--hostkey-type", "rsa"});
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(p);
    // The key type is looked for in the host-key dialogue, which shows that the old RSA key was
    // really the one in use.
    EXPECT_NE(p.err.find("ssh-rsa"), std::string::npos) << p.err;
    ASSERT_TRUE(p.waitForOut(kPasswordMarker)) << p.err;
    p.write("secret\n");
    EXPECT_TRUE(p.waitForOut("Router>")) << p.out << p.err;
}

TEST_F(PlinkSimDeviceTest, JumpBoxNestedLoginThroughTheSession)
{
    SimDevice dev({"--jump-box", "--hostname", "jump", "--nested-hostname", "core1"});
    ASSERT_TRUE(dev.ok());
    PlinkRun p(data.path, args(dev.sshPort, {"-l", "admin"}));
    acceptHostKey(p);
    ASSERT_TRUE(p.waitForOut(kPasswordMarker));
    p.write("secret\n");
    ASSERT_TRUE(p.waitForOut("jump>"));
    p.write("ssh -l admin -p 22 10.1.1.1\r");
    // The inner login is a dialogue between the jump box and the next device. For plink its
    // prompts are plain session output, so the test waits for their text and for no marker.
    ASSERT_TRUE(p.waitForOut("admin@10.1.1.1's password: "));
    p.write("bad\r");
    ASSERT_TRUE(p.waitForOut("Permission denied, please try again."));
    p.write("nested\r");
    ASSERT_TRUE(p.waitForOut("core1>")) << p.out;
    p.write("exit\r");
    // Both lines are awaited together: the inner session has ended and the outer one is back at
    // its prompt over the same plink run.
    ASSERT_TRUE(p.waitForOut("Connection to core1 closed.\r\njump>")) << p.out;
}

TEST_F(PlinkSimDeviceTest, IdleSessionSleepsUntilThereIsWork)
{
    SimDevice dev;
    ASSERT_TRUE(dev.ok());
    // Each row lists its login as pairs of awaited text and answer. Telnet has no host key and
    // leaves the login to the device, so its prompts carry no marker and the user name is typed
    // there too.
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> login;  // awaited text, answer
    } rows[] = {
        {"ssh", args(dev.sshPort, {"-l", "admin"}), {{kPasswordMarker, "secret\n"}}},
        {"telnet",
         {"-telnet", "-load", "non-launchable-session", "127.0.0.1", "-P", std::to_string(dev.telnetPort)},
         {{"Username: ", "admin\r"}, {"Password: ", "secret\r"}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        PlinkRun p(data.path, row.args);
        if (std::string(row.name) == "ssh")
            acceptHostKey(p);
        // Each answer waits for its own prompt, so the loop serves logins of one step or two.
        for (const auto &[awaited, answer] : row.login) {
            ASSERT_TRUE(p.waitForOut(awaited)) << p.out << p.err;
            p.write(answer);
        }
        ASSERT_TRUE(p.waitForOut("Router>")) << p.out << p.err;
        // Logged in and left alone: plink waits for the network or its
        // owner without a time limit, so nothing wakes it.
        EXPECT_TRUE(p.waitFor([&] { return sleepsWithoutTimeLimit(p.pid()); }, 5s));
        // And it still answers at once when there is work.
        p.write("show version\r");
        // A sleep without a time limit would hide a missed wake-up, so the test also types a
        // command and waits for its output.
        EXPECT_TRUE(p.waitForOut("Configuration register is 0xF")) << p.out;
        p.closeInput();
        EXPECT_TRUE(p.waitExit(3s).has_value());
    }
}

}  // namespace
