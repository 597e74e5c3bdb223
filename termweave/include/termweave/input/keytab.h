#pragma once

#include <termweave/input/terminal_key.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace termweave {

// Key tables in Konsole's "keytab" text format: one line per binding of a key,
// under conditions on modifiers and terminal modes, to an output text or a
// named action.

struct TokenizeError : std::runtime_error {
    TokenizeError() : std::runtime_error("TokenizeError") {}
};
struct ParseError : std::runtime_error {
    ParseError() : std::runtime_error("ParseError") {}
};

enum class KeytabTokenType { keyboard, keyDefine, keyName, modeStatus, mode, colon, input, shortcut };

struct KeytabToken {
    KeytabTokenType type;
    std::string value;
    std::string toString() const;
};

enum class KeytabActionType { input, shortcut };

struct KeytabAction {
    KeytabActionType type = KeytabActionType::input;
    std::string value; // escaped output text, or the action's name
    std::string toString() const;
};

struct KeytabRecord {
    std::string name;
    TerminalKey key = TerminalKey::none;
    KeytabAction action;
    std::optional<bool> alt;
    std::optional<bool> ctrl;
    std::optional<bool> shift;
    std::optional<bool> anyModifier;
    std::optional<bool> ansi;
    std::optional<bool> appScreen;
    std::optional<bool> keyPad;
    std::optional<bool> appCursorKeys;
    std::optional<bool> appKeyPad;
    std::optional<bool> newLine;
    std::string toString() const;
};

std::vector<KeytabToken> tokenizeKeytab(std::string_view text);

class Keytab {
public:
    std::optional<std::string> name;
    std::vector<KeytabRecord> records;

    // Throws TokenizeError or ParseError.
    static Keytab parse(std::string_view text);
    // The table every terminal uses.
    static const Keytab &builtIn();
    static std::string_view builtInText();

    std::string toString() const;
};

// \E, \\, \", \t, \r, \n, \b, \xHH, replaced in that order over the whole text.
std::string keytabUnescape(std::string_view text);

} // namespace termweave
