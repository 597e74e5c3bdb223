#pragma once

#include <optional>
#include <string_view>

namespace termweave {

// The emulator's own key names. keyA..keyZ are consecutive: the Control and
// Alt fallbacks of key input work on a letter's position.
enum class TerminalKey {
    none,
    keyA, keyB, keyC, keyD, keyE, keyF, keyG, keyH, keyI, keyJ, keyK, keyL, keyM,
    keyN, keyO, keyP, keyQ, keyR, keyS, keyT, keyU, keyV, keyW, keyX, keyY, keyZ,
    digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9, digit0,
    enter, escape, backspace, tab, space, minus, equal, bracketLeft, bracketRight, backslash,
    semicolon, quote, backquote, comma, period, slash, capsLock,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    printScreen, scrollLock, pause, insert, home, pageUp, delete_, end, pageDown,
    arrowRight, arrowLeft, arrowDown, arrowUp, numLock,
    numpadDivide, numpadMultiply, numpadSubtract, numpadAdd,
    numpad1, numpad2, numpad3, numpad4, numpad5, numpad6, numpad7, numpad8, numpad9, numpad0,
    numpadDecimal, contextMenu, numpadEqual,
    f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24,
    help, numpadParenLeft, numpadParenRight, numpadClear, print,
    shift, control, meta, alt,
    backtab, returnKey,
};

// The key of a key-table name ("Escape", "PgUp", "F5", "A", "0", ...).
std::optional<TerminalKey> keyFromTableName(std::string_view name);

inline bool isLetterKey(TerminalKey key)
{
    return key >= TerminalKey::keyA && key <= TerminalKey::keyZ;
}

} // namespace termweave
