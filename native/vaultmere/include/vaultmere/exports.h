/*
 * Apart from SetKeystore and CreateDerivedKey, the calls form pairs: one produces a record or
 * cipher text, and its counterpart decrypts or verifies it. SetKeystore comes first for keystore
 * encryption, since EncryptData and DecryptData refer to a keystore by name alone. The creating
 * and decrypting calls return a code in which 0 is success, whereas the Verify calls return true
 * for a match, so their results read in opposite senses.
 */
#pragma once

// Free functions that fix the algorithms and key names, so that a caller
// hands over only data, a password or a record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vaultmere/secure_block.h"
#include "vaultmere/vml_export.h"

namespace TQCryptoService {

// Only a reference to a shared_ptr of this type appears below, so the forward declaration is
// enough; code that implements a keystore includes keystore.h.
class ITQKeyStore;

VML_API bool SetKeystore(const std::string& name, const std::shared_ptr<ITQKeyStore>& keystore);

VML_API uint64_t EncryptData(const uint8_t* data, uint64_t size, std::string& record, const std::string& keystoreName);
VML_API uint64_t EncryptData(const SecureBlock& plain, std::string& record, const std::string& keystoreName);
// A std::string argument lands on this overload, because SecureBlock's constructor from a string
// is explicit.
VML_API uint64_t EncryptData(const std::string& plain, std::string& record, const std::string& keystoreName);
// The plain text arrives in locked pages that are wiped on release; that protection ends for any
// copy made with toString.
VML_API uint64_t DecryptData(const std::string& record, SecureBlock& plain, const std::string& keystoreName);

VML_API uint64_t EncryptWithPassword(const uint8_t* data, uint64_t size, const std::string& password,
                                     std::string& record);
VML_API uint64_t EncryptWithPassword(const std::string& plain, const std::string& password, std::string& record);
VML_API uint64_t EncryptWithPassword(const SecureBlock& plain, const std::string& password, std::string& record);
// Splits the result in two, and both parts must be kept: the matching DecryptWithPassword takes
// the metadata and the cipher text as separate arguments.
VML_API uint64_t EncryptWithPassword(const uint8_t* data, uint64_t size, const std::string& password,
                                     std::string& metaJson, std::vector<uint8_t>& cipherText);
VML_API uint64_t DecryptWithPassword(const std::string& record, const std::string& password, SecureBlock& plain);
// metaJson is a non-const reference, so a temporary or a const string cannot be passed. Unlike a
// SecureBlock, the raw out buffer is not wiped on release, which leaves clearing it to the caller.
VML_API uint64_t DecryptWithPassword(std::string& metaJson, const uint8_t* cipherText, uint64_t size,
                                     const std::string& password, uint8_t* out, uint64_t& outSize);

VML_API uint64_t EncryptWithSSV(const std::string& plain, std::string& out);
VML_API uint64_t DecryptWithSSV(const std::string& cipherText, SecureBlock& plain);
// Treat the resulting string as a byte container: use its size, not its c_str, as cipher bytes can
// include zeros.
VML_API uint64_t EncryptWithSSV_Bin(const std::string& plain, std::string& out);
VML_API uint64_t DecryptWithSSV_Bin(const std::string& cipherBytes, SecureBlock& plain);

// size is an int, so one call describes at most 2147483647 bytes; the HMAC functions below take a
// uint64_t length instead.
VML_API uint64_t CreateChecksum(const uint8_t* data, int size, std::string& record);
VML_API uint64_t CreateChecksum(const std::string& data, std::string& record);
// With only a bool returned, a caller cannot tell changed data from an unreadable record.
VML_API bool VerifyChecksum(const uint8_t* data, int size, const std::string& record);
VML_API bool VerifyChecksum(const std::string& data, const std::string& record);
VML_API uint64_t CreateDigest(const uint8_t* data, int size, std::string& record);
VML_API uint64_t CreateDigest(const std::string& data, std::string& record);
VML_API bool VerifyDigest(const uint8_t* data, int size, const std::string& record);
VML_API bool VerifyDigest(const std::string& data, const std::string& record);
VML_API uint64_t CreateDerivedKey(const std::string& secret, std::string& out);
VML_API uint64_t CreatePasswordHash(const std::string& password, std::string& record);
VML_API bool VerifyPasswordHash(const std::string& password, const std::string& record);

// Neither a key nor a keystore name is passed in, so the key is settled inside. A record verifies
// only where that same key is in use.
VML_API uint64_t CreateHMAC(const uint8_t* data, uint64_t size, std::string& record);
VML_API uint64_t CreateHMAC(const std::string& data, std::string& record);
VML_API bool VerifyHMAC(const uint8_t* data, uint64_t size, const std::string& record);
VML_API bool VerifyHMAC(const std::string& data, const std::string& record);

}  // namespace TQCryptoService
