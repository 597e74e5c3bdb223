/*
 * Checks the library's digest, checksum, derived-key, password-hash and HMAC functions against
 * values worked out by a Python helper script or the openssl command. Most results are encoded
 * records: a test passes them to the matching verify call, opens them with jsonOf or a Deserialize
 * function to look at single members, or uses recordOf to wrap JSON of its own. Each positive
 * check is paired with changed data, names or members that must be refused. The signing tests take
 * their key from an in-memory keystore registered with a CTQKeystoreMgr.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "python_util.h"
#include "record_util.h"
#include "test_util.h"
#include "vaultmere/exports.h"
#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/tq_hashing.h"
#include "vaultmere/tq_signing.h"

using namespace TQCryptoService;
using vaultmere_test::hex;
using vaultmere_test::jsonOf;
using vaultmere_test::recordOf;
using vaultmere_test::trim;

namespace {

// The pointer lives only as long as the string. Passing a temporary, as in bytesOf("x"), works
// because it lasts until the end of the full call expression.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string hexOf(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }

class HashingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _python = vaultmere_test::pythonWith("hashlib");
        // A fatal failure in SetUp keeps the test body from running, so oracle() is not called
        // without an interpreter.
        ASSERT_FALSE(_python.empty());
    }
    std::string oracle(const std::string& args) const
    {
        // The arguments become part of a command line, so binary data is passed as hex, and an
        // empty value has to be written as a quoted "".
        return trim(vaultmere_test::run(_python + " " + VAULTMERE_TEST_DIR + "/hash_oracle.py " + args));
    }
    TQHashing _hashing;
    std::string _python;
};

TEST_F(HashingTest, SaltedDigestMatchesHashlibAndValidates)
{
    const std::string data = "show running-config";
    std::string r1, r2;
    // The same data is hashed twice to show that each record draws its own salt, which changes the
    // digest too.
    ASSERT_EQ(CreateDigest(data, r1), 0u);
    ASSERT_EQ(CreateDigest(data, r2), 0u);
    HashingData_t a, b;
    ASSERT_TRUE(DeserializeHashingData(a, r1));
    ASSERT_TRUE(DeserializeHashingData(b, r2));
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.digest, b.digest);
    // The salt is random, so the expected digest can only be worked out after the record is made,
    // from the salt stored in it.
    EXPECT_EQ(hexOf(a.digest), oracle("salted " + hexOf(a.salt) + " " + hex(data)));
    EXPECT_EQ(jsonOf(r1).substr(0, 7), "{\"di\":\"");
    EXPECT_NE(jsonOf(r1).find("\"sa\":"), std::string::npos);
    // The iteration count belongs to password hashes; a salted digest record must not carry it.
    EXPECT_EQ(jsonOf(r1).find("\"it\":"), std::string::npos);
    EXPECT_TRUE(VerifyDigest(data, r1));
    EXPECT_TRUE(VerifyDigest(bytesOf(data), static_cast<int>(data.size()), r2));
    EXPECT_FALSE(VerifyDigest(data + " ", r1));
    // Digest names are compared exactly, so "SHA256" is refused even though the data is right.
    EXPECT_FALSE(_hashing.validateDigest("SHA256", bytesOf(data), data.size(), r1));
}

TEST_F(HashingTest, DigestRecordWithoutSaltIsTheDigestOfTheDigest)
{
    const std::string data = "abc";
    HashingData_t record;
    record.version = 1;
    record.digestName = "sha256";
    // A record with no salt goes through the same salted scheme with an empty salt, and not
    // through the plain checksum.
    record.digest = vaultmere_test::unhex(oracle("salted \"\" " + hex(data)));
    EXPECT_TRUE(_hashing.validateDigest("sha256", bytesOf(data), data.size(), SerializeHashingData(record)));
}

TEST_F(HashingTest, ChecksumMatchesHashlib)
{
    // The explicit length 15 keeps the zero byte and what follows it. The check with just "bytes"
    // below proves that hashing does not stop at the zero.
    const std::string data("bytes\0with zero", 15);
    std::string r1;
    ASSERT_EQ(CreateChecksum(data, r1), 0u);
    // The whole JSON text is compared, so member order, the lack of a salt and the closing newline
    // are all fixed. With nothing random inside, equal data gives equal records, which the
    // comparison of r1 and r2 relies on.
    EXPECT_EQ(jsonOf(r1), "{\"di\":\"" + [&] {
        const auto d = vaultmere_test::unhex(oracle("checksum " + hex(data)));
        return base64_encode(d.data(), static_cast<unsigned>(d.size()));
    }() + "\",\"dn\":\"sha256\",\"v\":1}\n");
    std::string r2;
    ASSERT_EQ(CreateChecksum(bytesOf(data), static_cast<int>(data.size()), r2), 0u);
    EXPECT_EQ(r1, r2);
    EXPECT_TRUE(VerifyChecksum(data, r2));
    EXPECT_FALSE(VerifyChecksum(std::string("bytes"), r2));
}

TEST_F(HashingTest, DerivedKeysMatchHashlib)
{
    // Secrets are std::string so that the row with a zero byte keeps all 9 bytes; a plain literal
    // would end after "ab".
    struct Row {
        const char* name;
        std::string secret;
    } rows[] = {
        {"three bytes", "abc"},
        {"sixteen bytes are their own salt", "0123456789abcdef"},
        {"long secret", "a rather long secret of forty-one bytes.."},
        {"zero byte inside", std::string("ab\0cdefgh", 9)},
    };
    for (const auto& row : rows) {
        std::string out, again;
        ASSERT_EQ(CreateDerivedKey(row.secret, out), 0u) << row.name;
        // The second call must give the same key, because the result holds no salt from which it
        // could be rebuilt.
        ASSERT_EQ(CreateDerivedKey(row.secret, again), 0u) << row.name;
        EXPECT_EQ(out, again) << row.name;
        // 32 key bytes make ten full groups of three and one of two, so base64 gives 11 * 4 = 44
        // characters ending in a single '='.
        EXPECT_EQ(out.size(), 44u) << row.name;
        EXPECT_EQ(out.back(), '=') << row.name;
        EXPECT_EQ(out, oracle("derived " + hex(row.secret))) << row.name;
    }
    std::string out = "untouched";
    // An empty secret is refused as an invalid argument, and the output keeps its old value on
    // either error.
    EXPECT_EQ(CreateDerivedKey("", out), VML_INVALID_ARGUMENTS);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(_hashing.generateDerivedKey("no-such-digest", "abc", out), VML_UNSUPPORTED_DIGEST);
    EXPECT_EQ(out, "untouched");
}

TEST_F(HashingTest, PasswordHashMatchesHashlibAndValidates)
{
    std::string record;
    // All 12 bytes are passed in, but the password ends at its first zero byte: the oracle gets
    // only "pass" and must agree.
    ASSERT_EQ(CreatePasswordHash(std::string("pass\0ignored", 12), record), 0u);
    const std::string json = jsonOf(record);
    EXPECT_NE(json.find("\"it\":10000,"), std::string::npos);
    HashingData_t data;
    ASSERT_TRUE(DeserializeHashingData(data, record));
    EXPECT_EQ(hexOf(data.digest), oracle("pbkdf2 " + hex(std::string("pass")) + " " + hexOf(data.salt) + " 10000 32"));
    EXPECT_TRUE(VerifyPasswordHash("pass", record));
    EXPECT_FALSE(VerifyPasswordHash("pas", record));

    // The validator derives as many bytes as the stored digest holds. The first 16 bytes of a
    // 32-byte PBKDF2 result equal a 16-byte derivation, so a digest cut to 16 still passes, while
    // 15 is below the minimum. Counts of 0, -10000 and 20000000 are refused as well.
    struct Row {
        const char* name;
        void (*change)(HashingData_t&);
        bool valid;
    } rows[] = {
        {"unchanged", [](HashingData_t&) {}, true},
        {"16-byte digest compares a 16-byte derivation", [](HashingData_t& d) { d.digest.resize(16); }, true},
        {"digest shorter than 16 bytes", [](HashingData_t& d) { d.digest.resize(15); }, false},
        {"iterations 0", [](HashingData_t& d) { d.iterations = 0; }, false},
        {"iterations negative", [](HashingData_t& d) { d.iterations = -10000; }, false},
        {"iterations out of bounds", [](HashingData_t& d) { d.iterations = 20000000; }, false},
        {"other digest name", [](HashingData_t& d) { d.digestName = "SHA256"; }, false},
    };
    for (const auto& row : rows) {
        // Each row changes a fresh copy, so the changes do not add up from row to row.
        HashingData_t changed = data;
        row.change(changed);
        EXPECT_EQ(_hashing.validatePasswordHash("sha256", "pass", changed), row.valid) << row.name;
    }
}

TEST_F(HashingTest, RecordReading)
{
    HashingData_t record;
    // A version 0 record may lack every other member and still be read. The validators must then
    // refuse it, even for an empty password.
    EXPECT_TRUE(HashingDataFromJsonStr(record, "{\"v\":0}"));
    EXPECT_FALSE(_hashing.validateCheckSum("sha256", bytesOf("x"), 1, recordOf("{\"v\":0}\n")));
    EXPECT_FALSE(_hashing.validatePasswordHash("sha256", "", recordOf("{\"v\":0}\n")));
    // From here on the texts must fail to read: version 1 without a digest name, without a digest,
    // JSON that is not an object, and an iteration count that is not a number.
    EXPECT_FALSE(HashingDataFromJsonStr(record, "{\"v\":1,\"di\":\"\"}"));
    EXPECT_FALSE(HashingDataFromJsonStr(record, "{\"v\":1,\"dn\":\"sha256\"}"));
    EXPECT_FALSE(HashingDataFromJsonStr(record, "[1]"));
    EXPECT_FALSE(HashingDataFromJsonStr(record, "{\"v\":1,\"dn\":\"sha256\",\"it\":\"x\",\"di\":\"\"}"));
    EXPECT_FALSE(_hashing.validateDigest("sha256", bytesOf("x"), 1, "not a record"));

    std::string text = "untouched";
    EXPECT_EQ(_hashing.generateCheckSum("no-such-digest", bytesOf("x"), 1, text), VML_UNSUPPORTED_DIGEST);
    EXPECT_EQ(_hashing.generateDigest("no-such-digest", bytesOf("x"), 1, text), VML_UNSUPPORTED_DIGEST);
    EXPECT_EQ(_hashing.generatePasswordHash("no-such-digest", "p", text), VML_UNSUPPORTED_DIGEST);
    EXPECT_EQ(text, "untouched");
}

// A keystore with one fixed key for the signing tests.
class FixedKeystore : public ITQKeyStore {
public:
    std::string getPluginName() override { return "fixed"; }
    std::string getPluginDescription() override { return "test keystore"; }
    int initialize(const flJson::Value&) override { return 0; }
    int refreshKeys(bool) override { return 0; }
    int createKey(const std::string&, const TQKeyControlData*) override { return KS_NOT_SUPPORTED; }
    int createKeyPair(const std::string&, const TQKeyControlData*) override { return KS_NOT_SUPPORTED; }
    int destroyKey(const std::string&, int) override { return KS_NOT_SUPPORTED; }
    int listKeys(bool, std::vector<std::pair<std::string, int>>&) override { return KS_NOT_SUPPORTED; }
    int reKey(const std::string&) override { return KS_NOT_SUPPORTED; }
    int getKey(const std::string& name, SecureBlock& key, TQKeyControlData& meta, int version) override
    {
        // The version is noted before the name is checked, so lookups that fail are listed too.
        requested.push_back(version);
        if (name != "TQ_HMAC_INTEGRITY_0" && name != "OTHER_KEY_SAME_BYTES") return KS_KEY_NOT_FOUND;
        key = SecureBlock(keyBytes.data(), keyBytes.size());
        // The answer is version 5 whatever was asked for, which lets the tests tell the requested
        // version from the one stored in the record.
        meta.version = 5;
        meta.state = 0;  // inactive keys still sign
        return 0;
    }
    std::vector<uint8_t> keyBytes = std::vector<uint8_t>(20, 0x0b);
    // Tests read the last entry with back(), which is valid only after getKey has been called at
    // least once.
    std::vector<int> requested;
};

TEST(SigningTest, HmacMatchesTheOpensslCommand)
{
    auto mgr = std::make_shared<CTQKeystoreMgr>();
    // The signer is built while the manager is still empty. The keystore added later must be found
    // through the shared manager without building a new signer.
    TQSigning signing(mgr);
    const std::string data = "Hi There";
    std::string record = "untouched";
    EXPECT_EQ(signing.generateHMAC("sha256", "TQ_HMAC_INTEGRITY_0", bytesOf(data), data.size(), record),
              VML_KEYSTORE_NOT_CONFIGURED);
    EXPECT_EQ(record, "untouched");

    auto ks = std::make_shared<FixedKeystore>();
    mgr->AddKeystore("FLSystem", ks);
    ASSERT_EQ(signing.generateHMAC("sha256", "TQ_HMAC_INTEGRITY_0", bytesOf(data), data.size(), record), 0u);
    // Signing asks for version 0 and stores the version the keystore reports, 5. Validation then
    // has to ask for that stored version, as the check after validateHMAC shows.
    EXPECT_EQ(ks->requested.back(), 0);
    SigningData_t parsed;
    ASSERT_TRUE(DeserializeSigningData(parsed, record));
    EXPECT_EQ(parsed.keyVersion, 5);
    vaultmere_test::TempDir dir;
    std::string reference = trim(vaultmere_test::run("openssl mac -digest SHA256 -macopt hexkey:" + hexOf(ks->keyBytes) +
                                                     " -in " + dir.write("data", data) + " HMAC"));
    for (auto& c : reference) c = static_cast<char>(tolower(c));
    EXPECT_EQ(hexOf(parsed.hmac), reference);
    const std::string json = jsonOf(record);
    EXPECT_EQ(json.substr(0, 6), "{\"dn\":");
    EXPECT_NE(json.find(",\"kv\":5,\"v\":1}\n"), std::string::npos);

    EXPECT_TRUE(signing.validateHMAC("sha256", "TQ_HMAC_INTEGRITY_0", bytesOf(data), data.size(), record));
    EXPECT_EQ(ks->requested.back(), 5);
    // Both names give the same key bytes, so the HMAC itself would match; the refusal comes from
    // the key name held in the record.
    EXPECT_FALSE(signing.validateHMAC("sha256", "OTHER_KEY_SAME_BYTES", bytesOf(data), data.size(), record));
    EXPECT_FALSE(signing.validateHMAC("sha256", "TQ_HMAC_INTEGRITY_0", bytesOf("Hi there"), 8, record));
    EXPECT_FALSE(signing.validateHMAC("sha256", "TQ_HMAC_INTEGRITY_0", bytesOf(data), data.size(),
                                      recordOf("{\"v\":0}\n")));
    SigningData_t otherDigestName = parsed;
    otherDigestName.digestName = "sha512";  // the caller's digest decides
    EXPECT_TRUE(signing.validateHMAC("sha256", "TQ_HMAC_INTEGRITY_0", bytesOf(data), data.size(), otherDigestName));
    // The keystore's own error is passed on to the caller, converted by keystoreCode().
    EXPECT_EQ(signing.generateHMAC("sha256", "UNKNOWN", bytesOf(data), data.size(), record),
              keystoreCode(KS_KEY_NOT_FOUND));
}

TEST(SigningTest, RecordReading)
{
    SigningData_t record;
    EXPECT_TRUE(SigningDataFromJsonStr(record, "{\"v\":0}"));
    // The first three texts each lack one member: the key name, the key version, then the HMAC.
    // The last has a version above 2147483647, too large for a signed 32-bit integer.
    for (const char* json : {"{\"v\":1,\"dn\":\"sha256\",\"kv\":1,\"hm\":\"\"}", "{\"v\":1,\"dn\":\"sha256\",\"kn\":\"k\",\"hm\":\"\"}",
                             "{\"v\":1,\"dn\":\"sha256\",\"kn\":\"k\",\"kv\":1}", "{\"v\":3000000000}"})
        EXPECT_FALSE(SigningDataFromJsonStr(record, json)) << json;
}

TEST(SigningExportsTest, WithoutAKeystoreNothingIsSigned)
{
    std::string record = "untouched";
    // Only failure is required here, not a particular code; the record must stay as it was.
    EXPECT_NE(CreateHMAC(std::string("data"), record), 0u);
    EXPECT_EQ(record, "untouched");
    EXPECT_FALSE(VerifyHMAC(std::string("data"), "anything"));
}

}  // namespace
