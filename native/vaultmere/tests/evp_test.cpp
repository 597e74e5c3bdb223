/*
 * Holds the EVP wrappers to outside references: the openssl command run on the same input, known
 * test vectors, and round trips through the matching decrypt or decode call. Inputs for the
 * command go through a file in a TempDir, and its printed result is trimmed and, where needed,
 * lowercased before it is compared with hex(). Failures are checked by exact result code, and in
 * places by outputs that must stay as they were. The tests share only the constant key and IV, so
 * they can run in any order, but the openssl program must be on the path.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "test_util.h"
#include "vaultmere/evp.h"
#include "vaultmere/result_codes.h"

using namespace TQCryptoService;
using vaultmere_test::hex;
using vaultmere_test::run;
using vaultmere_test::trim;
using vaultmere_test::unhex;

namespace {

// 64 hex digits give the 32 key bytes and 32 digits give the 16 IV bytes that aes-256-cbc needs.
// Both stay in hex because the openssl command line takes them in that form.
const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kIvHex = "f0e0d0c0b0a090807060504030201000";

// The value part of "openssl dgst/mac" output lines such as "SHA2-256(stdin)= ab12".
std::string afterEquals(const std::string& line)
{
    // The search runs from the right, so an "= " inside a file name earlier in the line does no
    // harm. A line without "= " is used whole, which is what "openssl mac" output needs, as it
    // prints the bare hex.
    const auto at = line.rfind("= ");
    return trim(at == std::string::npos ? line : line.substr(at + 2));
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, so the character goes through
    // unsigned char first.
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(EvpTest, CipherParametersByName)
{
    EXPECT_EQ(EVPGetCipherKeyLength("aes-256-cbc"), 32);
    EXPECT_EQ(EVPGetCipherIvLength("aes-256-cbc"), 16);
    EXPECT_EQ(EVPGetCipherBlockSize("aes-256-cbc"), 16);
    // An unknown cipher name gives -1 from all three getters, so callers must test for it before
    // using the result as a size.
    EXPECT_EQ(EVPGetCipherKeyLength("no-such-cipher"), -1);
    EXPECT_EQ(EVPGetCipherIvLength("no-such-cipher"), -1);
    EXPECT_EQ(EVPGetCipherBlockSize("no-such-cipher"), -1);
}

TEST(EvpTest, Aes256CbcMatchesTheOpensslCommand)
{
    vaultmere_test::TempDir dir;
    const auto key = unhex(kKeyHex);
    // The same IV buffer serves every length and both directions, while the reference starts from
    // kIvHex each time. A call that changed the buffer would break the next comparison.
    auto iv = unhex(kIvHex);
    // The lengths sit on both sides of the 16-byte block edge, plus the empty text and one of
    // several blocks.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
        std::string plain;
        for (size_t i = 0; i < n; ++i) plain += static_cast<char>('a' + i % 26);
        const std::string file = dir.write("plain", plain);
        const std::string reference =
            run("openssl enc -aes-256-cbc -nosalt -K " + kKeyHex + " -iv " + kIvHex + " -in " + file);
        // Padding adds 1 to 16 bytes, so n + 16 is the least room that fits every length: 16 plain
        // bytes fill all 32.
        std::vector<uint8_t> out(n + 16);
        int outLength = 0;
        ASSERT_EQ(EVPEncrypt("aes-256-cbc", key.data(), 32, iv.data(), 16,
                             reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(n), out.data(),
                             outLength),
                  0u)
            << n;
        // A full block still gets a whole block of padding: 0 and 15 give 16, 16 and 17 give 32,
        // and 100 gives 112.
        EXPECT_EQ(static_cast<size_t>(outLength), (n / 16 + 1) * 16) << n;
        EXPECT_EQ(hex(out.data(), outLength), hex(reference)) << n;

        // OpenSSL's decrypt update may need up to one block more than its input, hence the extra
        // 16 bytes, though the plain text is shorter than the cipher text.
        std::vector<uint8_t> back(outLength + 16);
        int backLength = 0;
        ASSERT_EQ(EVPDecrypt("aes-256-cbc", key.data(), 32, iv.data(), 16, out.data(), outLength, back.data(),
                             backLength),
                  0u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), backLength), plain);
    }
}

TEST(EvpTest, LengthChecksComeBeforeAnyKeyUse)
{
    const std::vector<uint8_t> key(32), shortKey(16);
    std::vector<uint8_t> iv(16), shortIv(8), out(64);
    const uint8_t in[4] = {1, 2, 3, 4};
    int outLength = 0;
    // Lengths are taken from the vectors themselves, so a short row also passes a truly short
    // buffer. The last row fixes the order of the checks: with both lengths wrong, the key is
    // reported.
    struct Row {
        const char* name;
        const std::vector<uint8_t>* key;
        std::vector<uint8_t>* iv;
        uint64_t expected;
    } rows[] = {
        {"short key", &shortKey, &iv, VML_MISMATCHED_KEY},
        {"short iv", &key, &shortIv, VML_INVALID_IV_LENGTH},
        {"both wrong reports the key", &shortKey, &shortIv, VML_MISMATCHED_KEY},
    };
    for (auto& row : rows) {
        EXPECT_EQ(EVPEncrypt("aes-256-cbc", row.key->data(), static_cast<int>(row.key->size()), row.iv->data(),
                             static_cast<int>(row.iv->size()), in, 4, out.data(), outLength),
                  row.expected)
            << row.name;
    }
    EXPECT_EQ(EVPEncrypt("no-such-cipher", key.data(), 32, iv.data(), 16, in, 4, out.data(), outLength),
              VML_UNSUPPORTED_CIPHER);
}

TEST(EvpTest, SecureBlockFormDrawsAFreshIvAndRoundTrips)
{
    const auto keyBytes = unhex(kKeyHex);
    const SecureBlock key(keyBytes.data(), keyBytes.size());
    std::string iv1, iv2, c1, c2, back;
    // This overload makes the IV itself and hands it back through its third argument; the caller
    // must keep it for decryption. Key and text are the same in both calls, so only the IV can
    // make c1 and c2 differ.
    ASSERT_EQ(EVPEncrypt("aes-256-cbc", key, iv1, "attack at dawn", c1), 0u);
    ASSERT_EQ(EVPEncrypt("aes-256-cbc", key, iv2, "attack at dawn", c2), 0u);
    EXPECT_EQ(iv1.size(), 16u);
    EXPECT_NE(iv1, iv2);
    EXPECT_NE(c1, c2);
    ASSERT_EQ(EVPDecrypt("aes-256-cbc", key, iv1, c1, back), 0u);
    EXPECT_EQ(back, "attack at dawn");

    // On failure neither output string may be touched, so a caller's earlier contents survive.
    std::string untouchedIv = "keep", untouchedOut = "keep";
    EXPECT_EQ(EVPEncrypt("no-such-cipher", key, untouchedIv, "x", untouchedOut), VML_UNSUPPORTED_CIPHER);
    EXPECT_EQ(untouchedIv, "keep");
    EXPECT_EQ(untouchedOut, "keep");
}

TEST(EvpTest, WrongKeyFailsInTheOpenSslDomain)
{
    const auto keyBytes = unhex(kKeyHex);
    const SecureBlock key(keyBytes.data(), keyBytes.size());
    std::vector<uint8_t> otherBytes = keyBytes;
    // Flipping one bit keeps the key at 32 bytes, so the length check passes and the failure has
    // to come from the decryption itself.
    otherBytes[0] ^= 1;
    const SecureBlock other(otherBytes.data(), otherBytes.size());
    std::string iv, cipher, back;
    // A wrong key passes the padding test about once in 256 tries; take the
    // first plain text whose wrong-key decryption is rejected.
    uint64_t r = 0;
    // The upper 32 bits of a result code hold its domain. The loop ends at the first rejection
    // from OpenSSL, and 64 tries make it practically certain that one turns up.
    for (int i = 0; i < 64 && (r >> 32) != kDomainOpenSsl; ++i) {
        ASSERT_EQ(EVPEncrypt("aes-256-cbc", key, iv, "message " + std::to_string(i), cipher), 0u);
        r = EVPDecrypt("aes-256-cbc", other, iv, cipher, back);
    }
    EXPECT_EQ(r >> 32, kDomainOpenSsl);
}

TEST(EvpTest, Sha256MatchesTheOpensslCommand)
{
    vaultmere_test::TempDir dir;
    const std::string file = dir.write("abc", "abc");
    const std::string reference = afterEquals(run("openssl dgst -sha256 " + file));
    uint8_t out[64];
    int outLength = 0;
    ASSERT_EQ(EVPDigest("sha256", reinterpret_cast<const uint8_t*>("abc"), 3, out, outLength), 0u);
    EXPECT_EQ(outLength, 32);
    EXPECT_EQ(hex(out, outLength), reference);
    // Tying the command's output to the known value as well shows a wrongly parsed reference as
    // its own failure.
    EXPECT_EQ(reference, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(EVPDigest("no-such-digest", out, 1, out, outLength), VML_UNSUPPORTED_DIGEST);
}

TEST(EvpTest, HmacSha256MatchesRfc4231CaseOneAndTheOpensslCommand)
{
    vaultmere_test::TempDir dir;
    std::string keyHex;
    for (int i = 0; i < 20; ++i) keyHex += "0b";
    const std::string file = dir.write("data", "Hi There");
    // "openssl mac" prints uppercase hex while hex() gives lowercase, so the reference is
    // lowercased first.
    const std::string reference =
        lower(afterEquals(run("openssl mac -digest SHA256 -macopt hexkey:" + keyHex + " -in " + file + " HMAC")));
    const auto key = unhex(keyHex);
    uint8_t out[64];
    int outLength = 0;
    ASSERT_EQ(EVPHMAC("sha256", key.data(), 20, reinterpret_cast<const uint8_t*>("Hi There"), 8, out, outLength), 0u);
    EXPECT_EQ(hex(out, outLength), reference);
    EXPECT_EQ(reference, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(EVPHMAC("no-such-digest", key.data(), 20, key.data(), 1, out, outLength), VML_UNSUPPORTED_DIGEST);
}

TEST(EvpTest, HmacWithAnEmptyKeyMatchesTheOpensslCommand)
{
    vaultmere_test::TempDir dir;
    const std::string file = dir.write("data", "payload");
    const std::string reference =
        lower(afterEquals(run("openssl mac -digest SHA256 -macopt hexkey: -in " + file + " HMAC")));
    uint8_t out[64];
    int outLength = 0;
    // A null key of length 0 must count as an empty key. OpenSSL's HMAC_Init_ex reads a null key
    // pointer as "keep the present key", so the two meanings must not be mixed up.
    ASSERT_EQ(EVPHMAC("sha256", nullptr, 0, reinterpret_cast<const uint8_t*>("payload"), 7, out, outLength), 0u);
    EXPECT_EQ(hex(out, outLength), reference);
}

TEST(EvpTest, Pbkdf2MatchesRfc7914AndTheOpensslCommand)
{
    std::string reference = trim(run(
        "openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt pass:passwd -kdfopt salt:salt -kdfopt iter:1 PBKDF2"));
    std::string compact;
    // The kdf command prints uppercase byte pairs with colons, so "55:AC:04" has to become
    // "55ac04" before comparison.
    for (char c : lower(reference))
        if (c != ':') compact += c;
    uint8_t out[64];
    // 64 bytes take two SHA-256 blocks, so the step from the first PBKDF2 block to the second is
    // covered too.
    ASSERT_EQ(PBKDF2_HMAC("sha256", "passwd", reinterpret_cast<const uint8_t*>("salt"), 4, 1, 64, out), 0u);
    EXPECT_EQ(hex(out, 64), compact);
    EXPECT_EQ(hex(out, 64),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(PBKDF2_HMAC("no-such-digest", "p", out, 1, 1, 16, out), VML_UNSUPPORTED_DIGEST);
}

TEST(EvpTest, Pbkdf2PasswordEndsAtItsFirstZeroByte)
{
    uint8_t a[32] = {}, b[32] = {};
    // The explicit length 9 keeps the bytes after the zero in the string; c_str() then hands over
    // all of them, yet only "pass" may count.
    const std::string withZero("pass\0word", 9);
    ASSERT_EQ(PBKDF2_HMAC("sha256", withZero.c_str(), a, 0, 10, 32, a), 0u);
    ASSERT_EQ(PBKDF2_HMAC("sha256", "pass", b, 0, 10, 32, b), 0u);
    EXPECT_EQ(hex(a, 32), hex(b, 32));
}

TEST(EvpTest, Base64WithoutLineBreaks)
{
    EXPECT_EQ(base64_encode(reinterpret_cast<const uint8_t*>("abc"), 3), "YWJj");
    EXPECT_EQ(base64_encode(nullptr, 0), "");
    std::vector<uint8_t> hundred(100);
    // The cast keeps the low 8 bits, so index 37 (259) becomes 3 and the data also holds values
    // above 127.
    for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = static_cast<uint8_t>(i * 7);
    const std::string text = base64_encode(hundred.data(), 100);
    // 100 bytes make 34 groups of three, the last one padded, and 34 * 4 = 136. That is past the
    // 64 characters at which OpenSSL breaks lines by default.
    EXPECT_EQ(text.size(), 136u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    vaultmere_test::TempDir dir;
    const std::string file = dir.write("bytes", std::string(hundred.begin(), hundred.end()));
    EXPECT_EQ(text, trim(run("openssl base64 -A -in " + file)));

    EXPECT_EQ(base64_decode("YWJj"), "abc");
    EXPECT_EQ(base64_decode(""), "");
    EXPECT_EQ(base64_decode(text), std::string(hundred.begin(), hundred.end()));
}

TEST(EvpTest, Base64DecodesLongTextsWhole)
{
    // Large enough that the filter hands its output over in several reads.
    std::string big(100000, '\0');
    // 31 is odd, so the low byte runs through all 256 values before it repeats: index 0 gives 7,
    // index 8 gives 255 and index 9 gives 30.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    const std::string text = base64_encode(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    EXPECT_EQ(base64_decode(text), big);
}

TEST(EvpTest, RandomBytesAreFreshEachCall)
{
    // Both buffers start as zeros, so calls that reported success without writing would leave them
    // equal and fail the comparison.
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(EVPRandomBytes(a, 32));
    ASSERT_TRUE(EVPRandomIV(b, 32));
    EXPECT_NE(hex(a, 32), hex(b, 32));
    // A request for zero bytes counts as success.
    EXPECT_TRUE(EVPRandomSalt(a, 0));
}

}  // namespace
