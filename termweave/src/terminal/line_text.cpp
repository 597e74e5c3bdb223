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
    lineTextInto(line, width, out);
    return out;
}

void lineTextInto(const BufferLine &line, int width, std::string &out)
{
    const int n = std::min(width, line.length());
    if (n <= 0) {
        out.clear();
        return;
    }
    // Written in place, with room for four bytes a code point: the logs
    // read every line this way, so no cell may cost an allocation.
    out.resize(4 * (static_cast<size_t>(n) + static_cast<size_t>(line.markCount())));
    char *const start = out.data();
    char *p = start;
    const bool marks = line.hasMarks();
    for (int x = 0; x < n;) {
        if (!marks) {
            const size_t plain = Cell::putAsciiRun(&line.cells[x], static_cast<size_t>(n - x), p);
            x += static_cast<int>(plain);
            p += plain;
        }
        // The cells the fast path left, up to its next try.
        for (const int stop = std::min(x + 8, n); x < stop; ++x) {
            const Cell &c = line.cells[x];
            if (c.isWidePlaceholder())
                continue;
            if (!c.hasCodePoint()) {
                *p++ = ' ';
            } else if (!marks) {
                p = putUtf8(p, c.codePoint());
            } else {
                for (char32_t cp : line.textAt(x))
                    p = putUtf8(p, cp);
            }
        }
    }
    while (p != start && p[-1] == ' ')
        --p;
    out.resize(static_cast<size_t>(p - start));
}

} // namespace termweave
