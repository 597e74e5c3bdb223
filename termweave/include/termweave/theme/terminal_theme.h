#pragma once

#include <cstdint>

namespace termweave {

// Index of a theme entry; cells that use a theme colour keep the index, so a
// theme change recolours text already on the screen.
enum class ThemeSlot : uint8_t {
    cursor, selectionColor, foreground, background,
    black, red, green, yellow, blue, magenta, cyan, white,
    brightBlack, brightRed, brightGreen, brightYellow,
    brightBlue, brightMagenta, brightCyan, brightWhite,
};

struct TerminalTheme {
    uint32_t cursor = 0xFFAEAFAD;
    uint32_t selectionColor = 0xFFFFFF40;
    uint32_t foreground = 0xFFCCCCCC;
    uint32_t background = 0xFF1E1E1E;
    uint32_t black = 0xFF000000;
    uint32_t red = 0xFFCD3131;
    uint32_t green = 0xFF0DBC79;
    uint32_t yellow = 0xFFE5E510;
    uint32_t blue = 0xFF2472C8;
    uint32_t magenta = 0xFFBC3FBC;
    uint32_t cyan = 0xFF11A8CD;
    uint32_t white = 0xFFE5E5E5;
    uint32_t brightBlack = 0xFF666666;
    uint32_t brightRed = 0xFFF14C4C;
    uint32_t brightGreen = 0xFF23D18B;
    uint32_t brightYellow = 0xFFF5F543;
    uint32_t brightBlue = 0xFF3B8EEA;
    uint32_t brightMagenta = 0xFFD670D6;
    uint32_t brightCyan = 0xFF29B8DB;
    uint32_t brightWhite = 0xFFFFFFFF;

    uint32_t value(ThemeSlot slot) const
    {
        // The fields are declared in slot order.
        return (&cursor)[static_cast<int>(slot)];
    }

    friend bool operator==(const TerminalTheme &, const TerminalTheme &) = default;
};

static_assert(sizeof(TerminalTheme) == 20 * sizeof(uint32_t));

} // namespace termweave
