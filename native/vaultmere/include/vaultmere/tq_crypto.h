/*
 * Encrypts and decrypts in two modes, with a named keystore key or with a key derived from a
 * password. Either mode can deliver metadata and cipher bytes separately or joined in one record
 * string. The object's only data member is a shared pointer to the keystore registry; the
 * operations are const and exchange everything else through their arguments.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vaultmere/cipher_record.h"
#include "vaultmere/secure_block.h"
#include "vaultmere/vml_export.h"

namespace TQCryptoService {

class CTQKeystoreMgr;

// Symmetric encryption with keystore keys or password-derived keys. Every
// record form is built on its parts form through the virtual table.
class VML_API TQCrypto {
public:
    explicit TQCrypto(const std::shared_ptr<CTQKeystoreMgr>& manager);
    TQCrypto(const TQCrypto&);
    TQCrypto& operator=(const TQCrypto&);
    ~TQCrypto();

    virtual bool isTQCrypto(std::string record) const;

    // An override of this parts form also changes the record form below, which reaches it by a
    // virtual call. Store meta along with cipher, since it has the fields for the iv and the key
    // version that decryption depends on.
    virtual uint64_t encrypt(std::string keystoreName, std::string cipherName, std::string keyName,
                             const uint8_t* data, uint64_t size, CipherMeta_t& meta,
                             std::vector<uint8_t>& cipher) const;
    // plain is taken by value, so passing an lvalue makes a second locked mapping for the copy;
    // std::move avoids that.
    virtual uint64_t encrypt(std::string keystoreName, std::string cipherName, std::string keyName, SecureBlock plain,
                             std::string& record) const;
    virtual uint64_t decrypt(std::string keystoreName, std::string cipherName, std::string keyName,
                             std::string record, SecureBlock& plain) const;
    virtual uint64_t decrypt(std::string keystoreName, std::string cipherName, std::string keyName,
                             const CipherMeta_t& meta, const uint8_t* data, uint64_t size, uint8_t* out,
                             uint64_t& outSize) const;

    // The salt, iterations and digestName fields of meta allow the same key to be derived again
    // from the password. Without them the password alone does not recover the data.
    virtual uint64_t PBEncrypt(std::string cipherName, std::string password, const uint8_t* data, uint64_t size,
                               CipherMeta_t& meta, std::vector<uint8_t>& cipher) const;
    virtual uint64_t PBEncrypt(std::string cipherName, std::string password, SecureBlock plain,
                               std::string& record) const;
    virtual uint64_t PBDecrypt(std::string cipherName, std::string password, std::string record,
                               SecureBlock& plain) const;
    virtual uint64_t PBDecrypt(std::string cipherName, std::string password, const CipherMeta_t& meta,
                               const uint8_t* data, uint64_t size, uint8_t* out, uint64_t& outSize) const;

    virtual void generateSecureRandom(uint64_t size, SecureBlock& out) const;
    virtual std::string base64Encode(const uint8_t* data, uint64_t size) const;
    virtual std::vector<uint8_t> base64Decode(std::string text) const;

private:
    // Shared ownership keeps the registry alive for as long as this object points to it.
    std::shared_ptr<CTQKeystoreMgr> _keystoreMgr;
};

}  // namespace TQCryptoService
