#pragma once

#include <termweave/buffer/buffer_line.h>

#include <string>

namespace termweave {

// The characters of a line's first `width` cells as UTF-8: empty cells read
// as spaces, the second half of a wide character adds nothing, combining
// marks follow their base. Trailing spaces are removed.
std::string lineText(const BufferLine &line, int width);
// The same text written over out, whose storage is reused: reading many
// lines one after the other then costs no allocation.
void lineTextInto(const BufferLine &line, int width, std::string &out);

void appendUtf8(std::string &out, char32_t c);

// Writes c as UTF-8 (one to four bytes) at out and returns the end.
inline char *putUtf8(char *out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace termweave
