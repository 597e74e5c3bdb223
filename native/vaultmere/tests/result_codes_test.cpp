/*
 * Checks the text that VmlErrorReason gives for a 64-bit result code, whose upper half names a
 * domain and whose lower half is the code within it. Fixed texts are compared row by row from a
 * table. For the OpenSSL domain the test provokes a real failure through EVPDecrypt and takes the
 * expected text from the openssl command, which therefore has to be installed.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "test_util.h"
#include "vaultmere/evp.h"
#include "vaultmere/result_codes.h"

using namespace TQCryptoService;

namespace {

struct ReasonRow {
    uint64_t code;
    const char* text;
};

// The rows cover the named codes of domains 0 and 1 and the values around them. Unnamed codes
// still get a text of their own domain: 0xC gives the VML one, 0x100000014 the KEYSTORE one, and
// 0x300000000, whose domain has no table, the bare one.
const ReasonRow kReasonRows[] = {
    {0x0, "VML succeed with no error"},
    {0x1, "VML unspecified error"},
    {0x2, "VML invalid API arguments"},
    {0x3, "VML unsupported cipher algorithm name"},
    {0x4, "VML unsupported digest algorithm name"},
    {0x5, "VML corrupted data"},
    {0x6, "VML meta data fields incompatible with crypto function"},
    {0x7, "VML invalid IV length"},
    {0x8, "VML mismatched key"},
    {0x9, "VML key not active"},
    {0xA, "VML key expired"},
    {0xB, "SSV file not found or corrupted"},
    {0xC, "VML undefined error"},
    {0xFFFFFFFE, "VML undefined error"},
    {0xFFFFFFFF, "VML keystore not configured"},
    {0x100000000, "KEYSTORE succeed with no error"},
    {0x100000001, "KEYSTORE operation failure due to database error"},
    {0x100000002, "KEYSTORE operation failure due to wrong MAP"},
    {0x100000003, "KEYSTORE key already exists"},
    {0x100000004, "KEYSTORE key not found"},
    {0x100000005, "KEYSTORE key version already exists"},
    {0x100000006, "KEYSTORE key version not found"},
    {0x100000007, "KEYSTORE active key version already exists"},
    {0x100000008, "KEYSTORE init failure due to wrong MAK"},
    {0x100000009, "KEYSTORE init failure due to wrong component id"},
    {0x10000000A, "KEYSTORE init failure due to SSV not initialized"},
    {0x10000000B, "KEYSTORE init failure due to invalid SSV data"},
    {0x10000000C, "KEYSTORE unspecified error"},
    {0x10000000D, "KEYSTORE unspecified error"},
    {0x10000000E, "KEYSTORE init failure due to no permission to read SSV data"},
    {0x10000000F, "Corrupted keystore data"},
    {0x100000010, "KEYSTORE operation not supported by the keystore"},
    {0x100000011, "KEYSTORE invalid parameters provided for the operation"},
    {0x100000012, "KEYSTORE undefined error"},
    {0x100000013, "KEYSTORE unspecified error"},
    {0x100000014, "KEYSTORE undefined error"},
    {0x1FFFFFFFF, "KEYSTORE undefined error"},
    {0x300000000, "undefined error"},
    {0xFFFFFFFFFFFFFFFF, "undefined error"},
};

TEST(VmlErrorReasonTest, EveryRowOfTheTables)
{
    for (const auto& row : kReasonRows)
        EXPECT_EQ(VmlErrorReason(row.code), row.text) << "code 0x" << std::hex << row.code;
}

TEST(VmlErrorReasonTest, OpenSslDomainGivesOpenSslsOwnText)
{
    // A real failure: AES-CBC decryption of one block whose padding is wrong.
    uint8_t key[32] = {};
    uint8_t iv[16] = {};
    uint8_t in[16] = {};
    uint8_t out[48];
    int outLength = 0;
    // Zero lies in domain 0, so the search loop runs at least once.
    uint64_t code = 0;
    // Find a block that does not decrypt to valid padding (almost any does not).
    for (int i = 0; i < 256 && (code >> 32) != kDomainOpenSsl; ++i) {
        // Only the first byte changes while key and IV stay zero, so each run tries the same
        // blocks in the same order and stops at the same one.
        in[0] = static_cast<uint8_t>(i);
        outLength = 0;
        code = EVPDecrypt("aes-256-cbc", key, 32, iv, 16, in, 16, out, outLength);
    }
    // Without this check, a search that found no failing block would go on to compare texts for a
    // code that is not OpenSSL's.
    ASSERT_EQ(code >> 32, kDomainOpenSsl);
    char hexCode[16];
    // The cast drops the domain half, since openssl errstr expects just OpenSSL's own code in
    // hexadecimal.
    std::snprintf(hexCode, sizeof hexCode, "%x", static_cast<uint32_t>(code));
    const std::string reference = vaultmere_test::trim(vaultmere_test::run(std::string("openssl errstr ") + hexCode));
    EXPECT_EQ(VmlErrorReason(code), reference);
    // Ties the text to the padding failure, so two equal but unrelated messages cannot pass.
    EXPECT_NE(VmlErrorReason(code).find("bad decrypt"), std::string::npos);
    EXPECT_LE(VmlErrorReason(code).size(), 1023u);
}

}  // namespace
