#include <termweave/terminal/line_text.h>

#include <algorithm>

namespace termweave {

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string lineText(const BufferLine &line, int width)
{
    std::string out;
    const int n = std::min(width, line.length());
    for (int x = 0; x < n; ++x) {
        const Cell &c = line.cells[x];
        if (c.isWidePlaceholder())
            continue;
        if (!c.hasCodePoint()) {
            out += ' ';
            continue;
        }
        for (char32_t cp : line.textAt(x))
            appendUtf8(out, cp);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace termweave
