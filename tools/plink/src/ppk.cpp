#include "ppk.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <vector>

namespace plink {

namespace {

// Limits on what a key file may ask of the key derivation, so that a hostile
// file cannot make us allocate or spin without end.
constexpr unsigned kMaxArgonMemoryKiB = 1024 * 1024;
constexpr unsigned kMaxArgonPasses = 10000;
constexpr unsigned kMaxArgonParallelism = 64;
// Memory times passes: each limit alone still lets a file ask for hours of
// work (a gibibyte, ten thousand times over). This allows some seconds, far
// more than the few megabyte-passes puttygen's settings need.
constexpr uint64_t kMaxArgonWorkKiB = uint64_t{16} * 1024 * 1024;
constexpr size_t kMaxLines = 4096;

// Wipes secrets when they go out of scope.
struct Secret {
    std::string value;
    ~Secret() { OPENSSL_cleanse(value.data(), value.size()); }
};

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

bool decodeBase64(const std::string &in, std::string &out)
{
    if (in.size() % 4 != 0)
        return false;
    out.assign(in.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(in.size()));
    if (n < 0)
        return false;
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding characters as data bytes.
    for (size_t i = in.size(); i > 0 && in[i - 1] == '='; --i)
        --len;
    out.resize(len);
    return true;
}

bool decodeHex(const std::string &in, std::string &out)
{
    if (in.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < in.size(); i += 2) {
        unsigned v = 0;
        const auto [p, ec] = std::from_chars(in.data() + i, in.data() + i + 2, v, 16);
        if (ec != std::errc() || p != in.data() + i + 2)
            return false;
        out.push_back(static_cast<char>(v));
    }
    return true;
}

bool toUnsigned(const std::string &in, unsigned &out)
{
    const auto [p, ec] = std::from_chars(in.data(), in.data() + in.size(), out);
    return ec == std::errc() && p == in.data() + in.size();
}

void putU32(std::string &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void putString(std::string &out, const std::string &s)
{
    putU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// Reads SSH wire-format strings from a blob.
class Reader {
public:
    explicit Reader(const std::string &data) : _data(data) {}
    bool string(std::string &out)
    {
        if (_data.size() - _pos < 4)
            return false;
        const auto *p = reinterpret_cast<const unsigned char *>(_data.data()) + _pos;
        const size_t len = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
        if (_data.size() - _pos - 4 < len)
            return false;
        out.assign(_data, _pos + 4, len);
        _pos += 4 + len;
        return true;
    }

private:
    const std::string &_data;
    size_t _pos = 0;
};

std::string macInput(const PpkFile &f, const std::string &privatePlain)
{
    std::string data;
    putString(data, f.algorithm);
    putString(data, f.encryption);
    putString(data, f.comment);
    putString(data, f.publicBlob);
    putString(data, privatePlain);
    return data;
}

// Builds the private section of an OpenSSH key from the PuTTY blobs.
bool repack(const PpkFile &f, const std::string &privatePlain, std::string &keyFields, std::string &error)
{
    Reader pub(f.publicBlob);
    Reader priv(privatePlain);
    std::string type;
    if (!pub.string(type) || type != f.algorithm) {
        error = "public key does not match the key type";
        return false;
    }
    std::vector<std::string> fields;
    auto take = [&](Reader &r, int count) {
        for (int i = 0; i < count; ++i) {
            std::string v;
            if (!r.string(v))
                return false;
            fields.push_back(std::move(v));
        }
        return true;
    };
    keyFields.clear();
    putString(keyFields, type);
    if (type == "ssh-rsa") {
        // public e, n; private d, p, q, iqmp -> n, e, d, iqmp, p, q
        if (!take(pub, 2) || !take(priv, 4))
            return error = "truncated RSA key", false;
        for (int i : {1, 0, 2, 5, 3, 4})
            putString(keyFields, fields[static_cast<size_t>(i)]);
    } else if (type == "ssh-dss") {
        if (!take(pub, 4) || !take(priv, 1))
            return error = "truncated DSA key", false;
        for (const std::string &v : fields)
            putString(keyFields, v);
    } else if (type.rfind("ecdsa-sha2-", 0) == 0) {
        if (!take(pub, 2) || !take(priv, 1))
            return error = "truncated ECDSA key", false;
        for (const std::string &v : fields)
            putString(keyFields, v);
    } else if (type == "ssh-ed25519") {
        if (!take(pub, 1) || !take(priv, 1))
            return error = "truncated Ed25519 key", false;
        std::string seed = fields[1];
        if (seed.size() == 33 && seed[0] == '\0')
            seed.erase(0, 1);
        if (fields[0].size() != 32 || seed.size() != 32)
            return error = "malformed Ed25519 key", false;
        putString(keyFields, fields[0]);
        putString(keyFields, seed + fields[0]);
        OPENSSL_cleanse(seed.data(), seed.size());
    } else {
        error = "key type \"" + type + "\" is not supported";
        return false;
    }
    for (std::string &v : fields)
        OPENSSL_cleanse(v.data(), v.size());
    return true;
}

std::string armour(const std::string &blob)
{
    std::string b64(4 * ((blob.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()),
                                  reinterpret_cast<const unsigned char *>(blob.data()), static_cast<int>(blob.size()));
    b64.resize(static_cast<size_t>(n));
    std::string out = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (size_t i = 0; i < b64.size(); i += 70)
        out += b64.substr(i, 70) + "\n";
    out += "-----END OPENSSH PRIVATE KEY-----\n";
    OPENSSL_cleanse(b64.data(), b64.size());
    return out;
}

}  // namespace

namespace {

// Key texts pasted by people may carry blank lines or spaces before the key.
size_t firstNonBlank(const std::string &text)
{
    const size_t pos = text.find_first_not_of(" \t\r\n");
    return pos == std::string::npos ? text.size() : pos;
}

}  // namespace

bool looksLikePpk(const std::string &text)
{
    return text.compare(firstNonBlank(text), 20, "PuTTY-User-Key-File-") == 0;
}

bool parsePpk(const std::string &text, PpkFile &out, std::string &error)
{
    out = PpkFile{};
    const std::vector<std::string> lines = splitLines(text.substr(firstNonBlank(text)));
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> blobs;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.empty())
            continue;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            error = "malformed line " + std::to_string(i + 1);
            return false;
        }
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        if (i == 0) {
            const std::string prefix = "PuTTY-User-Key-File-";
            if (key.rfind(prefix, 0) != 0) {
                error = "not a PuTTY key file";
                return false;
            }
            unsigned v = 0;
            if (!toUnsigned(key.substr(prefix.size()), v) || (v != 2 && v != 3)) {
                error = "PuTTY key file version " + key.substr(prefix.size()) + " is not supported";
                return false;
            }
            out.version = static_cast<int>(v);
            out.algorithm = value;
            continue;
        }
        if (key == "Public-Lines" || key == "Private-Lines") {
            unsigned n = 0;
            if (!toUnsigned(value, n) || n > kMaxLines || i + n >= lines.size()) {
                error = "bad " + key + " count";
                return false;
            }
            std::string b64;
            for (unsigned k = 0; k < n; ++k)
                b64 += lines[i + 1 + k];
            i += n;
            std::string blob;
            if (!decodeBase64(b64, blob)) {
                error = "bad base64 data after " + key;
                return false;
            }
            blobs[key] = blob;
            continue;
        }
        headers[key] = value;
    }
    if (out.version == 0) {
        error = "not a PuTTY key file";
        return false;
    }
    auto need = [&](const std::string &key, std::string &dest) {
        const auto it = headers.find(key);
        if (it == headers.end()) {
            error = "missing \"" + key + "\"";
            return false;
        }
        dest = it->second;
        return true;
    };
    std::string macHex;
    if (!need("Encryption", out.encryption) || !need("Comment", out.comment) || !need("Private-MAC", macHex))
        return false;
    if (!blobs.count("Public-Lines") || !blobs.count("Private-Lines")) {
        error = "missing key data";
        return false;
    }
    out.publicBlob = blobs["Public-Lines"];
    out.privateBlob = blobs["Private-Lines"];
    if (!decodeHex(macHex, out.mac)) {
        error = "bad Private-MAC";
        return false;
    }
    if (out.encryption != "none" && out.encryption != "aes256-cbc") {
        error = "encryption \"" + out.encryption + "\" is not supported";
        return false;
    }
    if (out.encrypted() && out.privateBlob.size() % 16 != 0) {
        error = "encrypted data has a wrong length";
        return false;
    }
    if (out.version == 3 && out.encrypted()) {
        std::string mem, passes, par, salt;
        if (!need("Key-Derivation", out.kdf) || !need("Argon2-Memory", mem) || !need("Argon2-Passes", passes)
            || !need("Argon2-Parallelism", par) || !need("Argon2-Salt", salt))
            return false;
        if (out.kdf != "Argon2id" && out.kdf != "Argon2i" && out.kdf != "Argon2d") {
            error = "key derivation \"" + out.kdf + "\" is not supported";
            return false;
        }
        if (!toUnsigned(mem, out.argonMemory) || !toUnsigned(passes, out.argonPasses)
            || !toUnsigned(par, out.argonParallelism) || !decodeHex(salt, out.argonSalt)
            || out.argonMemory == 0 || out.argonMemory > kMaxArgonMemoryKiB || out.argonPasses == 0
            || out.argonPasses > kMaxArgonPasses || out.argonParallelism == 0
            || out.argonParallelism > kMaxArgonParallelism
            || uint64_t{out.argonMemory} * out.argonPasses > kMaxArgonWorkKiB) {
            error = "unusable key derivation parameters";
            return false;
        }
    }
    return true;
}

PpkDecode decodePpk(const PpkFile &f, const std::string &passphrase, std::string &opensshKey, std::string &error)
{
    Secret cipherKey, iv, macKey;
    const std::string pass = f.encrypted() ? passphrase : std::string();
    if (f.version == 3) {
        if (f.encrypted()) {
            Secret derived;
            derived.value.assign(80, '\0');
            const argon2_type type = f.kdf == "Argon2id" ? Argon2_id : f.kdf == "Argon2i" ? Argon2_i : Argon2_d;
            const int rc = argon2_hash(f.argonPasses, f.argonMemory, f.argonParallelism, pass.data(), pass.size(),
                                       f.argonSalt.data(), f.argonSalt.size(), derived.value.data(),
                                       derived.value.size(), nullptr, 0, type, ARGON2_VERSION_13);
            if (rc != ARGON2_OK) {
                error = std::string("key derivation failed: ") + argon2_error_message(rc);
                return PpkDecode::Damaged;
            }
            cipherKey.value = derived.value.substr(0, 32);
            iv.value = derived.value.substr(32, 16);
            macKey.value = derived.value.substr(48, 32);
        }
    } else {
        // Version 2: SHA-1 based derivation, zero IV, HMAC-SHA-1.
        if (f.encrypted()) {
            for (uint32_t seq = 0; seq < 2; ++seq) {
                std::string in;
                putU32(in, seq);
                in += pass;
                unsigned char digest[SHA_DIGEST_LENGTH];
                SHA1(reinterpret_cast<const unsigned char *>(in.data()), in.size(), digest);
                cipherKey.value.append(reinterpret_cast<const char *>(digest), sizeof digest);
                OPENSSL_cleanse(in.data(), in.size());
                OPENSSL_cleanse(digest, sizeof digest);
            }
            cipherKey.value.resize(32);
            iv.value.assign(16, '\0');
        }
        const std::string in = "putty-private-key-file-mac-key" + pass;
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char *>(in.data()), in.size(), digest);
        macKey.value.assign(reinterpret_cast<const char *>(digest), sizeof digest);
        OPENSSL_cleanse(digest, sizeof digest);
    }

    Secret plain;
    if (f.encrypted()) {
        plain.value.assign(f.privateBlob.size(), '\0');
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int len1 = 0, len2 = 0;
        const bool ok = ctx
            && EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                                  reinterpret_cast<const unsigned char *>(cipherKey.value.data()),
                                  reinterpret_cast<const unsigned char *>(iv.value.data())) == 1
            && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
            && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.value.data()), &len1,
                                 reinterpret_cast<const unsigned char *>(f.privateBlob.data()),
                                 static_cast<int>(f.privateBlob.size())) == 1
            && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.value.data()) + len1, &len2) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) {
            error = "decryption failed";
            return PpkDecode::Damaged;
        }
    } else {
        plain.value = f.privateBlob;
    }

    const EVP_MD *md = f.version == 3 ? EVP_sha256() : EVP_sha1();
    Secret input;
    input.value = macInput(f, plain.value);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned macLen = 0;
    // An unencrypted version 3 file has an empty MAC key; HMAC needs a valid pointer.
    static const unsigned char emptyKey = 0;
    if (!HMAC(md, macKey.value.empty() ? static_cast<const void *>(&emptyKey) : macKey.value.data(), static_cast<int>(macKey.value.size()),
              reinterpret_cast<const unsigned char *>(input.value.data()), input.value.size(), mac, &macLen)) {
        error = "MAC computation failed";
        return PpkDecode::Damaged;
    }
    if (macLen != f.mac.size() || CRYPTO_memcmp(mac, f.mac.data(), macLen) != 0) {
        if (f.encrypted())
            return PpkDecode::WrongPassphrase;
        error = "MAC check failed: the file is damaged";
        return PpkDecode::Damaged;
    }

    Secret fields;
    if (!repack(f, plain.value, fields.value, error))
        return PpkDecode::Damaged;

    // openssh-key-v1 without encryption: the layout libssh reads for every key type.
    Secret privateSection;
    uint32_t check = 0;
    RAND_bytes(reinterpret_cast<unsigned char *>(&check), sizeof check);
    putU32(privateSection.value, check);
    putU32(privateSection.value, check);
    privateSection.value += fields.value;
    putString(privateSection.value, f.comment);
    for (char pad = 1; privateSection.value.size() % 8 != 0; ++pad)
        privateSection.value.push_back(pad);

    Secret blob;
    blob.value.assign("openssh-key-v1\0", 15);
    putString(blob.value, "none");
    putString(blob.value, "none");
    putString(blob.value, "");
    putU32(blob.value, 1);
    putString(blob.value, f.publicBlob);
    putString(blob.value, privateSection.value);
    opensshKey = armour(blob.value);
    return PpkDecode::Ok;
}

}  // namespace plink
