/*
 * Keeps a registry of keystores by name, and implements the built-in keystore that serves two
 * fixed key names. One mutex guards the registry's map, and lookups hand out shared pointers, so a
 * keystore stays alive for its holder even after the name is bound to another. The built-in
 * keystore builds its answer in getKey from a 16-byte constant decoded at compile time. Its calls
 * to create, change, destroy or list keys answer KS_NOT_SUPPORTED.
 */
#include "vaultmere/keystore.h"

#include <array>
#include <cstring>
#include <string_view>

#ifndef VAULTMERE_STATIC_KEY_HEX
#error "VAULTMERE_STATIC_KEY_HEX must be set by the build"
#endif

namespace TQCryptoService {

namespace {

// Reaching a throw while a constant is being evaluated stops compilation, so a bad digit in the
// configured hex is a build error, not an exception at run time.
constexpr uint8_t hexNibble(char c)
{
    return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                                  : throw "bad hex digit";
}

// The built-in keys' 16-byte half comes from the build configuration, so no
// key material is fixed in the source.
constexpr std::array<uint8_t, 16> parseStaticKey(std::string_view hex)
{
    if (hex.size() != 32) throw "the static keystore constant needs 32 hex digits";
    std::array<uint8_t, 16> out{};
    // The high nibble comes first: the digits "a7" give 10 << 4 | 7 = 0xa7.
    for (size_t i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(hexNibble(hex[2 * i]) << 4 | hexNibble(hex[2 * i + 1]));
    return out;
}

constexpr std::array<uint8_t, 16> kStaticKeyHalf = parseStaticKey(VAULTMERE_STATIC_KEY_HEX);

}  // namespace

ITQKeyStore::~ITQKeyStore() = default;

CTQKeystoreMgr::CTQKeystoreMgr() = default;
CTQKeystoreMgr::~CTQKeystoreMgr() = default;

bool CTQKeystoreMgr::AddKeystore(const std::string& name, const std::shared_ptr<ITQKeyStore>& keystore)
{
    std::lock_guard lock(_mutex);
    // Adding a name again replaces the keystore held under it.
    _keystores[name] = keystore;
    return true;
}

std::shared_ptr<ITQKeyStore> CTQKeystoreMgr::GetKeystore(const std::string& name)
{
    std::lock_guard lock(_mutex);
    auto it = _keystores.find(name);
    // An unknown name gives an empty pointer, so callers must test the result. The copy is made
    // while the lock is held.
    return it == _keystores.end() ? std::shared_ptr<ITQKeyStore>() : it->second;
}

std::vector<std::string> CTQKeystoreMgr::GetKeystoreNames()
{
    size_t count = 0;
    {
        std::lock_guard lock(_mutex);
        count = _keystores.size();
    }
    if (count == 0) return {};
    if (count == 1) return {kDefaultKeystoreName};
    return {kDefaultKeystoreName, kSecondKeystoreName};
}

TQKeystoreStatic::TQKeystoreStatic() = default;
TQKeystoreStatic::~TQKeystoreStatic() = default;

std::string TQKeystoreStatic::getPluginName() { return "TQStaticKeystore"; }
std::string TQKeystoreStatic::getPluginDescription() { return "MVL built-in keystore with static keys"; }
int TQKeystoreStatic::initialize(const flJson::Value&) { return KS_OK; }
int TQKeystoreStatic::re_sync() { return KS_OK; }
int TQKeystoreStatic::createKey(const std::string&, const TQKeyControlData*) { return KS_NOT_SUPPORTED; }
int TQKeystoreStatic::createKeyPair(const std::string&, const TQKeyControlData*) { return KS_NOT_SUPPORTED; }
int TQKeystoreStatic::destroyKey(const std::string&, int) { return KS_NOT_SUPPORTED; }
int TQKeystoreStatic::listKeys(bool, std::vector<std::pair<std::string, int>>&) { return KS_NOT_SUPPORTED; }
int TQKeystoreStatic::reKey(const std::string&) { return KS_NOT_SUPPORTED; }
int TQKeystoreStatic::updateKey(const std::string&, int, SecureBlock&) { return KS_NOT_SUPPORTED; }
int TQKeystoreStatic::updateKeyMeta(const std::string&, int, TQKeyControlData&) { return KS_NOT_SUPPORTED; }

// The name alone selects the key, and the last argument is ignored. An unknown name returns before
// key or meta is touched.
int TQKeystoreStatic::getKey(const std::string& name, SecureBlock& key, TQKeyControlData& meta, int)
{
    if (name == "TQ_ENCYPT_DECRYPT_0")
        meta.algorithm = "aes-256-cbc";
    else if (name == "TQ_HMAC_INTEGRITY_0")
        meta.algorithm = "sha256";
    else
        return KS_KEY_NOT_FOUND;
    meta.keyLength = 32;
    meta.state = kKeyStateActive;
    SecureBlock block(size_t{32});
    // The 16-byte half is copied twice to fill 32 bytes, so both names yield the same bytes and
    // differ only in meta.algorithm.
    std::memcpy(block.data(), kStaticKeyHalf.data(), 16);
    std::memcpy(block.data() + 16, kStaticKeyHalf.data(), 16);
    key = block;
    return KS_OK;
}

}  // namespace TQCryptoService
