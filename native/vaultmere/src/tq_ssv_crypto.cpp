#include "vaultmere/tq_ssv_crypto.h"

namespace TQCryptoService {

TQSSVCrypto::TQSSVCrypto() = default;
TQSSVCrypto::~TQSSVCrypto() = default;

}  // namespace TQCryptoService
