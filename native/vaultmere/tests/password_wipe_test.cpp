// Every copy of a password that the library makes on its way through the
// record forms is wiped before its memory goes back: this program's own heap
// functions look at every block the library frees while a call runs.

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "vaultmere/exports.h"
#include "vaultmere/result_codes.h"

namespace {

// Raised only around each measured call, so blocks freed by the set-up calls, the row table or
// gtest itself do not count.
std::atomic<bool> gWatching{false};
std::atomic<int> gFreedWithPassword{0};
// Longer than any in-place string, so that copies live on the heap.
constexpr char kPassword[] = "wipe-check-password-5f1c9e27-0a6b-4d3e-9b8f";

// Searches for the password without its terminating null, so a copy buried in a larger buffer,
// such as a joined string, is found too. It runs inside operator delete and therefore must neither
// throw nor allocate through new.
void inspect(void* p, size_t n) noexcept
{
    if (!p || !gWatching.load(std::memory_order_relaxed)) return;
    if (memmem(p, n, kPassword, sizeof kPassword - 1)) gFreedWithPassword.fetch_add(1);
}

}  // namespace

void* operator new(size_t n)
{
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    // The unsized form is not told the length, so the whole usable block is searched, including
    // the slack after the requested bytes.
    inspect(p, p ? malloc_usable_size(p) : 0);
    std::free(p);
}
void operator delete(void* p, size_t n) noexcept
{
    inspect(p, n);
    std::free(p);
}

namespace {

using namespace TQCryptoService;

TEST(PasswordWipeTest, NoFreedBlockHoldsThePassword)
{
    // The rows capture this string by reference and it outlives the loop, so the test's own copy
    // is never freed while watching is on.
    const std::string password = kPassword;
    const std::string plain = "device password inside a record";
    std::string record;
    ASSERT_EQ(EncryptWithPassword(plain, password, record), 0u);
    std::string metaJson;
    std::vector<uint8_t> cipher;
    ASSERT_EQ(EncryptWithPassword(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), password, metaJson,
                                  cipher),
              0u);
    std::string hash;
    ASSERT_EQ(CreatePasswordHash(password, hash), 0u);

    const struct {
        const char* name;
        // Locals of a call are destroyed before it returns, so their blocks are inspected along
        // with the library's own.
        std::function<bool()> call;
    } rows[] = {
        {"encrypt, record form", [&] { std::string r; return EncryptWithPassword(plain, password, r) == 0; }},
        {"encrypt, block form",
         [&] { std::string r; return EncryptWithPassword(SecureBlock(plain), password, r) == 0; }},
        {"encrypt, split form",
         [&] {
             std::string m;
             std::vector<uint8_t> c;
             return EncryptWithPassword(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), password, m,
                                        c) == 0;
         }},
        {"decrypt, record form",
         [&] {
             SecureBlock out;
             return DecryptWithPassword(record, password, out) == 0 && out.toString() == plain;
         }},
        {"decrypt, split form",
         [&] {
             std::string m = metaJson;
             std::vector<uint8_t> out(cipher.size() + 32);
             uint64_t size = out.size();
             return DecryptWithPassword(m, cipher.data(), cipher.size(), password, out.data(), size) == 0;
         }},
        {"password hash", [&] { std::string r; return CreatePasswordHash(password, r) == 0; }},
        {"password check", [&] { return VerifyPasswordHash(password, hash); }},
    };
    for (const auto& row : rows) {
        gFreedWithPassword = 0;
        gWatching = true;
        const bool ok = row.call();
        // Watching ends before the expectations, whose messages allocate and free memory of their
        // own.
        gWatching = false;
        EXPECT_TRUE(ok) << row.name;
        EXPECT_EQ(gFreedWithPassword.load(), 0) << row.name;
    }
}

}  // namespace
