/*
 * Wraps the cryptographic primitives as free functions, with ciphers and digests picked by name at
 * run time. The raw-pointer forms write into buffers the caller has already sized, while the
 * string forms return their results in std::string objects. The random functions answer with a
 * bool, but the uint64_t functions return a result code in which 0 is success, so the two kinds
 * must not be tested alike.
 */
#pragma once

#include <cstdint>
#include <string>

#include "vaultmere/secure_block.h"
#include "vaultmere/vml_export.h"

namespace TQCryptoService {

VML_API bool EVPRandomBytes(uint8_t* buffer, unsigned size);
VML_API bool EVPRandomIV(uint8_t* buffer, unsigned size);
VML_API bool EVPRandomSalt(uint8_t* buffer, unsigned size);

VML_API int EVPGetCipherKeyLength(const char* cipherName);
VML_API int EVPGetCipherIvLength(const char* cipherName);
// PKCS padding is why callers need this: with a 16-byte block, 20 bytes of input become 32, and 32
// become 48, because input that already fills its blocks gains a whole one.
VML_API int EVPGetCipherBlockSize(const char* cipherName);

// One-shot cipher steps with PKCS padding; out needs room for inLength plus
// the cipher's block size.
VML_API uint64_t EVPEncrypt(const char* cipherName, const uint8_t* key, int keyLength, uint8_t* iv, int ivLength,
                            const uint8_t* in, int inLength, uint8_t* out, int& outLength);
// For 32 bytes of cipher text and a 16-byte block, out needs 48 bytes, although the plain text
// ends up 16 to 31 bytes long.
VML_API uint64_t EVPDecrypt(const char* cipherName, const uint8_t* key, int keyLength, uint8_t* iv, int ivLength,
                            const uint8_t* in, int inLength, uint8_t* out, int& outLength);

// Draws a fresh IV (returned in iv) and encrypts plain into out.
VML_API uint64_t EVPEncrypt(const char* cipherName, const SecureBlock& key, std::string& iv, const std::string& plain,
                            std::string& out);
// Needs the very iv that the matching EVPEncrypt handed back, so keep it with the cipher text.
VML_API uint64_t EVPDecrypt(const char* cipherName, const SecureBlock& key, const std::string& iv,
                            std::string cipherText, std::string& out);

// No capacity is passed for out, so the caller must provide the full digest size beforehand, such
// as 32 bytes for SHA-256.
VML_API uint64_t EVPDigest(const char* digestName, const uint8_t* data, int size, uint8_t* out, int& outLength);
VML_API uint64_t EVPHMAC(const char* digestName, const uint8_t* key, int keyLength, const uint8_t* data, int size,
                         uint8_t* out, int& outLength);
// The password comes without a length, so one with an embedded zero byte cannot be passed whole.
// out must hold keyLength bytes.
VML_API uint64_t PBKDF2_HMAC(const char* digestName, const char* password, const uint8_t* salt, int saltLength,
                             unsigned iterations, int keyLength, uint8_t* out);

VML_API std::string base64_encode(const uint8_t* data, unsigned size);
VML_API std::string base64_decode(const std::string& text);

}  // namespace TQCryptoService
