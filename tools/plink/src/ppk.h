#pragma once

#include <string>

namespace plink {

// A PuTTY key file (format versions 2 and 3) as read from its text.
struct PpkFile {
    int version = 0;
    std::string algorithm;
    std::string encryption;  // "none" or "aes256-cbc"
    std::string comment;
    std::string publicBlob;
    std::string privateBlob;  // encrypted when encryption is not "none"
    std::string mac;          // raw bytes
    // Version 3 key derivation.
    std::string kdf;  // "Argon2id", "Argon2i", "Argon2d"
    unsigned argonMemory = 0;
    unsigned argonPasses = 0;
    unsigned argonParallelism = 0;
    std::string argonSalt;  // raw bytes

    bool encrypted() const { return encryption != "none"; }
};

bool looksLikePpk(const std::string &text);
bool parsePpk(const std::string &text, PpkFile &out, std::string &error);

enum class PpkDecode { Ok, WrongPassphrase, Damaged };

// Derives the keys from the pass phrase, checks the file's MAC in constant
// time, decrypts, and re-packs the key as an unencrypted OpenSSH private key
// (PEM armoured) that libssh reads. A MAC mismatch is a wrong pass phrase for
// an encrypted file and damage for a plain one.
PpkDecode decodePpk(const PpkFile &file, const std::string &passphrase, std::string &opensshKey,
                    std::string &error);

}  // namespace plink
