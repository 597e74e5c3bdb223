/*
 * Turns the key names of a key table into TerminalKey values. The table is built once, on the
 * first call, partly from a literal list and partly by counting through runs of enum values; later
 * calls only look names up.
 */
#include <termweave/input/terminal_key.h>

#include <string>
#include <unordered_map>

namespace termweave {

// Matching is exact and case-sensitive: "A" is found, "a" is not and gives nullopt.
std::optional<TerminalKey> keyFromTableName(std::string_view name)
{
    using K = TerminalKey;
    static const std::unordered_map<std::string, TerminalKey> names = [] {
        std::unordered_map<std::string, TerminalKey> m = {
            {"Escape", K::escape},   {"Tab", K::tab},          {"Backtab", K::backtab},
            {"Backspace", K::backspace}, {"Return", K::returnKey}, {"Enter", K::enter},
            {"Insert", K::insert},   {"Delete", K::delete_},   {"Pause", K::pause},
            {"Print", K::print},     {"Clear", K::numpadClear}, {"Home", K::home},
            {"End", K::end},         {"Left", K::arrowLeft},   {"Up", K::arrowUp},
            {"Right", K::arrowRight}, {"Down", K::arrowDown},  {"PageUp", K::pageUp},
            {"PgUp", K::pageUp},     {"PageDown", K::pageDown}, {"PgDown", K::pageDown},
            {"Shift", K::shift},     {"Control", K::control},  {"Meta", K::meta},
            {"Alt", K::alt},         {"CapsLock", K::capsLock}, {"NumLock", K::numLock},
            {"ScrollLock", K::scrollLock}, {"Help", K::help},  {"Space", K::space},
            {"ParenLeft", K::numpadParenLeft}, {"ParenRight", K::numpadParenRight},
            {"Comma", K::comma},     {"Minus", K::minus},      {"Period", K::period},
            {"Slash", K::slash},     {"Semicolon", K::semicolon}, {"Equal", K::equal},
            {"Backslash", K::backslash}, {"BracketLeft", K::bracketLeft},
            {"BracketRight", K::bracketRight}, {"Apostrophe", K::quote}, {"QuoteLeft", K::backquote},
        };
        // These loops add an offset to the first enum value of a run, so f1 to f12, f13 to f24,
        // keyA to keyZ and digit1 to digit9 must each stay consecutive in TerminalKey.
        for (int i = 0; i < 12; ++i)
            m["F" + std::to_string(i + 1)] = static_cast<K>(static_cast<int>(K::f1) + i);
        // "F15" comes from i = 2 and maps to f13 + 2.
        for (int i = 0; i < 12; ++i)
            m["F" + std::to_string(i + 13)] = static_cast<K>(static_cast<int>(K::f13) + i);
        for (int i = 0; i < 26; ++i)
            m[std::string(1, static_cast<char>('A' + i))] = static_cast<K>(static_cast<int>(K::keyA) + i);
        // Set apart, so digit0 need not stand next to digit1 in the enum.
        m["0"] = K::digit0;
        for (int i = 1; i <= 9; ++i)
            m[std::to_string(i)] = static_cast<K>(static_cast<int>(K::digit1) + i - 1);
        return m;
    }();
    const auto it = names.find(std::string(name));
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

} // namespace termweave
