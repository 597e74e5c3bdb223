#pragma once

#include "vaultmere/vml_export.h"

namespace TQCryptoService {

// Digests, checksums, derived keys and password hashes.
class VML_API TQHashing {
public:
    TQHashing();
    TQHashing(const TQHashing&);
    TQHashing(TQHashing&&) noexcept;
    TQHashing& operator=(const TQHashing&);
    TQHashing& operator=(TQHashing&&) noexcept;
    virtual ~TQHashing();
};

}  // namespace TQCryptoService
