/*
 * Turns a 64-bit result code into readable text. The upper 32 bits select a domain and the lower
 * 32 the error within it: OpenSSL codes go to OpenSSL's own formatter, while the other two domains
 * index fixed tables. A code outside the tables or domains still gets a generic text.
 */
#include "vaultmere/result_codes.h"

#include <openssl/err.h>

#include <array>
#include <string_view>

namespace TQCryptoService {

namespace {

// The position is the error number, so entries must not be reordered: index 5 is "VML corrupted
// data".
constexpr std::array<std::string_view, 12> kLibraryTexts{
    "VML succeed with no error",
    "VML unspecified error",
    "VML invalid API arguments",
    "VML unsupported cipher algorithm name",
    "VML unsupported digest algorithm name",
    "VML corrupted data",
    "VML meta data fields incompatible with crypto function",
    "VML invalid IV length",
    "VML mismatched key",
    "VML key not active",
    "VML key expired",
    "SSV file not found or corrupted",
};

// Indexed the same way. The repeated texts at 12 and 13 hold their slots, which keeps the SSV
// permission error at 14.
constexpr std::array<std::string_view, 20> kKeystoreTexts{
    "KEYSTORE succeed with no error",
    "KEYSTORE operation failure due to database error",
    "KEYSTORE operation failure due to wrong MAP",
    "KEYSTORE key already exists",
    "KEYSTORE key not found",
    "KEYSTORE key version already exists",
    "KEYSTORE key version not found",
    "KEYSTORE active key version already exists",
    "KEYSTORE init failure due to wrong MAK",
    "KEYSTORE init failure due to wrong component id",
    "KEYSTORE init failure due to SSV not initialized",
    "KEYSTORE init failure due to invalid SSV data",
    "KEYSTORE unspecified error",
    "KEYSTORE unspecified error",
    "KEYSTORE init failure due to no permission to read SSV data",
    "Corrupted keystore data",
    "KEYSTORE operation not supported by the keystore",
    "KEYSTORE invalid parameters provided for the operation",
    "KEYSTORE undefined error",
    "KEYSTORE unspecified error",
};

}  // namespace

std::string VmlErrorReason(uint64_t code)
{
    const uint64_t domain = code >> 32;
    const uint32_t low = static_cast<uint32_t>(code & 0xFFFFFFFFull);
    switch (domain) {
    case kDomainOpenSsl: {
        std::array<char, 1024> buffer{};
        // OpenSSL cuts the text to the buffer and ends it with a null, so the string built from it
        // is bounded.
        ERR_error_string_n(low, buffer.data(), buffer.size());
        return std::string(buffer.data());
    }
    case kDomainKeystore:
        return low < kKeystoreTexts.size() ? std::string(kKeystoreTexts[low]) : "KEYSTORE undefined error";
    case kDomainLibrary:
        if (low < kLibraryTexts.size()) return std::string(kLibraryTexts[low]);
        // This is the low word of -1, far past the table, so it needs its own test.
        if (low == 0xFFFFFFFFu) return "VML keystore not configured";
        return "VML undefined error";
    default:
        return "undefined error";
    }
}

}  // namespace TQCryptoService
