// Password-based encryption through the real libvaultmere.so in the assets
// folder, checked against records made by an independent Python writer.

#include "mgr/conndb_env.h"
#include "support/test_support.h"
#include "util/aes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using conndb_test::linesWith;
using conndb_test::logCapture;

namespace {

// Empties the log capture after the set-up, so that the log checks at the end of a test see only
// lines which that test caused.
class AesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        logCapture().take();
    }
};

// A record with a fixed salt and IV in the library's format, written with
// hashlib and the cryptography package.
QString pythonRecord(const QString& password, const QString& plain)
{
    // Spells the format out a second time: PBKDF2 with 10000 rounds gives a 32-byte key for
    // AES-256-CBC, and the JSON, whose binary fields are Base64 already, is encoded once more as a
    // whole. A mistake shared by pbEncrypt and pbDecrypt would pass a round trip but not this.
    const QString script = QStringLiteral(R"PY(
import base64, hashlib, json, sys
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
args = json.loads(sys.stdin.read())
salt = bytes(range(16)); iv = bytes(range(100, 116))
key = hashlib.pbkdf2_hmac("sha256", args["password"].encode(), salt, 10000, 32)
padder = padding.PKCS7(128).padder()
padded = padder.update(args["plain"].encode()) + padder.finalize()
enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
cd = enc.update(padded) + enc.finalize()
doc = {"cd": base64.b64encode(cd).decode(), "cn": "aes-256-cbc", "dn": "sha256", "it": 10000,
       "iv": base64.b64encode(iv).decode(), "sa": base64.b64encode(salt).decode(), "v": 1}
text = json.dumps(doc, separators=(",", ":"), sort_keys=True) + "\n"
print(base64.b64encode(text.encode()).decode())
)PY");
    // Passed as JSON on standard input, so quotes or dollar signs in a password need no escaping
    // inside the script.
    QJsonObject args{{QStringLiteral("password"), password}, {QStringLiteral("plain"), plain}};
    const auto out = testing_support::runPython(script, QJsonDocument(args).toJson());
    // A failed script becomes an empty string, which the caller must rule out before decrypting.
    // Trimming removes the newline that print adds.
    return out ? QString::fromUtf8(*out).trimmed() : QString();
}

struct RoundTrip {
    const char* name;
    QString plain;
    QString password;
};

TEST_F(AesTest, EncryptThenDecryptRestoresTheText)
{
    // The unicode row has multi-byte characters in both text and password, so both must be
    // converted the same way in each direction. The long row spans many 16-byte cipher blocks.
    const RoundTrip rows[] = {
        {"ascii", QStringLiteral("show running-config"), QStringLiteral("5f0c-id@$^*)qz")},
        {"unicode", QStringLiteral("Grüße, 密码 ✓"), QStringLiteral("pässwörd")},
        {"empty_password", QStringLiteral("{\"name\":\"r1\"}"), QString()},
        {"long", QString(20000, QLatin1Char('x')), QStringLiteral("p")},
    };
    for (const RoundTrip& row : rows) {
        SCOPED_TRACE(row.name);
        const QString record = Aes::pbEncrypt(row.plain, row.password);
        // Stops here because an empty record is how pbEncrypt reports failure, and the checks
        // below would then mean little.
        ASSERT_FALSE(record.isEmpty());
        EXPECT_NE(record, Aes::pbEncrypt(row.plain, row.password)) << "fresh salt and IV per record";
        EXPECT_EQ(Aes::pbDecrypt(record, row.password), row.plain);
    }
    EXPECT_TRUE(logCapture().take().isEmpty());
}

// Padding fills a whole block even for empty text, so there is still a record to store. An empty
// record also reads back as empty, without a log line, so a caller cannot tell the two apart by
// the result.
TEST_F(AesTest, EmptyTextMakesARecordThatReadsBackEmpty)
{
    const QString record = Aes::pbEncrypt(QString(), QStringLiteral("k"));
    EXPECT_FALSE(record.isEmpty());
    EXPECT_EQ(Aes::pbDecrypt(record, QStringLiteral("k")), QString());
    EXPECT_EQ(Aes::pbDecrypt(QString(), QStringLiteral("k")), QString());
    EXPECT_TRUE(logCapture().take().isEmpty());
}

// CBC carries no integrity check, so a wrong key normally shows only as bad padding, and about one
// wrong key in 256 passes that by chance. With a random salt this test would fail now and then.
TEST_F(AesTest, IndependentRecordDecryptsAndAnotherPasswordGivesEmptyWithoutLog)
{
    const QString plain = QStringLiteral("{\"hostname\":\"10.0.0.1\",\"pw\":\"s3cret ü\"}");
    const QString record = pythonRecord(QStringLiteral("row-1@$^*)qz"), plain);
    ASSERT_FALSE(record.isEmpty()) << "python3 with the cryptography package is needed";
    EXPECT_EQ(Aes::pbDecrypt(record, QStringLiteral("row-1@$^*)qz")), plain);
    // Salt and IV are fixed, so this wrong password fails the same way every run.
    EXPECT_EQ(Aes::pbDecrypt(record, QStringLiteral("row-2@$^*)qz")), QString());
    EXPECT_TRUE(logCapture().take().isEmpty());
}

TEST_F(AesTest, MissingLibraryLogsTheLoaderErrorAndGivesEmpty)
{
    // Declared before the variable that points to it, so the folder is removed last. The library
    // path must be worked out anew at each call, since an earlier test in this process may have
    // used the real folder.
    QTemporaryDir emptyAssets;
    conndb_test::ScopedEnv assets("PALLASTRO_ASSETS_DIR", emptyAssets.path().toUtf8());
    EXPECT_EQ(Aes::pbEncrypt(QStringLiteral("x"), QStringLiteral("k")), QString());
    // A well-formed, non-empty record is needed: an empty one reads back as empty without any log
    // line, as tested above.
    EXPECT_EQ(Aes::pbDecrypt(QStringLiteral("eA=="), QStringLiteral("k")), QString());
    const QStringList lines = logCapture().take();
    // Holds both error lines despite its name, in call order: encryption first, then decryption.
    // The size check protects the indexing below.
    const QStringList encrypt = linesWith(lines, QStringLiteral("[ERROR]"));
    ASSERT_EQ(encrypt.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(encrypt[0].contains(QStringLiteral("encrypt fail, "))) << encrypt[0].toStdString();
    EXPECT_TRUE(encrypt[0].contains(QStringLiteral("libvaultmere.so"))) << encrypt[0].toStdString();
    EXPECT_TRUE(encrypt[1].contains(QStringLiteral("decrypt fail, "))) << encrypt[1].toStdString();
}

TEST_F(AesTest, DllPathIsTheNativeLibraryFolder)
{
    // Only the end is compared, because the front depends on where the assets folder lies.
    EXPECT_TRUE(Aes::dllPath().endsWith(QStringLiteral("/assets/dll/linux/libvaultmere.so")))
        << Aes::dllPath().toStdString();
}

struct Base64Row {
    const char* name;
    QString text;
    QByteArray expected; // ignored when invalid
    bool valid;
};

TEST(AesBase64, DecodePadsAndTakesBothAlphabets)
{
    // Six characters carry 36 bits, four bytes and 4 spare bits, so two padding signs are added.
    // Five cannot be completed, as the last one alone holds only 6 bits of a byte. In the alphabet
    // rows the values 62, 63, 62, 63 join to fb ff bf.
    const Base64Row rows[] = {
        {"six_chars_padded", QStringLiteral("YWJjZA"), QByteArray("abcd"), true},
        {"eight_chars_as_is", QStringLiteral("YWJjZGVm"), QByteArray("abcdef"), true},
        {"already_padded", QStringLiteral("YWJjZA=="), QByteArray("abcd"), true},
        {"url_safe", QStringLiteral("-_-_"), QByteArray("\xfb\xff\xbf", 3), true},
        {"standard", QStringLiteral("+/+/"), QByteArray("\xfb\xff\xbf", 3), true},
        {"empty", QString(), QByteArray(), true},
        {"bad_character", QStringLiteral("ab$d"), {}, false},
        {"one_over", QStringLiteral("YWJjZ"), {}, false},
        {"blank_inside", QStringLiteral("YW Jj"), {}, false},
    };
    for (const Base64Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.valid) {
            EXPECT_EQ(Aes::base64Decode(row.text), row.expected);
        } else {
            // Bad input throws here, unlike pbDecrypt, which answers a wrong password with an
            // empty text.
            EXPECT_THROW(Aes::base64Decode(row.text), std::invalid_argument);
        }
    }
    EXPECT_EQ(Aes::base64DecodeToString(QStringLiteral("w7w")), QStringLiteral("ü"));
    // This is valid Base64 for the single byte ff, which cannot occur in UTF-8, so the exception
    // must come from the text conversion. The line above decodes to c3 bc, the two bytes of ü.
    EXPECT_THROW(Aes::base64DecodeToString(QStringLiteral("/w")), std::invalid_argument);
}

} // namespace
