// Fuzz target over Terminal::write: any byte stream, any chunking, any size.
// Built as a libFuzzer target with clang (TERMWEAVE_LIBFUZZER) and driven a
// fixed number of iterations by fuzz_test.cpp in every build.
#include <termweave/terminal/line_text.h>
#include <termweave/terminal/terminal.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const int cols = 1 + data[0] % 120;
    const int rows = 1 + data[1] % 50;
    termweave::TerminalOptions options;
    if (data[2] & 1)
        options.maxLines = data[2] >> 1;
    if (data[2] & 2)
        options.columns = 1 + data[3] % 140;
    size_t replyBytes = 0;
    options.onInput = [&](const std::string &s) { replyBytes += s.size(); };
    termweave::Terminal terminal([](int) {}, options);
    terminal.resize(cols, rows);
    const size_t chunk = 1 + data[3] % 97;
    const std::string_view input(reinterpret_cast<const char *>(data) + 4, size - 4);
    for (size_t off = 0; off < input.size(); off += chunk) {
        terminal.write(input.substr(off, chunk));
        // Now and then the window changes size in the middle of the stream.
        if (input[off] == '\x7e')
            terminal.resize(1 + static_cast<unsigned char>(input[off]) % 7 + (off % 90), 1 + off % 30);
    }
    const termweave::Buffer &b = terminal.buffer();
    size_t total = 0;
    for (int i = 0; i < b.lineCount(); ++i)
        total += termweave::lineText(b.line(i), terminal.viewWidth()).size();
    (void)total;
    return 0;
}
