#include "vaultmere/tq_signing.h"

#include "vaultmere/keystore.h"

namespace TQCryptoService {

TQSigning::TQSigning(const std::shared_ptr<CTQKeystoreMgr>& manager) : _keystoreMgr(manager) {}
TQSigning::TQSigning(const TQSigning&) = default;
TQSigning& TQSigning::operator=(const TQSigning&) = default;
TQSigning::~TQSigning() = default;

}  // namespace TQCryptoService
