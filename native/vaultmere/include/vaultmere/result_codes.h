#pragma once

#include <cstdint>
#include <string>

#include "vaultmere/vml_export.h"

namespace TQCryptoService {

// A result code: the high half names the domain, the low half the code.
inline constexpr uint64_t kDomainLibrary = 0;
inline constexpr uint64_t kDomainKeystore = 1;
inline constexpr uint64_t kDomainOpenSsl = 2;

inline constexpr uint64_t VML_OK = 0;
inline constexpr uint64_t VML_UNSPECIFIED = 1;
inline constexpr uint64_t VML_INVALID_ARGUMENTS = 2;
inline constexpr uint64_t VML_UNSUPPORTED_CIPHER = 3;
inline constexpr uint64_t VML_UNSUPPORTED_DIGEST = 4;
inline constexpr uint64_t VML_CORRUPTED_DATA = 5;
inline constexpr uint64_t VML_META_INCOMPATIBLE = 6;
inline constexpr uint64_t VML_INVALID_IV_LENGTH = 7;
inline constexpr uint64_t VML_MISMATCHED_KEY = 8;
inline constexpr uint64_t VML_KEY_NOT_ACTIVE = 9;
inline constexpr uint64_t VML_KEY_EXPIRED = 10;
inline constexpr uint64_t VML_SSV_UNAVAILABLE = 11;
inline constexpr uint64_t VML_KEYSTORE_NOT_CONFIGURED = 0xFFFFFFFFull;

constexpr uint64_t keystoreCode(uint32_t code) { return (kDomainKeystore << 32) | code; }
constexpr uint64_t openSslCode(uint32_t code) { return (kDomainOpenSsl << 32) | code; }

// The OpenSSL-domain code of the oldest queued error; the rest of the
// thread's queue is dropped so that later calls do not report stale errors.
uint64_t lastOpenSslError();

VML_API bool InitLibrary();
VML_API std::string VmlErrorReason(uint64_t code);

}  // namespace TQCryptoService
