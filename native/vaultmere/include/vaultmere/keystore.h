#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vaultmere/secure_block.h"
#include "vaultmere/vml_export.h"

namespace flJson {
class Value;
}

namespace TQCryptoService {

// Result values of keystore operations (texts in VmlErrorReason, domain 1).
enum ETQKeystoreCode : int {
    KS_OK = 0,
    KS_DATABASE_ERROR = 1,
    KS_WRONG_MAP = 2,
    KS_KEY_EXISTS = 3,
    KS_KEY_NOT_FOUND = 4,
    KS_KEY_VERSION_EXISTS = 5,
    KS_KEY_VERSION_NOT_FOUND = 6,
    KS_ACTIVE_VERSION_EXISTS = 7,
    KS_WRONG_MAK = 8,
    KS_WRONG_COMPONENT_ID = 9,
    KS_SSV_NOT_INITIALIZED = 10,
    KS_INVALID_SSV_DATA = 11,
    KS_UNSPECIFIED_12 = 12,
    KS_UNSPECIFIED_13 = 13,
    KS_SSV_NO_PERMISSION = 14,
    KS_CORRUPTED_DATA = 15,
    KS_NOT_SUPPORTED = 16,
    KS_INVALID_PARAMETERS = 17,
    KS_UNDEFINED = 18,
    KS_UNSPECIFIED_19 = 19,
};

inline constexpr int kKeyStateActive = 2;

// The metadata of one key, filled by ITQKeyStore::getKey.
class VML_API TQKeyControlData {
public:
    int32_t state = 0;
    bool flag = false;
    int32_t version = 0;
    uint64_t word1 = 0;
    uint64_t word2 = 0;
    int32_t keyLength = 0;
    std::string text;
    int32_t number1 = 0;
    int32_t number2 = 0;
    std::string algorithm;
};

// A plug-in holding named, versioned keys.
class VML_API ITQKeyStore {
public:
    virtual ~ITQKeyStore();
    virtual std::string getPluginName() = 0;
    virtual std::string getPluginDescription() = 0;
    virtual int initialize(const flJson::Value& config) = 0;
    virtual int refreshKeys(bool versionMissing) = 0;
    virtual int createKey(const std::string& name, const TQKeyControlData* meta) = 0;
    virtual int createKeyPair(const std::string& name, const TQKeyControlData* meta) = 0;
    virtual int destroyKey(const std::string& name, int version) = 0;
    virtual int getKey(const std::string& name, SecureBlock& key, TQKeyControlData& meta, int version) = 0;
    virtual int listKeys(bool flag, std::vector<std::pair<std::string, int>>& keys) = 0;
    virtual int reKey(const std::string& name) = 0;
};

inline constexpr const char* kDefaultKeystoreName = "FLSystem";
inline constexpr const char* kSecondKeystoreName = "Initial_Tenant";

// The registry of keystores by name.
class VML_API CTQKeystoreMgr {
public:
    CTQKeystoreMgr();
    virtual ~CTQKeystoreMgr();
    CTQKeystoreMgr(const CTQKeystoreMgr&) = delete;
    CTQKeystoreMgr& operator=(const CTQKeystoreMgr&) = delete;

    // Stores keystore under name, replacing an earlier one; an empty pointer is stored as given.
    bool AddKeystore(const std::string& name, const std::shared_ptr<ITQKeyStore>& keystore);
    std::shared_ptr<ITQKeyStore> GetKeystore(const std::string& name);
    // Depends on the number of entries only: [], ["FLSystem"], ["FLSystem", "Initial_Tenant"].
    std::vector<std::string> GetKeystoreNames();

private:
    std::mutex _mutex;
    std::map<std::string, std::shared_ptr<ITQKeyStore>> _keystores;
};

// Built-in keystore with two fixed keys. It leaves refreshKeys open, so it
// cannot be instantiated as it is; a subclass must supply it.
class VML_API TQKeystoreStatic : public ITQKeyStore {
public:
    TQKeystoreStatic();
    ~TQKeystoreStatic() override;
    std::string getPluginName() override;
    std::string getPluginDescription() override;
    int initialize(const flJson::Value& config) override;
    int createKey(const std::string& name, const TQKeyControlData* meta) override;
    int createKeyPair(const std::string& name, const TQKeyControlData* meta) override;
    int destroyKey(const std::string& name, int version) override;
    int getKey(const std::string& name, SecureBlock& key, TQKeyControlData& meta, int version) override;
    int listKeys(bool flag, std::vector<std::pair<std::string, int>>& keys) override;
    int reKey(const std::string& name) override;
    virtual int re_sync();

    int updateKey(const std::string& name, int version, SecureBlock& key);
    int updateKeyMeta(const std::string& name, int version, TQKeyControlData& meta);
};

}  // namespace TQCryptoService
