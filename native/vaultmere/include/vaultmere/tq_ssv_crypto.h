#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vaultmere/keystore.h"
#include "vaultmere/secure_block.h"
#include "vaultmere/vml_export.h"

namespace TQCryptoService {

class VML_API ITQCryptoEngine {
public:
    virtual uint64_t TQEncrypt(const SecureBlock& plain, std::string& out) = 0;
    virtual uint64_t TQDecrypt(const std::string& cipherText, SecureBlock& plain) = 0;
    virtual ~ITQCryptoEngine();
    virtual uint64_t TQDecrypt_Bin(const std::string& cipher, SecureBlock& plain) = 0;
};

// Encryption under the machine-bound secret: five random parts kept only as
// 25 sealed shares in a machine-wide store, rebuilt for every call.
class VML_API TQSSVCrypto : public ITQCryptoEngine {
public:
    TQSSVCrypto();
    ~TQSSVCrypto() override;
    TQSSVCrypto(const TQSSVCrypto&) = delete;
    TQSSVCrypto& operator=(const TQSSVCrypto&) = delete;

    uint64_t TQEncrypt(const SecureBlock& plain, std::string& out) override;
    uint64_t TQDecrypt(const std::string& cipherText, SecureBlock& plain) override;
    uint64_t TQDecrypt_Bin(const std::string& cipher, SecureBlock& plain) override;
    uint64_t TQEncrypt_Bin(const SecureBlock& plain, std::string& out);

    static uint64_t EncryptBySSV(const std::vector<std::string>& parts, const SecureBlock& plain, std::string& out);

    // Makes a new image and stores it, unless one is present. directory holds
    // the short-lived staging file.
    static ETQKeystoreCode generateSSV(const std::string& directory, bool force);

    ETQKeystoreCode recoverSSV(std::vector<std::string>& parts);
    std::string getComponentId();

private:
    static uint64_t EncryptBySSV_Bin(const std::vector<std::string>& parts, const SecureBlock& plain,
                                     std::string& out);
    static SecureBlock deduceKey(const std::vector<std::string>& parts);
    ETQKeystoreCode loadSSV(const std::string& directory);
    ETQKeystoreCode initSSV();

    std::string m_componentId;
    SecureBlock m_shares;
    std::mutex m_mutex;
};

}  // namespace TQCryptoService
