/*
 * Encrypts and decrypts data with keys from the configured keystores or with keys derived from a
 * password, and packs the result into a text record. Each operation has two layers: the record
 * form serializes or parses, and calls the buffer form, which finds or derives the key and runs
 * the cipher. The metadata filled in by encryption (cipher, IV, key name and version, or salt,
 * iterations and digest) is what decryption needs to get the same key again. Results are VML
 * codes, and callers should use the outputs only on VML_OK.
 */
#include "vaultmere/tq_crypto.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "vaultmere/evp.h"
#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"
#include "wipe_on_exit.h"

namespace TQCryptoService {

namespace {

constexpr int kSaltLength = 16;
// Used for new records only. PBDecrypt takes the count from the record, so changing this keeps old
// records readable as long as their counts lie within the bounds below.
constexpr int kPbIterations = 10000;
constexpr const char* kPbDigest = "sha256";

// Bounds on what a record may ask of the key derivation: a hostile record
// must not make a read run for minutes or derive a key from a weak digest.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;

// Compares the resolved digest type, not the text, so any name OpenSSL maps to SHA-256, SHA-384 or
// SHA-512 passes. An unknown name is refused.
bool acceptedRecordDigest(const std::string& name)
{
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    if (!md) return false;
    const int type = EVP_MD_get_type(md);
    return type == NID_sha256 || type == NID_sha384 || type == NID_sha512;
}

// The cipher step takes signed 32-bit counts and writes up to one block more
// than its input.
bool fitsCipherStep(uint64_t size) { return size <= static_cast<uint64_t>(INT_MAX) - 32; }

// Looks the key up, and on a missing key or version refreshes the keystore once and tries again.
// Callers test the result as a condition, which relies on VML_OK being zero.
uint64_t fetchKey(ITQKeyStore& keystore, const std::string& name, int version, SecureBlock& key,
                  TQKeyControlData& control)
{
    int r = keystore.getKey(name, key, control, version);
    if (r == KS_KEY_NOT_FOUND || r == KS_KEY_VERSION_NOT_FOUND) {
        // The argument is true only when the key exists but the wanted version does not. If the
        // refresh fails, its code replaces that of the lookup.
        const int s = keystore.refreshKeys(r == KS_KEY_VERSION_NOT_FOUND);
        r = s == KS_OK ? keystore.getKey(name, key, control, version) : s;
    }
    return r == KS_OK ? VML_OK : keystoreCode(static_cast<uint32_t>(r));
}

// An empty block counts as success, since a cipher without an IV, such as one in ECB mode, needs
// no random bytes.
bool randomInto(SecureBlock& block)
{
    return block.empty() || EVPRandomBytes(block.data(), static_cast<unsigned>(block.size()));
}

}  // namespace

TQCrypto::TQCrypto(const std::shared_ptr<CTQKeystoreMgr>& manager) : _keystoreMgr(manager) {}
TQCrypto::TQCrypto(const TQCrypto&) = default;
TQCrypto& TQCrypto::operator=(const TQCrypto&) = default;
TQCrypto::~TQCrypto() = default;

// Tells whether the text parses as a record. No key is fetched and nothing is decrypted, so true
// does not mean that the record can be opened.
bool TQCrypto::isTQCrypto(std::string record) const
{
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    return DeserialzeCipherData(std::move(record), meta, cipher);
}

uint64_t TQCrypto::encrypt(std::string keystoreName, std::string cipherName, std::string keyName,
                           const uint8_t* data, uint64_t size, CipherMeta_t& meta,
                           std::vector<uint8_t>& cipher) const
{
    // An empty name selects the default keystore. Encryption uses just this one keystore, unlike
    // decryption, which tries them all.
    const std::shared_ptr<ITQKeyStore> keystore =
        _keystoreMgr->GetKeystore(keystoreName.empty() ? std::string(kDefaultKeystoreName) : keystoreName);
    if (!keystore) return VML_KEYSTORE_NOT_CONFIGURED;

    SecureBlock key;
    TQKeyControlData control;
    // Version 0 is requested here, and the version the keystore reports in control goes into the
    // metadata, so that decrypt can ask for that exact one.
    if (const uint64_t r = fetchKey(*keystore, keyName, 0, key, control)) return r;
    // Only an active key may protect new data. Decrypt makes no such check on the state.
    if (control.state != kKeyStateActive) return VML_KEY_NOT_ACTIVE;
    // The names are compared as text, so another spelling of the same cipher is a mismatch.
    if (control.algorithm != cipherName) return VML_MISMATCHED_KEY;

    const EVP_CIPHER* evpCipher = EVP_get_cipherbyname(cipherName.c_str());
    if (!evpCipher || EVP_CIPHER_get_key_length(evpCipher) < 0) return VML_UNSUPPORTED_CIPHER;
    // The bytes held, the length in the control data and the length the cipher expects must all
    // agree. An AES-256 key, for example, has to be 32 bytes in all three places.
    if (key.size() != static_cast<size_t>(control.keyLength) ||
        key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(evpCipher)))
        return VML_MISMATCHED_KEY;
    const int ivLength = EVPGetCipherIvLength(cipherName.c_str());
    if (ivLength < 0) return VML_UNSPECIFIED;
    SecureBlock iv(static_cast<size_t>(ivLength));
    if (!randomInto(iv)) return lastOpenSslError();
    // Must come before the casts to int below. The largest size accepted is 2147483647 - 32 =
    // 2147483615.
    if (!fitsCipherStep(size)) return VML_INVALID_ARGUMENTS;

    // Leaves room for padding, as output can be longer than input: a padded cipher with 16-byte
    // blocks turns 16 bytes into 32, which fits in the 48 reserved here. The buffer is cut to the
    // produced length afterwards.
    cipher.resize(size + 32);
    int produced = 0;
    const uint64_t r = EVPEncrypt(cipherName.c_str(), key.data(), static_cast<int>(key.size()), iv.data(), ivLength,
                                  data, static_cast<int>(size), cipher.data(), produced);
    if (r != VML_OK) return r;
    cipher.resize(static_cast<size_t>(produced));
    // The metadata is written only after the cipher succeeded, so a failed call leaves meta as it
    // was, though cipher may already have been resized.
    meta.version = 1;
    meta.cipherName = cipherName;
    meta.iv.assign(iv.begin(), iv.end());
    meta.keyName = keyName;
    meta.keyVersion = control.version;
    return VML_OK;
}

uint64_t TQCrypto::encrypt(std::string keystoreName, std::string cipherName, std::string keyName, SecureBlock plain,
                           std::string& record) const
{
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    const uint64_t r = encrypt(keystoreName, cipherName, keyName, plain.data(), plain.size(), meta, cipher);
    // The caller's record is left alone on failure.
    if (r == VML_OK) record = SeralizeCipherData(meta, cipher);
    return r;
}

uint64_t TQCrypto::decrypt(std::string keystoreName, std::string cipherName, std::string keyName,
                           std::string record, SecureBlock& plain) const
{
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    if (!DeserialzeCipherData(std::move(record), meta, cipher)) return VML_CORRUPTED_DATA;
    // Decrypts into a separate block with spare room, then trims it to the real length. The
    // caller's plain is replaced only on success, so a failure keeps its earlier content.
    SecureBlock block(cipher.size() + 32);
    uint64_t produced = 0;
    const uint64_t r =
        decrypt(keystoreName, cipherName, keyName, meta, cipher.data(), cipher.size(), block.data(), produced);
    if (r != VML_OK) return r;
    block.resize(produced);
    plain = std::move(block);
    return VML_OK;
}

uint64_t TQCrypto::decrypt(std::string, std::string cipherName, std::string keyName, const CipherMeta_t& meta,
                           const uint8_t* data, uint64_t size, uint8_t* out, uint64_t& outSize) const
{
    // Decryption walks every configured keystore; the caller's name is not used.
    if (meta.cipherName != cipherName || meta.keyName != keyName || meta.iv.empty()) return VML_META_INCOMPATIBLE;
    const std::vector<std::string> names = _keystoreMgr->GetKeystoreNames();
    if (names.empty()) return VML_KEYSTORE_NOT_CONFIGURED;
    if (!fitsCipherStep(size)) return VML_INVALID_ARGUMENTS;

    // Holds the reason of the latest failure while the loop goes on; the first keystore that
    // decrypts ends it. With two keystores, a mismatched key in the first and a good one in the
    // second give VML_OK, while two mismatches give VML_MISMATCHED_KEY.
    uint64_t result = VML_OK;
    for (const std::string& name : names) {
        const std::shared_ptr<ITQKeyStore> keystore = _keystoreMgr->GetKeystore(name);
        if (!keystore) {
            result = VML_KEYSTORE_NOT_CONFIGURED;
            continue;
        }
        SecureBlock key;
        TQKeyControlData control;
        // Asks for the version stored in the metadata, so data encrypted before a key change is
        // matched with the key it was made with.
        if (const uint64_t r = fetchKey(*keystore, keyName, meta.keyVersion, key, control)) {
            // A tenant keystore with corrupted data must not hide the default one's reason.
            if (name == kDefaultKeystoreName || r != keystoreCode(KS_CORRUPTED_DATA)) result = r;
            continue;
        }
        if (control.algorithm != cipherName) {
            result = VML_MISMATCHED_KEY;
            continue;
        }
        const EVP_CIPHER* evpCipher = EVP_get_cipherbyname(cipherName.c_str());
        if (!evpCipher || EVP_CIPHER_get_key_length(evpCipher) < 0) {
            result = VML_UNSUPPORTED_CIPHER;
            continue;
        }
        if (key.size() != static_cast<size_t>(control.keyLength) ||
            key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(evpCipher))) {
            result = VML_MISMATCHED_KEY;
            continue;
        }
        // A fresh copy for each attempt, so every keystore starts from the IV in the record.
        std::vector<uint8_t> iv = meta.iv;
        int produced = 0;
        const uint64_t r = EVPDecrypt(cipherName.c_str(), key.data(), static_cast<int>(key.size()), iv.data(),
                                      static_cast<int>(iv.size()), data, static_cast<int>(size), out, produced);
        // A cipher failure is not final, because another keystore may hold a different key under
        // the same name and version. The failed attempt may have written to out, and outSize is
        // set only on success.
        if (r != VML_OK) {
            result = r;
            continue;
        }
        outSize = static_cast<uint64_t>(produced);
        return VML_OK;
    }
    return result;
}

uint64_t TQCrypto::PBEncrypt(std::string cipherName, std::string password, const uint8_t* data, uint64_t size,
                             CipherMeta_t& meta, std::vector<uint8_t>& cipher) const
{
    // The password is passed by value, so this guards the copy belonging to this call. It is
    // declared first to cover the early returns below as well.
    const detail::WipeOnExit wipePassword(password);
    const EVP_CIPHER* evpCipher = EVP_get_cipherbyname(cipherName.c_str());
    if (!evpCipher || EVP_CIPHER_get_key_length(evpCipher) < 0) return VML_UNSUPPORTED_CIPHER;
    uint8_t salt[kSaltLength];
    // A new salt for each call makes the same password give a different key every time.
    if (!EVPRandomSalt(salt, kSaltLength)) return lastOpenSslError();
    const int keyLength = EVP_CIPHER_get_key_length(evpCipher);
    SecureBlock key(static_cast<size_t>(keyLength));
    if (const uint64_t r =
            PBKDF2_HMAC(kPbDigest, password.c_str(), salt, kSaltLength, kPbIterations, keyLength, key.data()))
        return r;
    const int ivLength = EVPGetCipherIvLength(cipherName.c_str());
    if (ivLength < 0) return VML_UNSPECIFIED;
    SecureBlock iv(static_cast<size_t>(ivLength));
    if (!randomInto(iv)) return lastOpenSslError();
    if (!fitsCipherStep(size)) return VML_INVALID_ARGUMENTS;

    cipher.resize(size + 32);
    int produced = 0;
    const uint64_t r = EVPEncrypt(cipherName.c_str(), key.data(), keyLength, iv.data(), ivLength, data,
                                  static_cast<int>(size), cipher.data(), produced);
    if (r != VML_OK) return r;
    cipher.resize(static_cast<size_t>(produced));
    meta.version = 1;
    meta.cipherName = cipherName;
    meta.iv.assign(iv.begin(), iv.end());
    // Salt, iteration count and digest name travel with the record, because without them the key
    // could not be derived again from the password.
    meta.salt.assign(salt, salt + kSaltLength);
    meta.iterations = kPbIterations;
    meta.digestName = kPbDigest;
    return VML_OK;
}

uint64_t TQCrypto::PBEncrypt(std::string cipherName, std::string password, SecureBlock plain,
                             std::string& record) const
{
    const detail::WipeOnExit wipePassword(password);
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    // The inner call receives its own copy of the password and guards that one itself.
    const uint64_t r = PBEncrypt(cipherName, password, plain.data(), plain.size(), meta, cipher);
    if (r == VML_OK) record = SeralizeCipherData(meta, cipher);
    return r;
}

uint64_t TQCrypto::PBDecrypt(std::string cipherName, std::string password, std::string record,
                             SecureBlock& plain) const
{
    const detail::WipeOnExit wipePassword(password);
    CipherMeta_t meta;
    std::vector<uint8_t> cipher;
    if (!DeserialzeCipherData(std::move(record), meta, cipher)) return VML_CORRUPTED_DATA;
    // Same pattern as the keystore form: work in a separate block, trim it, and hand it over only
    // on success.
    SecureBlock block(cipher.size() + 32);
    uint64_t produced = 0;
    const uint64_t r = PBDecrypt(cipherName, password, meta, cipher.data(), cipher.size(), block.data(), produced);
    if (r != VML_OK) return r;
    block.resize(produced);
    plain = std::move(block);
    return VML_OK;
}

uint64_t TQCrypto::PBDecrypt(std::string cipherName, std::string password, const CipherMeta_t& meta,
                             const uint8_t* data, uint64_t size, uint8_t* out, uint64_t& outSize) const
{
    const detail::WipeOnExit wipePassword(password);
    if (meta.cipherName != cipherName || meta.iv.empty() || meta.iterations <= 0) return VML_META_INCOMPATIBLE;
    // Both limits are inclusive, and the check comes before the derivation, so a refused count
    // costs no derivation time.
    if (meta.iterations < kMinIterations || meta.iterations > kMaxIterations) return VML_META_INCOMPATIBLE;
    const EVP_CIPHER* evpCipher = EVP_get_cipherbyname(cipherName.c_str());
    if (!evpCipher || EVP_CIPHER_get_key_length(evpCipher) < 0) return VML_UNSUPPORTED_CIPHER;
    if (!acceptedRecordDigest(meta.digestName)) return VML_UNSUPPORTED_DIGEST;
    // The salt length is taken from the record and is cast to int below, so it is bounded together
    // with the data size.
    if (!fitsCipherStep(size) || meta.salt.size() > static_cast<size_t>(INT_MAX)) return VML_INVALID_ARGUMENTS;

    const int keyLength = EVP_CIPHER_get_key_length(evpCipher);
    SecureBlock key(static_cast<size_t>(keyLength));
    // Digest, salt and count come from the record, not from the constants above, so records made
    // with other accepted settings still open.
    if (const uint64_t r = PBKDF2_HMAC(meta.digestName.c_str(), password.c_str(), meta.salt.data(),
                                       static_cast<int>(meta.salt.size()), static_cast<unsigned>(meta.iterations),
                                       keyLength, key.data()))
        return r;
    std::vector<uint8_t> iv = meta.iv;
    int produced = 0;
    const uint64_t r = EVPDecrypt(cipherName.c_str(), key.data(), keyLength, iv.data(), static_cast<int>(iv.size()),
                                  data, static_cast<int>(size), out, produced);
    if (r != VML_OK) return r;
    outSize = static_cast<uint64_t>(produced);
    return VML_OK;
}

// Fills the first size bytes of out, which grows when needed but is not shrunk: asking for 16
// bytes with a 64-byte block replaces the first 16 and leaves the other 48. Size 0 leaves out
// untouched. Failure is reported by an exception, since there is no return code.
void TQCrypto::generateSecureRandom(uint64_t size, SecureBlock& out) const
{
    if (size == 0) return;
    if (size > out.capacity()) out.reserve(size);
    if (out.size() < size) out.resize(size);
    if (size > static_cast<uint64_t>(INT_MAX) || !EVPRandomBytes(out.data(), static_cast<unsigned>(size)))
        throw std::runtime_error("random bytes unavailable");
}

std::string TQCrypto::base64Encode(const uint8_t* data, uint64_t size) const
{
    return base64_encode(data, static_cast<unsigned>(size));
}

std::vector<uint8_t> TQCrypto::base64Decode(std::string text) const
{
    // The string serves only as a byte container here; copying by iterators keeps zero bytes
    // inside the data.
    const std::string bytes = base64_decode(text);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace TQCryptoService
