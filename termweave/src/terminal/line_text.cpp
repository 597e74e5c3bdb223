#include <termweave/terminal/line_text.h>

#include <algorithm>

namespace termweave {

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    char bytes[4];
    out.append(bytes, static_cast<size_t>(putUtf8(bytes, c) - bytes));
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
