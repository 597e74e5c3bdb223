/*
 * Offers free functions for encryption under a keystore key, a password or the SSV secret, and for
 * checksums, digests, derived keys, password hashes and HMACs. The algorithm and key names are
 * fixed here; the functions fetch the matching service from the TQmvl singleton and pass the work
 * on, adding little more than input wrapping and size checks. Functions that produce or decrypt
 * data return a status, 0 for success, while the Verify functions return a bool.
 */
#include "vaultmere/exports.h"

#include "vaultmere/cipher_record.h"
#include <climits>

#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/tq_crypto.h"
#include "vaultmere/tq_hashing.h"
#include "vaultmere/tq_signing.h"
#include "vaultmere/tq_ssv_crypto.h"
#include "vaultmere/tqmvl.h"

namespace TQCryptoService {

namespace {

// Passed when making records and when reading them, so a change here also changes what the decrypt
// calls ask for when they meet records that already exist.
constexpr const char* kCipher = "aes-256-cbc";
constexpr const char* kDataKey = "TQ_ENCYPT_DECRYPT_0";

// A counted copy of the service keeps it alive for the whole call, even if
// the library's singleton is torn down meanwhile.
std::shared_ptr<TQCrypto> cryptoService()
{
    std::shared_ptr<TQmvl> instance = TQmvl::getInstance();
    return instance->CryptoIntrf();
}

std::shared_ptr<TQHashing> hashingService()
{
    std::shared_ptr<TQmvl> instance = TQmvl::getInstance();
    return instance->HashingIntrf();
}

std::shared_ptr<TQSigning> signingService()
{
    std::shared_ptr<TQmvl> instance = TQmvl::getInstance();
    return instance->SigningIntrf();
}

std::shared_ptr<TQSSVCrypto> ssvService()
{
    std::shared_ptr<TQmvl> instance = TQmvl::getInstance();
    return instance->SSVCryptoIntrf();
}

constexpr const char* kDigest = "sha256";
// Kept apart from kDataKey, so HMACs and encryption ask for different keys.
constexpr const char* kIntegrityKey = "TQ_HMAC_INTEGRITY_0";

// Borrows the string's memory: the pointer is valid only while s exists and is not modified.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The hashing service takes int sizes; longer texts are refused rather than cut.
bool fitsInt(const std::string& s) { return s.size() <= static_cast<size_t>(INT_MAX); }

}  // namespace

// The name given here is what EncryptData and DecryptData later expect as keystoreName. The
// manager's answer is returned unchanged.
bool SetKeystore(const std::string& name, const std::shared_ptr<ITQKeyStore>& keystore)
{
    std::shared_ptr<TQmvl> instance = TQmvl::getInstance();
    return instance->GetKeystoreMgr()->AddKeystore(name, keystore);
}

uint64_t EncryptData(const uint8_t* data, uint64_t size, std::string& record, const std::string& keystoreName)
{
    return cryptoService()->encrypt(keystoreName, kCipher, kDataKey, SecureBlock(data, size), record);
}

uint64_t EncryptData(const SecureBlock& plain, std::string& record, const std::string& keystoreName)
{
    return cryptoService()->encrypt(keystoreName, kCipher, kDataKey, SecureBlock(plain), record);
}

uint64_t EncryptData(const std::string& plain, std::string& record, const std::string& keystoreName)
{
    return cryptoService()->encrypt(keystoreName, kCipher, kDataKey, SecureBlock(plain), record);
}

// Counterpart of all three EncryptData overloads: cipher and key name match by construction, so
// the caller only has to supply the same keystore name.
uint64_t DecryptData(const std::string& record, SecureBlock& plain, const std::string& keystoreName)
{
    return cryptoService()->decrypt(keystoreName, kCipher, kDataKey, record, plain);
}

// Takes no keystore name: unlike with EncryptData, the password is the secret, and the caller must
// supply it again to decrypt.
uint64_t EncryptWithPassword(const uint8_t* data, uint64_t size, const std::string& password, std::string& record)
{
    return cryptoService()->PBEncrypt(kCipher, password, SecureBlock(data, size), record);
}

uint64_t EncryptWithPassword(const std::string& plain, const std::string& password, std::string& record)
{
    return cryptoService()->PBEncrypt(kCipher, password, SecureBlock(plain), record);
}

uint64_t EncryptWithPassword(const SecureBlock& plain, const std::string& password, std::string& record)
{
    return cryptoService()->PBEncrypt(kCipher, password, SecureBlock(plain), record);
}

// Detached form: the metadata comes out as JSON and the cipher text as raw bytes, instead of one
// serialized record. Keep both, because the matching DecryptWithPassword overload needs the two.
uint64_t EncryptWithPassword(const uint8_t* data, uint64_t size, const std::string& password,
                             std::string& metaJson, std::vector<uint8_t>& cipherText)
{
    CipherMeta_t meta;
    const uint64_t r = cryptoService()->PBEncrypt(kCipher, password, data, size, meta, cipherText);
    // On failure metaJson keeps its old content, so check the status before using it.
    if (r == 0) metaJson = CipherMetaToJsonStr(meta);
    return r;
}

uint64_t DecryptWithPassword(const std::string& record, const std::string& password, SecureBlock& plain)
{
    return cryptoService()->PBDecrypt(kCipher, password, record, plain);
}

// metaJson is only read, although the reference is not const: the parser works on a copy.
uint64_t DecryptWithPassword(std::string& metaJson, const uint8_t* cipherText, uint64_t size,
                             const std::string& password, uint8_t* out, uint64_t& outSize)
{
    CipherMeta_t meta;
    // Unreadable metadata ends the call before any decryption. Version 0 metadata passes this
    // check with the other fields still at their defaults, and PBDecrypt has to judge it.
    if (!CipherMetaFromJsonStr(metaJson, meta)) return VML_CORRUPTED_DATA;
    return cryptoService()->PBDecrypt(kCipher, password, meta, cipherText, size, out, outSize);
}

uint64_t EncryptWithSSV(const std::string& plain, std::string& out)
{
    return ssvService()->TQEncrypt(SecureBlock(plain), out);
}

uint64_t DecryptWithSSV(const std::string& cipherText, SecureBlock& plain)
{
    return ssvService()->TQDecrypt(cipherText, plain);
}

// Pairs with DecryptWithSSV_Bin, as EncryptWithSSV does with DecryptWithSSV; keep track of which
// form a value was made in.
uint64_t EncryptWithSSV_Bin(const std::string& plain, std::string& out)
{
    return ssvService()->TQEncrypt_Bin(SecureBlock(plain), out);
}

uint64_t DecryptWithSSV_Bin(const std::string& cipherBytes, SecureBlock& plain)
{
    return ssvService()->TQDecrypt_Bin(cipherBytes, plain);
}

uint64_t CreateChecksum(const uint8_t* data, int size, std::string& record)
{
    // Must come before the cast: as uint64_t, -1 would turn into 18446744073709551615 bytes.
    if (size < 0) return VML_INVALID_ARGUMENTS;
    return hashingService()->generateCheckSum(kDigest, data, static_cast<uint64_t>(size), record);
}

uint64_t CreateChecksum(const std::string& data, std::string& record)
{
    // The largest accepted text is 2147483647 bytes; one byte more would not survive the cast to
    // int.
    if (!fitsInt(data)) return VML_INVALID_ARGUMENTS;
    return CreateChecksum(bytesOf(data), static_cast<int>(data.size()), record);
}

bool VerifyChecksum(const uint8_t* data, int size, const std::string& record)
{
    // The size test short-circuits, so a negative size gives false without reaching the service.
    // The caller cannot tell that from a mismatch.
    return size >= 0 && hashingService()->validateCheckSum(kDigest, data, static_cast<uint64_t>(size), record);
}

bool VerifyChecksum(const std::string& data, const std::string& record)
{
    // The order of the && matters: the cast to int is evaluated only once fitsInt has held.
    return fitsInt(data) && VerifyChecksum(bytesOf(data), static_cast<int>(data.size()), record);
}

uint64_t CreateDigest(const uint8_t* data, int size, std::string& record)
{
    if (size < 0) return VML_INVALID_ARGUMENTS;
    return hashingService()->generateDigest(kDigest, data, static_cast<uint64_t>(size), record);
}

uint64_t CreateDigest(const std::string& data, std::string& record)
{
    if (!fitsInt(data)) return VML_INVALID_ARGUMENTS;
    return CreateDigest(bytesOf(data), static_cast<int>(data.size()), record);
}

bool VerifyDigest(const uint8_t* data, int size, const std::string& record)
{
    return size >= 0 && hashingService()->validateDigest(kDigest, data, static_cast<uint64_t>(size), record);
}

bool VerifyDigest(const std::string& data, const std::string& record)
{
    return fitsInt(data) && VerifyDigest(bytesOf(data), static_cast<int>(data.size()), record);
}

uint64_t CreateDerivedKey(const std::string& secret, std::string& out)
{
    return hashingService()->generateDerivedKey(kDigest, secret, out);
}

uint64_t CreatePasswordHash(const std::string& password, std::string& record)
{
    return hashingService()->generatePasswordHash(kDigest, password, record);
}

// Needs the record that CreatePasswordHash returned. A false result does not say whether the
// password or the record was at fault.
bool VerifyPasswordHash(const std::string& password, const std::string& record)
{
    return hashingService()->validatePasswordHash(kDigest, password, record);
}

uint64_t CreateHMAC(const uint8_t* data, uint64_t size, std::string& record)
{
    return signingService()->generateHMAC(kDigest, kIntegrityKey, data, size, record);
}

// No fitsInt check as in CreateDigest, because the size stays 64-bit all the way to the signing
// service.
uint64_t CreateHMAC(const std::string& data, std::string& record)
{
    return CreateHMAC(bytesOf(data), data.size(), record);
}

bool VerifyHMAC(const uint8_t* data, uint64_t size, const std::string& record)
{
    return signingService()->validateHMAC(kDigest, kIntegrityKey, data, size, record);
}

bool VerifyHMAC(const std::string& data, const std::string& record)
{
    return VerifyHMAC(bytesOf(data), data.size(), record);
}

}  // namespace TQCryptoService
