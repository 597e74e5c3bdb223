/*
 * Produces and checks salted digests, checksums and password hashes, using HashingData_t as the
 * common result and JSON or a serialized string as its portable form. A generate call fills a
 * record, which the matching validate call later takes together with the original input. TQHashing
 * declares no data members, so what a later check needs has to travel in the record or in the
 * arguments.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vaultmere/vml_export.h"

namespace flJson {
class Value;
}

namespace TQCryptoService {

// A salted digest, checksum or password hash.
struct VML_API HashingData_t {
    int32_t version = 0;
    // Belongs with the digest: the same password and salt hashed with 1000 rounds and with 2000
    // give different results.
    int32_t iterations = 0;
    std::string digestName;
    // A different salt gives a different digest for the same input, so check a record by
    // validating the input, not by comparing the digests of two records.
    std::vector<uint8_t> salt;
    std::vector<uint8_t> digest;

    HashingData_t();
    HashingData_t(const HashingData_t&);
    // Being noexcept lets a growing std::vector move its records instead of copying them.
    HashingData_t(HashingData_t&&) noexcept;
    HashingData_t& operator=(const HashingData_t&);
    HashingData_t& operator=(HashingData_t&&) noexcept;
    ~HashingData_t();
};

VML_API void HashingDataToJson(const HashingData_t& record, flJson::Value& out);
// The destination comes first here, the reverse of CipherMetaFromJson, which takes the JSON value
// first. Use record only after a true result.
VML_API bool HashingDataFromJson(HashingData_t& record, const flJson::Value& json);
VML_API std::string HashingDataToJsonStr(const HashingData_t& record);
VML_API bool HashingDataFromJsonStr(HashingData_t& record, std::string json);
// record is a non-const reference, so a const or temporary record is rejected here, though
// HashingDataToJsonStr accepts one.
VML_API std::string SerializeHashingData(HashingData_t& record);
VML_API bool DeserializeHashingData(HashingData_t& record, std::string recordText);

// Digests, checksums, derived keys and password hashes. Text forms work
// through the record forms by virtual calls.
class VML_API TQHashing {
public:
    TQHashing();
    TQHashing(const TQHashing&);
    TQHashing(TQHashing&&) noexcept;
    TQHashing& operator=(const TQHashing&);
    TQHashing& operator=(TQHashing&&) noexcept;

    // The type of the last argument selects text or record output. A subclass that overrides just
    // one overload hides the others of that name unless it adds a using declaration.
    virtual uint64_t generateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                                    std::string& recordText) const;
    virtual uint64_t generateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                                    HashingData_t& record) const;
    virtual bool validateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                                const std::string& recordText) const;
    // Pass the digest name the record was generated with, since another algorithm yields a
    // different value for the same data.
    virtual bool validateDigest(std::string digestName, const uint8_t* data, uint64_t size,
                                const HashingData_t& record) const;
    virtual uint64_t generateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                      std::string& recordText) const;
    virtual uint64_t generateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                      HashingData_t& record) const;
    virtual bool validateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                  const std::string& recordText) const;
    virtual bool validateCheckSum(std::string digestName, const uint8_t* data, uint64_t size,
                                  const HashingData_t& record) const;
    // Has no record form and no validate counterpart. out is an ordinary string, so the derived
    // key is not wiped on release as it would be in a SecureBlock.
    virtual uint64_t generateDerivedKey(const std::string& digestName, const std::string& secret,
                                        std::string& out) const;
    virtual uint64_t generatePasswordHash(std::string digestName, std::string password,
                                          std::string& recordText) const;
    virtual uint64_t generatePasswordHash(std::string digestName, std::string password,
                                          HashingData_t& record) const;
    virtual bool validatePasswordHash(std::string digestName, std::string password,
                                      const std::string& recordText) const;
    // A hash cannot be turned back into its password, so checking means hashing the candidate with
    // the record's salt and iterations. A check therefore costs about as much as generating the
    // hash.
    virtual bool validatePasswordHash(std::string digestName, std::string password,
                                      const HashingData_t& record) const;
};

}  // namespace TQCryptoService
