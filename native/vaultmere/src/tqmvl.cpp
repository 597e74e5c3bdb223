#include "vaultmere/tqmvl.h"

#include <openssl/crypto.h>

#include <mutex>

#include "vaultmere/keystore.h"
#include "vaultmere/result_codes.h"
#include "vaultmere/tq_crypto.h"
#include "vaultmere/tq_hashing.h"
#include "vaultmere/tq_signing.h"
#include "vaultmere/tq_ssv_crypto.h"

namespace TQCryptoService {

TQCertificate& TQCertificate::operator=(const TQCertificate&) { return *this; }
TQCertificate& TQCertificate::operator=(TQCertificate&&) noexcept { return *this; }
TQSecureComms& TQSecureComms::operator=(const TQSecureComms&) { return *this; }
TQSecureComms& TQSecureComms::operator=(TQSecureComms&&) noexcept { return *this; }

// Constant-initialised, so they are valid before any dynamic initialiser of
// this library runs; m_Instance is destroyed at unload, after the load-time
// initialiser below (defined later in this file) has been torn down.
std::shared_ptr<TQmvl> TQmvl::m_Instance;
bool TQmvl::m_instanceReady = false;

namespace {
std::mutex gInitMutex;
bool gInitialised = false;
}  // namespace

TQmvl::TQmvl()
{
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    _keystoreMgr = std::make_shared<CTQKeystoreMgr>();
    _ssvCrypto = std::make_shared<TQSSVCrypto>();
    _crypto = std::make_shared<TQCrypto>(_keystoreMgr);
    _hashing = std::make_shared<TQHashing>();
    _signing = std::make_shared<TQSigning>(_keystoreMgr);
}

TQmvl::TQmvl(const TQmvl&) = default;
TQmvl& TQmvl::operator=(const TQmvl&) = default;

TQmvl::~TQmvl()
{
    _keystoreMgr.reset();
    _secureComms.reset();
    _ssvCrypto.reset();
    _crypto.reset();
    _signing.reset();
    _hashing.reset();
    _certificate.reset();
}

std::shared_ptr<TQmvl>& TQmvl::getInstance()
{
    if (!m_instanceReady) {
        m_Instance = std::shared_ptr<TQmvl>(new TQmvl());
        m_instanceReady = true;
    }
    return m_Instance;
}

std::shared_ptr<TQCertificate> TQmvl::CertificateIntrf() { return _certificate; }
std::shared_ptr<TQHashing> TQmvl::HashingIntrf() { return _hashing; }
std::shared_ptr<TQSigning> TQmvl::SigningIntrf() { return _signing; }
std::shared_ptr<TQCrypto> TQmvl::CryptoIntrf() { return _crypto; }
std::shared_ptr<TQSSVCrypto> TQmvl::SSVCryptoIntrf() { return _ssvCrypto; }
std::shared_ptr<TQSecureComms> TQmvl::SecureCommsIntrf() { return _secureComms; }
std::shared_ptr<CTQKeystoreMgr> TQmvl::GetKeystoreMgr() { return _keystoreMgr; }

void TQmvl::addKeystoreImpl(const std::string& name, const std::shared_ptr<ITQKeyStore>& keystore)
{
    (void)_keystoreMgr->AddKeystore(name, keystore);
}

bool InitLibrary()
{
    std::lock_guard lock(gInitMutex);
    if (!gInitialised) {
        TQmvl::getInstance();
        gInitialised = true;
    }
    return true;
}

namespace {

// Load-time initialisation: the services exist before dlopen returns, so the
// lock-free getInstance never races on creation. A failure here must not
// terminate the host process; the first call then creates the instance.
struct LoadTimeInit {
    LoadTimeInit()
    {
        try {
            InitLibrary();
        } catch (...) {
        }
    }
};
const LoadTimeInit gLoadTimeInit;

}  // namespace

}  // namespace TQCryptoService
