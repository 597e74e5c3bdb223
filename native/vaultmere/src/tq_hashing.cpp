#include "vaultmere/tq_hashing.h"

namespace TQCryptoService {

TQHashing::TQHashing() = default;
TQHashing::TQHashing(const TQHashing&) = default;
TQHashing::TQHashing(TQHashing&&) noexcept = default;
TQHashing& TQHashing::operator=(const TQHashing&) = default;
TQHashing& TQHashing::operator=(TQHashing&&) noexcept = default;
TQHashing::~TQHashing() = default;

}  // namespace TQCryptoService
