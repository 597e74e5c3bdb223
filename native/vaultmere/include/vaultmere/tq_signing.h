#pragma once

#include <memory>

#include "vaultmere/vml_export.h"

namespace TQCryptoService {

class CTQKeystoreMgr;

// HMAC records under a keystore key.
class VML_API TQSigning {
public:
    explicit TQSigning(const std::shared_ptr<CTQKeystoreMgr>& manager);
    TQSigning(const TQSigning&);
    TQSigning& operator=(const TQSigning&);
    ~TQSigning();

private:
    std::shared_ptr<CTQKeystoreMgr> _keystoreMgr;
};

}  // namespace TQCryptoService
