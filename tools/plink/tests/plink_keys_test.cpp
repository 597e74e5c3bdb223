// Private keys given with "-i": OpenSSH, PEM (PKCS#1 and PKCS#8) and PuTTY
// key files version 2 and 3, each plain and with a pass phrase, made at test
// time with ssh-keygen and puttygen and used to log in to a real sshd.
#include "sshd_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace plinktest;

// One pass phrase serves every encrypted case. It reaches ssh-keygen as the "-N" argument,
// puttygen as a file, and both plink and puttygen as typed input. The space in it means it must
// stay a single element wherever it is put in an argument vector.
constexpr const char *kPassphrase = "correct horse";

// The name is used as the key's file name, as the start of its comment ("RsaPemPlain key") and as
// the test's suffix. It must therefore be unique in the suite and hold only characters that gtest
// accepts in a test name.
struct KeyCase {
    const char *name;
    const char *type;    // ssh-keygen -t
    const char *format;  // "openssh", "PEM", "PKCS8", "ppk2", "ppk3"
    bool encrypted;
};

// Keeps ctest's test names readable (the default prints the raw bytes).
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

// Each key file is named after its case inside dir, so one Keys object must not be asked twice for
// the same name: ssh-keygen would find the file there and ask about overwriting it.
class Keys {
public:
    // Makes the key file for a case and authorises its public half.
    std::string make(const KeyCase &c, Sshd &sshd)
    {
        const std::string base = dir.path + "/" + c.name;
        const std::string pass = c.encrypted ? kPassphrase : "";
        // rfind with position 0 is a starts-with test. PuTTY cases take two steps: ssh-keygen
        // makes a plain key, then puttygen converts it.
        const bool ppk = std::string(c.format).rfind("ppk", 0) == 0;
        // "-N" is given even when empty, because without it ssh-keygen would ask for a pass
        // phrase. A key meant for conversion stays unencrypted here so that puttygen can read it
        // unasked; its pass phrase is added in the conversion.
        std::vector<std::string> gen = {"/usr/bin/ssh-keygen", "-q", "-t", c.type, "-C", std::string(c.name) + " key",
                                        "-f", base, "-N", ppk ? "" : pass};
        if (std::string(c.type) == "rsa")
            gen.insert(gen.end(), {"-b", "2048"});
        // Without "-m", ssh-keygen writes its own OpenSSH format, which is also what the PuTTY
        // conversion starts from.
        if (!ppk && std::string(c.format) != "openssh")
            gen.insert(gen.end(), {"-m", c.format});
        // An empty string means the key could not be made; callers assert on it before starting
        // plink.
        if (runQuiet(gen) != 0)
            return {};
        // The public half can be authorised before the conversion, since puttygen changes only the
        // container: the ".ppk" file still holds the same key pair.
        sshd.authorize(readFile(base + ".pub"));
        if (!ppk)
            return base;
        const std::string out = base + ".ppk";
        // The fourth character picks the version: "ppk2" gives "version=2", any other PuTTY format
        // "version=3". The index is in range because only formats starting with "ppk" get this
        // far.
        std::vector<std::string> conv = {"/usr/bin/puttygen", base, "-O", "private", "-o", out, "--ppk-param",
                                         std::string("version=") + (c.format[3] == '2' ? "2" : "3")};
        // puttygen takes the new pass phrase from a file, so the conversion runs without a
        // dialogue.
        if (c.encrypted) {
            writeFile(dir.path + "/pass", std::string(kPassphrase) + "\n");
            conv.insert(conv.end(), {"--new-passphrase", dir.path + "/pass"});
        }
        return runQuiet(conv) == 0 ? out : std::string();
    }
    TempDir dir;
};

// gtest builds a new fixture for each test, so data starts without a stored host key and the first
// plink run of a test meets an unknown server.
class PlinkKeysTest : public WithSshd<::testing::TestWithParam<KeyCase>> {
protected:
    std::vector<std::string> args(const std::string &key)
    {
        return {"-ssh", "-load", "non-launchable-session", "127.0.0.1", "-l", sshd->user,
                "-P", std::to_string(sshd->port), "-i", key};
    }
    // A failed ASSERT leaves only this helper, not the calling test: "y" is then not written and
    // the test runs on into its own checks.
    void acceptHostKey(ChildProcess &p)
    {
        ASSERT_TRUE(p.waitForErr("Store key in cache?", 10s)) << p.err;
        p.write("y");
    }
    // Only the first run with a data folder is asked about the host key.
    static void answerHostKeyIfAsked(ChildProcess &p)
    {
        // Whichever stream speaks first ends the wait: a run that knows the host key may go
        // straight to a prompt, and one that fails writes an error. Only the text found afterwards
        // decides whether "y" is sent.
        p.waitFor([&] { return !p.out.empty() || !p.err.empty(); }, 10s);
        if (p.err.find("Store key in cache?") != std::string::npos)
            p.write("y");
    }
    // The shell must do the sum for "READY-42" to appear. The terminal's echo of the typed line
    // shows "$((6*7))" and so cannot satisfy the wait.
    void expectShell(ChildProcess &p)
    {
        p.write("echo READY-$((6*7))\r");
        ASSERT_TRUE(p.waitForOut("READY-42", 10s)) << p.out << p.err;
    }
    // The pass-phrase prompt as the login script looks for it, in one write.
    static bool hasPassphrasePrompt(const ChildProcess &p)
    {
        // The marker, the key's description and the closing colon must all be in the piece, with
        // at most white space after it. Line ends are listed beside "." because "." does not match
        // them. Pieces are tested one by one, so a prompt split over two of them fails although
        // p.out holds it whole.
        static const std::regex pattern("NOTIFY PASSWORD:(.|\\r|\\n)*Passphrase for key [^\\:]*\\:\\s*$");
        for (const std::string &chunk : p.outChunks) {
            if (std::regex_search(chunk, pattern))
                return true;
        }
        return false;
    }

    Keys keys;
    TempDir data;
};

TEST_P(PlinkKeysTest, LogsInWithTheKey)
{
    const KeyCase &c = GetParam();
    const std::string key = keys.make(c, *sshd);
    ASSERT_FALSE(key.empty()) << "could not make the key";
    PlinkRun p(data.path, args(key));
    acceptHostKey(p);
    if (c.encrypted) {
        ASSERT_TRUE(p.waitForOut("Passphrase for key ", 10s)) << p.out << p.err;
        EXPECT_TRUE(hasPassphrasePrompt(p)) << p.out;
        // For PuTTY files the prompt must quote the key's comment, which make() set from the case
        // name, for example "Ed25519PuttyV3Encrypted key".
        if (std::string(c.format).rfind("ppk", 0) == 0) {
            EXPECT_NE(p.out.find(std::string("\"") + c.name + " key\""), std::string::npos) << p.out;
        }
        p.write(std::string(kPassphrase) + "\n");
    }
    expectShell(p);
    // Standard error cannot be required to be empty here, because it holds the host-key question.
    EXPECT_TRUE(p.err.find("ERROR") == std::string::npos) << p.err;
}

// The last argument turns the case name into the suffix, as in
// Formats/PlinkKeysTest.LogsInWithTheKey/RsaPemPlain. A new row needs no other change as long as
// ssh-keygen and puttygen accept its type and format.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlinkKeysTest,
    ::testing::Values(KeyCase{"RsaPemPlain", "rsa", "PEM", false}, KeyCase{"RsaPemEncrypted", "rsa", "PEM", true},
                      KeyCase{"RsaPkcs8Plain", "rsa", "PKCS8", false},
                      KeyCase{"RsaPkcs8Encrypted", "rsa", "PKCS8", true},
                      KeyCase{"Ed25519OpenSshPlain", "ed25519", "openssh", false},
                      KeyCase{"Ed25519OpenSshEncrypted", "ed25519", "openssh", true},
                      KeyCase{"RsaPuttyV2Plain", "rsa", "ppk2", false},
                      KeyCase{"RsaPuttyV2Encrypted", "rsa", "ppk2", true},
                      KeyCase{"Ed25519PuttyV3Plain", "ed25519", "ppk3", false},
                      KeyCase{"Ed25519PuttyV3Encrypted", "ed25519", "ppk3", true},
                      KeyCase{"EcdsaPuttyV3Encrypted", "ecdsa", "ppk3", true},
                      KeyCase{"Ed25519PuttyV2Encrypted", "ed25519", "ppk2", true}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// Derived only to share the helpers: gtest does not allow TEST_F and TEST_P on one fixture class.
// These tests have no parameter, so they must not call GetParam().
class PlinkKeyErrorsTest : public PlinkKeysTest {};

TEST_F(PlinkKeyErrorsTest, WrongPassphraseReprompts)
{
    for (const KeyCase &c : {KeyCase{"WrongPpk", "ed25519", "ppk3", true},
                             KeyCase{"WrongOpenSsh", "ed25519", "openssh", true}}) {
        const std::string key = keys.make(c, *sshd);
        ASSERT_FALSE(key.empty());
        PlinkRun p(data.path, args(key));
        // Both rows use the same server and data folder, so the question is expected in the first
        // run and not in the second.
        answerHostKeyIfAsked(p);
        ASSERT_TRUE(p.waitForOut("Passphrase for key ", 10s)) << c.name << p.err;
        p.write("not it\n");
        // The first marker belongs to the prompt already answered; a second one shows that the
        // wrong pass phrase led to a new prompt instead of an exit.
        ASSERT_TRUE(p.waitFor([&] {
            size_t n = 0;
            for (size_t pos = p.out.find("NOTIFY PASSWORD:"); pos != std::string::npos;
                 pos = p.out.find("NOTIFY PASSWORD:", pos + 1))
                ++n;
            return n == 2;
        }, 10s)) << c.name << p.out;
        EXPECT_TRUE(hasPassphrasePrompt(p)) << c.name;
        p.write(std::string(kPassphrase) + "\r");
        expectShell(p);
    }
}

TEST_F(PlinkKeyErrorsTest, DamagedKeyFileIsAClearFatalError)
{
    const std::string good = keys.make({"Damaged", "ed25519", "ppk3", false}, *sshd);
    ASSERT_FALSE(good.empty());
    std::string text = readFile(good);
    // Change one character of the private data: the MAC no longer matches.
    const size_t at = text.find("Private-Lines: 1\n") + 17 + 10;
    // 17 is the length of "Private-Lines: 1\n", so the index points at the eleventh character of
    // the base64 line. An 'A' becomes 'B' and anything else becomes 'A', so the text always
    // changes yet stays valid base64.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    // The truncated file is cut before the private part, so the flipped character is not in it:
    // what it lacks is the private data and the MAC.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"flipped", text},
        {"garbage", "this is not a key\n"},
        {"truncated", text.substr(0, text.find("Private-Lines"))},
    };
    for (const auto &[name, content] : files) {
        const std::string path = keys.dir.path + "/" + name;
        writeFile(path, content);
        PlinkRun p(data.path, args(path));
        answerHostKeyIfAsked(p);
        EXPECT_EQ(p.waitExit(10s), 1) << name;
        EXPECT_NE(p.err.find("FATAL ERROR: Unable to load key file"), std::string::npos) << name << p.err;
        // A file that cannot be read must not be mistaken for an encrypted one, which would leave
        // the user answering a prompt in vain.
        EXPECT_EQ(p.out.find("Passphrase"), std::string::npos) << name;
    }
}

// The session client converts key texts with puttygen and relies on its
// dialogue when started without a controlling terminal.
TEST(PuttygenTest, ConvertsEncryptedKeyAnsweredOnInputAndSaysNoUsefulActionForPpk)
{
    if (::access("/usr/bin/puttygen", X_OK) != 0)
        GTEST_SKIP() << "puttygen not installed";
    TempDir dir;
    const std::string in = dir.path + "/in", out = dir.path + "/out";
    ASSERT_EQ(runQuiet({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", kPassphrase, "-C", "conv", "-f", in}), 0);
    {
        ChildProcess p;  // started with setsid: no controlling terminal
        ASSERT_TRUE(p.start({"/usr/bin/puttygen", in, "-o", out}));
        // The two streams are joined so that the test does not depend on which of them puttygen
        // uses for its prompt.
        ASSERT_TRUE(p.waitFor([&] { return (p.out + p.err).find("Enter passphrase to load key") != std::string::npos; }));
        p.write(std::string(kPassphrase) + "\n");
        EXPECT_EQ(p.waitExit(10s), 0);
        // With no "--ppk-param" given, puttygen is expected to write version 3. rfind at position
        // 0 returns 0 only if the file begins with this text.
        EXPECT_EQ(readFile(out).rfind("PuTTY-User-Key-File-3: ssh-ed25519", 0), 0u);
    }
    {
        ChildProcess p;
        ASSERT_TRUE(p.start({"/usr/bin/puttygen", out, "-o", dir.path + "/again"}));
        // No prompt is awaited and the exit code is ignored: what counts is the message and that
        // no output file appears.
        p.write(std::string(kPassphrase) + "\n");
        p.waitExit(10s);
        EXPECT_NE((p.out + p.err).find("perform no useful action"), std::string::npos) << p.out << p.err;
        EXPECT_NE(::access((dir.path + "/again").c_str(), F_OK), 0);  // nothing written
    }
}

}  // namespace
