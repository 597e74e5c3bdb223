#pragma once

#include "vaultmere/vml_export.h"

namespace TQCryptoService {

// Encryption under the machine-bound secret.
class VML_API TQSSVCrypto {
public:
    TQSSVCrypto();
    ~TQSSVCrypto();
    TQSSVCrypto(const TQSSVCrypto&) = delete;
    TQSSVCrypto& operator=(const TQSSVCrypto&) = delete;
};

}  // namespace TQCryptoService
