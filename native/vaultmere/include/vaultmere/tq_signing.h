/*
 * Declares a record that holds an HMAC beside its digest name, key name and key version, the
 * conversions between that record and JSON or serialized text, and a polymorphic class that makes
 * and checks such HMACs. The class's calls come in pairs, one exchanging the record as text and
 * the other as a SigningData_t. Key bytes do not pass through these signatures: callers give a key
 * name, and the class holds a shared pointer to a CTQKeystoreMgr.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vaultmere/vml_export.h"

namespace flJson {
// A forward declaration is enough for the references below, so including this header does not pull
// in the JSON library.
class Value;
}

namespace TQCryptoService {

class CTQKeystoreMgr;

// An HMAC under a keystore key.
struct VML_API SigningData_t {
    uint32_t version = 0;
    std::string digestName;
    std::string keyName;
    int32_t keyVersion = 0;
    std::vector<uint8_t> hmac;

    SigningData_t();
    SigningData_t(const SigningData_t&);
    SigningData_t(SigningData_t&&) noexcept;
    SigningData_t& operator=(const SigningData_t&);
    SigningData_t& operator=(SigningData_t&&) noexcept;
    ~SigningData_t();
};

VML_API void SigningDataToJson(const SigningData_t& record, flJson::Value& out);
VML_API bool SigningDataFromJson(SigningData_t& record, const flJson::Value& json);
VML_API std::string SigningDataToJsonStr(const SigningData_t& record);
VML_API bool SigningDataFromJsonStr(SigningData_t& record, std::string json);
// Takes a modifiable record, unlike the JSON writers above, so a const SigningData_t cannot be
// passed.
VML_API std::string SerializeSigningData(SigningData_t& record);
VML_API bool DeserializeSigningData(SigningData_t& record, std::string recordText);

// HMAC records under a key of the keystore registered as "FLSystem".
class VML_API TQSigning {
public:
    explicit TQSigning(const std::shared_ptr<CTQKeystoreMgr>& manager);
    TQSigning(const TQSigning&);
    TQSigning& operator=(const TQSigning&);
    ~TQSigning();

    virtual uint64_t generateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                                  std::string& recordText) const;
    virtual uint64_t generateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                                  SigningData_t& record) const;
    virtual bool validateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                              std::string recordText) const;
    virtual bool validateHMAC(std::string digestName, std::string keyName, const uint8_t* data, uint64_t size,
                              const SigningData_t& record) const;

private:
    // Shared ownership keeps the manager alive for as long as this object holds the pointer.
    std::shared_ptr<CTQKeystoreMgr> _keystoreMgr;
};

}  // namespace TQCryptoService
