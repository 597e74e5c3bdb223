/*
 * Seals a message under a fresh random key and splits that key among the members of a group.
 * sealGroup draws the key, encrypts and tags the message, and gives each member one key share
 * followed by the same box. openGroup checks that the boxes agree, rebuilds the key from the
 * shares and lets the tag decide whether it is right. The splitting uses a degree-4 polynomial
 * over GF(2^8), computed on 32 bytes at once; the box is XSalsa20 with Poly1305.
 */
#include "ssv_shares.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "vaultmere/evp.h"

namespace TQCryptoService::detail {

// ---- GF(2^8), bit-sliced: a fixed sequence of word operations, so no table
// is indexed and no branch taken on secret bytes.

GfVector gfLoad(const uint8_t bytes[32])
{
    GfVector v{};
    // Plane b gathers bit b of all 32 bytes, with byte i at bit i. If byte 3 is 0x05, bit 3 is set
    // in planes 0 and 2.
    for (unsigned i = 0; i < 32; ++i)
        for (unsigned b = 0; b < 8; ++b) v.plane[b] |= static_cast<uint32_t>((bytes[i] >> b) & 1u) << i;
    return v;
}

void gfStore(const GfVector& v, uint8_t bytes[32])
{
    for (unsigned i = 0; i < 32; ++i) {
        uint8_t x = 0;
        for (unsigned b = 0; b < 8; ++b) x |= static_cast<uint8_t>(((v.plane[b] >> i) & 1u) << b);
        bytes[i] = x;
    }
}

GfVector gfBroadcast(uint8_t value)
{
    GfVector v{};
    // Subtracting the bit from zero gives 0 or 0xFFFFFFFF, which copies it to all 32 lanes without
    // a branch.
    for (unsigned b = 0; b < 8; ++b) v.plane[b] = 0u - static_cast<uint32_t>((value >> b) & 1u);
    return v;
}

GfVector gfAdd(const GfVector& a, const GfVector& b)
{
    GfVector r{};
    // Addition in this field is XOR and so is subtraction, which is why joinKey uses gfAdd for
    // differences.
    for (unsigned k = 0; k < 8; ++k) r.plane[k] = a.plane[k] ^ b.plane[k];
    return r;
}

namespace {

// Multiplication by x, reduced by x^8 + x^4 + x^3 + x + 1.
GfVector xtime(const GfVector& a)
{
    // These bits would become x^8, so they fold back into planes 0, 1, 3 and 4: 0x80 turns into
    // 0x1b.
    const uint32_t top = a.plane[7];
    GfVector r{};
    r.plane[0] = top;
    r.plane[1] = a.plane[0] ^ top;
    r.plane[2] = a.plane[1];
    r.plane[3] = a.plane[2] ^ top;
    r.plane[4] = a.plane[3] ^ top;
    r.plane[5] = a.plane[4];
    r.plane[6] = a.plane[5];
    r.plane[7] = a.plane[6];
    return r;
}

}  // namespace

GfVector gfMul(const GfVector& a, const GfVector& b)
{
    GfVector r{};
    // Goes through the bits of b from the top, doubling r and then adding a in the lanes where
    // that bit is set. For b = 3, a is added at j = 1, doubled, and added again at j = 0.
    for (int j = 7; j >= 0; --j) {
        r = xtime(r);
        for (unsigned k = 0; k < 8; ++k) r.plane[k] ^= a.plane[k] & b.plane[j];
    }
    return r;
}

// Raises a to the power 254, which is its inverse because a^255 = 1 for nonzero a. Zero maps to
// zero without a special case.
GfVector gfInv(const GfVector& a)
{
    // 254 = 2 + 4 + 8 + 16 + 32 + 64 + 128
    GfVector power = gfMul(a, a);  // a^2
    GfVector result = power;
    for (int i = 0; i < 6; ++i) {
        power = gfMul(power, power);
        result = gfMul(result, power);
    }
    return result;
}

// Each key byte is the constant term of its own polynomial, and the four blocks of 32 coefficient
// bytes supply the terms from x to x^4. Rebuilding the key therefore takes five shares.
std::array<KeyShare, kGroupMembers> splitKey(const uint8_t key[32], const uint8_t coefficients[128])
{
    const GfVector secret = gfLoad(key);
    GfVector c[4];
    for (int k = 0; k < 4; ++k) c[k] = gfLoad(coefficients + 32 * k);
    std::array<KeyShare, kGroupMembers> shares{};
    for (unsigned m = 0; m < kGroupMembers; ++m) {
        // Members start at x = 1 because the polynomial's value at 0 is the key itself.
        const uint8_t xValue = static_cast<uint8_t>(m + 1);
        const GfVector x = gfBroadcast(xValue);
        // Horner: ((c4 x + c3) x + c2) x + c1) x + key
        GfVector y = c[3];
        for (int k = 2; k >= 0; --k) y = gfAdd(gfMul(y, x), c[k]);
        y = gfAdd(gfMul(y, x), secret);
        shares[m][0] = xValue;
        gfStore(y, shares[m].data() + 1);
        OPENSSL_cleanse(&y, sizeof y);
    }
    return shares;
}

// Lagrange interpolation at zero: each share is weighted by the product of xl / (xm + xl) over the
// other members. The x values must be distinct, since two equal ones give a zero inverse and drop
// both shares from the sum. Nothing is checked here; a wrong key shows up later, as a tag mismatch
// in openBox.
void joinKey(const std::array<KeyShare, kGroupMembers>& shares, uint8_t key[32])
{
    GfVector sum{};
    for (unsigned m = 0; m < kGroupMembers; ++m) {
        const GfVector xm = gfBroadcast(shares[m][0]);
        GfVector basis = gfBroadcast(1);
        for (unsigned l = 0; l < kGroupMembers; ++l) {
            if (l == m) continue;
            const GfVector xl = gfBroadcast(shares[l][0]);
            basis = gfMul(basis, gfMul(xl, gfInv(gfAdd(xm, xl))));
        }
        sum = gfAdd(sum, gfMul(gfLoad(shares[m].data() + 1), basis));
    }
    gfStore(sum, key);
    OPENSSL_cleanse(&sum, sizeof sum);
}

// ---- Salsa20 family

namespace {

constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};  // "expand 32-byte k"

// Reads little-endian on any host: the bytes 65 78 70 61 in hex give 0x61707865.
uint32_t load32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// n must be 1 to 31, because a shift by 32 is undefined.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Each step reads words the steps before it have just changed, so the order is part of the
// algorithm.
void quarter(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d)
{
    b ^= rotl(a + d, 7);
    c ^= rotl(b + a, 9);
    d ^= rotl(c + b, 13);
    a ^= rotl(d + c, 18);
}

void rounds20(uint32_t x[16])
{
    // One pass does a column round and a row round, so ten passes make twenty rounds.
    for (int i = 0; i < 10; ++i) {
        // columns
        quarter(x[0], x[4], x[8], x[12]);
        quarter(x[5], x[9], x[13], x[1]);
        quarter(x[10], x[14], x[2], x[6]);
        quarter(x[15], x[3], x[7], x[11]);
        // rows
        quarter(x[0], x[1], x[2], x[3]);
        quarter(x[5], x[6], x[7], x[4]);
        quarter(x[10], x[11], x[8], x[9]);
        quarter(x[15], x[12], x[13], x[14]);
    }
}

// The constants take the diagonal words 0, 5, 10 and 15, the key words 1 to 4 and 11 to 14, and
// the input words 6 to 9.
void initialState(uint32_t s[16], const uint8_t key[32], const uint8_t in[16])
{
    s[0] = kSigma[0];
    s[5] = kSigma[1];
    s[10] = kSigma[2];
    s[15] = kSigma[3];
    for (int i = 0; i < 4; ++i) {
        s[1 + i] = load32(key + 4 * i);
        s[11 + i] = load32(key + 16 + 4 * i);
        s[6 + i] = load32(in + 4 * i);
    }
}

}  // namespace

void hsalsa20(uint8_t out[32], const uint8_t in[16], const uint8_t key[32])
{
    uint32_t x[16];
    initialState(x, key, in);
    rounds20(x);
    // Takes the diagonal and input positions straight from the rounds, without adding the starting
    // state as xsalsa20Xor does.
    const int pick[8] = {0, 5, 10, 15, 6, 7, 8, 9};
    for (int i = 0; i < 8; ++i) store32(out + 4 * i, x[pick[i]]);
    OPENSSL_cleanse(x, sizeof x);
}

// Works in place, and the same call encrypts and decrypts. The first 16 nonce bytes go into
// deriving the subkey and the last 8 into each block.
void xsalsa20Xor(uint8_t* data, size_t size, const uint8_t nonce[24], const uint8_t key[32])
{
    uint8_t subkey[32];
    hsalsa20(subkey, nonce, key);
    uint8_t in[16] = {};
    std::memcpy(in, nonce + 16, 8);  // bytes 8..15: little-endian block counter from 0
    uint32_t state[16], x[16];
    uint8_t block[64];
    for (uint64_t counter = 0; size > 0; ++counter) {
        for (int i = 0; i < 8; ++i) in[8 + i] = static_cast<uint8_t>(counter >> (8 * i));
        initialState(state, subkey, in);
        std::memcpy(x, state, sizeof x);
        rounds20(x);
        // Adding the starting state keeps the rounds from being run backwards to recover the key.
        for (int i = 0; i < 16; ++i) store32(block + 4 * i, x[i] + state[i]);
        // The last block may be used in part: 80 bytes take all of block 0 and 16 bytes of block
        // 1.
        const size_t n = size < 64 ? size : 64;
        for (size_t i = 0; i < n; ++i) data[i] ^= block[i];
        data += n;
        size -= n;
    }
    OPENSSL_cleanse(subkey, sizeof subkey);
    OPENSSL_cleanse(state, sizeof state);
    OPENSSL_cleanse(x, sizeof x);
    OPENSSL_cleanse(block, sizeof block);
}

namespace {

struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// Returns false if OpenSSL offers no Poly1305, a step fails or the tag is not 16 bytes long. The
// smart pointers free both objects on each of these paths.
bool poly1305(const uint8_t* data, size_t size, const uint8_t key[32], uint8_t tag[16])
{
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_POLY1305, nullptr));
    if (!mac) return false;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    size_t length = 0;
    return ctx && EVP_MAC_init(ctx.get(), key, 32, nullptr) == 1 && EVP_MAC_update(ctx.get(), data, size) == 1 &&
           EVP_MAC_final(ctx.get(), tag, &length, 16) == 1 && length == 16;
}

// As the nonce is constant, a key may seal only one message; a second would repeat the keystream
// and the Poly1305 key. sealGroup meets this by drawing a new key per call.
const uint8_t kZeroNonce[24] = {};

}  // namespace

// The first 32 bytes of stream are zero, so the XOR leaves raw keystream there, which becomes the
// Poly1305 key. The box holds the 16-byte tag first, then the ciphertext.
bool sealBox(const uint8_t message[kMessageSize], const uint8_t key[32], uint8_t box[kSealedBoxSize])
{
    uint8_t stream[32 + kMessageSize] = {};
    std::memcpy(stream + 32, message, kMessageSize);
    xsalsa20Xor(stream, sizeof stream, kZeroNonce, key);
    std::memcpy(box + 16, stream + 32, kMessageSize);
    const bool ok = poly1305(box + 16, kMessageSize, stream, box);
    OPENSSL_cleanse(stream, sizeof stream);
    return ok;
}

// Returns 0 on success and -1 on failure, when message is left unwritten. Decryption comes before
// the tag check because the same pass yields the Poly1305 key, so the plaintext waits in stream
// until the tag matches.
int openBox(const uint8_t box[kSealedBoxSize], const uint8_t key[32], uint8_t message[kMessageSize])
{
    uint8_t stream[32 + kMessageSize] = {};
    std::memcpy(stream + 32, box + 16, kMessageSize);
    xsalsa20Xor(stream, sizeof stream, kZeroNonce, key);
    uint8_t tag[16];
    int result = -1;
    if (poly1305(box + 16, kMessageSize, stream, tag) && CRYPTO_memcmp(tag, box, 16) == 0) {
        std::memcpy(message, stream + 32, kMessageSize);
        result = 0;
    }
    OPENSSL_cleanse(stream, sizeof stream);
    return result;
}

// The group is written only after sealing has succeeded, so a false return leaves it as it was.
bool sealGroup(const uint8_t message[kMessageSize], Group& group)
{
    uint8_t key[32];
    uint8_t coefficients[128];
    // Never seal with a key or coefficients that were not drawn.
    if (!EVPRandomBytes(key, sizeof key) || !EVPRandomBytes(coefficients, sizeof coefficients)) {
        OPENSSL_cleanse(key, sizeof key);
        return false;
    }
    uint8_t box[kSealedBoxSize];
    const bool sealed = sealBox(message, key, box);
    auto keyShares = splitKey(key, coefficients);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(coefficients, sizeof coefficients);
    if (!sealed) return false;
    for (size_t m = 0; m < kGroupMembers; ++m) {
        std::memcpy(group[m].data(), keyShares[m].data(), kKeyShareSize);
        std::memcpy(group[m].data() + kKeyShareSize, box, kSealedBoxSize);
    }
    OPENSSL_cleanse(keyShares.data(), sizeof keyShares);
    return true;
}

// The boxes must match byte for byte, so one altered copy is enough to return -1 before any key is
// joined.
int openGroup(const Group& group, uint8_t message[kMessageSize])
{
    for (size_t m = 1; m < kGroupMembers; ++m)
        if (std::memcmp(group[m].data() + kKeyShareSize, group[0].data() + kKeyShareSize, kSealedBoxSize) != 0)
            return -1;
    std::array<KeyShare, kGroupMembers> keyShares{};
    for (size_t m = 0; m < kGroupMembers; ++m) std::memcpy(keyShares[m].data(), group[m].data(), kKeyShareSize);
    uint8_t key[32];
    joinKey(keyShares, key);
    // A damaged share gives a different key, which the tag check turns into -1.
    const int r = openBox(group[0].data() + kKeyShareSize, key, message);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(keyShares.data(), sizeof keyShares);
    return r;
}

}  // namespace TQCryptoService::detail
