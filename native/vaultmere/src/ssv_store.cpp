/*
 * Keeps named byte values in a single length-prefixed file per root folder, and chooses which
 * folders are searched and which one receives new data. Environment variables and folder
 * permissions decide the roots, and nothing is cached, so each call works from the disk as it
 * stands. Reading loads the whole file, parses it into a map, copies one value out and wipes the
 * rest. Writing rebuilds the file from such a map in a temporary file and renames it into place,
 * so the reader and the writer must agree on the entry layout.
 */
#include "ssv_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <openssl/crypto.h>

namespace TQCryptoService::detail {

namespace {

// The values file is small; anything larger is not ours.
constexpr size_t kMaxValuesFile = 1 << 20;

// A variable set to an empty string counts as unset. PALLASTRO_DATA_DIR is returned as it is,
// while the other choices get the suffix: with just HOME=/home/u the result is
// /home/u/.local/share/Tessaro/Pallastro.
std::string userDataFolder()
{
    if (const char* dir = std::getenv("PALLASTRO_DATA_DIR"); dir && *dir) return dir;
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
    else base = ".";
    return base + "/Tessaro/Pallastro";
}

// On false, out may hold part of the file, so callers use it only after true.
bool readWhole(const std::string& path, std::string& out, size_t limit)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // Checked before the append, so out stays within limit; a file of exactly limit bytes is
        // still accepted.
        if (out.size() + static_cast<size_t>(n) > limit) {
            ok = false;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

// Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise
// spread ones into the higher bytes. The caller makes sure that four bytes remain at the offset.
// Bytes 02 01 00 00 give 258.
uint32_t get32(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Entries: name length, name, value length, value (lengths 32-bit little-endian).
// A damaged file yields the entries before the damage.
std::map<std::string, std::string> parseValues(const std::string& file)
{
    std::map<std::string, std::string> values;
    size_t at = 0;
    // The offset stays at or below file.size(), so the subtraction cannot wrap. Lengths are
    // compared with what remains, not added to the offset first. Name "ab" with value "xyz" takes
    // 4 + 2 + 4 + 3 = 13 bytes.
    while (file.size() - at >= 4) {
        const size_t nameLength = get32(file, at);
        at += 4;
        if (nameLength > file.size() - at) break;
        std::string name = file.substr(at, nameLength);
        at += nameLength;
        if (file.size() - at < 4) break;
        const size_t valueLength = get32(file, at);
        at += 4;
        if (valueLength > file.size() - at) break;
        // If a name occurs twice, the later entry wins.
        values[std::move(name)] = file.substr(at, valueLength);
        at += valueLength;
    }
    return values;
}

}  // namespace

std::string machineRoot()
{
    if (const char* root = std::getenv("PALLASTRO_SSV_ROOT"); root && *root) return root;
    return "/var/lib/pallastro";
}

std::vector<std::string> ssvRoots()
{
    std::vector<std::string> roots{machineRoot()};
    // When both settings lead to the same path, it is listed once, so no store is searched twice.
    if (std::string user = userDataFolder(); user != roots.front()) roots.push_back(std::move(user));
    return roots;
}

std::string ssvWriteRoot()
{
    const std::string machine = machineRoot();
    std::error_code ec;
    if (std::filesystem::is_directory(machine, ec)) return access(machine.c_str(), W_OK) == 0 ? machine : userDataFolder();
    // A machine store that does not exist yet can still be chosen if its direct parent is a
    // writable folder, /var/lib for the default root. Missing folders higher up lead to the user
    // folder.
    const std::string parent = std::filesystem::path(machine).parent_path().string();
    if (!std::filesystem::exists(machine, ec) && std::filesystem::is_directory(parent, ec) &&
        access(parent.c_str(), W_OK) == 0)
        return machine;
    return userDataFolder();
}

// Tries a real open of each store file. A missing file or folder is the normal case and is not
// reported.
std::vector<std::string> unreadableStores(const std::string& root)
{
    std::vector<std::string> problems;
    for (const char* name : {kImageFileName, kValuesFileName}) {
        const std::string path = root + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            problems.push_back(path + ": " + std::strerror(errno));
        }
    }
    return problems;
}

std::optional<std::string> readValue(const std::string& root, const std::string& name, size_t limit)
{
    std::string file;
    if (!readWhole(root + "/" + kValuesFileName, file, kMaxValuesFile)) return std::nullopt;
    auto values = parseValues(file);
    std::optional<std::string> result;
    auto it = values.find(name);
    if (it != values.end() && it->second.size() <= limit) result = it->second;
    // The result is already a copy, so the parsed values and the raw file text can both be wiped
    // here. A value over the limit is reported like a missing one.
    for (auto& [key, value] : values) OPENSSL_cleanse(value.data(), value.size());
    OPENSSL_cleanse(file.data(), file.size());
    return result;
}

namespace {

// The shared store's folder, readable by all and writable by its owner only:
// anyone else who could write there could put an image of their own in place.
// An existing folder of the writer's is brought to that; one of someone else
// is left as it is.
int prepareSharedFolder(const std::string& root)
{
    std::error_code ec;
    const std::filesystem::path folder(root);
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec) return ec.value();
    }
    // The umask can take bits away from mkdir's mode, so chmod sets 0755 explicitly.
    if (mkdir(root.c_str(), 0755) == 0) return chmod(root.c_str(), 0755) == 0 ? 0 : errno;
    if (errno != EEXIST) return errno;
    struct stat st {};
    if (stat(root.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Adds read and search for all and removes write for group and others, keeping the remaining
    // bits: 0700 and 0775 both become 0755.
    const mode_t wanted = ((st.st_mode & 07777) | 0555) & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    if (st.st_uid == geteuid() && wanted != (st.st_mode & 07777) && chmod(root.c_str(), wanted) != 0) return errno;
    return 0;
}

}  // namespace

int writeValue(const std::string& root, const std::string& name, const std::string& bytes, bool shared)
{
    if (shared) {
        if (const int error = prepareSharedFolder(root)) return error;
    } else {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        if (ec) return ec.value();
    }
    const mode_t mode = shared ? 0644 : 0600;
    const std::string path = root + "/" + kValuesFileName;
    std::string existing;
    std::map<std::string, std::string> values;
    if (readWhole(path, existing, kMaxValuesFile)) values = parseValues(existing);
    values[name] = bytes;
    std::string out;
    for (const auto& [key, value] : values) {
        put32(out, static_cast<uint32_t>(key.size()));
        out += key;
        put32(out, static_cast<uint32_t>(value.size()));
        out += value;
    }
    const std::string temp = path + ".tmp";
    // Private while it is written; the final mode once it is whole.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // The mode given to open applies only to a newly created file; a temporary file left from an
    // earlier run would keep its old mode.
    fchmod(fd, 0600);
    size_t written = 0;
    int error = 0;
    while (written < out.size()) {
        const ssize_t n = write(fd, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // Data is flushed and the mode set before the rename, so the final name does not point to a
    // file that is still incomplete. The first error is the one returned.
    if (!error && fsync(fd) != 0) error = errno;
    if (!error && mode != 0600 && fchmod(fd, mode) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) unlink(temp.c_str());
    OPENSSL_cleanse(out.data(), out.size());
    return error;
}

}  // namespace TQCryptoService::detail
