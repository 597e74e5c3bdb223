#pragma once

#include <memory>

#include "vaultmere/vml_export.h"

namespace TQCryptoService {

class CTQKeystoreMgr;

// Symmetric encryption with keystore keys or password-derived keys.
class VML_API TQCrypto {
public:
    explicit TQCrypto(const std::shared_ptr<CTQKeystoreMgr>& manager);
    TQCrypto(const TQCrypto&);
    TQCrypto& operator=(const TQCrypto&);
    ~TQCrypto();

private:
    std::shared_ptr<CTQKeystoreMgr> _keystoreMgr;
};

}  // namespace TQCryptoService
