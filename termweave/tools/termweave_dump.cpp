// termweave-dump: feeds standard input to a terminal in chunks and prints
// what it shows. For checking the emulator against real program output.
#include "dump_io.h"

#include <termweave/terminal/line_text.h>
#include <termweave/terminal/terminal.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace termweave;

namespace {

// Returns the exit code, so main() can print the help and leave in one statement.
int usage()
{
    std::cerr << "usage: termweave-dump [-c CHUNK] [-s COLSxROWS] [-l MAXLINES] [-a] < input\n";
    return 2;
}

// Makes replies printable: ESC becomes \e, and other control bytes become two hex digits, so 0x07
// gives \x07. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string escaped(const std::string &bytes)
{
    std::string out;
    // Unsigned, because a signed char from 0x80 up would be negative and count as a control byte.
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7F) {
            static const char *hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string colour(TerminalColor c)
{
    switch (c.kind()) {
    case TerminalColor::Kind::None:
        return "-";
    case TerminalColor::Kind::Theme: {
        static const char *names[] = {"cursor", "selection", "foreground", "background", "black", "red", "green",
                                      "yellow", "blue", "magenta", "cyan", "white", "brightBlack", "brightRed",
                                      "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan",
                                      "brightWhite"};
        // The remainder keeps the index inside the table of twenty names, whose order has to
        // follow the theme's numbering.
        return names[c.raw() % 20];
    }
    case TerminalColor::Kind::Fixed:
        break;
    }
    char buf[16];
    // The mask drops the top byte, so 0xFFCD3131 prints as #CD3131.
    std::snprintf(buf, sizeof buf, "#%06X", c.raw() & 0xFFFFFF);
    return buf;
}

std::string describe(const CellAttr &a)
{
    std::string s = "fg=" + colour(a.fgColor()) + " bg=" + colour(a.bgColor());
    // Name i belongs to flag bit i, so the order must match the bits in CellAttr. A value of 33
    // has bits 0 and 5 set and prints "bold inverse".
    static const char *flags[] = {"bold", "faint", "italic", "underline", "blink", "inverse", "invisible"};
    for (int i = 0; i < 7; ++i)
        if (a.flags() & (1 << i))
            s += std::string(" ") + flags[i];
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    int chunk = 4096;
    int cols = 80;
    int rows = 25;
    // Zero stands for "not given": parsePositive() rejects it as an argument, and the option is
    // then left unset.
    int maxLines = 0;
    bool attrs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-a") {
            // An option that lacks its value fails the i + 1 test and ends in usage().
            attrs = true;
        } else if ((arg == "-c" || arg == "-s" || arg == "-l") && i + 1 < argc) {
            const char *v = argv[++i];
            if (arg == "-c" && !parsePositive(v, chunk))
                return usage();
            if (arg == "-l" && !parsePositive(v, maxLines))
                return usage();
            if (arg == "-s" && !parseScreenSize(v, cols, rows))
                return usage();
        } else {
            return usage();
        }
    }

    std::string replies;
    long long removed = 0;
    TerminalOptions options;
    if (maxLines > 0)
        options.maxLines = maxLines;
    options.onInput = [&](const std::string &s) { replies += s; };
    // The callbacks write to replies and removed, which are declared earlier and so outlive the
    // terminal.
    Terminal terminal([&](int n) { removed += n; }, options);
    terminal.resize(cols, rows);

    if (!feedInput(STDIN_FILENO, static_cast<size_t>(chunk), [&](std::string_view piece) { terminal.write(piece); })) {
        std::cerr << "termweave-dump: cannot read standard input: " << std::strerror(errno) << "\n";
        return 1;
    }

    const Buffer &buffer = terminal.buffer();
    const int len = buffer.lineCount();
    // The buffer may hold fewer lines than the view has rows; only existing lines are read.
    const int shown = std::min(terminal.viewHeight(), len);
    std::cout << "screen " << terminal.viewWidth() << "x" << terminal.viewHeight()
              << (terminal.isUsingAltBuffer() ? " (alternate)" : "") << "\n";
    for (int row = 0; row < shown; ++row) {
        const BufferLine &line = buffer.line(buffer.convertViewLineToRawLine(row));
        std::cout << "|" << lineText(line, terminal.viewWidth()) << "\n";
        if (!attrs)
            continue;
        // Runs of equal attributes: "  columns a-b: attributes".
        int start = 0;
        const int n = std::min(line.length(), terminal.viewWidth());
        // Runs one step past the last cell to close the final run; the x < n test comes first, so
        // cell n is not read. For attributes A A B, x = 2 prints 0-1 and x = 3 prints 2-2.
        for (int x = 1; x <= n; ++x) {
            if (x < n && line.cells[x].attr() == line.cells[start].attr())
                continue;
            const Cell &c = line.cells[start];
            // Runs without attributes of their own are left out, but start still moves past them.
            if (c.attr() != AttrTable::kNone && c.attr() != AttrTable::kDefault)
                std::cout << "  " << start << "-" << x - 1 << ": " << describe(terminal.attrOf(c)) << "\n";
            start = x;
        }
    }
    std::cout << "cursor row " << terminal.cursorY() << " column " << terminal.cursorX() << "\n";
    std::cout << "scroll-back " << terminal.invisibleHeight() << " lines, " << removed << " removed\n";
    if (!replies.empty())
        std::cout << "replies " << escaped(replies) << "\n";
    return 0;
}
