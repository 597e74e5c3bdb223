/*
 * Tests encryption under a password, where the key is derived from the password, salt, iteration
 * count and digest, and the last three travel in the record. The tests write records with the
 * library, alter their fields or build them from the primitives, and then decrypt them to see
 * which check answers. A failed call is expected to leave the caller's output as it was. The last
 * two tests go through the exported functions, which take no cipher name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "record_util.h"
#include "vaultmere/cipher_record.h"
#include "vaultmere/evp.h"
#include "vaultmere/exports.h"
#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/tq_crypto.h"

using namespace TQCryptoService;
using vaultmere_test::jsonOf;
using vaultmere_test::recordOf;

namespace {

constexpr const char* kAes = "aes-256-cbc";

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds a record the way another writer could: chosen derivation parameters,
// key and cipher text made with the primitives.
std::string handMadeRecord(const std::string& plain, const std::string& password, const std::string& digest,
                           int iterations, const std::vector<uint8_t>& iv)
{
    CipherMeta_t meta;
    meta.version = 1;
    meta.cipherName = kAes;
    meta.iv = iv;
    // Sixteen bytes, the salt length passed to PBKDF2_HMAC below. The salt is fixed, so the
    // derived key depends only on the arguments.
    meta.salt = bytes("0123456789abcdef");
    meta.iterations = iterations;
    meta.digestName = digest;
    uint8_t key[32];
    EXPECT_EQ(PBKDF2_HMAC(digest.c_str(), password.c_str(), meta.salt.data(), 16, iterations, 32, key), 0u);
    // Leaves room for padding, which adds at most one 16-byte block in this mode. The one-byte
    // text "x" becomes 16 bytes.
    std::vector<uint8_t> cipher(plain.size() + 32);
    // EVPEncrypt gets a writable copy, so the IV stored in the record is not at risk of being
    // changed.
    std::vector<uint8_t> ivCopy = iv;
    int produced = 0;
    const uint64_t r = EVPEncrypt(kAes, key, 32, ivCopy.data(), static_cast<int>(ivCopy.size()),
                                  reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()),
                                  cipher.data(), produced);
    // Cuts the spare room off; otherwise unused bytes would be stored as cipher text.
    if (r == 0) cipher.resize(produced);
    else cipher.assign(16, 0);  // odd IV lengths: any cipher text, decryption stops earlier
    return SeralizeCipherData(meta, cipher);
}

class PasswordEncryptionTest : public ::testing::Test {
protected:
    // The manager is empty on purpose: success in these tests shows that the password path needs
    // no keystore.
    TQCrypto _crypto{std::make_shared<CTQKeystoreMgr>()};
};

TEST_F(PasswordEncryptionTest, RoundTripsWithFreshSaltAndIv)
{
    std::string r1, r2;
    ASSERT_EQ(_crypto.PBEncrypt(kAes, "pw", SecureBlock(std::string("device password")), r1), 0u);
    ASSERT_EQ(_crypto.PBEncrypt(kAes, "pw", SecureBlock(std::string("device password")), r2), 0u);
    // Same password and text, yet different records, because salt and IV are drawn anew on each
    // call. Both are stored in the record, so either one can still be decrypted.
    EXPECT_NE(r1, r2);
    for (const auto& record : {r1, r2}) {
        SecureBlock plain;
        ASSERT_EQ(_crypto.PBDecrypt(kAes, "pw", record, plain), 0u);
        EXPECT_EQ(plain.toString(), "device password");
    }
}

TEST_F(PasswordEncryptionTest, EmptyTextGivesOneBlockAndDecryptsToNothing)
{
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    // A null pointer is accepted together with length 0.
    ASSERT_EQ(_crypto.PBEncrypt(kAes, "pw", nullptr, 0, meta, cipher), 0u);
    // Padding is added even to an empty text, so it fills one whole 16-byte block.
    EXPECT_EQ(cipher.size(), 16u);
    EXPECT_EQ(meta.salt.size(), 16u);
    EXPECT_EQ(meta.iv.size(), 16u);
    EXPECT_EQ(meta.iterations, 10000);
    EXPECT_EQ(meta.digestName, "sha256");
    EXPECT_TRUE(meta.keyName.empty());

    std::string record;
    ASSERT_EQ(_crypto.PBEncrypt(kAes, "pw", SecureBlock(), record), 0u);
    // Salt, IV and cipher text of 16 bytes each take 24 base64 characters inside the JSON, and the
    // JSON is then encoded as a whole. The 200 characters stand for 148 to 150 bytes of it, so a
    // changed member or number format is likely to show here.
    EXPECT_EQ(record.size(), 200u);
    SecureBlock plain(std::string("old"));
    ASSERT_EQ(_crypto.PBDecrypt(kAes, "pw", record, plain), 0u);
    // An empty result still counts as success and replaces the old content, unlike a failure,
    // which would leave "old" in place.
    EXPECT_TRUE(plain.empty());
}

TEST_F(PasswordEncryptionTest, PasswordEndsAtItsFirstZeroByte)
{
    std::string record;
    // The explicit length 9 keeps the zero byte and "word" in the string. The key is derived from
    // the part before the zero, so "pass" alone opens the record.
    ASSERT_EQ(_crypto.PBEncrypt(kAes, std::string("pass\0word", 9), SecureBlock(std::string("x")), record), 0u);
    SecureBlock plain;
    EXPECT_EQ(_crypto.PBDecrypt(kAes, "pass", record, plain), 0u);
    EXPECT_EQ(plain.toString(), "x");
}

TEST_F(PasswordEncryptionTest, OtherDigestsAndCountsInARecordAreHonoured)
{
    const std::vector<uint8_t> iv(16, 7);
    // The derivation follows the record and not the writer's defaults of sha256 and 10000 rounds.
    // "SHA384" also shows that the case of the digest name does not matter.
    for (const char* digest : {"sha512", "SHA384", "sha256"}) {
        const std::string record = handMadeRecord("written elsewhere", "pw", digest, 2000, iv);
        SecureBlock plain;
        EXPECT_EQ(_crypto.PBDecrypt(kAes, "pw", record, plain), 0u) << digest;
        EXPECT_EQ(plain.toString(), "written elsewhere") << digest;
    }
}

TEST_F(PasswordEncryptionTest, RecordFormsLeaveOutputsAloneOnFailure)
{
    std::string record = "keep";
    EXPECT_EQ(_crypto.PBEncrypt("no-such-cipher", "pw", SecureBlock(std::string("x")), record),
              VML_UNSUPPORTED_CIPHER);
    EXPECT_EQ(record, "keep");
    SecureBlock plain(std::string("keep"));
    EXPECT_EQ(_crypto.PBDecrypt(kAes, "pw", "garbage", plain), VML_CORRUPTED_DATA);
    EXPECT_EQ(plain.toString(), "keep");
}

// The failure list of password-based decryption, in the order of its checks.
TEST_F(PasswordEncryptionTest, DecryptionFailureTable)
{
    std::string good;
    ASSERT_EQ(_crypto.PBEncrypt(kAes, "pw", SecureBlock(std::string("secret")), good), 0u);
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(DeserialzeCipherData(good, meta, cipher));
    // Applies one change to copies of the good record's parts, so the rows do not affect each
    // other.
    auto with = [&](auto change) {
        CipherMeta_t m = meta;
        std::vector<uint8_t> c = cipher;
        change(m, c);
        return SeralizeCipherData(m, c);
    };
    const std::string ivB64 = base64_encode(meta.iv.data(), 16);
    const std::string saB64 = base64_encode(meta.salt.data(), 16);
    const std::string cdB64 = base64_encode(cipher.data(), static_cast<unsigned>(cipher.size()));
    // Adds a valid cipher text to hand-written members. This allows records the serialiser would
    // not produce, such as ones with a missing member or a value of the wrong type.
    auto jsonRecord = [&](const std::string& members) {
        return recordOf("{" + members + ",\"cd\":\"" + cdB64 + "\"}\n");
    };
    const std::vector<uint8_t> iv(16, 7);

    struct Row {
        const char* name;
        std::string record;
        uint64_t expected;  // kDomainOpenSsl << 32 means "any OpenSSL-domain code"
    };
    const uint64_t anyOpenSsl = kDomainOpenSsl << 32;
    // The number in a name is the position of the check that should answer, and a row is built to
    // pass the checks before it. A record with only v 0 and cd still parses and fails at step 2,
    // while v 1 without cn or iv is corrupted at step 1. For the iteration count, 999 is refused
    // and 1000 accepted. A cipher text of 15 bytes is no whole number of 16-byte blocks, so it
    // fails inside OpenSSL.
    const Row rows[] = {
        {"1 not base64 of JSON", "%%%%", VML_CORRUPTED_DATA},
        {"1 JSON array", recordOf("[1]"), VML_CORRUPTED_DATA},
        {"1 v missing", jsonRecord("\"cn\":\"aes-256-cbc\",\"iv\":\"" + ivB64 + "\""), VML_CORRUPTED_DATA},
        {"1 cn missing", jsonRecord("\"v\":1,\"iv\":\"" + ivB64 + "\""), VML_CORRUPTED_DATA},
        {"1 iv missing", jsonRecord("\"v\":1,\"cn\":\"aes-256-cbc\""), VML_CORRUPTED_DATA},
        {"1 cd missing", recordOf("{\"v\":1,\"cn\":\"aes-256-cbc\",\"iv\":\"" + ivB64 + "\"}"), VML_CORRUPTED_DATA},
        {"1 it of a refused type", jsonRecord("\"v\":1,\"cn\":\"aes-256-cbc\",\"iv\":\"" + ivB64 + "\",\"it\":\"10000\""),
         VML_CORRUPTED_DATA},
        {"2 other cipher", with([](auto& m, auto&) { m.cipherName = "aes-128-cbc"; }), VML_META_INCOMPATIBLE},
        {"2 version 0", jsonRecord("\"v\":0"), VML_META_INCOMPATIBLE},
        {"3 empty iv", with([](auto& m, auto&) { m.iv.clear(); }), VML_META_INCOMPATIBLE},
        {"4 it absent",
         jsonRecord("\"v\":1,\"cn\":\"aes-256-cbc\",\"iv\":\"" + ivB64 + "\",\"sa\":\"" + saB64 + "\",\"dn\":\"sha256\""),
         VML_META_INCOMPATIBLE},
        {"4 it zero", with([](auto& m, auto&) { m.iterations = 0; }), VML_META_INCOMPATIBLE},
        {"4 it negative", with([](auto& m, auto&) { m.iterations = -10000; }), VML_META_INCOMPATIBLE},
        {"4 it below the accepted range", with([](auto& m, auto&) { m.iterations = 999; }), VML_META_INCOMPATIBLE},
        {"4 it above the accepted range", with([](auto& m, auto&) { m.iterations = 10000001; }),
         VML_META_INCOMPATIBLE},
        {"5 dn absent",
         jsonRecord("\"v\":1,\"cn\":\"aes-256-cbc\",\"iv\":\"" + ivB64 + "\",\"sa\":\"" + saB64 + "\",\"it\":10000"),
         VML_UNSUPPORTED_DIGEST},
        {"5 dn empty",
         jsonRecord("\"v\":1,\"cn\":\"aes-256-cbc\",\"iv\":\"" + ivB64 + "\",\"sa\":\"" + saB64 +
                    "\",\"it\":10000,\"dn\":\"\""),
         VML_UNSUPPORTED_DIGEST},
        {"5 dn unknown", with([](auto& m, auto&) { m.digestName = "no-such-digest"; }), VML_UNSUPPORTED_DIGEST},
        {"5 dn weak digest refused", with([](auto& m, auto&) { m.digestName = "sha1"; }), VML_UNSUPPORTED_DIGEST},
        {"5 dn md5 refused", with([](auto& m, auto&) { m.digestName = "md5"; }), VML_UNSUPPORTED_DIGEST},
        {"7 iv of 8 bytes", handMadeRecord("x", "pw", "sha256", 10000, std::vector<uint8_t>(8, 1)),
         VML_INVALID_IV_LENGTH},
        {"8 truncated cipher text", with([](auto&, auto& c) { c.resize(15); }), anyOpenSsl},
        {"8 empty cipher text", with([](auto&, auto& c) { c.clear(); }), anyOpenSsl},
        {"8 damaged last block", with([](auto&, auto& c) { c.back() ^= 0x5A; }), anyOpenSsl},
        {"9 good record", good, VML_OK},
        {"9 accepted range low end", handMadeRecord("x", "pw", "sha256", 1000, iv), VML_OK},
    };
    for (const auto& row : rows) {
        // Filled beforehand so that a failing row can show that the output was not touched.
        SecureBlock plain(std::string("before"));
        const uint64_t r = _crypto.PBDecrypt(kAes, "pw", row.record, plain);
        // The upper 32 bits of a code name its domain and the lower ones the error. For OpenSSL
        // failures only the domain is compared, so the rows do not depend on its own error
        // numbers.
        if (row.expected == anyOpenSsl) {
            EXPECT_EQ(r >> 32, kDomainOpenSsl) << row.name << " gave 0x" << std::hex << r;
        } else {
            EXPECT_EQ(r, row.expected) << row.name << " gave 0x" << std::hex << r;
        }
        if (r != 0) {
            EXPECT_EQ(plain.toString(), "before") << row.name;
        }
    }
}

TEST_F(PasswordEncryptionTest, WrongPasswordFailsInTheOpenSslDomain)
{
    int refused = 0;
    // Every round draws a new salt and IV, so the eight attempts are independent, and up to two of
    // them may pass the padding test by chance. Success with a wrong password is possible and
    // yields meaningless text, so a zero code does not prove that the password was right.
    for (int i = 0; i < 8; ++i) {
        std::string record;
        ASSERT_EQ(_crypto.PBEncrypt(kAes, "right", SecureBlock(std::string("text")), record), 0u);
        SecureBlock plain;
        const uint64_t r = _crypto.PBDecrypt(kAes, "wrong", record, plain);
        if (r >> 32 == kDomainOpenSsl) ++refused;
    }
    EXPECT_GE(refused, 6);  // about one wrong password in 256 passes the padding test
}

TEST_F(PasswordEncryptionTest, CallerCipherMustMatchTheRecord)
{
    std::string record;
    ASSERT_EQ(_crypto.PBEncrypt("aes-128-cbc", "pw", SecureBlock(std::string("text")), record), 0u);
    SecureBlock plain;
    // The cipher in the record is not simply adopted: the caller has to name the same one, or
    // decryption stops before deriving a key.
    EXPECT_EQ(_crypto.PBDecrypt(kAes, "pw", record, plain), VML_META_INCOMPATIBLE);
    EXPECT_EQ(_crypto.PBDecrypt("aes-128-cbc", "pw", record, plain), 0u);
    EXPECT_EQ(plain.toString(), "text");
}

TEST_F(PasswordEncryptionTest, SecureRandomFillsAsDocumented)
{
    SecureBlock empty;
    _crypto.generateSecureRandom(32, empty);
    // An empty block is enlarged to the requested count, with no spare capacity.
    EXPECT_EQ(empty.size(), 32u);
    EXPECT_EQ(empty.capacity(), 32u);

    const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    SecureBlock block(ten, 10);
    // A block that is already larger keeps its size: the first 4 bytes are overwritten and bytes 4
    // to 9 stay as they were.
    _crypto.generateSecureRandom(4, block);
    EXPECT_EQ(block.size(), 10u);
    EXPECT_EQ(block.toString().substr(4), std::string(reinterpret_cast<const char*>(ten + 4), 6));

    SecureBlock same(ten, 10);
    // A count of 0 changes nothing and does not empty the block.
    _crypto.generateSecureRandom(0, same);
    EXPECT_EQ(same.toString(), std::string(reinterpret_cast<const char*>(ten), 10));

    SecureBlock other;
    _crypto.generateSecureRandom(32, other);
    EXPECT_NE(empty.toString(), other.toString());

    EXPECT_EQ(_crypto.base64Encode(nullptr, 0), "");
    EXPECT_TRUE(_crypto.base64Decode("").empty());
}

TEST(PasswordExportsTest, MetadataFormHandsOutJsonAndBytes)
{
    std::string metaJson = "untouched";
    std::vector<uint8_t> cipherText;
    const std::string plain = "interface password";
    ASSERT_EQ(EncryptWithPassword(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), "pw", metaJson,
                                  cipherText),
              0u);
    EXPECT_EQ(metaJson.back(), '\n');
    // In this form the cipher text is handed out separately, so the JSON has no "cd" member and
    // both parts must be kept to decrypt.
    EXPECT_EQ(metaJson.find("\"cd\""), std::string::npos);
    // The members come in alphabetical order, so without "cd" the text starts with "cn" and then
    // "dn".
    EXPECT_EQ(metaJson.substr(0, 28), "{\"cn\":\"aes-256-cbc\",\"dn\":\"sh");
    // DecryptWithPassword receives a bare pointer and no capacity, so the caller must provide
    // enough room. The cipher text's size plus 32 covers the plain text, which is shorter than its
    // padded cipher text.
    std::vector<uint8_t> out(cipherText.size() + 32);
    uint64_t outSize = 0;
    ASSERT_EQ(DecryptWithPassword(metaJson, cipherText.data(), cipherText.size(), "pw", out.data(), outSize), 0u);
    // Only the first outSize bytes are plain text; the rest of the buffer is spare room.
    EXPECT_EQ(std::string(out.begin(), out.begin() + outSize), plain);

    std::string broken = "{not json";
    EXPECT_EQ(DecryptWithPassword(broken, cipherText.data(), cipherText.size(), "pw", out.data(), outSize),
              VML_CORRUPTED_DATA);
}

TEST(PasswordExportsTest, AllInputFormsRoundTrip)
{
    std::string r1, r2, r3;
    // The length is given explicitly because "abc\0def" read as a C string would end after three
    // characters. All seven bytes must come back, so text length, unlike password length, does not
    // stop at a zero byte.
    ASSERT_EQ(EncryptWithPassword(std::string("abc\0def", 7), "pw", r1), 0u);
    ASSERT_EQ(EncryptWithPassword(reinterpret_cast<const uint8_t*>("abc\0def"), 7, "pw", r2), 0u);
    ASSERT_EQ(EncryptWithPassword(SecureBlock(reinterpret_cast<const uint8_t*>("abc\0def"), size_t{7}), "pw", r3),
              0u);
    for (const auto& record : {r1, r2, r3}) {
        SecureBlock plain;
        ASSERT_EQ(DecryptWithPassword(record, "pw", plain), 0u);
        EXPECT_EQ(plain.toString(), std::string("abc\0def", 7));
    }
}

}  // namespace
