/*
 * Creates and checks digests, checksums and password hashes, and derives a key from a secret. A
 * generator fills a HashingData_t with the digest and the parameters used, and the text forms
 * store it as base64 over compact JSON. A validator parses the record, computes the digest again
 * with the stored parameters and compares the bytes. Digests are salted, checksums are not, and
 * password hashes also carry an iteration count. Validators return false for malformed records and
 * failed computations alike, so a caller cannot tell these from a mismatch.
 */
#include "vaultmere/tq_hashing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "record_json.h"
#include "vaultmere/evp.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/secure_block.h"
#include "wipe_on_exit.h"

namespace TQCryptoService {

using detail::base64Of;
using detail::bytesOfBase64;
using detail::member;

HashingData_t::HashingData_t() = default;
HashingData_t::HashingData_t(const HashingData_t&) = default;
HashingData_t::HashingData_t(HashingData_t&&) noexcept = default;
HashingData_t& HashingData_t::operator=(const HashingData_t&) = default;
HashingData_t& HashingData_t::operator=(HashingData_t&&) noexcept = default;
HashingData_t::~HashingData_t() = default;

// Iterations and salt are written only when set, so a checksum record has just "di", "dn" and "v".
// The reader treats both as optional in turn.
void HashingDataToJson(const HashingData_t& record, flJson::Value& out)
{
    out["di"] = base64Of(record.digest);
    out["dn"] = record.digestName;
    if (record.iterations != 0) out["it"] = record.iterations;
    if (!record.salt.empty()) out["sa"] = base64Of(record.salt);
    out["v"] = record.version;
}

bool HashingDataFromJson(HashingData_t& record, const flJson::Value& json)
{
    // A runtime_error thrown while reading a field means a malformed record and becomes false.
    // Fields read before that point stay in record, so it should not be used after false.
    try {
        const flJson::Value* v = member(json, "v");
        if (!v) return false;
        record.version = v->asInt();
        // Version 0 is accepted at once; the other fields are not read and keep the values the
        // caller passed in.
        if (record.version == 0) return true;
        const flJson::Value* dn = member(json, "dn");
        if (!dn) return false;
        record.digestName = dn->asString();
        if (const flJson::Value* it = member(json, "it")) record.iterations = it->asInt();
        if (const flJson::Value* sa = member(json, "sa")) record.salt = bytesOfBase64(sa->asString());
        const flJson::Value* di = member(json, "di");
        if (!di) return false;
        record.digest = bytesOfBase64(di->asString());
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string HashingDataToJsonStr(const HashingData_t& record)
{
    flJson::Value value;
    HashingDataToJson(record, value);
    return flJson::toCompactString(value);
}

bool HashingDataFromJsonStr(HashingData_t& record, std::string json)
{
    flJson::Value root;
    if (!detail::parseJson(json, root)) return false;
    return HashingDataFromJson(record, root);
}

// Turns the record into compact JSON and then base64; DeserializeHashingData undoes the two steps
// in reverse order.
std::string SerializeHashingData(HashingData_t& record) { return detail::base64OfText(HashingDataToJsonStr(record)); }

bool DeserializeHashingData(HashingData_t& record, std::string recordText)
{
    return HashingDataFromJsonStr(record, base64_decode(recordText));
}

namespace {

constexpr int kSaltLength = 16;
// Password hashes store their count, so a change here affects only new ones. generateDerivedKey
// stores nothing, so changing this, the salt length or the key length would make it return
// different keys for the same secret.
constexpr int kIterations = 10000;
constexpr int kKeyLength = 32;
// Bounds on what a stored record may ask of a verification.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;
// The check derives as many bytes as the record holds, so a very short digest would be easy to
// match: a single byte would fit one password in 256. The upper limit bounds the work.
constexpr size_t kMinDigestLength = 16;
constexpr size_t kMaxDigestLength = 1024;

// OpenSSL-style lengths here are int, so larger sizes are refused before the cast.
bool fitsInt(uint64_t size) { return size <= static_cast<uint64_t>(INT_MAX); }

// The lengths are compared first, because CRYPTO_memcmp reads length bytes from both sides. Its
// running time does not depend on where the bytes differ.
bool sameBytes(const std::vector<uint8_t>& stored, const uint8_t* computed, size_t length)
{
    return stored.size() == length && CRYPTO_memcmp(stored.data(), computed, length) == 0;
}

// Digest of salt followed by the digest of the data.
uint64_t saltedDigest(const std::string& digestName, const uint8_t* data, uint64_t size, const uint8_t* salt,
                      size_t saltLength, uint8_t* out, int& outLength)
{
    if (!fitsInt(size)) return VML_INVALID_ARGUMENTS;
    uint8_t inner[EVP_MAX_MD_SIZE];
    int innerLength = 0;
    // Hashing the data first means that only its digest has to be joined with the salt, not a copy
    // of all the data. With SHA-256 and a 16-byte salt the outer input is 16 + 32 = 48 bytes.
    if (const uint64_t r = EVPDigest(digestName.c_str(), data, static_cast<int>(size), inner, innerLength)) return r;
    std::vector<uint8_t> both(salt, salt + saltLength);
    both.insert(both.end(), inner, inner + innerLength);
    return EVPDigest(digestName.c_str(), both.data(), static_cast<int>(both.size()), out, outLength);
}

}  // namespace

TQHashing::TQHashing() = default;
TQHashing::TQHashing(const TQHashing&) = default;
TQHashing::TQHashing(TQHashing&&) noexcept = default;
TQHashing& TQHashing::operator=(const TQHashing&) = default;
TQHashing& TQHashing::operator=(TQHashing&&) noexcept = default;

uint64_t TQHashing::generateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                                   std::string& recordText) const
{
    HashingData_t record;
    const uint64_t r = generateDigest(digestName, data, size, record);
    // The text is replaced only on success; a failed call leaves the caller's string as it was.
    if (r == VML_OK) recordText = SerializeHashingData(record);
    return r;
}

uint64_t TQHashing::generateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                                   HashingData_t& record) const
{
    uint8_t salt[kSaltLength];
    // A fresh salt gives the same data a different digest on each call, so two records cannot be
    // compared directly; validateDigest has to compute again with the stored salt.
    if (!EVPRandomSalt(salt, kSaltLength)) return lastOpenSslError();
    uint8_t digest[EVP_MAX_MD_SIZE];
    int length = 0;
    if (const uint64_t r = saltedDigest(digestName, data, size, salt, kSaltLength, digest, length)) return r;
    record.version = 1;
    record.digestName = digestName;
    record.salt.assign(salt, salt + kSaltLength);
    record.digest.assign(digest, digest + length);
    return VML_OK;
}

bool TQHashing::validateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                               const std::string& recordText) const
{
    HashingData_t record;
    // Text that does not parse counts as not valid, and no digest is computed.
    if (!DeserializeHashingData(record, recordText)) return false;
    return validateDigest(digestName, data, size, record);
}

bool TQHashing::validateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                               const HashingData_t& record) const
{
    // The caller states which digest it expects, and the record cannot choose another. The
    // comparison is exact, so "SHA256" and "sha256" do not match.
    if (digestName != record.digestName) return false;
    uint8_t digest[EVP_MAX_MD_SIZE];
    int length = 0;
    // Uses the salt and its length from the record, so salts of other lengths than the one
    // generated here still work.
    if (saltedDigest(digestName, data, size, record.salt.data(), record.salt.size(), digest, length) != VML_OK)
        return false;
    return sameBytes(record.digest, digest, static_cast<size_t>(length));
}

uint64_t TQHashing::generateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                     std::string& recordText) const
{
    HashingData_t record;
    const uint64_t r = generateCheckSum(digestName, data, size, record);
    if (r == VML_OK) recordText = SerializeHashingData(record);
    return r;
}

uint64_t TQHashing::generateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                     HashingData_t& record) const
{
    if (!fitsInt(size)) return VML_INVALID_ARGUMENTS;
    uint8_t digest[EVP_MAX_MD_SIZE];
    int length = 0;
    // No salt is involved, so equal data under the same digest gives equal checksums. This differs
    // from generateDigest, and a record of one kind does not validate as the other.
    if (const uint64_t r = EVPDigest(digestName.c_str(), data, static_cast<int>(size), digest, length)) return r;
    record.version = 1;
    record.digestName = digestName;
    record.digest.assign(digest, digest + length);
    return VML_OK;
}

bool TQHashing::validateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                 const std::string& recordText) const
{
    HashingData_t record;
    if (!DeserializeHashingData(record, recordText)) return false;
    return validateCheckSum(digestName, data, size, record);
}

bool TQHashing::validateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                 const HashingData_t& record) const
{
    // Any salt in the record is ignored here. Data too large for an int length is reported as not
    // matching.
    if (digestName != record.digestName || !fitsInt(size)) return false;
    uint8_t digest[EVP_MAX_MD_SIZE];
    int length = 0;
    if (EVPDigest(digestName.c_str(), data, static_cast<int>(size), digest, length) != VML_OK) return false;
    return sameBytes(record.digest, digest, static_cast<size_t>(length));
}

uint64_t TQHashing::generateDerivedKey(const std::string& digestName, const std::string& secret,
                                       std::string& out) const
{
    // The salt is taken from the secret itself, repeated up to 16 bytes; an
    // empty secret cannot fill it.
    if (secret.empty()) return VML_INVALID_ARGUMENTS;
    // Whole copies are appended until at least 16 bytes are there, and the first 16 become the
    // salt: "abc" grows to 18 bytes and gives "abcabcabcabcabca". As nothing is random, the same
    // secret and digest name yield the same key each time.
    std::string extended = secret;
    while (extended.size() < kSaltLength) extended += secret;
    uint8_t salt[kSaltLength];
    std::memcpy(salt, extended.data(), kSaltLength);
    // The extended string and the salt both contain bytes of the secret, so each is wiped once it
    // has been used.
    OPENSSL_cleanse(extended.data(), extended.size());
    SecureBlock key(static_cast<size_t>(kKeyLength));
    const uint64_t r =
        PBKDF2_HMAC(digestName.c_str(), secret.c_str(), salt, kSaltLength, kIterations, kKeyLength, key.data());
    OPENSSL_cleanse(salt, sizeof salt);
    if (r != VML_OK) return r;
    out = base64_encode(key.data(), static_cast<unsigned>(key.size()));
    return VML_OK;
}

uint64_t TQHashing::generatePasswordHash(std::string digestName, std::string password, std::string& recordText) const
{
    const detail::WipeOnExit wipePassword(password);
    HashingData_t record;
    // The inner call gets a separate copy of the password, which it guards itself.
    const uint64_t r = generatePasswordHash(digestName, password, record);
    if (r == VML_OK) recordText = SerializeHashingData(record);
    return r;
}

uint64_t TQHashing::generatePasswordHash(std::string digestName, std::string password, HashingData_t& record) const
{
    const detail::WipeOnExit wipePassword(password);
    uint8_t salt[kSaltLength];
    if (!EVPRandomSalt(salt, kSaltLength)) return lastOpenSslError();
    uint8_t key[kKeyLength];
    if (const uint64_t r =
            PBKDF2_HMAC(digestName.c_str(), password.c_str(), salt, kSaltLength, kIterations, kKeyLength, key))
        return r;
    record.version = 1;
    // The count is stored so that a later check repeats the same work; validatePasswordHash
    // refuses a record without a positive one.
    record.iterations = kIterations;
    record.digestName = digestName;
    record.salt.assign(salt, salt + kSaltLength);
    record.digest.assign(key, key + kKeyLength);
    // The key is already copied into record.digest, so the stack copy can be cleared.
    OPENSSL_cleanse(key, sizeof key);
    return VML_OK;
}

bool TQHashing::validatePasswordHash(std::string digestName, std::string password,
                                     const std::string& recordText) const
{
    const detail::WipeOnExit wipePassword(password);
    HashingData_t record;
    if (!DeserializeHashingData(record, recordText)) return false;
    return validatePasswordHash(digestName, password, record);
}

bool TQHashing::validatePasswordHash(std::string digestName, std::string password, const HashingData_t& record) const
{
    const detail::WipeOnExit wipePassword(password);
    // Digest and checksum records written by this class carry no positive count, so they are not
    // accepted as password hashes.
    if (digestName != record.digestName || record.iterations <= 0) return false;
    // A stored record must not make a check trivially weak or very slow.
    if (record.iterations < kMinIterations || record.iterations > kMaxIterations) return false;
    if (record.digest.size() < kMinDigestLength || record.digest.size() > kMaxDigestLength) return false;
    // The salt length comes from the record and is cast to int for the derivation below.
    if (record.salt.size() > static_cast<size_t>(INT_MAX)) return false;
    // The length follows the stored digest, not kKeyLength, so a record with a 64-byte digest is
    // checked over all 64 bytes.
    std::vector<uint8_t> key(record.digest.size());
    const bool derived = PBKDF2_HMAC(digestName.c_str(), password.c_str(), record.salt.data(),
                                     static_cast<int>(record.salt.size()), static_cast<unsigned>(record.iterations),
                                     static_cast<int>(key.size()), key.data()) == VML_OK;
    // The comparison runs only after a successful derivation; otherwise key would still hold its
    // initial zeros. The key is wiped in either case before the return.
    const bool same = derived && sameBytes(record.digest, key.data(), key.size());
    OPENSSL_cleanse(key.data(), key.size());
    return same;
}

}  // namespace TQCryptoService
