/*
 * Declares the object through which the library's services are reached: getInstance() yields a
 * shared TQmvl, and its accessors hand out shared pointers to the single services. A caller that
 * copies one of these pointers keeps the service alive independently of the singleton.
 */
#pragma once

#include <memory>
#include <string>

#include "vaultmere/vml_export.h"

namespace TQCryptoService {

// shared_ptr members work with incomplete types, so users include only the headers of the services
// they call.
class TQHashing;
class TQSigning;
class TQCrypto;
class TQSSVCrypto;
class CTQKeystoreMgr;
class ITQKeyStore;

// Placeholders for services this library declares but never creates.
class VML_API TQCertificate {
public:
    TQCertificate& operator=(const TQCertificate&);
    TQCertificate& operator=(TQCertificate&&) noexcept;
};

class VML_API TQSecureComms {
public:
    TQSecureComms& operator=(const TQSecureComms&);
    TQSecureComms& operator=(TQSecureComms&&) noexcept;
};

// The process-wide service object: one instance of each service, created
// when the library is loaded.
class VML_API TQmvl {
public:
    TQmvl();
    TQmvl(const TQmvl&);
    TQmvl& operator=(const TQmvl&);
    ~TQmvl();

    // Returns a reference, which adds no owner; copy it into a local shared_ptr to hold the
    // instance for the length of a call.
    static std::shared_ptr<TQmvl>& getInstance();

    std::shared_ptr<TQCertificate> CertificateIntrf();
    std::shared_ptr<TQHashing> HashingIntrf();
    std::shared_ptr<TQSigning> SigningIntrf();
    std::shared_ptr<TQCrypto> CryptoIntrf();
    std::shared_ptr<TQSSVCrypto> SSVCryptoIntrf();
    std::shared_ptr<TQSecureComms> SecureCommsIntrf();
    std::shared_ptr<CTQKeystoreMgr> GetKeystoreMgr();

    void addKeystoreImpl(const std::string& name, const std::shared_ptr<ITQKeyStore>& keystore);

private:
    std::shared_ptr<TQCertificate> _certificate;
    std::shared_ptr<TQHashing> _hashing;
    std::shared_ptr<TQSigning> _signing;
    std::shared_ptr<TQCrypto> _crypto;
    std::shared_ptr<TQSSVCrypto> _ssvCrypto;
    std::shared_ptr<TQSecureComms> _secureComms;
    std::shared_ptr<CTQKeystoreMgr> _keystoreMgr;

    static std::shared_ptr<TQmvl> m_Instance;
    static bool m_instanceReady;
};

}  // namespace TQCryptoService
