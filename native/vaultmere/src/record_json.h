#pragma once

#include <fljson/reader.h>
#include <fljson/value.h>
#include <fljson/writer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vaultmere/evp.h"

// Helpers shared by the record readers and writers.
namespace TQCryptoService::detail {

// A member is present when the lookup gives anything but the shared null, so
// a member that holds JSON null counts as present.
inline const flJson::Value* member(const flJson::Value& object, const char* key)
{
    const flJson::Value& v = object[key];
    return &v == &flJson::Value::sharedNull ? nullptr : &v;
}

// The reader in its default features: comments allowed, any root, text after
// the first value ignored.
inline bool parseJson(const std::string& json, flJson::Value& root)
{
    flJson::Reader reader;
    return reader.parse(json.data(), json.data() + json.size(), root);
}

inline std::string base64Of(const std::vector<uint8_t>& bytes)
{
    return base64_encode(bytes.data(), static_cast<unsigned>(bytes.size()));
}

inline std::vector<uint8_t> bytesOfBase64(const std::string& text)
{
    const std::string bytes = base64_decode(text);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::string base64OfText(const std::string& text)
{
    return base64_encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<unsigned>(text.size()));
}

}  // namespace TQCryptoService::detail
