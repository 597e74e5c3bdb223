#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vaultmere/vml_export.h"

namespace flJson {
class Value;
}

namespace TQCryptoService {

// The metadata of one encryption; the cipher text travels beside it.
struct VML_API CipherMeta_t {
    int32_t version = 0;
    std::string cipherName;
    std::vector<uint8_t> iv;
    std::string keyName;
    int32_t keyVersion = 0;
    std::vector<uint8_t> salt;
    int32_t iterations = 0;
    std::string digestName;

    CipherMeta_t();
    CipherMeta_t(const CipherMeta_t&);
    CipherMeta_t(CipherMeta_t&&) noexcept;
    CipherMeta_t& operator=(const CipherMeta_t&);
    CipherMeta_t& operator=(CipherMeta_t&&) noexcept;
    ~CipherMeta_t();
};

VML_API void CipherMetaToJson(const CipherMeta_t& meta, flJson::Value& out);
VML_API std::string CipherMetaToJsonStr(const CipherMeta_t& meta);
VML_API std::string CipherToJsonStr(const CipherMeta_t& meta, const std::vector<uint8_t> cipher);
// The record: base64 of the compact JSON text (members in byte order, final line feed).
VML_API std::string SeralizeCipherData(const CipherMeta_t& meta, const std::vector<uint8_t> cipher);

VML_API bool CipherMetaFromJson(const flJson::Value& value, CipherMeta_t& meta);
VML_API bool CipherMetaFromJsonStr(std::string json, CipherMeta_t& meta);
VML_API bool CipherFromJsonStr(std::string json, CipherMeta_t& meta, std::vector<uint8_t>& cipher);
VML_API bool DeserialzeCipherData(std::string record, CipherMeta_t& meta, std::vector<uint8_t>& cipher);

}  // namespace TQCryptoService
