/*
 * Wraps OpenSSL's ciphers, digests, HMAC, PBKDF2, random bytes and base64 in functions that take
 * algorithm names and plain buffers or strings. The encrypt and decrypt functions all run through
 * cipherStep, which checks key and IV lengths before it processes data. cipherStep, EVPDigest,
 * EVPHMAC and PBKDF2_HMAC clear the thread's OpenSSL error queue before their work, so that
 * lastOpenSslError reports an error of the current call and not a leftover. The base64 functions
 * have no status and return an empty string when they cannot start.
 */
#include "vaultmere/evp.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vaultmere/result_codes.h"

namespace TQCryptoService {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct BioFree {
    // BIO_free_all walks the whole chain, so a BIO pushed behind the first one is freed with it
    // and must not be freed separately.
    void operator()(BIO* b) const { BIO_free_all(b); }
};

// A heap buffer that is cleansed before it is freed: cipher steps write plain
// text into it.
class WorkBuffer {
public:
    // The vector keeps this size for life. Growing it would free the old block without cleansing
    // it.
    explicit WorkBuffer(size_t n) : _bytes(n) {}
    // An ordinary fill right before the free could be optimized away; OPENSSL_cleanse is made not
    // to be.
    ~WorkBuffer() { OPENSSL_cleanse(_bytes.data(), _bytes.size()); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    uint8_t* data() { return _bytes.data(); }

private:
    std::vector<uint8_t> _bytes;
};

// Runs a whole encryption (enc 1) or decryption (enc 0) in one go. out needs room for the input
// plus one block, and out and outLength count as a result only when VML_OK is returned.
uint64_t cipherStep(const char* cipherName, const uint8_t* key, int keyLength, const uint8_t* iv, int ivLength,
                    const uint8_t* in, int inLength, uint8_t* out, int& outLength, int enc)
{
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(cipherName);
    if (!cipher) return VML_UNSUPPORTED_CIPHER;
    ERR_clear_error();
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return lastOpenSslError();
    EVP_CIPHER_CTX_reset(ctx.get());
    // The first init sets only cipher and direction, because the context must know its cipher
    // before it can report the lengths that the key and IV are compared with.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, enc) != 1) return lastOpenSslError();
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
    // The key is checked before the IV, so a call with both wrong reports the key.
    if (EVP_CIPHER_CTX_get_key_length(ctx.get()) != keyLength) return VML_MISMATCHED_KEY;
    if (EVP_CIPHER_CTX_get_iv_length(ctx.get()) != ivLength) return VML_INVALID_IV_LENGTH;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, enc) != 1) return lastOpenSslError();
    if (EVP_CipherUpdate(ctx.get(), out, &outLength, in, inLength) != 1) return lastOpenSslError();
    int last = 0;
    // Final writes behind what update produced. Encrypting 20 bytes with aes-256-cbc gives 16 from
    // update and 16 from final, 32 in all; on decryption, bad padding shows up here.
    if (EVP_CipherFinal_ex(ctx.get(), out + outLength, &last) != 1) return lastOpenSslError();
    outLength += last;
    return VML_OK;
}

}  // namespace

// Reports the earliest queued error, then drops the rest so they cannot be taken for errors of a
// later call. With an empty queue, openSslCode is given 0.
uint64_t lastOpenSslError()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    return openSslCode(static_cast<uint32_t>(e));
}

bool EVPRandomBytes(uint8_t* buffer, unsigned size)
{
    // RAND_bytes returns 1 only on success; after any other result the buffer must not be used as
    // random data.
    return RAND_bytes(buffer, static_cast<int>(size)) == 1;
}

bool EVPRandomIV(uint8_t* buffer, unsigned size) { return EVPRandomBytes(buffer, size); }
bool EVPRandomSalt(uint8_t* buffer, unsigned size) { return EVPRandomBytes(buffer, size); }

int EVPGetCipherKeyLength(const char* cipherName)
{
    const EVP_CIPHER* c = EVP_get_cipherbyname(cipherName);
    return c ? EVP_CIPHER_get_key_length(c) : -1;
}

int EVPGetCipherIvLength(const char* cipherName)
{
    const EVP_CIPHER* c = EVP_get_cipherbyname(cipherName);
    // An unknown name gives -1 and not 0, because 0 is a real answer: ECB modes take no IV.
    return c ? EVP_CIPHER_get_iv_length(c) : -1;
}

int EVPGetCipherBlockSize(const char* cipherName)
{
    const EVP_CIPHER* c = EVP_get_cipherbyname(cipherName);
    // Modes that work as a stream, such as CTR and GCM, report 1 here, not the block size of the
    // underlying cipher.
    return c ? EVP_CIPHER_get_block_size(c) : -1;
}

// Works on the caller's buffers and uses the IV as given. The overload that takes strings draws
// its own.
uint64_t EVPEncrypt(const char* cipherName, const uint8_t* key, int keyLength, uint8_t* iv, int ivLength,
                    const uint8_t* in, int inLength, uint8_t* out, int& outLength)
{
    return cipherStep(cipherName, key, keyLength, iv, ivLength, in, inLength, out, outLength, 1);
}

uint64_t EVPDecrypt(const char* cipherName, const uint8_t* key, int keyLength, uint8_t* iv, int ivLength,
                    const uint8_t* in, int inLength, uint8_t* out, int& outLength)
{
    return cipherStep(cipherName, key, keyLength, iv, ivLength, in, inLength, out, outLength, 0);
}

// Draws a new IV on each call and overwrites iv with it. The caller must keep it with the cipher
// text, since decryption needs the same bytes.
uint64_t EVPEncrypt(const char* cipherName, const SecureBlock& key, std::string& iv, const std::string& plain,
                    std::string& out)
{
    // Padding makes the output longer than the input: 100 bytes become 112 under aes-256-cbc,
    // within the 132 reserved here.
    WorkBuffer work(plain.size() + 32);
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(cipherName);
    if (!cipher) return VML_UNSUPPORTED_CIPHER;
    const int ivLength = EVP_CIPHER_get_iv_length(cipher);
    if (ivLength < 0) return VML_UNSUPPORTED_CIPHER;
    SecureBlock ivBlock(static_cast<size_t>(ivLength));
    // A predictable IV would be worse than a failed call.
    if (ivLength > 0 && !EVPRandomBytes(ivBlock.data(), static_cast<unsigned>(ivLength))) return lastOpenSslError();
    iv = ivBlock.toString();
    int outLength = 0;
    const uint64_t r = cipherStep(cipherName, key.data(), static_cast<int>(key.size()),
                                  reinterpret_cast<const uint8_t*>(iv.data()), ivLength,
                                  reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()),
                                  work.data(), outLength, 1);
    out.assign(reinterpret_cast<const char*>(work.data()), static_cast<size_t>(outLength));
    return r;
}

uint64_t EVPDecrypt(const char* cipherName, const SecureBlock& key, const std::string& iv, std::string cipherText,
                    std::string& out)
{
    WorkBuffer work(cipherText.size() + 32);
    int outLength = 0;
    const uint64_t r = cipherStep(cipherName, key.data(), static_cast<int>(key.size()),
                                  reinterpret_cast<const uint8_t*>(iv.data()), static_cast<int>(iv.size()),
                                  reinterpret_cast<const uint8_t*>(cipherText.data()),
                                  static_cast<int>(cipherText.size()), work.data(), outLength, 0);
    // out is filled whatever the status is, so read it only when VML_OK comes back. It is an
    // ordinary string, and wiping it is up to the caller.
    out.assign(reinterpret_cast<const char*>(work.data()), static_cast<size_t>(outLength));
    return r;
}

// out needs room for the whole digest, 32 bytes for sha256; EVP_MAX_MD_SIZE is enough for any
// fixed-length one.
uint64_t EVPDigest(const char* digestName, const uint8_t* data, int size, uint8_t* out, int& outLength)
{
    const EVP_MD* md = EVP_get_digestbyname(digestName);
    if (!md) return VML_UNSUPPORTED_DIGEST;
    ERR_clear_error();
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) return lastOpenSslError();
    EVP_MD_CTX_reset(ctx.get());
    unsigned length = 0;
    if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &length) != 1)
        return lastOpenSslError();
    outLength = static_cast<int>(length);
    return VML_OK;
}

// out must have room for EVP_MAX_MD_SIZE bytes, since that is the capacity announced to
// EVP_MAC_final, even though sha256 fills only 32.
uint64_t EVPHMAC(const char* digestName, const uint8_t* key, int keyLength, const uint8_t* data, int size,
                 uint8_t* out, int& outLength)
{
    const EVP_MD* md = EVP_get_digestbyname(digestName);
    if (!md) return VML_UNSUPPORTED_DIGEST;
    ERR_clear_error();
    // EVP_MAC gives the same HMAC as the deprecated HMAC_CTX interface.
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    if (!mac) return lastOpenSslError();
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) return lastOpenSslError();
    // The MAC is given OpenSSL's own name for the digest, whichever alias the caller used. Length
    // 0 makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(md)), 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const uint8_t kNoKey = 0;
    size_t length = 0;
    // A null key must come with keyLength 0: kNoKey is a single byte that serves only as an
    // address.
    if (EVP_MAC_init(ctx.get(), key ? key : &kNoKey, static_cast<size_t>(keyLength), params) != 1 ||
        EVP_MAC_update(ctx.get(), data, static_cast<size_t>(size)) != 1 ||
        EVP_MAC_final(ctx.get(), out, &length, EVP_MAX_MD_SIZE) != 1)
        return lastOpenSslError();
    outLength = static_cast<int>(length);
    return VML_OK;
}

// The password is a C string measured with strlen, so it must not be null, and bytes after an
// embedded zero would not enter the derived key. out must hold keyLength bytes.
uint64_t PBKDF2_HMAC(const char* digestName, const char* password, const uint8_t* salt, int saltLength,
                     unsigned iterations, int keyLength, uint8_t* out)
{
    const EVP_MD* md = EVP_get_digestbyname(digestName);
    if (!md) return VML_UNSUPPORTED_DIGEST;
    ERR_clear_error();
    // Used the same way as kNoKey above: a null salt goes with saltLength 0.
    static const uint8_t kNoSalt = 0;
    if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)), salt ? salt : &kNoSalt, saltLength,
                          static_cast<int>(iterations), md, keyLength, out) != 1)
        return lastOpenSslError();
    return VML_OK;
}

// Encodes without line breaks, so 00 01 02 becomes AAEC. Empty input and a failure both give an
// empty string.
std::string base64_encode(const uint8_t* data, unsigned size)
{
    std::string result;
    std::unique_ptr<BIO, BioFree> chain(BIO_new(BIO_f_base64()));
    if (!chain) return result;
    BIO* mem = BIO_new(BIO_s_mem());
    if (!mem) return result;
    BIO_push(chain.get(), mem);
    BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
    // The filter holds back bytes that do not fill a group of three; the flush that follows writes
    // them out with = padding. Without it the end of the text would be missing.
    const int written = size ? BIO_write(chain.get(), data, static_cast<int>(size)) : 0;
    (void)BIO_flush(chain.get());
    if (written > 0) {
        BUF_MEM* buffer = nullptr;
        BIO_get_mem_ptr(mem, &buffer);
        // The buffer still belongs to mem, so its text is copied before chain frees both BIOs.
        if (buffer) result.assign(buffer->data, buffer->length);
    }
    return result;
}

std::string base64_decode(const std::string& text)
{
    std::string result;
    if (text.empty()) return result;
    std::unique_ptr<BIO, BioFree> chain(BIO_new(BIO_f_base64()));
    if (!chain) return result;
    // This BIO reads text in place without copying it; text outlives chain, which is local to this
    // call.
    BIO* mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (!mem) return result;
    BIO_push(chain.get(), mem);
    BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
    // A single read may stop short of everything available: read until the
    // filter reports the end.
    result.resize(text.size());
    // Four characters give at most three bytes, so the length of the text is always enough room;
    // the surplus is trimmed after the loop.
    size_t total = 0;
    while (total < result.size()) {
        const int n = BIO_read(chain.get(), result.data() + total, static_cast<int>(result.size() - total));
        // Zero and negative results both stop the loop, so bad input is not told apart from the
        // end: what was decoded up to then is returned.
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    result.resize(total);
    return result;
}

}  // namespace TQCryptoService
