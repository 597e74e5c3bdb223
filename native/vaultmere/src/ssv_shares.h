#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Sealing and splitting of the machine-bound secret's groups: a secret box
// (XSalsa20 and Poly1305 with an all-zero nonce) whose 32-byte key is split
// 5-of-5 with Shamir's scheme over GF(2^8) (the AES field).
namespace TQCryptoService::detail {

inline constexpr size_t kKeyShareSize = 33;
inline constexpr size_t kSealedBoxSize = 80;
inline constexpr size_t kShareSize = kKeyShareSize + kSealedBoxSize;  // 113
inline constexpr size_t kGroupMembers = 5;
inline constexpr size_t kMessageSize = 64;

using KeyShare = std::array<uint8_t, kKeyShareSize>;
using Share = std::array<uint8_t, kShareSize>;
using Group = std::array<Share, kGroupMembers>;

// 32 field elements held bit-sliced: word b has bit b of element i in its bit i.
struct GfVector {
    uint32_t plane[8];
};

GfVector gfLoad(const uint8_t bytes[32]);
void gfStore(const GfVector& v, uint8_t bytes[32]);
GfVector gfBroadcast(uint8_t value);
GfVector gfAdd(const GfVector& a, const GfVector& b);
GfVector gfMul(const GfVector& a, const GfVector& b);
// a^254: the inverse of a, and 0 for 0.
GfVector gfInv(const GfVector& a);

// coefficients: 128 random bytes (four vectors of 32).
std::array<KeyShare, kGroupMembers> splitKey(const uint8_t key[32], const uint8_t coefficients[128]);
void joinKey(const std::array<KeyShare, kGroupMembers>& shares, uint8_t key[32]);

void hsalsa20(uint8_t out[32], const uint8_t in[16], const uint8_t key[32]);
// XORs data with the XSalsa20 key stream (24-byte nonce), starting at stream offset 0.
void xsalsa20Xor(uint8_t* data, size_t size, const uint8_t nonce[24], const uint8_t key[32]);

// The 80-byte box (authenticator, then cipher text) of a 64-byte message under
// the zero nonce. False only when OpenSSL's Poly1305 fails.
bool sealBox(const uint8_t message[kMessageSize], const uint8_t key[32], uint8_t box[kSealedBoxSize]);
// 0 with the message, or -1 when the box does not authenticate.
int openBox(const uint8_t box[kSealedBoxSize], const uint8_t key[32], uint8_t message[kMessageSize]);

// False when random bytes are not available; nothing is sealed then.
bool sealGroup(const uint8_t message[kMessageSize], Group& group);
int openGroup(const Group& group, uint8_t message[kMessageSize]);

}  // namespace TQCryptoService::detail
