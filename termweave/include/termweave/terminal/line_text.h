#pragma once

#include <termweave/buffer/buffer_line.h>

#include <string>

namespace termweave {

// The characters of a line's first `width` cells as UTF-8: empty cells read
// as spaces, the second half of a wide character adds nothing, combining
// marks follow their base. Trailing spaces are removed.
std::string lineText(const BufferLine &line, int width);

void appendUtf8(std::string &out, char32_t c);

} // namespace termweave
