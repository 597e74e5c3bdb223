// Key conversion with the real puttygen (linked into the build's assets) and
// keys that ssh-keygen makes at test time.
#include "putty/putty_gen.h"
#include "putty/putty_test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using conndb_test::ScopedEnv;
using testing_support::readFile;
using testing_support::runSync;

namespace {

// Turns freshly made ed25519 keys into key files through PuttyGen::saveKeyFile and checks the one
// file that remains in the app's temp folder: its text, its 0600 mode and its name. The fixture
// empties that folder first, since the tests compare its whole listing, and points
// PALLASTRO_ASSETS_DIR at the build's puttygen. One test runs this same program again under a
// pseudo-terminal, with an environment variable telling the outer run from the inner one. The last
// test covers the clean-up of old key files by age.
const QString kPhrase = QStringLiteral("Pp-91ab-phrase");

QByteArray makeKey(const QString& dir, const QString& name, const QString& phrase)
{
    return putty_test::makeKey(dir + QLatin1Char('/') + name, phrase);
}

// The same key in PuTTY's format, made by puttygen itself.
QByteArray makePpk(const QString& dir, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    QProcess gen;
    // The key at path must have no pass phrase: nothing here answers a prompt.
    gen.start(putty_test::buildAssetsDir() + QStringLiteral("/bin/linux/puttygen"),
              {path, QStringLiteral("-o"), path + QStringLiteral(".ppk")});
    // A time-out or a non-zero exit code gives an empty text, so callers have to assert that the
    // result is not empty before they use it.
    if (!gen.waitForFinished(20000) || gen.exitCode() != 0) {
        return {};
    }
    return readFile(path + QStringLiteral(".ppk"));
}

class PuttyGenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        ASSERT_TRUE(keys.isValid());
        // A key file left by an earlier test would show up in the exact tempFiles() comparisons
        // below. The names are appended without a slash, so getTempDir() has to end with one.
        for (const QString& f : putty_test::tempFiles()) {
            QFile::remove(app.fileSys->getTempDir() + f);
        }
        assets = std::make_unique<ScopedEnv>("PALLASTRO_ASSETS_DIR", putty_test::buildAssetsDir().toUtf8());
    }

    QString convert(const QByteArray& keyText, const QString& phrase)
    {
        PuttyGen gen;
        return runSync(gen.saveKeyFile(QString::fromUtf8(keyText), phrase), 30000);
    }

    QTemporaryDir keys;
    std::unique_ptr<ScopedEnv> assets;
};

TEST_F(PuttyGenTest, EncryptedOpenSshKeyIsConvertedWithItsPassPhrase)
{
    const QByteArray key = makeKey(keys.path(), QStringLiteral("enc"), kPhrase);
    ASSERT_FALSE(key.isEmpty());
    const QString file = convert(key, kPhrase);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(app.fileSys->getTempDir()));
    EXPECT_TRUE(readFile(file).startsWith("PuTTY-User-Key-File-3: ssh-ed25519")) << readFile(file).left(40).data();
    EXPECT_EQ(testing_support::modeOf(file), 0600u);
    // The listing must hold the result and nothing else, so a second file left by the conversion
    // fails here.
    EXPECT_EQ(putty_test::tempFiles(), QStringList{QFileInfo(file).fileName()}) << "the clear input is gone";
}

struct UnconvertedRow {
    const char* name;
    // True feeds the key in PuTTY's format, made from a key without a pass phrase; false feeds an
    // OpenSSH key encrypted with kPhrase.
    bool ppk;
    QString phrase;
};

// When puttygen makes no file, the private copy of the key text is the key file.
TEST_F(PuttyGenTest, KeyWithoutConversionIsUsedAsGiven)
{
    const UnconvertedRow rows[] = {
        {"a key already in PuTTY's format: puttygen would perform no useful action", true, QString()},
        {"a wrong pass phrase: puttygen gives up at once", false, QStringLiteral("wrong")},
    };
    for (const UnconvertedRow& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray text;
        if (row.ppk) {
            // Called for the file it writes: makePpk reads the key "plain" from the same folder.
            ASSERT_FALSE(makeKey(keys.path(), QStringLiteral("plain"), QString()).isEmpty());
            text = makePpk(keys.path(), QStringLiteral("plain"));
        } else {
            text = makeKey(keys.path(), QStringLiteral("enc2"), kPhrase);
        }
        ASSERT_FALSE(text.isEmpty());
        const QString file = convert(text, row.phrase);
        ASSERT_FALSE(file.isEmpty());
        // Equality with the whole input, not just a look at the header, shows that nothing was
        // converted or cut.
        EXPECT_EQ(readFile(file), text);
        EXPECT_EQ(testing_support::modeOf(file), 0600u);
        EXPECT_EQ(putty_test::tempFiles(), QStringList{QFileInfo(file).fileName()});
        // The next row again expects exactly one file in the folder.
        QFile::remove(file);
    }
}

TEST_F(PuttyGenTest, MissingPuttygenGivesNoFileAndLeavesNothing)
{
    QTemporaryDir empty;
    // Set after the fixture's own value, so the empty folder is the one in force when convert()
    // runs.
    ScopedEnv noTools("PALLASTRO_ASSETS_DIR", empty.path().toUtf8());
    EXPECT_EQ(convert("KEY TEXT", kPhrase), QString());
    EXPECT_EQ(putty_test::tempFiles(), QStringList());
}

// Run by the next test inside `script`, which gives it a controlling terminal.
TEST_F(PuttyGenTest, ConversionUnderATerminalHelper)
{
    // An ordinary run of the whole suite may have no terminal at all, so the helper works only
    // when the outer test has set the variable.
    if (qEnvironmentVariable("PALLASTRO_PUTTYGEN_TTY_HELPER") != QStringLiteral("1")) {
        GTEST_SKIP() << "runs only inside ConversionAnswersThroughThePipeUnderATerminal";
    }
    // Opening /dev/tty fails in a process without a controlling terminal. Without this check the
    // helper could pass while proving nothing about prompts.
    const int tty = ::open("/dev/tty", O_RDWR);
    ASSERT_GE(tty, 0) << "no controlling terminal";
    ::close(tty);
    const QByteArray key = makeKey(keys.path(), QStringLiteral("enc"), kPhrase);
    const QString file = convert(key, kPhrase);
    EXPECT_TRUE(readFile(file).startsWith("PuTTY-User-Key-File-3: ssh-ed25519"));
}

TEST_F(PuttyGenTest, ConversionAnswersThroughThePipeUnderATerminal)
{
    // Keeps the inner process from starting yet another one, whatever filter it was given.
    if (qEnvironmentVariable("PALLASTRO_PUTTYGEN_TTY_HELPER") == QStringLiteral("1")) {
        GTEST_SKIP();
    }
    const QString self = QCoreApplication::applicationFilePath();
    // A single string, because script takes the command after -c as one shell command line. Its -e
    // option passes on the exit code of that command, which the check below relies on.
    const QString inner = self + QStringLiteral(" --gtest_color=no --gtest_filter=PuttyGenTest.ConversionUnderATerminalHelper");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PALLASTRO_PUTTYGEN_TTY_HELPER"), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    // puttygen would ask on this terminal, where nobody answers, and be
    // killed after its time-out without a converted key.
    run.start(QStringLiteral("/usr/bin/script"), {QStringLiteral("-qec"), inner, QStringLiteral("/dev/null")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray out = run.readAllStandardOutput();
    EXPECT_EQ(run.exitCode(), 0) << out.constData();
    // Exit code 0 is not enough: gtest also returns it when the helper was skipped, and then
    // reports 0 tests passed. Colours are off so that no escape codes split this text.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}

TEST_F(PuttyGenTest, LeftoverKeyFilesOlderThanAMinuteAreRemoved)
{
    const QString dir = app.fileSys->getTempDir();
    const QString old = dir + QStringLiteral("old-key");
    const QString fresh = dir + QStringLiteral("fresh-key");
    ASSERT_TRUE(testing_support::writeFile(old, "x"));
    ASSERT_TRUE(testing_support::writeFile(fresh, "y"));
    // 120 seconds is past the one-minute limit, while the other file has only just been written.
    ASSERT_TRUE(testing_support::setModifiedSecsAgo(old, 120));
    PuttyGen::removeLeftoverKeyFiles(dir);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh)) << "may belong to a session of another running instance";
    QFile::remove(fresh);
}

} // namespace
