/*
 * Checks the keystore registry, the built-in static keystore and the sharing of services between
 * TQmvl objects. The registry stores entries by exact name, but the names it lists come from the
 * number of entries, so a listed name need not lead to a keystore. The static keystore knows two
 * key names that give the same bytes with different metadata, and it refuses the management calls
 * tested here. The TQmvl test uses the process-wide instance and expects repeated initialisation
 * to leave it in place.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/tqmvl.h"

using namespace TQCryptoService;

namespace {

// The built-in keystore made concrete; the shipped library never does this.
class TestStaticKeystore : public TQKeystoreStatic {
public:
    // Reports success without doing anything, as the keys are constant and there is nothing to
    // reload.
    int refreshKeys(bool) override { return KS_OK; }
};

using Names = std::vector<std::string>;

TEST(KeystoreMgrTest, EmptyRegistry)
{
    CTQKeystoreMgr mgr;
    EXPECT_EQ(mgr.GetKeystore("FLSystem"), nullptr);
    EXPECT_TRUE(mgr.GetKeystoreNames().empty());
}

TEST(KeystoreMgrTest, NamesDependOnlyOnTheCount)
{
    CTQKeystoreMgr mgr;
    auto first = std::make_shared<TestStaticKeystore>();
    EXPECT_TRUE(mgr.AddKeystore("Tenant A", first));
    EXPECT_EQ(mgr.GetKeystoreNames(), Names({"FLSystem"}));
    // The list offers "FLSystem" because there is one entry, not because such an entry exists.
    // Code that walks the names must therefore expect a null keystore.
    EXPECT_EQ(mgr.GetKeystore("FLSystem"), nullptr);
    EXPECT_EQ(mgr.GetKeystore("Tenant A"), first);
    EXPECT_EQ(mgr.GetKeystore("tenant a"), nullptr);  // names match exactly

    auto second = std::make_shared<TestStaticKeystore>();
    EXPECT_TRUE(mgr.AddKeystore("Tenant A", second));  // replaces, count stays 1
    EXPECT_EQ(mgr.GetKeystoreNames(), Names({"FLSystem"}));
    EXPECT_EQ(mgr.GetKeystore("Tenant A"), second);
    // A count of 1 leaves the local variable as the sole owner, so the manager kept no reference
    // to the keystore it replaced.
    EXPECT_EQ(first.use_count(), 1);  // the replaced keystore was released

    EXPECT_TRUE(mgr.AddKeystore("Empty", nullptr));  // an empty pointer is an entry too
    EXPECT_EQ(mgr.GetKeystoreNames(), Names({"FLSystem", "Initial_Tenant"}));
    // Null can mean an unknown name or an entry holding an empty pointer. Only the length of the
    // name list shows the difference here.
    EXPECT_EQ(mgr.GetKeystore("Empty"), nullptr);
    mgr.AddKeystore("Third", second);
    // The list stops at two names: one entry gives one, two entries give both, and a third adds
    // nothing.
    EXPECT_EQ(mgr.GetKeystoreNames(), Names({"FLSystem", "Initial_Tenant"}));
}

TEST(KeystoreStaticTest, DescribesItself)
{
    TestStaticKeystore ks;
    EXPECT_EQ(ks.getPluginName(), "TQStaticKeystore");
    EXPECT_EQ(ks.getPluginDescription(), "MVL built-in keystore with static keys");
    EXPECT_EQ(ks.re_sync(), KS_OK);
    std::vector<std::pair<std::string, int>> keys;
    SecureBlock block;
    TQKeyControlData meta;
    EXPECT_EQ(ks.createKey("k", nullptr), KS_NOT_SUPPORTED);
    EXPECT_EQ(ks.createKeyPair("k", nullptr), KS_NOT_SUPPORTED);
    EXPECT_EQ(ks.destroyKey("k", 0), KS_NOT_SUPPORTED);
    EXPECT_EQ(ks.listKeys(true, keys), KS_NOT_SUPPORTED);
    EXPECT_EQ(ks.reKey("k"), KS_NOT_SUPPORTED);
    EXPECT_EQ(ks.updateKey("k", 0, block), KS_NOT_SUPPORTED);
    EXPECT_EQ(ks.updateKeyMeta("k", 0, meta), KS_NOT_SUPPORTED);
}

TEST(KeystoreStaticTest, BothKeyNamesGiveTheSameKey)
{
    TestStaticKeystore ks;
    // The second row asks for version 7 but expects version 0 in the metadata, so the requested
    // version has no influence on the result.
    struct Row {
        const char* name;
        int version;
        const char* algorithm;
    } rows[] = {
        {"TQ_ENCYPT_DECRYPT_0", 0, "aes-256-cbc"},
        {"TQ_ENCYPT_DECRYPT_0", 7, "aes-256-cbc"},
        {"TQ_HMAC_INTEGRITY_0", 0, "sha256"},
    };
    std::string firstKey;
    for (const auto& row : rows) {
        SecureBlock key;
        TQKeyControlData meta;
        ASSERT_EQ(ks.getKey(row.name, key, meta, row.version), KS_OK) << row.name;
        EXPECT_EQ(meta.algorithm, row.algorithm) << row.name;
        EXPECT_EQ(meta.keyLength, 32) << row.name;
        EXPECT_EQ(meta.state, 2) << row.name;
        EXPECT_EQ(meta.version, 0) << row.name;
        ASSERT_EQ(key.size(), 32u);
        const std::string bytes = key.toString();
        // The 32-byte key is one 16-byte value written twice, which is why only the first half is
        // compared with the constant below.
        EXPECT_EQ(bytes.substr(0, 16), bytes.substr(16)) << row.name;
        // The first row's key becomes the reference for the later rows, including the one for the
        // other key name.
        if (firstKey.empty()) firstKey = bytes;
        EXPECT_EQ(bytes, firstKey) << row.name;
    }
    // The two halves are the configured constant.
    std::string hex;
    // Taking each char as uint8_t keeps the value within 0 to 255. A negative char would be
    // widened with its sign and print more than two digits.
    for (uint8_t b : firstKey.substr(0, 16)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    std::string expected = VAULTMERE_STATIC_KEY_HEX;
    // The "%02x" format writes lower-case digits, so the constant is folded to match whichever
    // case it was configured in.
    for (auto& c : expected) c = static_cast<char>(tolower(c));
    EXPECT_EQ(hex, expected);
}

TEST(KeystoreStaticTest, UnknownNamesLeaveTheOutputsAlone)
{
    TestStaticKeystore ks;
    // Wrong case, one character short, one too many and empty: a key name has to match in full.
    for (const char* name : {"tq_encypt_decrypt_0", "TQ_ENCYPT_DECRYPT_", "TQ_ENCYPT_DECRYPT_00", ""}) {
        const uint8_t old[3] = {1, 2, 3};
        SecureBlock key(old, 3);
        TQKeyControlData meta;
        meta.algorithm = "keep";
        EXPECT_EQ(ks.getKey(name, key, meta, 0), KS_KEY_NOT_FOUND) << name;
        EXPECT_EQ(key.size(), 3u) << name;
        EXPECT_EQ(meta.algorithm, "keep") << name;
    }
}

TEST(TqmvlTest, SingletonAndCopiesShareTheServices)
{
    EXPECT_TRUE(InitLibrary());
    auto& instance = TQmvl::getInstance();
    ASSERT_TRUE(instance);
    const TQmvl* before = instance.get();
    EXPECT_TRUE(InitLibrary());
    // The first check compares the address of the shared pointer itself, the second the object it
    // holds. Neither may change when InitLibrary runs again, because callers can keep the
    // reference.
    EXPECT_EQ(&TQmvl::getInstance(), &instance);
    EXPECT_EQ(TQmvl::getInstance().get(), before);

    // Copying a TQmvl copies its pointers, so a keystore added through the copy's manager is
    // visible through the instance too.
    TQmvl copy(*instance);
    EXPECT_EQ(copy.GetKeystoreMgr(), instance->GetKeystoreMgr());
    EXPECT_EQ(copy.CryptoIntrf(), instance->CryptoIntrf());
    EXPECT_TRUE(instance->HashingIntrf());
    EXPECT_TRUE(instance->SigningIntrf());
    EXPECT_TRUE(instance->SSVCryptoIntrf());
    // These two interfaces are empty even after initialisation, so a caller has to test them
    // before use.
    EXPECT_FALSE(instance->CertificateIntrf());
    EXPECT_FALSE(instance->SecureCommsIntrf());
}

}  // namespace
