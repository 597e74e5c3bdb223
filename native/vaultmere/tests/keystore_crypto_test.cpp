/*
 * Drives TQCrypto's keystore-based encrypt and decrypt against a scripted keystore, and checks the
 * result code, the output and the calls the keystore received. The tests and the crypto object
 * share one manager, so a keystore added or replaced in the middle of a test takes effect on the
 * next operation. Encryption looks up the keystore by the name it is given, with the empty name
 * standing for "FLSystem", while decryption walks the manager's list of names. The last test goes
 * through the exported functions instead and therefore touches the library's process-wide service
 * object.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vaultmere/cipher_record.h"
#include "vaultmere/exports.h"
#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/tq_crypto.h"

using namespace TQCryptoService;

namespace {

constexpr const char* kAes = "aes-256-cbc";
constexpr const char* kKeyName = "TQ_ENCYPT_DECRYPT_0";

// A keystore whose answers a test scripts: queued getKey/refreshKeys results
// first, then a fixed key.
class ScriptedKeystore : public ITQKeyStore {
public:
    // Gives 32 equal key bytes, the length aes-256-cbc needs. Two keystores with different fill
    // values hold different keys, so a record made under one cannot be read with the other.
    explicit ScriptedKeystore(uint8_t fill = 0x11) : key(32, fill) {}

    std::string getPluginName() override { return "scripted"; }
    std::string getPluginDescription() override { return "test keystore"; }
    int initialize(const flJson::Value&) override { return 0; }
    int createKey(const std::string&, const TQKeyControlData*) override { return KS_NOT_SUPPORTED; }
    int createKeyPair(const std::string&, const TQKeyControlData*) override { return KS_NOT_SUPPORTED; }
    int destroyKey(const std::string&, int) override { return KS_NOT_SUPPORTED; }
    int listKeys(bool, std::vector<std::pair<std::string, int>>&) override { return KS_NOT_SUPPORTED; }
    int reKey(const std::string&) override { return KS_NOT_SUPPORTED; }

    int refreshKeys(bool versionMissing) override
    {
        // Recorded before the scripted result is returned, so a refresh that fails is counted as
        // well.
        refreshCalls.push_back(versionMissing);
        return refreshResult;
    }

    int getKey(const std::string& name, SecureBlock& out, TQKeyControlData& meta, int version) override
    {
        // The call and its version are noted before any scripted failure, so the counters include
        // attempts that return no key.
        ++getKeyCalls;
        requestedVersions.push_back(version);
        // Each call uses up one queued result. A non-zero one ends the call with the outputs
        // untouched; a queued 0, like an empty queue, goes on to the fixed key. With
        // {KS_KEY_NOT_FOUND} queued, the first call fails and the second one delivers the key.
        if (!getKeyResults.empty()) {
            const int r = getKeyResults.front();
            getKeyResults.pop_front();
            if (r != 0) return r;
        }
        if (name != kKeyName) return KS_KEY_NOT_FOUND;
        out = SecureBlock(key.data(), key.size());
        meta.state = state;
        // The reported version is the scripted one, whatever version was asked for. This lets a
        // test tell the requested version from the one stored in a record.
        meta.version = keyVersion;
        meta.keyLength = keyLength;
        meta.algorithm = algorithm;
        return 0;
    }

    std::vector<uint8_t> key;
    std::deque<int> getKeyResults;
    int refreshResult = 0;
    int state = kKeyStateActive;
    int keyVersion = 3;
    // Held apart from key.size() so that a test can make the metadata disagree with the real key
    // bytes.
    int keyLength = 32;
    std::string algorithm = kAes;
    int getKeyCalls = 0;
    // One entry per refresh, holding the versionMissing flag it was called with.
    std::vector<bool> refreshCalls;
    std::vector<int> requestedVersions;
};

class KeystoreCryptoTest : public ::testing::Test {
protected:
    // Must stay above _crypto: members are initialised in declaration order, and _crypto is built
    // from this pointer.
    std::shared_ptr<CTQKeystoreMgr> _mgr = std::make_shared<CTQKeystoreMgr>();
    TQCrypto _crypto{_mgr};

    // Encrypts under the default cipher and key name and checks the code itself, so callers may
    // ignore the returned record. On an expected failure the record comes back as "untouched",
    // which shows that encrypt did not write to it. EXPECT_EQ is needed here because the fatal
    // ASSERT forms cannot be used in a function that returns a value.
    std::string encryptWith(const std::string& keystoreName, const std::string& plain, uint64_t expected = 0)
    {
        std::string record = "untouched";
        EXPECT_EQ(_crypto.encrypt(keystoreName, kAes, kKeyName, SecureBlock(plain), record), expected);
        return record;
    }
};

TEST_F(KeystoreCryptoTest, NothingRegistered)
{
    for (const char* name : {"", "FLSystem", "other"}) EXPECT_EQ(encryptWith(name, "x", VML_KEYSTORE_NOT_CONFIGURED), "untouched") << name;

    CipherMeta_t meta;
    meta.version = 1;
    meta.cipherName = kAes;
    meta.keyName = kKeyName;
    meta.iv.assign(16, 1);
    // Sixteen zero bytes are enough, since no row gets as far as decrypting them.
    const std::vector<uint8_t> cipher(16);
    SecureBlock plain;
    struct Row {
        const char* name;
        std::string record;
        uint64_t expected;
    };
    // Each copy differs from the valid metadata in one field, so a row can fail for that reason
    // alone.
    CipherMeta_t otherCipher = meta, otherKey = meta, noIv = meta;
    otherCipher.cipherName = "aes-128-cbc";
    otherKey.keyName = "TQ_HMAC_INTEGRITY_0";
    noIv.iv.clear();
    // With no keystore registered, the first four rows show that the record is parsed and its
    // metadata compared before any keystore is looked up. Only the last row passes those checks
    // and reports the missing keystore.
    const Row rows[] = {
        {"unreadable", "garbage", VML_CORRUPTED_DATA},
        {"other cipher", SeralizeCipherData(otherCipher, cipher), VML_META_INCOMPATIBLE},
        {"other key name", SeralizeCipherData(otherKey, cipher), VML_META_INCOMPATIBLE},
        {"empty iv", SeralizeCipherData(noIv, cipher), VML_META_INCOMPATIBLE},
        {"well-formed", SeralizeCipherData(meta, cipher), VML_KEYSTORE_NOT_CONFIGURED},
    };
    for (const auto& row : rows) EXPECT_EQ(_crypto.decrypt("", kAes, kKeyName, row.record, plain), row.expected) << row.name;
}

TEST_F(KeystoreCryptoTest, EmptyNameMeansTheDefaultKeystore)
{
    auto ks = std::make_shared<ScriptedKeystore>();
    _mgr->AddKeystore("FLSystem", ks);
    const std::string record = encryptWith("", "hello");
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(DeserialzeCipherData(record, meta, cipher));
    EXPECT_EQ(meta.keyName, kKeyName);
    EXPECT_EQ(meta.keyVersion, 3);
    // The key comes from a keystore and is not derived from a password, so the record names no
    // digest.
    EXPECT_TRUE(meta.digestName.empty());
    EXPECT_EQ(meta.iv.size(), 16u);
    // Encryption asks for version 0, yet the record carries 3, the version from the metadata that
    // came back with the key.
    EXPECT_EQ(ks->requestedVersions.front(), 0);

    // Decryption does not use the name it is given; it asks for the record's key version.
    SecureBlock plain;
    ASSERT_EQ(_crypto.decrypt("any name at all", kAes, kKeyName, record, plain), 0u);
    EXPECT_EQ(plain.toString(), "hello");
    EXPECT_EQ(ks->requestedVersions.back(), 3);
}

TEST_F(KeystoreCryptoTest, MissingKeyIsRefreshedExactlyOnce)
{
    struct Row {
        const char* name;
        std::deque<int> getKeyResults;
        int refreshResult;
        uint64_t expected;
        int getKeyCalls;
        std::vector<bool> refreshCalls;
    };
    // In "not found, refresh, found" the first getKey takes the queued error, refreshKeys(false)
    // returns 0, and the second getKey finds the queue empty and delivers the key: two calls, one
    // refresh. A missing version passes true instead. When the refresh itself fails, its code
    // replaces the lookup's code and getKey is not tried again.
    const Row rows[] = {
        {"found at once", {}, 0, 0, 1, {}},
        {"not found, refresh, found", {KS_KEY_NOT_FOUND}, 0, 0, 2, {false}},
        {"version missing, refresh, found", {KS_KEY_VERSION_NOT_FOUND}, 0, 0, 2, {true}},
        {"not found twice", {KS_KEY_NOT_FOUND, KS_KEY_NOT_FOUND}, 0, keystoreCode(KS_KEY_NOT_FOUND), 2, {false}},
        {"refresh not supported", {KS_KEY_NOT_FOUND}, KS_NOT_SUPPORTED, keystoreCode(KS_NOT_SUPPORTED), 1, {false}},
        {"other failure is not refreshed", {KS_DATABASE_ERROR}, 0, keystoreCode(KS_DATABASE_ERROR), 1, {}},
    };
    for (const auto& row : rows) {
        auto ks = std::make_shared<ScriptedKeystore>();
        ks->getKeyResults = row.getKeyResults;
        ks->refreshResult = row.refreshResult;
        // Replaces the previous row's keystore under the same name, so the counters start at zero
        // for each row.
        _mgr->AddKeystore("FLSystem", ks);
        encryptWith("", "x", row.expected);
        EXPECT_EQ(ks->getKeyCalls, row.getKeyCalls) << row.name;
        EXPECT_EQ(ks->refreshCalls, row.refreshCalls) << row.name;
    }
}

TEST_F(KeystoreCryptoTest, EncryptionCodePrecedence)
{
    struct Row {
        const char* name;
        int state;
        std::string algorithm;
        int keyLength;
        size_t keyBytes;
        const char* cipher;
        uint64_t expected;
    };
    // The rows follow the order of the checks: key state, algorithm, cipher, then lengths. The
    // first row has a wrong algorithm and length too, yet the state decides. The unknown cipher is
    // also the key's algorithm, as it would otherwise stop at the mismatch. In the last row the 16
    // key bytes agree with the metadata, but aes-256-cbc needs 32.
    const Row rows[] = {
        {"inactive key before everything else", 1, "wrong", 16, 16, kAes, VML_KEY_NOT_ACTIVE},
        {"algorithm mismatch", 2, "aes-128-cbc", 32, 32, kAes, VML_MISMATCHED_KEY},
        {"unknown cipher", 2, "no-such-cipher", 32, 32, "no-such-cipher", VML_UNSUPPORTED_CIPHER},
        {"length differs from the metadata", 2, kAes, 16, 32, kAes, VML_MISMATCHED_KEY},
        {"length differs from the cipher", 2, kAes, 16, 16, kAes, VML_MISMATCHED_KEY},
    };
    for (const auto& row : rows) {
        auto ks = std::make_shared<ScriptedKeystore>();
        ks->state = row.state;
        ks->algorithm = row.algorithm;
        ks->keyLength = row.keyLength;
        ks->key.assign(row.keyBytes, 0x22);
        _mgr->AddKeystore("FLSystem", ks);
        std::string record = "untouched";
        EXPECT_EQ(_crypto.encrypt("", row.cipher, kKeyName, SecureBlock(std::string("x")), record), row.expected)
            << row.name;
        EXPECT_EQ(record, "untouched") << row.name;
    }
}

TEST_F(KeystoreCryptoTest, InactiveKeyStillDecryptsOldRecords)
{
    auto ks = std::make_shared<ScriptedKeystore>();
    _mgr->AddKeystore("FLSystem", ks);
    const std::string record = encryptWith("", "old data");
    // The state changes after the record was made. It blocks new encryption with this key but not
    // the reading of existing data.
    ks->state = 1;
    encryptWith("", "new data", VML_KEY_NOT_ACTIVE);
    SecureBlock plain;
    ASSERT_EQ(_crypto.decrypt("", kAes, kKeyName, record, plain), 0u);
    EXPECT_EQ(plain.toString(), "old data");
}

TEST_F(KeystoreCryptoTest, DecryptionWalksTheKeystoreNames)
{
    auto first = std::make_shared<ScriptedKeystore>(0x11);
    auto second = std::make_shared<ScriptedKeystore>(0x33);
    // The second keystore holds the default name just long enough to make the record; the next
    // line gives that name to the first one. Two entries are then registered, so decryption tries
    // "FLSystem" and after it "Initial_Tenant".
    _mgr->AddKeystore("FLSystem", second);
    const std::string record = encryptWith("", "tenant data");  // under the second's key
    _mgr->AddKeystore("FLSystem", first);
    _mgr->AddKeystore("Initial_Tenant", second);

    // The first keystore does not have the key; the second does.
    first->getKeyResults = {KS_KEY_NOT_FOUND, KS_KEY_NOT_FOUND};
    SecureBlock plain;
    ASSERT_EQ(_crypto.decrypt("", kAes, kKeyName, record, plain), 0u);
    EXPECT_EQ(plain.toString(), "tenant data");

    // Both fail: the last recorded reason is returned ...
    first->getKeyResults = {KS_DATABASE_ERROR};
    second->getKeyResults = {KS_WRONG_MAP};
    EXPECT_EQ(_crypto.decrypt("", kAes, kKeyName, record, plain), keystoreCode(KS_WRONG_MAP));
    // ... except that corrupted data in the second keeps the first one's reason.
    first->getKeyResults = {KS_DATABASE_ERROR};
    second->getKeyResults = {KS_CORRUPTED_DATA};
    EXPECT_EQ(_crypto.decrypt("", kAes, kKeyName, record, plain), keystoreCode(KS_DATABASE_ERROR));
    // Corrupted data in the default keystore is reported.
    first->getKeyResults = {KS_CORRUPTED_DATA};
    second->getKeyResults = {KS_CORRUPTED_DATA};
    EXPECT_EQ(_crypto.decrypt("", kAes, kKeyName, record, plain), keystoreCode(KS_CORRUPTED_DATA));
}

TEST_F(KeystoreCryptoTest, RegisteredNamesDoNotMatterOnlyTheirCount)
{
    auto ks = std::make_shared<ScriptedKeystore>();
    _mgr->AddKeystore("Tenant A", ks);  // listed as "FLSystem", which is not registered
    // Made through a separate manager that lists the same keystore as "FLSystem", so the record is
    // valid and its key is the one "Tenant A" holds.
    const std::string record = [&] {
        auto helper = std::make_shared<CTQKeystoreMgr>();
        helper->AddKeystore("FLSystem", ks);
        std::string r;
        EXPECT_EQ(TQCrypto(helper).encrypt("", kAes, kKeyName, SecureBlock(std::string("x")), r), 0u);
        return r;
    }();
    SecureBlock plain;
    // One entry makes the list just "FLSystem", and nothing is registered under it. The name
    // passed in does not help, although it matches an entry.
    EXPECT_EQ(_crypto.decrypt("Tenant A", kAes, kKeyName, record, plain), VML_KEYSTORE_NOT_CONFIGURED);
    // Encryption with the same setup succeeds because it uses the given name directly. The prefix
    // shows that a record replaced the "untouched" text.
    EXPECT_EQ(encryptWith("Tenant A", "x").substr(0, 8), "eyJjZCI6");
}

// Uses the library's own service object; keep these checks in one test so the
// order of registration is fixed.
TEST(KeystoreExportsTest, DataExportsWithoutAndWithAnEmptyKeystore)
{
    std::string record = "untouched";
    EXPECT_EQ(EncryptData(std::string("x"), record, ""), VML_KEYSTORE_NOT_CONFIGURED);
    EXPECT_EQ(EncryptData(std::string("x"), record, "FLSystem"), VML_KEYSTORE_NOT_CONFIGURED);
    EXPECT_EQ(record, "untouched");
    // A null keystore is accepted as an entry, but encrypting with it gives the same code as an
    // unknown name.
    EXPECT_TRUE(SetKeystore("Empty", nullptr));
    EXPECT_EQ(EncryptData(reinterpret_cast<const uint8_t*>("x"), 1, record, "Empty"), VML_KEYSTORE_NOT_CONFIGURED);
    SecureBlock plain;
    // The unreadable record is reported ahead of any keystore problem, as in the TQCrypto tests
    // above.
    EXPECT_EQ(DecryptData("garbage", plain, ""), VML_CORRUPTED_DATA);
}

}  // namespace
