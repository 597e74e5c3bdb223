/*
 * Reads key tables in the keytab format and writes them back as text. tokenizeKeytab splits the
 * text line by line into a flat token list, without marks between rows; Keytab::parse then walks
 * that list and builds one record per binding, throwing at the first token out of place. Outputs
 * stay in their escaped form in the tokens and records, and keytabUnescape is the separate step
 * that yields the real bytes. Three lists must agree in order: kModeWords, the fields in
 * conditionOf and those in KeytabRecord::toString.
 */
#include <termweave/input/keytab.h>

#include <array>
#include <cctype>
#include <utility>

namespace termweave {

namespace {

bool isWordChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have for bytes above 0x7F.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Reads one line left to right.
class LineReader {
public:
    // Keeps only a view, and word() and quoted() return parts of it, so the text must outlive the
    // reader and those parts.
    explicit LineReader(std::string_view line) : _line(line) {}
    bool done() const { return _pos >= _line.size(); }
    // The NUL at the end of the line lets callers compare with '+', ':' or '"' without asking
    // done() first.
    char peek() const { return done() ? '\0' : _line[_pos]; }
    void skipBlanks()
    {
        while (!done() && isBlank(_line[_pos]))
            ++_pos;
    }
    std::string_view word()
    {
        const size_t start = _pos;
        while (!done() && isWordChar(_line[_pos]))
            ++_pos;
        return _line.substr(start, _pos - start);
    }
    // Does not check for the end; the callers use it only after peek() has shown a character
    // there.
    void advance() { ++_pos; }
    // Text up to the next double quote (the opening quote already read).
    std::string_view quoted()
    {
        const size_t start = _pos;
        while (!done() && _line[_pos] != '"')
            ++_pos;
        std::string_view s = _line.substr(start, _pos - start);
        // Skips the closing quote. Without one, the text runs to the end of the line and there is
        // nothing to skip.
        if (!done())
            ++_pos;
        return s;
    }

private:
    std::string_view _line;
    size_t _pos = 0;
};

// Expects the line without its leading "key ". For Tab -Shift : "\t" it adds keyDefine, keyName
// Tab, modeStatus -, mode Shift, colon and input \t. Whatever follows the action on the line is
// ignored.
void tokenizeBinding(LineReader &r, std::vector<KeytabToken> &out)
{
    out.push_back({KeytabTokenType::keyDefine, "key"});
    r.skipBlanks();
    out.push_back({KeytabTokenType::keyName, std::string(r.word())});
    r.skipBlanks();
    // Blanks between conditions are optional, so "+Shift+Ansi" reads like "+Shift +Ansi".
    while (r.peek() == '+' || r.peek() == '-') {
        out.push_back({KeytabTokenType::modeStatus, std::string(1, r.peek())});
        r.advance();
        out.push_back({KeytabTokenType::mode, std::string(r.word())});
        r.skipBlanks();
    }
    if (r.peek() != ':')
        throw TokenizeError();
    r.advance();
    out.push_back({KeytabTokenType::colon, ":"});
    r.skipBlanks();
    if (r.peek() == '"') {
        r.advance();
        out.push_back({KeytabTokenType::input, std::string(r.quoted())});
    } else if (const std::string_view word = r.word(); !word.empty()) {
        // With no action after the colon, no token is added; parse then finds the next row or the
        // end in its place and throws.
        out.push_back({KeytabTokenType::shortcut, std::string(word)});
    }
}

class TokensReader {
public:
    explicit TokensReader(const std::vector<KeytabToken> &tokens) : _tokens(tokens) {}
    const KeytabToken *peek() const { return _pos < _tokens.size() ? &_tokens[_pos] : nullptr; }
    const KeytabToken *next() { return _pos < _tokens.size() ? &_tokens[_pos++] : nullptr; }
    // Takes the next token and insists on its type. The reference points into the token vector,
    // which must outlive its use.
    const KeytabToken &expect(KeytabTokenType type)
    {
        const KeytabToken *t = next();
        if (!t || t->type != type)
            throw ParseError();
        return *t;
    }

private:
    const std::vector<KeytabToken> &_tokens;
    size_t _pos = 0;
};

const char *tokenTypeName(KeytabTokenType t)
{
    switch (t) {
    case KeytabTokenType::keyboard: return "keyboard";
    case KeytabTokenType::keyDefine: return "keyDefine";
    case KeytabTokenType::keyName: return "keyName";
    case KeytabTokenType::modeStatus: return "modeStatus";
    case KeytabTokenType::mode: return "mode";
    case KeytabTokenType::colon: return "colon";
    case KeytabTokenType::input: return "input";
    case KeytabTokenType::shortcut: return "shortcut";
    }
    return "";
}

constexpr std::array<const char *, 10> kModeWords = {"Alt", "Control", "Shift", "AnyMod", "Ansi",
                                                     "AppScreen", "KeyPad", "AppCuKeys", "AppKeyPad", "NewLine"};

// Returns a pointer into r, or null for an unknown word. The position in kModeWords picks the
// field, so a new word needs its field at the same index.
std::optional<bool> *conditionOf(KeytabRecord &r, std::string_view word)
{
    std::optional<bool> *fields[] = {&r.alt, &r.ctrl, &r.shift, &r.anyModifier, &r.ansi,
                                     &r.appScreen, &r.keyPad, &r.appCursorKeys, &r.appKeyPad, &r.newLine};
    for (size_t i = 0; i < kModeWords.size(); ++i)
        if (word == kModeWords[i])
            return fields[i];
    return nullptr;
}

void replaceAll(std::string &s, std::string_view from, std::string_view to)
{
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Going on after the replacement keeps it from being matched again: when "\\" becomes "\",
        // four backslashes end as two, not one. The text searched for must not be empty, or the
        // loop would not end.
        pos += to.size();
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string KeytabToken::toString() const
{
    return std::string(tokenTypeName(type)) + "<" + value + ">";
}

std::string KeytabAction::toString() const
{
    // The quotes tell an output text from an action name, as in the table. The value is printed as
    // stored, with its escapes.
    return type == KeytabActionType::input ? "\"" + value + "\"" : value;
}

std::string KeytabRecord::toString() const
{
    std::string s = name + " ";
    const std::optional<bool> fields[] = {alt, ctrl, shift, anyModifier, ansi,
                                          appScreen, keyPad, appCursorKeys, appKeyPad, newLine};
    // Unset conditions are left out, and the others follow each other without blanks, such as
    // "-Shift+Ansi".
    for (size_t i = 0; i < kModeWords.size(); ++i)
        if (fields[i])
            s += std::string(*fields[i] ? "+" : "-") + kModeWords[i];
    return s + " : " + action.toString();
}

std::string Keytab::toString() const
{
    std::string s = "keyboard \"" + name.value_or("") + "\"\n";
    for (const KeytabRecord &r : records)
        s += r.toString() + "\n";
    return s;
}

std::vector<KeytabToken> tokenizeKeytab(std::string_view text)
{
    std::vector<KeytabToken> tokens;
    size_t start = 0;
    // A start equal to the size is still allowed and gives one empty line, which is skipped; after
    // that start is size + 1 and the loop ends. A last line without a newline is read like the
    // others.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = trim(line.substr(0, hash));
        if (line.empty())
            continue;
        if (line.rfind("keyboard ", 0) == 0) {
            LineReader r(line.substr(9));
            r.skipBlanks();
            if (r.peek() != '"')
                throw TokenizeError();
            r.advance();
            tokens.push_back({KeytabTokenType::keyboard, "keyboard"});
            tokens.push_back({KeytabTokenType::input, std::string(r.quoted())});
        } else if (line.rfind("key ", 0) == 0 || line.rfind("key\t", 0) == 0) {
            LineReader r(line.substr(4));
            tokenizeBinding(r, tokens);
        }
    }
    return tokens;
}

// Throws TokenizeError or ParseError on a malformed binding; no partial table is returned.
Keytab Keytab::parse(std::string_view text)
{
    const std::vector<KeytabToken> tokens = tokenizeKeytab(text);
    TokensReader reader(tokens);
    Keytab table;
    while (const KeytabToken *t = reader.next()) {
        if (t->type == KeytabTokenType::keyboard) {
            table.name = reader.expect(KeytabTokenType::input).value;
            continue;
        }
        if (t->type != KeytabTokenType::keyDefine)
            throw ParseError();
        KeytabRecord record;
        record.name = reader.expect(KeytabTokenType::keyName).value;
        // One unknown key name rejects the whole table, not just its row.
        const std::optional<TerminalKey> key = keyFromTableName(record.name);
        if (!key)
            throw ParseError();
        record.key = *key;
        // "+" stores true and "-" false, while a word not given leaves its field empty. If a word
        // is repeated, the last sign counts.
        while (reader.peek() && reader.peek()->type == KeytabTokenType::modeStatus) {
            const std::string status = reader.next()->value;
            if (status != "+" && status != "-")
                throw ParseError();
            std::optional<bool> *condition = conditionOf(record, reader.expect(KeytabTokenType::mode).value);
            if (!condition)
                throw ParseError();
            *condition = status == "+";
        }
        reader.expect(KeytabTokenType::colon);
        const KeytabToken *action = reader.next();
        if (!action || (action->type != KeytabTokenType::input && action->type != KeytabTokenType::shortcut))
            throw ParseError();
        record.action = {action->type == KeytabTokenType::input ? KeytabActionType::input : KeytabActionType::shortcut,
                         action->value};
        table.records.push_back(std::move(record));
    }
    return table;
}

const Keytab &Keytab::builtIn()
{
    // Parsed once, on the first call, and shared from then on; the language makes this
    // initialization thread-safe. If parse throws, the next call tries again.
    static const Keytab table = parse(builtInText());
    return table;
}

std::string keytabUnescape(std::string_view text)
{
    std::string s(text);
    replaceAll(s, "\\E", "\x1b");
    replaceAll(s, "\\\\", "\\");
    replaceAll(s, "\\\"", "\"");
    replaceAll(s, "\\t", "\t");
    replaceAll(s, "\\r", "\r");
    replaceAll(s, "\\n", "\n");
    replaceAll(s, "\\b", "\b");
    // Hex codes come last, in a single pass, so a byte they produce is not read as part of another
    // escape.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The size check makes sure both digits exist; an incomplete or invalid code is copied
        // unchanged. "\x7f" gives 7 * 16 + 15 = 127, and "\x00" puts a real NUL in the string, so
        // callers must go by its size.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hexValue(s[i + 2]) >= 0
            && hexValue(s[i + 3]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 2]) * 16 + hexValue(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace termweave
