/*
 * Implements the C entry points on top of the C++ functions: password encryption, SSV encryption
 * and an incremental SHA-256. The four text functions catch every exception, so none crosses the C
 * boundary, and hand results out as zero-terminated text. Hashing works on a handle: TQHashInitCtx
 * creates it, TQHashUpdate may be called repeatedly, and a successful TQHashFinal writes the
 * digest and frees it.
 */
#include "vaultmere/vaultmere.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "vaultmere/exports.h"
#include "vaultmere/secure_block.h"
#include "vaultmere/tq_ssv_crypto.h"
#include "vaultmere/tqmvl.h"

using namespace TQCryptoService;

// Any fixed value a fresh allocation is unlikely to hold.
static constexpr uint32_t kHashCtxTag = 0x54514843u;

struct TQHashCtx {
    // Compared with kHashCtxTag before ctx is used, to refuse a pointer to something else.
    uint32_t tag;
    EVP_MD_CTX* ctx;
};

namespace {

// The result goes out in a malloc buffer with a terminating zero byte; the
// caller releases it with free.
bool deliverNew(const std::string& result, char** out)
{
    char* buffer = static_cast<char*>(std::malloc(result.size() + 1));
    // *out is left alone when the allocation fails; the callers turn this into status 0.
    if (!buffer) return false;
    std::memcpy(buffer, result.data(), result.size());
    buffer[result.size()] = '\0';
    *out = buffer;
    return true;
}

// Wipes an ordinary string that held plain text before it is freed.
void wipe(std::string& s)
{
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

// Allocates when *out is null, otherwise writes into the caller's buffer. There is no status, so a
// missing result reaches the caller as an empty string.
void deliverSsv(const std::string& result, char** out, size_t capacity)
{
    // Only the part before the first zero byte is delivered, since the caller receives a C string.
    const size_t n = std::strlen(result.c_str());
    if (!*out) {
        char* buffer = static_cast<char*>(std::malloc(n + 1));
        if (!buffer) return;
        std::memcpy(buffer, result.data(), n);
        buffer[n] = '\0';
        *out = buffer;
        return;
    }
    // A result is never cut short. Ten characters need a capacity of 11; with 10 the buffer gets
    // an empty string, and with 0 it is not touched.
    if (n + 1 <= capacity) {
        std::memcpy(*out, result.data(), n);
        (*out)[n] = '\0';
    } else if (capacity >= 1) {
        (*out)[0] = '\0';
    }
}

}  // namespace

extern "C" {

uint8_t TQPBEncrypt(const char* plain, char** out, const char* password)
{
    try {
        if (!plain || !out || !password) return 0;
        std::string plainText(plain);
        std::string passwordText(password);
        std::string record;
        const uint64_t r = EncryptWithPassword(plainText, passwordText, record);
        // Wiped before the status is examined, so the copies are also cleared when encryption
        // reports a failure.
        wipe(plainText);
        wipe(passwordText);
        if (r != 0 || record.empty()) return 0;
        return deliverNew(record, out) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

uint8_t TQPBDecrypt(const char* record, char** out, const char* password)
{
    try {
        if (!record || !out || !password) return 0;
        const std::string recordText(record);
        if (recordText.empty()) return 0;
        SecureBlock plain;
        std::string passwordText(password);
        const uint64_t r = DecryptWithPassword(recordText, passwordText, plain);
        wipe(passwordText);
        if (r != 0 || plain.empty()) return 0;
        std::string text = plain.toString();
        const bool delivered = deliverNew(text, out);
        // Clears only this function's copy. The delivered buffer holds plain text too, and wiping
        // it is up to the caller.
        wipe(text);
        return delivered ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void SSVEncrypt(const char* plain, char** out, size_t capacity)
{
    if (!out) return;
    std::string result;
    try {
        if (plain) {
            const size_t n = std::strlen(plain);
            SecureBlock block(reinterpret_cast<const uint8_t*>(plain), n);
            std::shared_ptr<TQmvl> instance = TQmvl::getInstance();
            std::shared_ptr<TQSSVCrypto> ssv = instance->SSVCryptoIntrf();
            (void)ssv->TQEncrypt(block, result);
        }
    } catch (...) {
        result.clear();
    }
    deliverSsv(result, out, capacity);
}

void SSVDecrypt(const char* cipherText, char** out, size_t capacity)
{
    if (!out) return;
    std::string result;
    try {
        if (cipherText) {
            SecureBlock plain;
            std::shared_ptr<TQmvl> instance = TQmvl::getInstance();
            std::shared_ptr<TQSSVCrypto> ssv = instance->SSVCryptoIntrf();
            // result stays empty unless decryption reports 0, so output of a failed call is not
            // delivered.
            if (ssv->TQDecrypt(std::string(cipherText), plain) == 0) result = plain.toString();
        }
    } catch (...) {
        wipe(result);
        result.clear();
    }
    deliverSsv(result, out, capacity);
    // Must follow deliverSsv, which copies from result.
    wipe(result);
}

TQHashCtx* TQHashInitCtx(void)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return nullptr;
    TQHashCtx* handle = new (std::nothrow) TQHashCtx{kHashCtxTag, ctx};
    if (!handle) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    EVP_MD_CTX_reset(ctx);
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        // TQHashCtx has no destructor, so deleting the handle would not free ctx.
        EVP_MD_CTX_free(ctx);
        delete handle;
        return nullptr;
    }
    return handle;
}

// Input may arrive in pieces of any size: "ab" followed by "c" gives the same digest as "abc".
bool TQHashUpdate(TQHashCtx* handle, const void* data, size_t size)
{
    if (!handle || handle->tag != kHashCtxTag) return false;
    return EVP_DigestUpdate(handle->ctx, data, size) != 0;
}

// digest must have room for the 32 bytes of SHA-256. After true the handle is gone and must not be
// passed in again; after false it has not been freed.
bool TQHashFinal(TQHashCtx* handle, uint8_t* digest)
{
    if (!handle || handle->tag != kHashCtxTag || !digest) return false;
    unsigned length = 0;
    if (EVP_DigestFinal_ex(handle->ctx, digest, &length) != 1) return false;
    EVP_MD_CTX_free(handle->ctx);
    // Clear the tag so a stale handle is refused if the memory is reused as-is.
    handle->tag = 0;
    delete handle;
    return true;
}

}  // extern "C"
