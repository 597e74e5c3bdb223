#pragma once

#include <cstdint>

namespace termweave {

// Display width of a code point under Unicode 11.0: 0, 1 or 2 columns.
class UnicodeV11 {
public:
    static int wcwidth(char32_t c)
    {
        if (c < 32)
            return 0;
        if (c <= 126)
            return 1;
        if (c < 0x10000)
            return table()[c];
        return wcwidthAstral(c);
    }

private:
    static const uint8_t *table();
    static int wcwidthAstral(char32_t c);
};

} // namespace termweave
