// RSA decryption of decode challenges through libcrypto opened at run time,
// with keys and cipher texts made by the openssl command line.

#include "mgr/conndb_env.h"
#include "support/test_support.h"
#include "util/open_ssl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Contains a space, which is harmless because QProcess hands each argument over whole, with no
// shell in between.
const QString passPhrase = QStringLiteral("s3cret phrase");
// The check mark isn't ASCII, so a decrypted text matches only if its bytes are read back as
// UTF-8.
const QString challenge = QStringLiteral("challenge 7f3a ✓");

// Holds a temporary folder with the keys and the cipher text, and in `error` the reason why making
// them failed. An empty `error` means that everything is in place.
struct Fixtures {
    QTemporaryDir dir;
    QString error;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString text(const QString& name) const { return QString::fromUtf8(testing_support::readFile(path(name))); }

    // Runs one openssl command and returns whether it succeeded. A program that can't be started,
    // a timeout and a non-zero exit code all return false and fill `error`; `output` is optional
    // and is set on success only.
    bool openssl(const QStringList& args, const QByteArray& input = {}, QByteArray* output = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral("openssl"), args);
        process.write(input);
        // Without the end of input, a command that reads its data from standard input would wait
        // until the timeout.
        process.closeWriteChannel();
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            error = QStringLiteral("openssl %1: %2").arg(args.join(u' '), QString::fromUtf8(process.readAllStandardError()));
            return false;
        }
        if (output) {
            *output = process.readAllStandardOutput();
        }
        return true;
    }

    bool make()
    {
        // The "pass:" prefix is openssl's notation for a pass phrase given directly on the command
        // line.
        const QString pass = QStringLiteral("pass:") + passPhrase;
        QByteArray cipher;
        // The chain stops at the first failure, so `error` describes that one. The order matters:
        // rsa.pem comes first because both encrypted copies and the public key are derived from
        // it, and the public key must exist before the challenge is encrypted. The copies hold the
        // same key, so one cipher text serves all three files; other.pem and ec.pem are keys that
        // don't fit it.
        const bool ok =
            openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("rsa.pem")})
            && openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("other.pem")})
            && openssl({"pkcs8", "-topk8", "-in", path("rsa.pem"), "-v2", "aes-256-cbc", "-passout", pass, "-out",
                        path("rsa_pkcs8_pass.pem")})
            && openssl({"rsa", "-in", path("rsa.pem"), "-aes128", "-traditional", "-passout", pass, "-out",
                        path("rsa_trad_pass.pem")})
            && openssl({"pkey", "-in", path("rsa.pem"), "-pubout", "-out", path("pub.pem")})
            && openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path("ec.pem")})
            && openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", path("pub.pem"), "-pkeyopt",
                        "rsa_padding_mode:pkcs1"},
                       challenge.toUtf8(), &cipher);
        if (ok) {
            testing_support::writeFile(path("cipher.b64"), cipher.toBase64());
        }
        return ok;
    }
};

// Made once per program; its folder (with the keys) goes when the program ends.
std::unique_ptr<Fixtures> fixtures;

class OpenSslTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        conndb_test::setUpApp();
        // Suite setup runs again when the tests are repeated in one process, and making the keys
        // is slow, so existing ones are kept.
        if (!fixtures) {
            fixtures = std::make_unique<Fixtures>();
            // The result isn't checked here: a failure stays in `error`, and SetUp then fails each
            // test with that text before its body runs.
            fixtures->make();
        }
    }
    void SetUp() override { ASSERT_TRUE(fixtures->error.isEmpty()) << fixtures->error.toStdString(); }
};

struct Row {
    const char* name;
    const char* keyFile; // empty: the key text is `keyText`
    QString keyText;
    QString pass;
    QString cipher; // "@": the fixture's cipher text
    QString expectedPlain;
    QString errorPrefix; // empty: success expected
};

TEST_F(OpenSslTest, RsaDecrptyTable)
{
    const QString fixture = QStringLiteral("@");
    // The error prefix tells which step gave up: the checks for empty or badly encoded input,
    // loading the key, getting an RSA key out of it, or the decryption. The EC key, for example,
    // loads properly and is refused only at the RSA step.
    const Row rows[] = {
        {"plain_key", "rsa.pem", {}, {}, fixture, challenge, {}},
        {"pkcs8_key_right_pass", "rsa_pkcs8_pass.pem", {}, passPhrase, fixture, challenge, {}},
        {"traditional_key_right_pass", "rsa_trad_pass.pem", {}, passPhrase, fixture, challenge, {}},
        {"plain_key_ignores_pass", "rsa.pem", {}, QStringLiteral("unused"), fixture, challenge, {}},
        {"wrong_pass", "rsa_pkcs8_pass.pem", {}, QStringLiteral("wrong"), fixture, {},
         QStringLiteral("failed to load private key: ")},
        {"wrong_pass_traditional", "rsa_trad_pass.pem", {}, QStringLiteral("wrong"), fixture, {},
         QStringLiteral("failed to load private key: ")},
        {"no_pass_for_encrypted_key", "rsa_pkcs8_pass.pem", {}, {}, fixture, {},
         QStringLiteral("failed to load private key: ")},
        {"not_a_key", "", QStringLiteral("hello"), {}, fixture, {}, QStringLiteral("failed to load private key: ")},
        {"ec_key", "ec.pem", {}, {}, fixture, {}, QStringLiteral("failed to get key rsa: ")},
        {"other_rsa_key", "other.pem", {}, {}, fixture, {}, QStringLiteral("failed to rsa decrpty: ")},
        {"bad_base64", "rsa.pem", {}, {}, QStringLiteral("not*base64!"), {}, QStringLiteral("Invalid base64 text")},
        {"empty_cipher", "rsa.pem", {}, {}, QString(), {}, QStringLiteral("encrypt text is empty")},
        {"empty_key", "", QString(), {}, fixture, {}, QStringLiteral("private key is empty")},
    };
    // Shared by all rows on purpose: an error left behind by one row would show up in the
    // getError() check or in a later row.
    OpenSSL ssl;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Looks at the first character, which is the terminating zero when the name is empty.
        const QString key = *row.keyFile ? fixtures->text(QLatin1String(row.keyFile)) : row.keyText;
        const QString cipher = row.cipher == fixture ? fixtures->text(QStringLiteral("cipher.b64")) : row.cipher;
        // Either the plain text or the error is filled, and the branches below check that the
        // other one is empty.
        const auto [plain, error] = ssl.rsaDecrpty(cipher, key, row.pass);
        if (row.errorPrefix.isEmpty()) {
            EXPECT_EQ(plain, row.expectedPlain);
            EXPECT_EQ(error, QString());
        } else {
            EXPECT_EQ(plain, QString());
            // Only the prefix is compared, because libcrypto's own text after it differs between
            // versions.
            EXPECT_TRUE(error.startsWith(row.errorPrefix)) << error.toStdString();
        }
        // Nothing stays queued for the next caller.
        EXPECT_EQ(ssl.getError(), QString());
    }
}

TEST_F(OpenSslTest, ErrorQueueIsListedOneLinePerError)
{
    OpenSSL ssl;
    const auto [plain, error] =
        ssl.rsaDecrpty(fixtures->text(QStringLiteral("cipher.b64")), fixtures->text(QStringLiteral("rsa_pkcs8_pass.pem")),
                       QStringLiteral("wrong"));
    ASSERT_TRUE(error.startsWith(QStringLiteral("failed to load private key: "))) << error.toStdString();
    // With the prefix removed, only the queued errors remain. A line break after the last one
    // would leave an empty piece and fail the loop below, so line breaks may only stand between
    // errors.
    const QStringList lines = error.mid(QStringLiteral("failed to load private key: ").size()).split(u'\n');
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("Error (0x"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("): error:"))) << line.toStdString();
    }
    // Listing the errors has also emptied the queue.
    EXPECT_EQ(ssl.getError(), QString());
}

TEST_F(OpenSslTest, LibraryInTheAssetsFolderComesFirst)
{
    {
        // With no library in the assets folder, the bare file name is used and the system's loader
        // searches for it. The block limits this setting to the first case.
        QTemporaryDir emptyAssets;
        conndb_test::ScopedEnv assets("PALLASTRO_ASSETS_DIR", emptyAssets.path().toUtf8());
        OpenSSL ssl;
        EXPECT_EQ(ssl.libraryPath(), QStringLiteral("libcrypto.so.3"));
    }
    // A copy of the system's library placed in dll/linux/ is the one opened.
    OpenSSL system;
    QTemporaryDir assetsDir;
    ASSERT_TRUE(QDir().mkpath(assetsDir.filePath(QStringLiteral("dll/linux"))));
    const QString copy = assetsDir.filePath(QStringLiteral("dll/linux/libcrypto.so.3"));
    QString source;
    // Library folders differ between distributions and processor types; the first one that has the
    // file is used.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/", "/usr/lib/aarch64-linux-gnu/", "/usr/lib/", "/lib/"}) {
        if (QFile::exists(QLatin1String(dir) + QStringLiteral("libcrypto.so.3"))) {
            source = QLatin1String(dir) + QStringLiteral("libcrypto.so.3");
            break;
        }
    }
    // A system that keeps the library elsewhere says nothing about the lookup order, so the test
    // is skipped and doesn't fail.
    if (source.isEmpty()) {
        GTEST_SKIP() << "system libcrypto.so.3 not found";
    }
    // A symbolic link is enough, since the test compares the path that was opened.
    ASSERT_TRUE(QFile::link(source, copy));
    // Has to be set before the next OpenSSL object looks for its library.
    conndb_test::ScopedEnv assets("PALLASTRO_ASSETS_DIR", assetsDir.path().toUtf8());
    OpenSSL ssl;
    EXPECT_EQ(ssl.libraryPath(), copy);
    // A matching path alone wouldn't show that the library works, so a real decryption follows.
    EXPECT_EQ(ssl.rsaDecrpty(fixtures->text(QStringLiteral("cipher.b64")), fixtures->text(QStringLiteral("rsa.pem")), {})
                  .first,
              challenge);
}

} // namespace
