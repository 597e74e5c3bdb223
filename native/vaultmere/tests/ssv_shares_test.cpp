/*
 * Tests the arithmetic behind the SSV shares from the bottom up. Multiplication and inversion in
 * the AES byte field, 32 bytes at once, are held against published vectors and a plain reference.
 * On top of them a 32-byte key is split into five shares and joined again, and a group seals a
 * 64-byte message under a key that its five members share. The last test compares the sealed box
 * with libsodium's and is skipped when Python cannot load PyNaCl.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "python_util.h"
#include "ssv_shares.h"
#include "test_util.h"

using namespace TQCryptoService::detail;

namespace {

// Puts the same product in all 32 lanes and reads the first one; the other lanes are checked
// against referenceMul below.
uint8_t mulByte(uint8_t a, uint8_t b)
{
    uint8_t in[32], out[32];
    std::memset(in, a, sizeof in);
    gfStore(gfMul(gfLoad(in), gfBroadcast(b)), out);
    return out[0];
}

// Plain shift-and-add reference of the AES field multiplication.
uint8_t referenceMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) r ^= a;
        // The top bit is read before the shift drops it, and decides whether the result must be
        // reduced. Doubling 0x57 gives 0xae without reduction; doubling 0xae gives 0x5c after the
        // drop, and 0x5c ^ 0x1b = 0x47.
        const bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry) a ^= 0x1B;
        b >>= 1;
    }
    return r;
}

TEST(GaloisFieldTest, Fips197Vectors)
{
    // FIPS-197 section 4.2: {57} x {83} = {c1}, {57} x {13} = {fe}; 4.2.1 xtime chain.
    EXPECT_EQ(mulByte(0x57, 0x83), 0xc1);
    EXPECT_EQ(mulByte(0x57, 0x13), 0xfe);
    EXPECT_EQ(mulByte(0x57, 0x02), 0xae);
    EXPECT_EQ(mulByte(0x57, 0x04), 0x47);
    EXPECT_EQ(mulByte(0x57, 0x08), 0x8e);
    EXPECT_EQ(mulByte(0x57, 0x10), 0x07);
    // FIPS-197 section 5.1.1: the S-box input {53} has the inverse {ca}.
    uint8_t in[32], out[32];
    std::memset(in, 0x53, sizeof in);
    gfStore(gfInv(gfLoad(in)), out);
    EXPECT_EQ(out[0], 0xca);
}

TEST(GaloisFieldTest, AllLanesAgreeWithTheReference)
{
    // 32 lanes at a time, every pair of bytes.
    for (int b = 0; b < 256; ++b) {
        // Eight rounds of 32 lanes for each b make up all 65,536 pairs.
        for (int base = 0; base < 256; base += 32) {
            uint8_t a[32], bv[32], out[32], inv[32];
            for (int i = 0; i < 32; ++i) {
                a[i] = static_cast<uint8_t>(base + i);
                bv[i] = static_cast<uint8_t>(b);
            }
            gfStore(gfMul(gfLoad(a), gfLoad(bv)), out);
            for (int i = 0; i < 32; ++i) ASSERT_EQ(out[i], referenceMul(a[i], static_cast<uint8_t>(b))) << base + i << "*" << b;
            // The inverse does not depend on b, so one pass over all values of a is enough.
            if (b == 0) {
                gfStore(gfInv(gfLoad(a)), inv);
                for (int i = 0; i < 32; ++i) {
                    // Zero has no inverse, and its product can only be 0; every other byte times
                    // its inverse must give 1.
                    const uint8_t expected = a[i] == 0 ? 0 : 1;
                    ASSERT_EQ(referenceMul(a[i], inv[i]), expected) << "inverse of " << base + i;
                }
            }
        }
    }
}

TEST(KeySharingTest, JoinRebuildsTheKeyInAnyMemberOrder)
{
    uint8_t key[32], coefficients[128];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 13 + 1);
    // 128 bytes are four coefficients for each of the 32 key bytes.
    for (int i = 0; i < 128; ++i) coefficients[i] = static_cast<uint8_t>(i * 29 + 7);
    auto shares = splitKey(key, coefficients);
    // The first byte of a share is its x-coordinate, 1 to 5, and the 32 bytes after it are the
    // y-values.
    for (unsigned m = 0; m < 5; ++m) EXPECT_EQ(shares[m][0], m + 1);
    uint8_t back[32];
    joinKey(shares, back);
    EXPECT_EQ(0, std::memcmp(back, key, 32));
    // Whole shares change places, each taking its x-coordinate along, so the join must go by that
    // and not by position.
    std::swap(shares[1], shares[4]);
    joinKey(shares, back);
    EXPECT_EQ(0, std::memcmp(back, key, 32));
    shares[2][5] ^= 1;
    joinKey(shares, back);
    EXPECT_NE(0, std::memcmp(back, key, 32));
}

TEST(SecretBoxTest, GroupsOpenToTheirMessageAndRefuseTampering)
{
    uint8_t message[64];
    for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i < 32 ? i * 3 : 0);
    Group a, b;
    ASSERT_TRUE(sealGroup(message, a));
    ASSERT_TRUE(sealGroup(message, b));
    // The nonce is fixed at zero, so two groups must not share a key; equal messages still have to
    // give different shares.
    EXPECT_NE(a[0], b[0]);
    uint8_t out[64];
    ASSERT_EQ(openGroup(a, out), 0);
    EXPECT_EQ(0, std::memcmp(out, message, 64));
    ASSERT_EQ(openGroup(b, out), 0);

    struct Row {
        const char* name;
        // The offsets follow the layout of a member: byte 0 is the x-coordinate, 1 to 32 the
        // y-values, 33 to 48 the authenticator and 49 to 112 the cipher text. The last row gives
        // the second member the x-coordinate of the fourth, so two points coincide.
        void (*tamper)(Group&);
    } rows[] = {
        {"one copy of the box", [](Group& g) { g[3][40] ^= 1; }},
        {"every copy of the box", [](Group& g) { for (auto& s : g) s[100] ^= 1; }},
        {"every copy of the authenticator", [](Group& g) { for (auto& s : g) s[33] ^= 1; }},
        {"a y-value", [](Group& g) { g[2][7] ^= 0x80; }},
        {"an x-coordinate", [](Group& g) { g[1][0] = 4; }},
    };
    for (const auto& row : rows) {
        // Each row damages a fresh copy, so the failures do not add up.
        Group t = a;
        row.tamper(t);
        EXPECT_EQ(openGroup(t, out), -1) << row.name;
    }
}

// The sealed box is NaCl's crypto_secretbox with a zero nonce; libsodium
// through PyNaCl is the independent reference. The 96 bytes of key stream
// span two Salsa20 blocks, so the block counter is covered too.
TEST(SecretBoxTest, MatchesLibsodiumSecretbox)
{
    const std::string python = vaultmere_test::pythonWith("nacl.bindings");
    if (python.empty()) GTEST_SKIP() << "no python3 with PyNaCl (Debian python3-nacl)";
    uint8_t key[32], message[64], box[80];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 0; i < 64; ++i) message[i] = static_cast<uint8_t>(i * 5 + 3);
    ASSERT_TRUE(sealBox(message, key, box));
    // The script uses only single quotes and hexadecimal text, so it can stand between double
    // quotes on the shell's command line. bytes(24) is the zero nonce.
    const std::string script = "import nacl.bindings as b; print(b.crypto_secretbox(bytes.fromhex('" +
                               vaultmere_test::hex(message, 64) + "'), bytes(24), bytes.fromhex('" +
                               vaultmere_test::hex(key, 32) + "')).hex())";
    EXPECT_EQ(vaultmere_test::trim(vaultmere_test::run(python + " -c \"" + script + "\"")),
              vaultmere_test::hex(box, 80));
    uint8_t out[64];
    EXPECT_EQ(openBox(box, key, out), 0);
    EXPECT_EQ(0, std::memcmp(out, message, 64));
}

}  // namespace
