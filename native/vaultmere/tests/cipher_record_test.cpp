/*
 * Pins down the text format of cipher records and how tolerant the reader is. The writing tests
 * compare exact JSON and encoded lengths; the reading tests feed hand-written JSON through the
 * full-record reader, the metadata reader and isTQCrypto. Together they fix which members are
 * required, which values are converted, and what happens to fields the JSON does not mention. No
 * test needs a key or a keystore.
 */
#include <gtest/gtest.h>

#include <fljson/value.h>

#include <string>
#include <vector>

#include "record_util.h"
#include "vaultmere/cipher_record.h"
#include "vaultmere/tq_crypto.h"

using namespace TQCryptoService;
using vaultmere_test::jsonOf;
using vaultmere_test::recordOf;

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A password-style record: digest, salt and iterations are set while the key name stays empty, so
// the expected JSON has no kn or kv.
CipherMeta_t passwordMeta()
{
    CipherMeta_t meta;
    meta.version = 1;
    meta.cipherName = "aes-256-cbc";
    meta.iv = bytes("0123456789abcdef");
    meta.salt = bytes("fedcba9876543210");
    meta.iterations = 10000;
    meta.digestName = "sha256";
    return meta;
}

TEST(CipherRecordTest, PasswordRecordLayout)
{
    const std::string record = SeralizeCipherData(passwordMeta(), std::vector<uint8_t>(16, 0xAB));
    // The 148 JSON bytes take 50 groups of three, the last one padded, and 50 * 4 = 200
    // characters.
    EXPECT_EQ(record.size(), 200u);
    EXPECT_EQ(record.find('\n'), std::string::npos);
    const std::string json = jsonOf(record);
    // The members appear in alphabetical order and the text ends with a newline. Both are part of
    // the expected bytes, so a writer that orders or ends the text differently fails here.
    EXPECT_EQ(json,
              "{\"cd\":\"q6urq6urq6urq6urq6urqw==\",\"cn\":\"aes-256-cbc\",\"dn\":\"sha256\",\"it\":10000,"
              "\"iv\":\"MDEyMzQ1Njc4OWFiY2RlZg==\",\"sa\":\"ZmVkY2JhOTg3NjU0MzIxMA==\",\"v\":1}\n");
    EXPECT_EQ(json.size(), 148u);
    // Every record starts with the encoding of {"cd":
    EXPECT_EQ(record.substr(0, 8), "eyJjZCI6");
    // 32 cipher bytes need 44 base64 characters instead of 24, so the JSON grows to 168 bytes and
    // the record to 56 * 4 = 224.
    EXPECT_EQ(SeralizeCipherData(passwordMeta(), std::vector<uint8_t>(32)).size(), 224u);
}

// Optional members come in groups: a key name brings kn and kv, a digest name brings dn, it and
// sa. The iv is written even when empty.
TEST(CipherRecordTest, WrittenMembersDependOnTheFilledFields)
{
    struct Row {
        const char* name;
        CipherMeta_t meta;
        const char* expected;
    };
    CipherMeta_t plain;
    plain.version = 1;
    plain.cipherName = "aes-256-cbc";
    CipherMeta_t keyed = plain;
    keyed.keyName = "TQ_ENCYPT_DECRYPT_0";
    // A negative version shows that kv is written as a signed number.
    keyed.keyVersion = -3;
    CipherMeta_t noSalt = plain;
    // The salt stays empty on purpose: sa must still appear, because the digest name decides and
    // not the salt.
    noSalt.digestName = "sha256";
    noSalt.iterations = 7;
    const Row rows[] = {
        {"no key, no digest", plain, "{\"cn\":\"aes-256-cbc\",\"iv\":\"\",\"v\":1}\n"},
        {"key without digest", keyed, "{\"cn\":\"aes-256-cbc\",\"iv\":\"\",\"kn\":\"TQ_ENCYPT_DECRYPT_0\",\"kv\":-3,\"v\":1}\n"},
        {"digest with empty salt", noSalt, "{\"cn\":\"aes-256-cbc\",\"dn\":\"sha256\",\"it\":7,\"iv\":\"\",\"sa\":\"\",\"v\":1}\n"},
    };
    for (const auto& row : rows) EXPECT_EQ(CipherMetaToJsonStr(row.meta), row.expected) << row.name;
    // The metadata writer above leaves cd out; only the full-record writer adds it, here as the
    // base64 of "abc".
    EXPECT_EQ(CipherToJsonStr(plain, bytes("abc")), "{\"cd\":\"YWJj\",\"cn\":\"aes-256-cbc\",\"iv\":\"\",\"v\":1}\n");
}

// The metadata is merged into the object it is given, so members already there must survive.
TEST(CipherRecordTest, MetaToJsonKeepsOtherMembers)
{
    flJson::Value out;
    out["zz"] = "kept";
    CipherMetaToJson(passwordMeta(), out);
    EXPECT_EQ(out["zz"].asString(), "kept");
    EXPECT_EQ(out["it"].asInt(), 10000);
}

// Starts from empty outputs, so each compared value must have come from the record text.
TEST(CipherRecordTest, ReadsBackWhatItWrites)
{
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(DeserialzeCipherData(SeralizeCipherData(passwordMeta(), bytes("cipher")), meta, cipher));
    const CipherMeta_t expected = passwordMeta();
    EXPECT_EQ(meta.version, 1);
    EXPECT_EQ(meta.cipherName, expected.cipherName);
    EXPECT_EQ(meta.iv, expected.iv);
    EXPECT_EQ(meta.salt, expected.salt);
    EXPECT_EQ(meta.iterations, 10000);
    EXPECT_EQ(meta.digestName, "sha256");
    EXPECT_EQ(cipher, bytes("cipher"));
}

// The two flags differ only where cd decides the outcome, since metadata alone can be read without
// it.
struct ReadRow {
    const char* name;
    const char* json;
    bool record;  // DeserialzeCipherData succeeds
    bool meta;    // CipherMetaFromJsonStr succeeds
};

// With v 0 no other metadata member is needed, though a full record still needs cd. Numbers and
// null are accepted for cn, but not an array; it may be a real such as 1e4, but not a string or
// 4294967296, which is 2^32 and one more than 32 bits can hold. Unknown members and text after the
// object are ignored.
const ReadRow kReadRows[] = {
    {"v 0 with cd", "{\"v\":0,\"cd\":\"YWJj\"}", true, true},
    {"v 0 without cd", "{\"v\":0}", false, true},
    {"v as a string", "{\"v\":\"1\",\"cn\":\"x\",\"iv\":\"\",\"cd\":\"\"}", false, false},
    {"v missing", "{\"cn\":\"x\",\"iv\":\"\",\"cd\":\"\"}", false, false},
    {"cn missing", "{\"v\":1,\"iv\":\"\",\"cd\":\"\"}", false, false},
    {"iv missing", "{\"v\":1,\"cn\":\"x\",\"cd\":\"\"}", false, false},
    {"cd missing", "{\"v\":1,\"cn\":\"x\",\"iv\":\"\"}", false, true},
    {"it as real 1e4", "{\"v\":1,\"cn\":\"x\",\"iv\":\"\",\"it\":1e4,\"cd\":\"\"}", true, true},
    {"it as a string", "{\"v\":1,\"cn\":\"x\",\"iv\":\"\",\"it\":\"10000\",\"cd\":\"\"}", false, false},
    {"it beyond 32 bits", "{\"v\":1,\"cn\":\"x\",\"iv\":\"\",\"it\":4294967296,\"cd\":\"\"}", false, false},
    {"cn as a number", "{\"v\":1,\"cn\":256,\"iv\":\"\",\"cd\":\"\"}", true, true},
    {"cn as null", "{\"v\":1,\"cn\":null,\"iv\":\"\",\"cd\":\"\"}", true, true},
    {"cn as an array", "{\"v\":1,\"cn\":[],\"iv\":\"\",\"cd\":\"\"}", false, false},
    {"cd as an object", "{\"v\":1,\"cn\":\"x\",\"iv\":\"\",\"cd\":{}}", false, true},
    {"array root", "[1,2]", false, false},
    {"string root", "\"v\"", false, false},
    {"extra members and kn without kv", "{\"v\":1,\"cn\":\"x\",\"iv\":\"\",\"kn\":\"k\",\"zz\":[1],\"cd\":\"\"}", true, true},
    {"not JSON", "this is not json", false, false},
    {"trailing text after the object", "{\"v\":0,\"cd\":\"\"}\ntrailing", true, true},
};

TEST(CipherRecordTest, ReadingTable)
{
    // The null keystore manager works because isTQCrypto is only asked to recognise records; no
    // key is looked up.
    const TQCrypto crypto(nullptr);
    for (const auto& row : kReadRows) {
        // Fresh outputs for every row keep fields read from one record from reaching the next.
        CipherMeta_t meta;
        std::vector<uint8_t> cipher;
        EXPECT_EQ(DeserialzeCipherData(recordOf(row.json), meta, cipher), row.record) << row.name;
        // isTQCrypto must agree with the full reader on every row, so both are held to the same
        // flag.
        EXPECT_EQ(crypto.isTQCrypto(recordOf(row.json)), row.record) << row.name;
        CipherMeta_t meta2;
        EXPECT_EQ(CipherMetaFromJsonStr(row.json, meta2), row.meta) << row.name;
    }
    EXPECT_FALSE(crypto.isTQCrypto(""));
}

// ReadingTable shows only that these loose values are accepted; here the converted results are
// checked.
TEST(CipherRecordTest, ConversionsOfLooseMembers)
{
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(CipherFromJsonStr("{\"v\":1,\"cn\":256,\"iv\":\"\",\"it\":1e4,\"cd\":\"\"}", meta, cipher));
    EXPECT_EQ(meta.cipherName, "256");
    EXPECT_EQ(meta.iterations, 10000);
    // meta still holds "256" from the first call, so the empty name proves that null overwrites
    // the field and is not treated as absent.
    ASSERT_TRUE(CipherFromJsonStr("{\"v\":1,\"cn\":null,\"iv\":\"\",\"cd\":\"\"}", meta, cipher));
    EXPECT_EQ(meta.cipherName, "");
}

// The reader does not reset its output: optional members missing from the JSON keep their old
// values. Code that reuses one CipherMeta_t for several records therefore carries such fields
// over.
TEST(CipherRecordTest, AbsentMembersLeaveFieldsAlone)
{
    CipherMeta_t meta = passwordMeta();
    meta.keyName = "old key";
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(CipherFromJsonStr("{\"v\":1,\"cn\":\"c\",\"iv\":\"YWJj\",\"cd\":\"\"}", meta, cipher));
    EXPECT_EQ(meta.cipherName, "c");
    EXPECT_EQ(meta.iv, bytes("abc"));
    EXPECT_EQ(meta.keyName, "old key");
    EXPECT_EQ(meta.iterations, 10000);
    EXPECT_EQ(meta.digestName, "sha256");

    CipherMeta_t zero = passwordMeta();
    // Version 0 stops the metadata before cn, so "other" is never taken over, yet cd is still
    // decoded into the cipher bytes.
    ASSERT_TRUE(CipherFromJsonStr("{\"v\":0,\"cn\":\"other\",\"cd\":\"YWJj\"}", zero, cipher));
    EXPECT_EQ(zero.version, 0);
    EXPECT_EQ(zero.cipherName, "aes-256-cbc");  // untouched
    EXPECT_EQ(cipher, bytes("abc"));
}

// Covers two ways to fail: text that decodes but is not JSON, and text that is not base64 at all.
// Both must give false, not an exception.
TEST(CipherRecordTest, Base64OfTextThatIsNotJsonIsRefused)
{
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    EXPECT_FALSE(DeserialzeCipherData(recordOf("plain words"), meta, cipher));
    EXPECT_FALSE(DeserialzeCipherData("%%%% not base64", meta, cipher));
}

}  // namespace
