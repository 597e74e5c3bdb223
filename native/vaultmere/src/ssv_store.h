#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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

// The machine store: PALLASTRO_SSV_ROOT, else /var/lib/pallastro.
std::string machineRoot();
// The folders searched for an image, in order: the machine store, then the
// user data folder (for machines where no one provisioned a machine store).
// An image in the machine store that the user can read always wins, whoever
// may write there.
std::vector<std::string> ssvRoots();
// Where a new image goes: the machine store when it can be written or made,
// else the user data folder.
std::string ssvWriteRoot();
// The store files in a folder that exist but cannot be read, each as
// "path: reason". Such a store is passed over, and the caller says so.
std::vector<std::string> unreadableStores(const std::string& root);

// The named value, when the file holds it and it has at most limit bytes.
std::optional<std::string> readValue(const std::string& root, const std::string& name, size_t limit);

// Sets one named value (others are kept); written to a temporary file and
// renamed. A private store's file is 0600. A shared store (the machine store,
// which every user of the machine reads, as the machine-wide registry is)
// gets a file of mode 0644 in a folder that all may read and only its owner
// may write: made 0755 when missing, brought to that when the writer owns
// it. 0 on success, else the errno of the failing step.
int writeValue(const std::string& root, const std::string& name, const std::string& bytes, bool shared = false);

}  // namespace TQCryptoService::detail
