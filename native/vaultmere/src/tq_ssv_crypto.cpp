/*
 * Encrypts and decrypts data under a machine-bound key that is rebuilt from a stored image of 25
 * secret shares. The image is a component id, a zero byte and 25 numbered share records in
 * shuffled order; it comes from a file or from a named value in one of several store roots. Each
 * operation loads the shares if needed, combines them five at a time into five 32-byte parts, XORs
 * the parts with the build's key text to get the AES key, and wipes the parts. The id and shares
 * stay cached in the object under m_mutex, while parts and key are rebuilt for every call.
 * generateSSV creates the image in the layout that loadSSV and recoverSSV expect.
 */
#include "vaultmere/tq_ssv_crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "ssv_log.h"
#include "ssv_shares.h"
#include "ssv_store.h"
#include "vaultmere/evp.h"
#include "vaultmere/result_codes.h"

#ifndef VAULTMERE_SSV_KEY_TEXT
#error "VAULTMERE_SSV_KEY_TEXT must be set by the build"
#endif

namespace TQCryptoService {

namespace {

using namespace detail;

// Part of every machine key; a build setting, the same in every build that
// must read another's machine-bound data.
constexpr std::string_view kSsvKeyText = VAULTMERE_SSV_KEY_TEXT;
// deduceKey stops mixing at the shorter of key and text, so a shorter text would silently leave
// the last key bytes without it.
static_assert(kSsvKeyText.size() == 32, "the machine key text must have 32 characters");

// One byte of share number, then the share itself; record r starts at r * 114 in the share area,
// so record 3 is at offset 342.
constexpr size_t kRecordSize = 1 + kShareSize;  // 114
constexpr size_t kShareCount = 25;
constexpr size_t kPartSize = 32;
constexpr const char* kCipher = "aes-256-cbc";

#define SSV_LOG(function, message) ssvLogStr(function, __LINE__, message)  // keeps the caller's line

// read may deliver fewer bytes than asked, so it is repeated until the buffer is full. An
// interrupted call is retried; end of file before size bytes counts as failure.
bool readFully(int fd, uint8_t* into, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Continues after short writes and retries interrupted ones; false can mean that part of the data
// has already reached the file.
bool writeFully(int fd, const uint8_t* from, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, from + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The id ends at the first zero byte, or after kIdSize bytes if there is none, so the source needs
// no terminator but must have kIdSize readable bytes.
std::string idFrom(const uint8_t* bytes)
{
    const void* zero = std::memchr(bytes, 0, kIdSize);
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : kIdSize;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Five parts of 32 bytes are what recoverSSV yields when it starts from an empty vector. The check
// also guarantees deduceKey a first part to copy and a full 32-byte key.
bool partsWellFormed(const std::vector<std::string>& parts)
{
    if (parts.size() != 5) return false;
    for (const auto& part : parts)
        if (part.size() != kPartSize) return false;
    return true;
}

}  // namespace

ITQCryptoEngine::~ITQCryptoEngine() = default;

TQSSVCrypto::TQSSVCrypto() = default;
TQSSVCrypto::~TQSSVCrypto() = default;

// Tries the image file first, then the named values in order. A file that is absent, has the wrong
// size or cannot be read whole is not an error in itself; the exception comes only when no value
// is found either.
ETQKeystoreCode TQSSVCrypto::loadSSV(const std::string& directory)
{
    const std::string path = directory + "/" + kImageFileName;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        bool loaded = false;
        // The size must match exactly, so a truncated or extended file is passed over before any
        // of it is read.
        if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == kImageSize) {
            uint8_t head[kIdSize + 1];
            SecureBlock shares;
            shares.resize(kShareAreaSize);
            if (readFully(fd, head, sizeof head) && readFully(fd, shares.data(), kShareAreaSize)) {
                // The members change only after both reads succeeded, so a failed read cannot
                // leave a new id beside old shares.
                m_componentId = idFrom(head);
                m_shares = std::move(shares);
                loaded = true;
            }
        }
        close(fd);
        if (loaded) return KS_OK;
    }
    for (const char* name : kValueNames) {
        std::optional<std::string> value = readValue(directory, name, kImageSize);
        if (!value) continue;
        SecureBlock buffer(kImageSize);  // zero-filled: a short value leaves zeros at its end
        // Relies on readValue returning at most kImageSize bytes, the limit passed to it. The
        // string copy is wiped afterwards because it holds the shares.
        std::memcpy(buffer.data(), value->data(), value->size());
        OPENSSL_cleanse(value->data(), value->size());
        m_componentId = idFrom(buffer.data());
        m_shares.clear();
        for (size_t i = kIdSize + 1; i < kImageSize; ++i) m_shares.push_back(buffer[i]);
        return KS_OK;
    }
    throw std::runtime_error("ssv does not exist or is corrupted!");
}

// The first root that loads wins. If none does, only the last root's message is logged. It takes
// no lock itself; getComponentId and recoverSSV call it with m_mutex held.
ETQKeystoreCode TQSSVCrypto::initSSV()
{
    std::string failure;
    for (const std::string& root : ssvRoots()) {
        // A store that is there but closed to this user is not silently
        // replaced by another one: the reason is logged.
        for (const std::string& problem : unreadableStores(root))
            SSV_LOG("TQCryptoService::TQSSVCrypto::initSSV", "ssv store cannot be read: " + problem);
        try {
            return loadSSV(root);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    SSV_LOG("TQCryptoService::TQSSVCrypto::initSSV", failure);
    return KS_SSV_NOT_INITIALIZED;
}

// The store is read only while the cached id is empty. An empty result means failure, with the
// reason in the log.
std::string TQSSVCrypto::getComponentId()
{
    std::lock_guard lock(m_mutex);
    if (m_componentId.empty() && initSSV() != KS_OK) {
        SSV_LOG("TQCryptoService::TQSSVCrypto::getComponentId", "The SSV is corrupted");
        return std::string();
    }
    return m_componentId;
}

// Appends to parts, so callers pass an empty vector. A failure in a later group leaves the parts
// already opened in it, which is why callers wipe the vector on errors too.
ETQKeystoreCode TQSSVCrypto::recoverSSV(std::vector<std::string>& parts)
{
    std::lock_guard lock(m_mutex);
    // Shares already in memory are used as they are; a store changed in the meantime is not read
    // again.
    if (m_shares.size() != kShareAreaSize) {
        if (const ETQKeystoreCode r = initSSV(); r != KS_OK) return r;
    }
    if (m_shares.size() != kShareAreaSize) return KS_SSV_NOT_INITIALIZED;

    // Slots by share number; a number out of range or given twice leaves the
    // area unusable, and no slot may be combined unfilled.
    SecureBlock slots(kShareCount * kShareSize);
    std::array<bool, kShareCount> filled{};
    bool wellFormed = true;
    for (size_t r = 0; r < kShareCount; ++r) {
        const uint8_t number = m_shares[r * kRecordSize];
        // Passing this test 25 times means 25 different numbers below 25, so every slot is filled
        // and no separate completeness check is needed.
        if (number >= kShareCount || filled[number]) {
            wellFormed = false;
            break;
        }
        filled[number] = true;
        std::memcpy(slots.data() + number * kShareSize, m_shares.data() + r * kRecordSize + 1, kShareSize);
    }
    if (!wellFormed) {
        ssvLogVar("TQCryptoService::TQSSVCrypto::recoverSSV", __LINE__, "Failed to combine the SSV shares. ret=%d", -1);
        return KS_INVALID_SSV_DATA;
    }

    SecureBlock message(kMessageSize);
    for (size_t g = 0; g < 5; ++g) {
        Group group;
        for (size_t m = 0; m < kGroupMembers; ++m)
            std::memcpy(group[m].data(), slots.data() + (5 * g + m) * kShareSize, kShareSize);
        // Slots 5g to 5g+4 belong to group g, so group 3 takes shares 15 to 19 wherever their
        // records were stored.
        const int ret = openGroup(group, message.data());
        OPENSSL_cleanse(group.data(), sizeof group);
        if (ret != 0) {
            ssvLogVar("TQCryptoService::TQSSVCrypto::recoverSSV", __LINE__, "Failed to combine the SSV shares. ret=%d",
                      ret);
            return KS_INVALID_SSV_DATA;
        }
        // Only the first 32 bytes of the opened message are the part; generateSSV filled the rest
        // with zeros.
        parts.emplace_back(reinterpret_cast<const char*>(message.data()), kPartSize);
    }
    return KS_OK;
}

// XORs all parts and the key text byte by byte. Part bytes 01, 02, 04, 08 and 10 (hex) give 1F,
// and a text byte of 41 turns that into 5E. The order of the parts does not matter, but there must
// be at least one.
SecureBlock TQSSVCrypto::deduceKey(const std::vector<std::string>& parts)
{
    SecureBlock key(reinterpret_cast<const uint8_t*>(parts.front().data()), parts.front().size());
    auto mix = [&key](const char* bytes, size_t size) {
        for (size_t i = 0; i < key.size() && i < size; ++i) key[i] ^= static_cast<uint8_t>(bytes[i]);
    };
    for (size_t p = 1; p < parts.size(); ++p) mix(parts[p].data(), parts[p].size());
    mix(kSsvKeyText.data(), kSsvKeyText.size());
    return key;
}

// The result is the IV followed by the cipher text, the layout TQDecrypt_Bin takes apart. out is
// assigned only on success.
uint64_t TQSSVCrypto::EncryptBySSV_Bin(const std::vector<std::string>& parts, const SecureBlock& plain,
                                       std::string& out)
{
    if (!partsWellFormed(parts)) {
        SSV_LOG("TQCryptoService::TQSSVCrypto::EncryptBySSV_Bin", "The SSV is corrupted");
        return VML_SSV_UNAVAILABLE;
    }
    const SecureBlock key = deduceKey(parts);
    std::string plainText = plain.toString();
    std::string iv, cipher;
    const uint64_t r = EVPEncrypt(kCipher, key, iv, plainText, cipher);
    // This plain std::string copy would not be cleared when freed, so it is wiped before the
    // result is looked at, on success and failure alike.
    OPENSSL_cleanse(plainText.data(), plainText.size());
    if (r == VML_OK) out = iv + cipher;
    return r;
}

uint64_t TQSSVCrypto::EncryptBySSV(const std::vector<std::string>& parts, const SecureBlock& plain, std::string& out)
{
    std::string binary;
    const uint64_t r = EncryptBySSV_Bin(parts, plain, binary);
    if (r == VML_OK) out = base64_encode(reinterpret_cast<const uint8_t*>(binary.data()), static_cast<unsigned>(binary.size()));
    return r;
}

namespace {

// std::string does not clear its memory on release, so the bytes are overwritten before the vector
// is emptied.
void wipeParts(std::vector<std::string>& parts)
{
    for (auto& part : parts) OPENSSL_cleanse(part.data(), part.size());
    parts.clear();
}

}  // namespace

uint64_t TQSSVCrypto::TQEncrypt(const SecureBlock& plain, std::string& out)
{
    std::vector<std::string> parts;
    if (recoverSSV(parts) != KS_OK) {
        wipeParts(parts);
        SSV_LOG("TQCryptoService::TQSSVCrypto::TQEncrypt", "Failed to reconstruct the SSV info");
        return VML_SSV_UNAVAILABLE;
    }
    const uint64_t r = EncryptBySSV(parts, plain, out);
    wipeParts(parts);
    return r;
}

uint64_t TQSSVCrypto::TQEncrypt_Bin(const SecureBlock& plain, std::string& out)
{
    std::vector<std::string> parts;
    if (recoverSSV(parts) != KS_OK) {
        wipeParts(parts);
        SSV_LOG("TQCryptoService::TQSSVCrypto::TQEncrypt_Bin", "Failed to reconstruct the SSV info");
        return VML_SSV_UNAVAILABLE;
    }
    const uint64_t r = EncryptBySSV_Bin(parts, plain, out);
    wipeParts(parts);
    return r;
}

uint64_t TQSSVCrypto::TQDecrypt(const std::string& cipherText, SecureBlock& plain)
{
    return TQDecrypt_Bin(base64_decode(cipherText), plain);
}

// Expects the 16-byte IV in front of the cipher text. The shares are recovered before the input is
// examined, so an unavailable store is reported even for input that is too short. plain is
// replaced only on success.
uint64_t TQSSVCrypto::TQDecrypt_Bin(const std::string& cipher, SecureBlock& plain)
{
    std::vector<std::string> parts;
    if (recoverSSV(parts) != KS_OK) {
        wipeParts(parts);
        SSV_LOG("TQCryptoService::TQSSVCrypto::TQDecrypt_Bin", "Failed to reconstruct the SSV info");
        return VML_SSV_UNAVAILABLE;
    }
    if (cipher.size() < 16) {
        wipeParts(parts);
        SSV_LOG("TQCryptoService::TQSSVCrypto::TQDecrypt_Bin", "Invalid cipher text received");
        return VML_INVALID_ARGUMENTS;
    }
    // Keeps both the body length and the output size, which is 32 bytes larger, within int range.
    // The test above must come first, or this subtraction would wrap around.
    if (cipher.size() - 16 > static_cast<size_t>(INT32_MAX) - 32) {
        wipeParts(parts);
        return VML_INVALID_ARGUMENTS;
    }
    const SecureBlock key = deduceKey(parts);
    wipeParts(parts);
    uint8_t iv[16];
    std::memcpy(iv, cipher.data(), 16);
    // The output has 32 bytes of slack and is cut to the produced length afterwards: a 48-byte
    // input has a 32-byte body and gets a 64-byte buffer.
    SecureBlock out(cipher.size() - 16 + 32);
    int produced = 0;
    const uint64_t r = EVPDecrypt(kCipher, key.data(), static_cast<int>(key.size()), iv, 16,
                                  reinterpret_cast<const uint8_t*>(cipher.data()) + 16,
                                  static_cast<int>(cipher.size() - 16), out.data(), produced);
    if (r != VML_OK) return r;
    out.resize(static_cast<size_t>(produced));
    plain = std::move(out);
    return VML_OK;
}

// Creates a new image and stores it as a named value; directory holds only the staging file. The
// cached id and shares are not touched, so the new image takes effect when it is next loaded.
ETQKeystoreCode TQSSVCrypto::generateSSV(const std::string& directory, bool force)
{
    const std::vector<std::string> roots = ssvRoots();
    if (!force) {
        for (const std::string& root : roots) {
            const int existing = open((root + "/" + kImageFileName).c_str(), O_RDONLY | O_CLOEXEC);
            if (existing >= 0) {
                close(existing);
                return KS_OK;
            }
        }
    }
    // This check runs whatever force says: a value that can be read from any root ends the call
    // with KS_OK and nothing is written.
    for (const std::string& root : roots)
        for (const char* name : kValueNames)
            if (readValue(root, name, kImageSize)) return KS_OK;

    // Groups of shares: part g, padded to a 64-byte message, sealed and split.
    std::array<Group, 5> groups;
    for (auto& group : groups) {
        uint8_t message[kMessageSize] = {};
        const bool ok = EVPRandomBytes(message, kPartSize) && sealGroup(message, group);
        OPENSSL_cleanse(message, sizeof message);
        if (!ok) return KS_UNSPECIFIED_13;
    }
    // A random order of the 25 records.
    std::vector<uint8_t> order;
    std::array<bool, kShareCount> taken{};
    // A number already taken is dropped and drawn again: draws of 30 and 5 both give 5, and only
    // the first is kept. The loop ends once all 25 numbers have been placed.
    while (order.size() < kShareCount) {
        uint8_t draw = 0;
        if (!EVPRandomBytes(&draw, 1)) return KS_UNSPECIFIED_13;
        const uint8_t number = static_cast<uint8_t>(draw % kShareCount);
        if (!taken[number]) {
            taken[number] = true;
            order.push_back(number);
        }
    }
    // Component id: 128 random bits shaped as a version-4 UUID.
    uint8_t b[16];
    if (!EVPRandomBytes(b, sizeof b)) return KS_UNSPECIFIED_13;
    // Sets the top two bits to 10, the UUID variant, so 0xFF becomes 0xBF.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    unsigned w = static_cast<unsigned>(b[6]) | static_cast<unsigned>(b[7]) << 8;
    // Puts the version 4 into the top digit. Bytes 6 and 7 are read low byte first, so 34 12 (hex)
    // gives 0x1234 and then 0x4234.
    w = (w & 0x0FFF) | 0x4000;
    const unsigned first = static_cast<unsigned>(b[0]) | static_cast<unsigned>(b[1]) << 8 |
                           static_cast<unsigned>(b[2]) << 16 | static_cast<unsigned>(b[3]) << 24;
    const unsigned second = static_cast<unsigned>(b[4]) | static_cast<unsigned>(b[5]) << 8;
    char id[kIdSize + 1];
    // The id has no hyphens: 8 + 4 + 4 digits and eight bytes of two digits make 32 characters.
    std::snprintf(id, sizeof id, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", first, second, w, b[8], b[9], b[10],
                  b[11], b[12], b[13], b[14], b[15]);

    SecureBlock image(kImageSize);
    std::memcpy(image.data(), id, kIdSize);
    image[kIdSize] = 0;
    for (size_t r = 0; r < kShareCount; ++r) {
        const uint8_t number = order[r];
        uint8_t* record = image.data() + kIdSize + 1 + r * kRecordSize;
        record[0] = number;
        // Share 17 is member 2 of group 3; recoverSSV reverses this with slot 5 * 3 + 2.
        std::memcpy(record + 1, groups[number / 5][number % 5].data(), kShareSize);
    }
    OPENSSL_cleanse(groups.data(), sizeof groups);

    // Staging file, read back before the image is stored. Every step is
    // checked: a file that was not written as a whole holds someone else's
    // bytes or a torn image, never one to store.
    const std::string staging = directory + "/" + kImageFileName;
    const int out = open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return KS_SSV_NOT_INITIALIZED;
    // The mode given to open applies only to a file it creates, so fchmod also narrows a file that
    // was already there, before any share is written to it.
    bool written = fchmod(out, 0600) == 0 && writeFully(out, image.data(), image.size());
    // close stands first so that it runs even after a failed write, and its own error also counts
    // as a failed write.
    written = close(out) == 0 && written;
    if (!written) {
        unlink(staging.c_str());
        return KS_SSV_NOT_INITIALIZED;
    }
    const int in = open(staging.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return KS_SSV_NOT_INITIALIZED;
    SecureBlock readBack(kImageSize);
    const bool complete = readFully(in, readBack.data(), kImageSize);
    close(in);
    unlink(staging.c_str());
    // A partial or different image is never stored.
    if (!complete || CRYPTO_memcmp(readBack.data(), image.data(), kImageSize) != 0) return KS_SSV_NOT_INITIALIZED;

    // The stored value comes from the bytes read back, which have just been found equal to the
    // image.
    std::string value(reinterpret_cast<const char*>(readBack.data()), readBack.size());
    // The machine store is read by every user of the machine; a store in the
    // user data folder stays the user's own.
    const std::string root = ssvWriteRoot();
    const int error = writeValue(root, kValueNames[2], value, root == machineRoot());
    OPENSSL_cleanse(value.data(), value.size());
    if (error == 0) return KS_OK;
    // Missing permission gets its own code, so a caller can tell it from other storage errors.
    return error == EACCES || error == EPERM ? KS_SSV_NO_PERMISSION : KS_UNSPECIFIED_13;
}

}  // namespace TQCryptoService
