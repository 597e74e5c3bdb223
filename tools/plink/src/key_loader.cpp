#include "key_loader.h"

#include "ppk.h"

#include <openssl/crypto.h>

#include <fstream>
#include <sstream>

namespace plink {

namespace {

constexpr int kPassphraseTries = 3;

bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

int decodeBase64Char(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string decodeBase64(std::string_view text)
{
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = decodeBase64Char(c);
        if (v < 0)
            continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

// Whether the key needs a pass phrase, judged from its container only, so
// that the library never has to ask on a terminal of its own.
bool isEncrypted(const std::string &text)
{
    if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos)
        return true;
    if (text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos)
        return true;
    constexpr std::string_view begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view end = "-----END OPENSSH PRIVATE KEY-----";
    const size_t b = text.find(begin);
    const size_t e = text.find(end);
    if (b == std::string::npos || e == std::string::npos || e < b)
        return false;
    const std::string blob = decodeBase64(std::string_view(text).substr(b + begin.size(), e - b - begin.size()));
    constexpr std::string_view magic{"openssh-key-v1\0", 15};
    if (blob.size() < magic.size() + 4 || blob.compare(0, magic.size(), magic) != 0)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(blob.data()) + magic.size();
    const size_t len = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
    if (magic.size() + 4 + len > blob.size())
        return false;
    return blob.compare(magic.size() + 4, len, "none") != 0;
}

// Never let the library fall back to a terminal prompt of its own.
int refusePassphrase(const char *, char *, size_t, int, int, void *)
{
    return -1;
}

// The login script finds the prompt by "Passphrase for key [^:]*:", so the
// name shown must not contain a colon.
std::string promptSafe(std::string name)
{
    for (char &c : name) {
        if (c == ':' || c == '"' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    return name;
}

std::string promptName(const std::string &path)
{
    return promptSafe(path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1));
}

std::string passphrasePrompt(const std::string &name, int attempt)
{
    return std::string(attempt ? "Wrong passphrase\r\n" : "") + "Passphrase for key \"" + name + "\": ";
}

// Asks for the pass phrase, one prompt write per try, until `tryPassphrase`
// gives a key or says (through `again`) that asking again cannot help.
template <typename TryPassphrase>
ssh_key askPassphrase(const std::string &name, Console &console, std::string &error, TryPassphrase tryPassphrase)
{
    for (int attempt = 0; attempt < kPassphraseTries; ++attempt) {
        console.prompt("NOTIFY PASSWORD:", passphrasePrompt(name, attempt));
        std::string passphrase;
        if (!console.readLine(passphrase)) {
            error.clear();  // input ended: nothing to report
            return nullptr;
        }
        console.writeOutput("\r\n");
        bool again = false;
        ssh_key key = tryPassphrase(passphrase, again);
        OPENSSL_cleanse(passphrase.data(), passphrase.size());
        if (key || !again)
            return key;
    }
    error = "wrong passphrase";
    return nullptr;
}

ssh_key importOpenSsh(std::string &text, std::string &error)
{
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(text.c_str(), "", refusePassphrase, nullptr, &key) != SSH_OK) {
        error = "the key could not be used";
        key = nullptr;
    }
    OPENSSL_cleanse(text.data(), text.size());
    return key;
}

ssh_key loadPpk(const std::string &text, Console &console, std::string &error)
{
    PpkFile file;
    if (!parsePpk(text, file, error))
        return nullptr;
    std::string openssh;
    if (!file.encrypted()) {
        if (decodePpk(file, "", openssh, error) != PpkDecode::Ok)
            return nullptr;
        return importOpenSsh(openssh, error);
    }
    return askPassphrase(promptSafe(file.comment), console, error, [&](const std::string &passphrase, bool &again) {
        const PpkDecode rc = decodePpk(file, passphrase, openssh, error);
        again = rc == PpkDecode::WrongPassphrase;
        return rc == PpkDecode::Ok ? importOpenSsh(openssh, error) : nullptr;
    });
}

}  // namespace

ssh_key loadPrivateKeyText(const std::string &text, const std::string &comment, Console &console,
                           std::string &error)
{
    ssh_key key = nullptr;
    if (!isEncrypted(text)) {
        if (ssh_pki_import_privkey_base64(text.c_str(), "", refusePassphrase, nullptr, &key) != SSH_OK) {
            error = "not a private key in a format this program reads";
            return nullptr;
        }
        return key;
    }
    return askPassphrase(comment, console, error, [&](const std::string &passphrase, bool &again) {
        again = ssh_pki_import_privkey_base64(text.c_str(), passphrase.c_str(), refusePassphrase, nullptr, &key)
            != SSH_OK;
        return again ? nullptr : key;
    });
}

ssh_key loadPrivateKey(const std::string &path, Console &console, std::string &error)
{
    std::string text;
    if (!readFile(path, text)) {
        error = "Unable to open key file \"" + path + "\"";
        return nullptr;
    }
    ssh_key key = looksLikePpk(text) ? loadPpk(text, console, error)
                                     : loadPrivateKeyText(text, promptName(path), console, error);
    OPENSSL_cleanse(text.data(), text.size());
    if (!key && !error.empty())
        error = "Unable to load key file \"" + path + "\" (" + error + ")";
    return key;
}

}  // namespace plink
