#pragma once

#include <string>

#include "vaultmere/evp.h"

namespace vaultmere_test {

// A record whose JSON text is given literally.
inline std::string recordOf(const std::string& json)
{
    return TQCryptoService::base64_encode(reinterpret_cast<const uint8_t*>(json.data()),
                                          static_cast<unsigned>(json.size()));
}

inline std::string jsonOf(const std::string& record) { return TQCryptoService::base64_decode(record); }

}  // namespace vaultmere_test
