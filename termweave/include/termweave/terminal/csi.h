#pragma once

#include <cstdint>
#include <string>

namespace termweave {

// One parsed control sequence (ESC [ ... final). Parameters are kept as
// saturated numbers; a parameter given as empty text counts as missing.
class CSI {
public:
    static constexpr int kMaxParams = 32;
    static constexpr int32_t kMaxValue = 0x7FFFFFF;

    // Number of parameter slots (at least 1), colon sub-parameters included.
    int count() const { return _count; }
    bool has(int i) const { return i < _count && (_present & (1u << i)); }
    int32_t value(int i) const { return has(i) ? _values[i] : 0; }
    // The parameter, or def when it is missing.
    int32_t param(int i, int32_t def) const { return has(i) ? _values[i] : def; }
    // The parameter with default def; with atLeastOne, 0 also becomes 1.
    int32_t count(int i, int32_t def, bool atLeastOne) const
    {
        int32_t v = param(i, def);
        return (atLeastOne && v < 1) ? 1 : v;
    }
    // True when slot i was joined to slot i - 1 by ":".
    bool isSub(int i) const { return i < _count && (_sub & (1u << i)); }
    char32_t privateMarker() const { return _private; }
    char32_t intermediate() const { return _intermediate; }
    char32_t finalByte() const { return _final; }

    // Parameters joined with ";" (":" for sub-parameters) and the final character.
    std::string toString() const;

private:
    friend class Parser;

    void reset()
    {
        _count = 1;
        _present = 0;
        _sub = 0;
        _values[0] = 0;
        _private = 0;
        _intermediate = 0;
        _final = 0;
    }

    int32_t _values[kMaxParams];
    uint32_t _present = 0;
    uint32_t _sub = 0;
    int _count = 1;
    char32_t _private = 0;
    char32_t _intermediate = 0;
    char32_t _final = 0;
};

} // namespace termweave
