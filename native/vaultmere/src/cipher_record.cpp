/*
 * Turns cipher metadata and cipher text into a JSON record and back; the serialized form is that
 * JSON wrapped once more in base64. Writing goes from CipherMetaToJson through CipherToJsonStr,
 * which adds the cipher text, to SeralizeCipherData, and reading runs through the same layers in
 * reverse. Readers return false for a record they cannot use, and may by then have filled part of
 * their outputs.
 */
#include "vaultmere/cipher_record.h"

#include <stdexcept>
#include <utility>

#include "record_json.h"
#include "vaultmere/evp.h"

namespace TQCryptoService {

CipherMeta_t::CipherMeta_t() = default;
CipherMeta_t::CipherMeta_t(const CipherMeta_t&) = default;
CipherMeta_t::CipherMeta_t(CipherMeta_t&&) noexcept = default;
CipherMeta_t& CipherMeta_t::operator=(const CipherMeta_t&) = default;
CipherMeta_t& CipherMeta_t::operator=(CipherMeta_t&&) noexcept = default;
CipherMeta_t::~CipherMeta_t() = default;

using detail::base64Of;
using detail::bytesOfBase64;
using detail::member;
using detail::parseJson;

void CipherMetaToJson(const CipherMeta_t& meta, flJson::Value& out)
{
    out["v"] = meta.version;
    out["cn"] = meta.cipherName;
    out["iv"] = base64Of(meta.iv);
    // Name and version travel together: without a name, kv is left out even if meta holds a
    // version.
    if (!meta.keyName.empty()) {
        out["kn"] = meta.keyName;
        out["kv"] = meta.keyVersion;
    }
    // The digest name decides for salt and iteration count too; when it is empty, neither is
    // written.
    if (!meta.digestName.empty()) {
        out["dn"] = meta.digestName;
        out["sa"] = base64Of(meta.salt);
        out["it"] = meta.iterations;
    }
}

std::string CipherMetaToJsonStr(const CipherMeta_t& meta)
{
    flJson::Value value;
    CipherMetaToJson(meta, value);
    return flJson::toCompactString(value);
}

std::string CipherToJsonStr(const CipherMeta_t& meta, const std::vector<uint8_t> cipher)
{
    flJson::Value value;
    CipherMetaToJson(meta, value);
    value["cd"] = base64Of(cipher);
    return flJson::toCompactString(value);
}

std::string SeralizeCipherData(const CipherMeta_t& meta, const std::vector<uint8_t> cipher)
{
    const std::string json = CipherToJsonStr(meta, cipher);
    return detail::base64OfText(json);
}

bool CipherMetaFromJson(const flJson::Value& value, CipherMeta_t& meta)
{
    try {
        const flJson::Value* v = member(value, "v");
        if (!v) return false;
        meta.version = v->asInt();
        // Version 0 carries no metadata: nothing else is read.
        if (meta.version == 0) return true;
        const flJson::Value* cn = member(value, "cn");
        if (!cn) return false;
        meta.cipherName = cn->asString();
        const flJson::Value* iv = member(value, "iv");
        if (!iv) return false;
        meta.iv = bytesOfBase64(iv->asString());
        // From here on members are optional. An absent one leaves its field in meta as it was, so
        // pass a fresh meta to avoid mixing in values from an earlier record.
        if (const flJson::Value* kn = member(value, "kn")) meta.keyName = kn->asString();
        if (const flJson::Value* kv = member(value, "kv")) meta.keyVersion = kv->asInt();
        if (const flJson::Value* sa = member(value, "sa")) meta.salt = bytesOfBase64(sa->asString());
        if (const flJson::Value* it = member(value, "it")) meta.iterations = it->asInt();
        if (const flJson::Value* dn = member(value, "dn")) meta.digestName = dn->asString();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool CipherMetaFromJsonStr(std::string json, CipherMeta_t& meta)
{
    flJson::Value root;
    if (!parseJson(json, root)) return false;
    return CipherMetaFromJson(root, meta);
}

bool CipherFromJsonStr(std::string json, CipherMeta_t& meta, std::vector<uint8_t>& cipher)
{
    flJson::Value root;
    if (!parseJson(json, root)) return false;
    if (!CipherMetaFromJson(root, meta)) return false;
    if (root.type() != flJson::objectValue) return false;
    try {
        // Required for version 0 as well: {"v":0,"cd":"AAEC"} is accepted and gives the three
        // bytes 00 01 02.
        const flJson::Value* cd = member(root, "cd");
        if (!cd) return false;
        cipher = bytesOfBase64(cd->asString());
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

bool DeserialzeCipherData(std::string record, CipherMeta_t& meta, std::vector<uint8_t>& cipher)
{
    // base64_decode has no error result; text it cannot decode comes back short or empty, and
    // rejecting that is left to the JSON step.
    return CipherFromJsonStr(base64_decode(record), meta, cipher);
}

}  // namespace TQCryptoService
