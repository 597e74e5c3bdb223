#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Where the machine-bound secret's image is kept on this platform: a folder
// standing in for the system folder (the image file) and one file of named
// values standing in for the machine-wide registry.
namespace TQCryptoService::detail {

inline constexpr size_t kImageSize = 2883;
inline constexpr size_t kIdSize = 32;
inline constexpr size_t kShareAreaSize = 2850;
inline constexpr const char* kImageFileName = "stableSystemValues";
inline constexpr const char* kValuesFileName = "machine.values";

// Value names in the order they are searched; the last is the one written.
inline constexpr const char* kValueNames[3] = {
    "SOFTWARE\\Tessaro\\Tessaro_Data",
    "SOFTWARE\\Classes\\Tessaro\\Tessaro_Data",
    "SOFTWARE\\Classes\\SSV\\SSV_Data",
};

// PALLASTRO_SSV_ROOT, else /var/lib/pallastro when it can be written, else the
// user data folder.
std::string ssvRoot();

// The named value, when the file holds it and it has at most limit bytes.
std::optional<std::string> readValue(const std::string& root, const std::string& name, size_t limit);

// Sets one named value (others are kept); written to a temporary file and
// renamed, mode 0600. 0 on success, else the errno of the failing step.
int writeValue(const std::string& root, const std::string& name, const std::string& bytes);

}  // namespace TQCryptoService::detail
