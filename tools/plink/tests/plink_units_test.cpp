/*
 * Tests parts of plink in isolation, with no connection: the terminal-size filter, option parsing,
 * key file parsing, console input and the wiping of string buffers. The filter tests feed text in
 * chosen pieces through one helper that gathers what passes and which sizes are reported. The
 * parser tests call the parse functions directly and check either the filled fields or a refusal
 * with a message. The console tests put real pipes behind a Console, and one thread plays both
 * ends, so input has to be written before the call that reads it or that call would block.
 */
#include "console.h"
#include "options.h"
#include "ppk.h"
#include "term_size_filter.h"
#include "wipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using plink::Options;
using plink::Protocol;
using plink::TermSizeFilter;

// What one run of the filter produced: the bytes let through, with the final flush included, and
// the sizes as (columns, rows) in the order they were reported.
struct Filtered {
    std::string data;
    std::vector<std::pair<int, int>> sizes;
};

Filtered runFilter(const std::vector<std::string> &reads)
{
    Filtered f;
    // The callback writes into f by reference, so f is declared first and outlives the filter.
    TermSizeFilter filter([&](int c, int r) { f.sizes.emplace_back(c, r); });
    for (const std::string &r : reads)
        filter.feed(r, f.data);
    // The filter holds back bytes that could still begin a command. Without this flush an input
    // such as "$$" would come out short.
    f.data += filter.flush();
    return f;
}

TEST(TermSizeFilterTest, CommandSplitAtEveryPositionIsRemovedAndReported)
{
    const std::string text = "ab$$set_term_size(132,50);cd";
    // The bound is inclusive: the first and last rounds pair the whole text with an empty read. In
    // between, cut 3 gives "ab$" and "$set_term_size(132,50);cd", so the filter has to remember a
    // half-seen "$$".
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const Filtered f = runFilter({text.substr(0, cut), text.substr(cut)});
        EXPECT_EQ(f.data, "abcd") << "cut at " << cut;
        ASSERT_EQ(f.sizes.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(f.sizes[0], std::make_pair(132, 50)) << "cut at " << cut;
    }
}

TEST(TermSizeFilterTest, LookAlikesPassThroughUnchanged)
{
    // Each entry departs from the command at a different point: cut off early, a letter or nothing
    // where a number belongs, six digits, no closing ";", or a capital Z. Bytes already held when
    // the mismatch shows must come out again, in order.
    const std::vector<std::string> inputs = {
        "$", "$$", "$$$set_term_size(1,2)", "$$set_term_size(", "$$set_term_size(12,x);",
        "$$set_term_size(,2);", "$$set_term_size(123456,2);", "$$set_term_size(1,2)x", "echo $HOME\r",
        "$$set_term_siZe(1,2);",
    };
    for (const std::string &in : inputs) {
        // Byte by byte, the hardest split.
        std::vector<std::string> reads;
        for (char c : in)
            reads.emplace_back(1, c);
        const Filtered f = runFilter(reads);
        EXPECT_EQ(f.data, in) << in;
        EXPECT_TRUE(f.sizes.empty()) << in;
    }
}

TEST(TermSizeFilterTest, CommandAfterFalseStartAndTwoInARow)
{
    // Of the three dollars the first is plain data and the other two open the command, so the
    // filter must retry from the second "$" rather than drop the whole match. The second read
    // holds two commands with nothing between them.
    Filtered f = runFilter({"$$$set_term_size(80,24);x", "$$set_term_size(100,30);$$set_term_size(90,20);"});
    EXPECT_EQ(f.data, "$x");
    ASSERT_EQ(f.sizes.size(), 3u);
    EXPECT_EQ(f.sizes[0], std::make_pair(80, 24));
    EXPECT_EQ(f.sizes[2], std::make_pair(90, 20));
}

TEST(OptionsTest, ParsesTheSessionClientsCommandLine)
{
    Options o;
    std::string error;
    ASSERT_TRUE(plink::parseOptions({"-ssh", "-load", "non-launchable-session", "10.0.0.1", "-l", "admin", "-P",
                                     "2222", "-i", "/tmp/k.ppk", "-W", "132", "-H", "50", "-prefer-known-hostkeys"},
                                    o, error))
        << error;
    EXPECT_EQ(o.protocol, Protocol::Ssh);
    EXPECT_EQ(o.sessionName, "non-launchable-session");
    EXPECT_EQ(o.host, "10.0.0.1");
    EXPECT_EQ(o.user, "admin");
    EXPECT_EQ(o.effectivePort(), 2222);
    EXPECT_EQ(o.keyFile, "/tmp/k.ppk");
    EXPECT_EQ(o.columns, 132);
    EXPECT_EQ(o.rows, 50);
    EXPECT_TRUE(o.preferKnownHostkeys);
}

TEST(OptionsTest, DefaultPortsFollowTheProtocol)
{
    Options o;
    std::string error;
    // The same Options object is parsed into twice, so the second check also shows that Telnet's
    // 23 does not linger once -ssh is given.
    ASSERT_TRUE(plink::parseOptions({"-telnet", "-load", "x", "router1"}, o, error));
    EXPECT_EQ(o.effectivePort(), 23);
    EXPECT_FALSE(o.columns.has_value());
    ASSERT_TRUE(plink::parseOptions({"-ssh", "router1"}, o, error));
    EXPECT_EQ(o.effectivePort(), 22);
}

TEST(OptionsTest, ConnectLimitComesFromTheEnvironment)
{
    // Zero, text and an empty value all fall back to the default of 60, the same as an unset
    // variable.
    const struct {
        const char *value;  // nullptr: not set
        int expected;
    } rows[] = {{nullptr, 60}, {"17", 17}, {"600", 600}, {"0", 60}, {"abc", 60}, {"", 60}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        // The environment belongs to the whole process, so each row sets or clears the variable
        // before parsing. Otherwise the unset row could see an inherited value.
        if (row.value)
            ::setenv("PALLASTRO_CONNECT_TIMEOUT", row.value, 1);
        else
            ::unsetenv("PALLASTRO_CONNECT_TIMEOUT");
        plink::Options o;
        std::string error;
        ASSERT_TRUE(plink::parseOptions({"-ssh", "router1"}, o, error));
        EXPECT_EQ(o.connectTimeout, row.expected);
    }
    ::unsetenv("PALLASTRO_CONNECT_TIMEOUT");
}

TEST(OptionsTest, RejectsUnusableLines)
{
    // In order: no host, an option without its value, ports below and above the valid range (65535
    // is the highest), a width that is not a number, an unknown option, and a second positional
    // argument.
    const std::vector<std::vector<std::string>> bad = {
        {"-ssh"}, {"-ssh", "h", "-P"}, {"-ssh", "h", "-P", "0"}, {"-ssh", "h", "-P", "70000"},
        {"-ssh", "h", "-W", "abc"}, {"-ssh", "h", "-x"}, {"-ssh", "h", "extra"},
    };
    for (const auto &args : bad) {
        Options o;
        std::string error;
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        EXPECT_FALSE(plink::parseOptions(args, o, error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

}  // namespace

namespace {

// A structurally valid file; the blobs are placeholders (parsing only).
std::string ppkText(const std::string &extraHeaders, const std::string &encryption = "aes256-cbc")
{
    // extraHeaders goes in verbatim right before "Private-Lines", so it must end with its own line
    // break. An empty string gives an encrypted file with no derivation headers.
    return "PuTTY-User-Key-File-3: ssh-ed25519\r\n"
           "Encryption: " + encryption + "\r\n"
           "Comment: test key\r\n"
           "Public-Lines: 1\r\n"
           "AAAAC3NzaC1lZDI1NTE5AAAAIPh81IQUaJ3C53137ydpgj4pmpSoJs3OcwowTTgoIOMw\r\n"
           + extraHeaders +
           "Private-Lines: 1\r\n"
           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"  // 48 bytes: whole cipher blocks
           "Private-MAC: 00112233\r\n";
}

// The salt is 16 hex digits, which decode to the 8 bytes the parse test expects.
const std::string kArgon = "Key-Derivation: Argon2id\r\nArgon2-Memory: 8192\r\nArgon2-Passes: 8\r\n"
                           "Argon2-Parallelism: 1\r\nArgon2-Salt: 0011223344556677\r\n";

TEST(PpkParseTest, ReadsHeadersWithCrLfAndLeadingBlankLines)
{
    plink::PpkFile f;
    std::string error;
    const std::string text = "\n  \n" + ppkText(kArgon);
    EXPECT_TRUE(plink::looksLikePpk(text));
    ASSERT_TRUE(plink::parsePpk(text, f, error)) << error;
    EXPECT_EQ(f.version, 3);
    EXPECT_EQ(f.algorithm, "ssh-ed25519");
    EXPECT_EQ(f.comment, "test key");
    EXPECT_TRUE(f.encrypted());
    EXPECT_EQ(f.argonMemory, 8192u);
    EXPECT_EQ(f.argonSalt.size(), 8u);
    // The length is passed explicitly because the first byte is zero; built from the literal
    // alone, the string would be empty.
    EXPECT_EQ(f.mac, std::string("\x00\x11\x22\x33", 4));
}

TEST(PpkParseTest, RefusesDamagedOrHostileFiles)
{
    // The name is only a label for failure messages. "lines past the end" announces 9 public lines
    // but supplies one, so the count has to be checked against the text that is left.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"version 4", "PuTTY-User-Key-File-4: ssh-ed25519\n"},
        {"not a key", "hello\n"},
        {"missing derivation", ppkText("")},
        {"huge memory", ppkText("Key-Derivation: Argon2id\r\nArgon2-Memory: 99999999\r\nArgon2-Passes: 8\r\n"
                                "Argon2-Parallelism: 1\r\nArgon2-Salt: 00\r\n")},
        {"hours of derivation", ppkText("Key-Derivation: Argon2id\r\nArgon2-Memory: 1048576\r\nArgon2-Passes: 10000\r\n"
                                        "Argon2-Parallelism: 1\r\nArgon2-Salt: 00\r\n")},
        {"zero passes", ppkText("Key-Derivation: Argon2id\r\nArgon2-Memory: 8192\r\nArgon2-Passes: 0\r\n"
                                "Argon2-Parallelism: 1\r\nArgon2-Salt: 00\r\n")},
        {"unknown kdf", ppkText("Key-Derivation: scrypt\r\nArgon2-Memory: 8192\r\nArgon2-Passes: 8\r\n"
                                "Argon2-Parallelism: 1\r\nArgon2-Salt: 00\r\n")},
        {"unknown cipher", ppkText("", "des-cbc")},
        {"lines past the end", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\nPublic-Lines: 9\nAAAA\n"},
        {"bad base64", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\nPublic-Lines: 1\n@@@@\n"},
    };
    for (const auto &[name, text] : cases) {
        plink::PpkFile f;
        std::string error;
        EXPECT_FALSE(plink::parsePpk(text, f, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

}  // namespace

namespace {

// Standard input through a real pipe, as the session client writes it.
class ConsoleTest : public ::testing::Test {
protected:
    // The console reads in[0] while the test writes in[1]; err runs the other way. A failed
    // assertion here keeps the test body from running, but TearDown still does.
    void SetUp() override
    {
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(err), 0);
    }
    void TearDown() override
    {
        for (int fd : {in[0], in[1], err[0], err[1]}) {
            // A negative value marks a descriptor that was never opened or that the test closed
            // itself. Closing a stale number could hit an unrelated descriptor that has since
            // reused it.
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Nothing drains the pipe during the write, so the text must fit in the pipe's buffer. A
    // failed assertion leaves only this helper, not the calling test.
    void type(const std::string &text) { ASSERT_EQ(::write(in[1], text.data(), text.size()), ssize_t(text.size())); }
    // Does a single read and blocks while the pipe is empty, so call it only after a notice has
    // been written.
    std::string errText()
    {
        char buf[256];
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    int in[2] = {-1, -1};
    int err[2] = {-1, -1};
};

TEST_F(ConsoleTest, LinesEndAtCrLfOrCrLfAndBackspaceErases)
{
    plink::Console con(in[0], STDOUT_FILENO, err[1]);
    // The backspace removes the "x", leaving "admin".
    type("adx\bmin\r");
    // Five deletes follow four characters; the extra one must do nothing on an empty line.
    type("\nsecr\x7f\x7f\x7f\x7f\x7fsecret\nthird\r");
    std::string line;
    ASSERT_TRUE(con.readLine(line));
    EXPECT_EQ(line, "admin");
    ASSERT_TRUE(con.readLine(line));  // the LF of the CR LF split across writes is not an empty line
    EXPECT_EQ(line, "secret");
    ASSERT_TRUE(con.readLine(line));
    EXPECT_EQ(line, "third");
    // "third" ended with a CR, so this LF belongs to that line end and is dropped even though the
    // bytes are now taken as session input. The final CR stays, since pending input is not split
    // into lines.
    type("\nls\r");
    con.fill(1000);
    EXPECT_EQ(con.takePending(), "ls\r");  // session input after a CR-ended answer
}

TEST_F(ConsoleTest, HeldDollarIsReleasedOnlyOnceItsTimeIsUp)
{
    using namespace std::chrono_literals;
    // A hold limit that never runs out: held bytes wait for the rest.
    plink::Console patient(in[0], STDOUT_FILENO, err[1], 24h);
    std::vector<std::pair<int, int>> sizes;
    patient.setSizeHandler([&](int c, int r) { sizes.emplace_back(c, r); });
    type("a$");
    patient.fill(0);
    EXPECT_EQ(patient.takePending(), "a");
    EXPECT_FALSE(patient.releaseHeld());
    // With no limit from the caller (-1), the wait is the time left on the held "$"; below, the
    // caller's shorter limit of 7 wins.
    EXPECT_GT(patient.waitLimit(-1), 0);
    EXPECT_EQ(patient.waitLimit(7), 7);
    // Completes the "$" held from the previous write, so the command is recognised across two
    // fills and only "b" remains.
    type("$set_term_size(90,20);b");
    patient.fill(0);
    EXPECT_EQ(patient.takePending(), "b");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(90, 20));
    EXPECT_EQ(patient.waitLimit(-1), -1);  // nothing held: no reason to wake

    // A limit that has always run out: a held "$" goes out at the next wake.
    plink::Console hasty(in[0], STDOUT_FILENO, err[1], 0ms);
    // Both consoles read the same pipe. The first has already taken everything written so far, so
    // this one sees only these two bytes.
    type("x$");
    hasty.fill(0);
    EXPECT_EQ(hasty.waitLimit(-1), 0);
    EXPECT_TRUE(hasty.releaseHeld());
    EXPECT_EQ(hasty.takePending(), "x$");
    EXPECT_FALSE(hasty.releaseHeld());
    // A blocking read returns the held byte instead of waiting for more input.
    type("$");
    char c = 0;
    ASSERT_TRUE(hasty.readByte(c));
    EXPECT_EQ(c, '$');
}

TEST_F(ConsoleTest, LongAnswersSplitAcrossWritesAreReadWhole)
{
    // Long enough that the line and the pending input grow several times.
    const std::string password(300, 'p');
    plink::Console con(in[0], STDOUT_FILENO, err[1]);
    type(password.substr(0, 7));
    // The "x" makes 301 characters and the backspace brings it back to 300. One write carries the
    // rest of the first answer, all of the second and the start of session input.
    type(password.substr(7) + "x\b\r\n" + password + "\nls");
    std::string line;
    ASSERT_TRUE(con.readLine(line));
    EXPECT_EQ(line, password);
    ASSERT_TRUE(con.readLine(line));
    EXPECT_EQ(line, password);
    // Taken without another fill: bytes read along with an answer must stay available to the
    // session.
    EXPECT_EQ(con.takePending(), "ls");
}

TEST(ConsoleWipeTest, ConsumedBytesAndTheVacatedTailAreZeroed)
{
    struct Row {
        const char *name;
        size_t erase;
        std::string_view rest;
    };
    const std::string text = "hunter2\rnext answer";
    // 8 covers "hunter2" and its CR. 99 exceeds the 19 characters present and must clear the
    // string rather than overrun it.
    for (const Row &row : {Row{"line", 8, "next answer"}, Row{"one byte", 1, "unter2\rnext answer"},
                           Row{"all", text.size(), ""}, Row{"more than all", 99, ""}}) {
        std::string s;
        // Reserving before the assignment fixes the buffer that the pointer below refers to, and
        // keeps the bytes past the new end inside the allocation.
        s.reserve(64);
        s = text;
        const char *buffer = s.data();
        plink::eraseFrontWiped(s, row.erase);
        EXPECT_EQ(s, row.rest) << row.name;
        // Must stop the test on failure: if the string had moved to another buffer, the next check
        // would read freed memory. For the first row that check covers 19 - 11 = 8 zero bytes.
        ASSERT_EQ(s.data(), buffer) << row.name;
        // The buffer is still allocated (capacity 64): nothing of the old text may remain past the rest.
        EXPECT_EQ(std::string_view(buffer + s.size(), text.size() - s.size()),
                  std::string(text.size() - s.size(), '\0'))
            << row.name;
    }
}

TEST(ConsoleWipeTest, GrowingKeepsTheContents)
{
    std::string s = "short";
    plink::reserveWiped(s, 1000);
    EXPECT_GE(s.capacity(), 1000u);
    EXPECT_EQ(s, "short");
    plink::wipe(s);
    EXPECT_TRUE(s.empty());
}

TEST_F(ConsoleTest, HostKeyAnswerIsOneByteAndSizeCommandsAreTakenOut)
{
    plink::Console con(in[0], STDOUT_FILENO, err[1]);
    std::vector<std::pair<int, int>> sizes;
    con.setSizeHandler([&](int c, int r) { sizes.emplace_back(c, r); });
    // All in one write: the single-byte read must leave the rest for readLine, which then sees
    // "admin" with the command removed.
    type("y$$set_term_size(100,40);admin\n");
    char answer = 0;
    ASSERT_TRUE(con.readByte(answer));
    EXPECT_EQ(answer, 'y');
    std::string line;
    ASSERT_TRUE(con.readLine(line));
    EXPECT_EQ(line, "admin");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(100, 40));
    EXPECT_EQ(errText(), "COMMAND NOTIFY:reset terminal size to(100,40)");
    ::close(in[1]);
    in[1] = -1;
    // The only write end is closed and no input is left, so the read meets end of file and
    // readLine reports failure instead of waiting.
    EXPECT_FALSE(con.readLine(line));  // input closed
}

}  // namespace
