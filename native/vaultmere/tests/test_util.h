/*
 * Helpers for tests that drive shell commands: they capture a command's output, convert bytes to
 * and from lowercase hex, strip line ends and keep files in a scratch folder. A failed command or
 * folder creation surfaces as std::runtime_error.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace vaultmere_test {

// Runs a shell command (fixed texts built by the tests) and returns its output.
inline std::string run(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // All output is read before this wait, so the command cannot block on a full pipe. The result
    // is a wait status: exit code 1 arrives as 256.
    const int status = pclose(pipe);
    if (status != 0) throw std::runtime_error("command failed: " + command);
    return out;
}

inline std::string hex(const uint8_t* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string hex(const std::string& bytes)
{
    return hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> out;
    // Each pair of digits makes one byte: "0aff" gives 10 and 255. A lone last digit is ignored.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// A scratch folder removed with its contents when the test ends.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vaultmere-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        _path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(_path); }
    const std::filesystem::path& path() const { return _path; }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const auto file = _path / name;
        // The temporary stream is flushed and closed when this statement ends, before the path is
        // returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

private:
    std::filesystem::path _path;
};

}  // namespace vaultmere_test
