/*
 * Splits code points into printable runs, control characters, and escape, CSI and OSC sequences,
 * and hands them to _client. The state, the parameters and the OSC text live in members, so a
 * sequence may be cut between two feed calls at any point. enterEscape and enterCsi clear what an
 * earlier sequence left before new characters are collected.
 */
#include <termweave/terminal/parser.h>

namespace termweave {

namespace {

constexpr char32_t ESC = 0x1B;
constexpr char32_t CAN = 0x18;
constexpr char32_t SUB = 0x1A;
constexpr char32_t BEL = 0x07;

inline bool isPrintable(char32_t c)
{
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

} // namespace

// Rebuilds the sequence without its ESC [ introducer: marker '?', value 25 and final 'h' give
// "?25h". An absent parameter leaves its place empty, which keeps it distinct from an explicit 0.
std::string CSI::toString() const
{
    std::string s;
    if (_private)
        s += static_cast<char>(_private);
    for (int i = 0; i < _count; ++i) {
        if (i > 0)
            s += isSub(i) ? ':' : ';';
        if (has(i))
            s += std::to_string(_values[i]);
    }
    if (_intermediate)
        s += static_cast<char>(_intermediate);
    if (_final)
        s += static_cast<char>(_final);
    return s;
}

// A sequence in progress is abandoned undispatched. _csi and _escIntermediate may keep old values,
// since enterCsi and enterEscape clear them before their next use.
void Parser::reset()
{
    _state = State::Ground;
    _osc.clear();
}

void Parser::enterEscape()
{
    _state = State::Escape;
    _escIntermediate = 0;
}

void Parser::enterCsi()
{
    _state = State::CsiEntry;
    _csi.reset();
    _paramDigits = false;
}

void Parser::csiParamChar(char32_t c)
{
    const int i = _csi._count - 1;
    if (c >= '0' && c <= '9') {
        if (i < CSI::kMaxParams) {
            // Digits extend the newest slot: 1 then 2 gives 1 * 10 + 2 = 12. Clamping after each
            // digit keeps a long number from growing past kMaxValue.
            int32_t v = (_csi._present & (1u << i)) ? _csi._values[i] : 0;
            v = v * 10 + static_cast<int32_t>(c - '0');
            _csi._values[i] = v > CSI::kMaxValue ? CSI::kMaxValue : v;
            _csi._present |= 1u << i;
        }
        return;
    }
    // ';' or ':' start the next slot; slots beyond the limit are dropped.
    if (_csi._count < CSI::kMaxParams) {
        // Marks the slot about to be opened, so this must come before _count moves on: the 5 in
        // 38:5 is a sub-parameter, in 38;5 it is not.
        if (c == ':')
            _csi._sub |= 1u << _csi._count;
        _csi._values[_csi._count] = 0;
        ++_csi._count;
    } else {
        _csi._count = CSI::kMaxParams;
    }
}

void Parser::csiDispatch(char32_t finalChar)
{
    _csi._final = finalChar;
    // Set before the call, so that a state change made by the client, such as through reset(), is
    // not overwritten here.
    _state = State::Ground;
    _client.csiDispatch(_csi);
}

void Parser::oscDispatch()
{
    _state = State::Ground;
    _client.oscDispatch(_osc);
    // Cleared only after the call, because the handler reads this same string.
    _osc.clear();
}

void Parser::feed(const char32_t *text, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const char32_t c = text[i];
        switch (_state) {
        case State::Ground: {
            if (isPrintable(c)) {
                size_t j = i + 1;
                // A run also ends with the chunk, so one stretch of text may reach print in
                // several calls.
                while (j < n && isPrintable(text[j]))
                    ++j;
                _client.print(text + i, j - i);
                i = j;
                continue;
            }
            if (c == ESC)
                enterEscape();
            else if (c < 0x20)
                _client.execute(c);
            // DEL and C1 controls are ignored, as xterm does in UTF-8.
            break;
        }
        case State::Escape:
        case State::EscapeIntermediate:
            if (c == ESC) {
                enterEscape();
            } else if (c == CAN || c == SUB) {
                _state = State::Ground;
            } else if (c < 0x20) {
                // The control acts at once and the state stays, so the sequence continues after
                // it.
                _client.execute(c);
            } else if (c <= 0x2F) {
                // Only the first intermediate matters to the sequences we know.
                if (_state == State::Escape)
                    _escIntermediate = c;
                // For ESC ( B, 'B' is later dispatched with '(' as its intermediate. The Escape
                // checks below keep a '[' that follows an intermediate from opening a CSI.
                _state = State::EscapeIntermediate;
            } else if (_state == State::Escape && c == '[') {
                enterCsi();
            } else if (_state == State::Escape && c == ']') {
                _state = State::OscString;
                _osc.clear();
            } else if (_state == State::Escape && (c == 'P' || c == 'X' || c == '^' || c == '_')) {
                // DCS, SOS, PM and APC strings are skipped without dispatch; unlike an OSC, they
                // do not end at BEL.
                _state = State::IgnoredString;
            } else if (c < 0x7F) {
                _state = State::Ground;
                _client.escDispatch(_escIntermediate, c);
            } else {
                _state = State::Ground;
            }
            break;
        case State::CsiEntry:
        case State::CsiParam:
            if (c >= '0' && c <= ';') {
                if (c == ':' || c == ';' || (c >= '0' && c <= '9')) {
                    csiParamChar(c);
                    _state = State::CsiParam;
                }
            } else if (c >= '<' && c <= '?') {
                // A private marker counts only directly after ESC [. Anywhere later it makes the
                // whole sequence be read to its final byte and dropped.
                if (_state == State::CsiEntry) {
                    _csi._private = c;
                    _state = State::CsiParam;
                } else {
                    _state = State::CsiIgnore;
                }
            } else if (c >= 0x40 && c <= 0x7E) {
                csiDispatch(c);
            } else if (c >= 0x20 && c <= 0x2F) {
                // A further intermediate matches no branch in CsiIntermediate, so the first one is
                // kept.
                _csi._intermediate = c;
                _state = State::CsiIntermediate;
            } else if (c == ESC) {
                enterEscape();
            } else if (c == CAN || c == SUB) {
                _state = State::Ground;
            }
            // Other controls inside a sequence are swallowed, DEL and above skipped.
            break;
        case State::CsiIntermediate:
            if (c >= 0x40 && c <= 0x7E)
                csiDispatch(c);
            else if (c >= 0x30 && c <= 0x3F)
                _state = State::CsiIgnore;
            else if (c == ESC)
                enterEscape();
            else if (c == CAN || c == SUB)
                _state = State::Ground;
            break;
        case State::CsiIgnore:
            if (c >= 0x40 && c <= 0x7E)
                _state = State::Ground;
            else if (c == ESC)
                enterEscape();
            else if (c == CAN || c == SUB)
                _state = State::Ground;
            break;
        case State::OscString:
            if (c == BEL) {
                oscDispatch();
            } else if (c == ESC) {
                _state = State::OscEscape;
            } else if (c == CAN || c == SUB) {
                _osc.clear();
                _state = State::Ground;
            } else if (c >= 0x20 && _osc.size() < kMaxOscLength) {
                // Text past kMaxOscLength is dropped, but the shortened string is still dispatched
                // at its terminator.
                _osc += c;
            }
            break;
        case State::OscEscape:
            if (c == '\\') {
                oscDispatch();
            } else {
                // Any other escape ends the string and starts a new sequence.
                oscDispatch();
                // After ESC ] 0;a ESC [ the title goes out first, then '[' is read again in Escape
                // and opens a CSI.
                enterEscape();
                continue; // reprocess c in the escape state
            }
            break;
        case State::IgnoredString:
            if (c == ESC)
                _state = State::IgnoredStringEscape;
            else if (c == CAN || c == SUB)
                _state = State::Ground;
            break;
        case State::IgnoredStringEscape:
            if (c == '\\') {
                _state = State::Ground;
            } else {
                enterEscape();
                continue;
            }
            break;
        }
        ++i;
    }
}

} // namespace termweave
