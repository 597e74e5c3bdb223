/*
 * Computes keyed HMACs with keys from the default keystore and checks them against a record kept
 * beside the data. The record travels as compact JSON wrapped in base64, so the text overloads
 * only convert and pass on to the overloads that take a SigningData_t. Generation stores the key
 * version it was given, and validation asks the keystore for exactly that version, recomputes the
 * MAC and compares. Generation reports result codes, while validation folds every refusal it
 * detects into false.
 */
#include "vaultmere/tq_signing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

#include "record_json.h"
#include "vaultmere/evp.h"
#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"

namespace TQCryptoService {

using detail::base64Of;
using detail::bytesOfBase64;
using detail::member;

SigningData_t::SigningData_t() = default;
SigningData_t::SigningData_t(const SigningData_t&) = default;
SigningData_t::SigningData_t(SigningData_t&&) noexcept = default;
SigningData_t& SigningData_t::operator=(const SigningData_t&) = default;
SigningData_t& SigningData_t::operator=(SigningData_t&&) noexcept = default;
SigningData_t::~SigningData_t() = default;

// The MAC is raw bytes, so it goes into the JSON as base64; the outer encoding in
// SerializeSigningData then covers it a second time.
void SigningDataToJson(const SigningData_t& record, flJson::Value& out)
{
    out["dn"] = record.digestName;
    out["hm"] = base64Of(record.hmac);
    out["kn"] = record.keyName;
    out["kv"] = record.keyVersion;
    out["v"] = record.version;
}

// Fields are assigned as they are read, so a false return can leave the record half filled. A
// conversion that throws std::runtime_error counts as a malformed record; other exception types
// pass through to the caller.
bool SigningDataFromJson(SigningData_t& record, const flJson::Value& json)
{
    try {
        const flJson::Value* v = member(json, "v");
        if (!v) return false;
        record.version = static_cast<uint32_t>(v->asInt());
        // Version 0 ends the reading with success: the other members are neither required nor
        // looked at, and their fields keep what they held.
        if (record.version == 0) return true;
        const flJson::Value* dn = member(json, "dn");
        if (!dn) return false;
        record.digestName = dn->asString();
        const flJson::Value* kn = member(json, "kn");
        if (!kn) return false;
        record.keyName = kn->asString();
        const flJson::Value* kv = member(json, "kv");
        if (!kv) return false;
        record.keyVersion = kv->asInt();
        const flJson::Value* hm = member(json, "hm");
        if (!hm) return false;
        record.hmac = bytesOfBase64(hm->asString());
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string SigningDataToJsonStr(const SigningData_t& record)
{
    flJson::Value value;
    SigningDataToJson(record, value);
    return flJson::toCompactString(value);
}

bool SigningDataFromJsonStr(SigningData_t& record, std::string json)
{
    flJson::Value root;
    if (!detail::parseJson(json, root)) return false;
    return SigningDataFromJson(record, root);
}

std::string SerializeSigningData(SigningData_t& record) { return detail::base64OfText(SigningDataToJsonStr(record)); }

// Undoes SerializeSigningData in reverse order: base64 first, then the JSON parse, then the
// members.
bool DeserializeSigningData(SigningData_t& record, std::string recordText)
{
    return SigningDataFromJsonStr(record, base64_decode(recordText));
}

// The manager must not be null, since generating and validating dereference it without a check.
TQSigning::TQSigning(const std::shared_ptr<CTQKeystoreMgr>& manager) : _keystoreMgr(manager) {}
TQSigning::TQSigning(const TQSigning&) = default;
TQSigning& TQSigning::operator=(const TQSigning&) = default;
TQSigning::~TQSigning() = default;

uint64_t TQSigning::generateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                                 std::string& recordText) const
{
    SigningData_t record;
    // The caller's text is replaced only on success; after an error it still holds its earlier
    // content.
    const uint64_t r = generateHMAC(digestName, keyName, data, size, record);
    if (r == VML_OK) recordText = SerializeSigningData(record);
    return r;
}

uint64_t TQSigning::generateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                                 SigningData_t& record) const
{
    const std::shared_ptr<ITQKeyStore> keystore = _keystoreMgr->GetKeystore(kDefaultKeystoreName);
    if (!keystore) return VML_KEYSTORE_NOT_CONFIGURED;
    SecureBlock key;
    TQKeyControlData meta;
    // Version 0 is requested here, and the version reported in meta is what goes into the record.
    if (const int r = keystore->getKey(keyName, key, meta, 0)) return keystoreCode(static_cast<uint32_t>(r));
    // EVPHMAC takes int lengths. Without this check a size of 4294967301 would narrow to 5 and the
    // MAC would cover only five bytes.
    if (size > static_cast<uint64_t>(INT_MAX) || key.size() > static_cast<size_t>(INT_MAX))
        return VML_INVALID_ARGUMENTS;
    uint8_t mac[EVP_MAX_MD_SIZE];
    int length = 0;
    if (const uint64_t r = EVPHMAC(digestName.c_str(), key.data(), static_cast<int>(key.size()), data,
                                   static_cast<int>(size), mac, length))
        return r;
    // The record is filled only once the MAC exists, so every earlier return leaves it untouched.
    record.version = 1;
    record.digestName = digestName;
    record.keyName = keyName;
    record.keyVersion = meta.version;
    record.hmac.assign(mac, mac + length);
    return VML_OK;
}

bool TQSigning::validateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                             std::string recordText) const
{
    SigningData_t record;
    if (!DeserializeSigningData(record, recordText)) return false;
    return validateHMAC(digestName, keyName, data, size, record);
}

// The MAC is computed with the caller's digestName; record.digestName is not consulted. A record
// made with sha1 (20 bytes) and checked as sha256 (32 bytes) therefore fails on length.
bool TQSigning::validateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                             const SigningData_t& record) const
{
    if (keyName != record.keyName) return false;
    const std::shared_ptr<ITQKeyStore> keystore = _keystoreMgr->GetKeystore(kDefaultKeystoreName);
    if (!keystore) return false;
    SecureBlock key;
    TQKeyControlData meta;
    // Asking for the recorded version lets a record be checked against the key it names, even if a
    // request for version 0 now yields another one.
    if (keystore->getKey(keyName, key, meta, record.keyVersion) != 0) return false;
    if (size > static_cast<uint64_t>(INT_MAX) || key.size() > static_cast<size_t>(INT_MAX)) return false;
    uint8_t mac[EVP_MAX_MD_SIZE];
    int length = 0;
    if (EVPHMAC(digestName.c_str(), key.data(), static_cast<int>(key.size()), data, static_cast<int>(size), mac,
                length) != VML_OK)
        return false;
    // The lengths are compared first so that CRYPTO_memcmp cannot read past the stored MAC. Its
    // running time does not depend on where the bytes differ, unlike memcmp.
    return record.hmac.size() == static_cast<size_t>(length) &&
           CRYPTO_memcmp(record.hmac.data(), mac, static_cast<size_t>(length)) == 0;
}

}  // namespace TQCryptoService
