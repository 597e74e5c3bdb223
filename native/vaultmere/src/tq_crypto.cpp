#include "vaultmere/tq_crypto.h"

#include "vaultmere/keystore.h"

namespace TQCryptoService {

TQCrypto::TQCrypto(const std::shared_ptr<CTQKeystoreMgr>& manager) : _keystoreMgr(manager) {}
TQCrypto::TQCrypto(const TQCrypto&) = default;
TQCrypto& TQCrypto::operator=(const TQCrypto&) = default;
TQCrypto::~TQCrypto() = default;

}  // namespace TQCryptoService
