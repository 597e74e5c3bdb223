/*
 * Fixed palette for the comparison: constants give a row background and a border for each kind of
 * change, and one function builds the terminal's own colours as a new value on each call.
 */
#pragma once

#include <termweave/theme/terminal_theme.h>

#include <cstdint>

// Colours of the compare views (ARGB).
struct CompareTheme {
    // The bytes are alpha, red, green, blue: 0xFFFFDBDF is FF opaque, then FF, DB, DF, a pale red.
    static constexpr uint32_t bgRowColorRemoved = 0xFFFFDBDF;
    static constexpr uint32_t bgRowColorAdded = 0xFFDDFFBE;
    static constexpr uint32_t bgRowColorModifyed = 0xFFD9F0FF;
    static constexpr uint32_t bgRowColorNoChange = 0xFFFFFFFF;
    // Behind the deleted and inserted characters of a changed row.
    static constexpr uint32_t bgColorModifyed = 0xFF86C9F7;
    // Each border is a darker shade of the row background of its kind, so the two should change
    // together.
    static constexpr uint32_t bgBorderColorRemoved = 0xFFE8A2AC;
    static constexpr uint32_t bgBorderColorAdded = 0xFF9ECC76;
    static constexpr uint32_t bgBorderColorModifyed = 0xFF8BB9DD;
    static constexpr uint32_t bgBorderColorNoChange = 0xFFAEAEAE;

    // Dark text on a light background for the compare terminals.
    static termweave::TerminalTheme getCompareViewTheme()
    {
        // Fields not assigned below keep TerminalTheme's defaults.
        termweave::TerminalTheme theme;
        theme.cursor = 0xFFAEAFAD;
        theme.selectionColor = 0xFFC0C0C0;
        theme.foreground = 0xFF000000;
        theme.background = 0xFFFEFEFE;
        theme.black = 0xFF000000;
        theme.red = 0xFFCD3131;
        theme.green = 0xFF0DBC79;
        theme.yellow = 0xFFE5E510;
        theme.blue = 0xFF2472C8;
        theme.magenta = 0xFFBC3FBC;
        theme.cyan = 0xFF11A8CD;
        theme.white = 0xFFE5E5E5;
        theme.brightBlack = 0xFF666666;
        theme.brightRed = 0xFFF14C4C;
        theme.brightGreen = 0xFF23D18B;
        theme.brightYellow = 0xFFF5F543;
        theme.brightBlue = 0xFF3B8EEA;
        theme.brightMagenta = 0xFFD670D6;
        theme.brightCyan = 0xFF29B8DB;
        theme.brightWhite = 0xFFFFFFFF;
        return theme;
    }
};
