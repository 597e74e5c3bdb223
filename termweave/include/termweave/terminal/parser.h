#pragma once

#include <termweave/terminal/csi.h>

#include <cstddef>
#include <string>

namespace termweave {

// What the parser hands to the terminal: typed actions, printable text in runs.
class ParserClient {
public:
    virtual ~ParserClient() = default;
    // A run of printable code points (no controls).
    virtual void print(const char32_t *text, size_t n) = 0;
    // A C0 control character.
    virtual void execute(char32_t c) = 0;
    // ESC with at most one intermediate (0 for none) and its final character.
    virtual void escDispatch(char32_t intermediate, char32_t finalChar) = 0;
    virtual void csiDispatch(const CSI &csi) = 0;
    // The text of an operating-system command, without its terminator.
    virtual void oscDispatch(const std::u32string &text) = 0;
};

// DEC/ANSI escape-sequence state machine over code points. Its state survives
// the end of a feed, so a sequence split between two writes is completed.
// Strings (OSC, DCS, SOS/PM/APC) are bounded; numbers saturate.
class Parser {
public:
    static constexpr size_t kMaxOscLength = 4096;

    explicit Parser(ParserClient &client) : _client(client) {}

    void feed(const char32_t *text, size_t n);
    void reset();

private:
    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        OscString,
        OscEscape,
        IgnoredString,
        IgnoredStringEscape,
    };

    void enterEscape();
    void enterCsi();
    void csiParamChar(char32_t c);
    void csiDispatch(char32_t finalChar);
    void oscDispatch();

    ParserClient &_client;
    State _state = State::Ground;
    char32_t _escIntermediate = 0;
    bool _paramDigits = false;
    CSI _csi;
    std::u32string _osc;
};

} // namespace termweave
