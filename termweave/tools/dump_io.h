#pragma once

// Shared by the tools that feed standard input to a terminal emulator and
// print what it shows.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace termweave {

// A whole decimal argument above zero.
inline bool parsePositive(const char *s, int &out)
{
    const char *end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, out);
    return ec == std::errc() && p == end && out > 0;
}

// "COLSxROWS", both above zero.
inline bool parseScreenSize(const char *s, int &columns, int &rows)
{
    const char *x = std::strchr(s, 'x');
    if (!x)
        return false;
    const std::string c(s, x);
    return parsePositive(c.c_str(), columns) && parsePositive(x + 1, rows);
}

// Standard input is read this much at a time, whatever the chunk size.
inline constexpr size_t kReadBlock = 1 << 20;

// Reads fd to its end in large blocks and hands write() pieces of exactly
// `chunk` bytes (the last one shorter), however the reads happen to split
// the input: a pipe delivers whatever the writer wrote, and the pieces are
// what the terminal sees as separate writes.
template <typename Write>
inline bool feedInput(int fd, size_t chunk, Write write)
{
    const size_t capacity = std::max<size_t>(chunk, kReadBlock);
    std::vector<char> buf(capacity);
    size_t filled = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data() + filled, capacity - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
        size_t off = 0;
        for (; filled - off >= chunk; off += chunk)
            write(std::string_view(buf.data() + off, chunk));
        std::memmove(buf.data(), buf.data() + off, filled - off);
        filled -= off;
    }
    if (filled > 0)
        write(std::string_view(buf.data(), filled));
    return true;
}

} // namespace termweave
