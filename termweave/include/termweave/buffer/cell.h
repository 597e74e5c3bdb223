#pragma once

#include <termweave/theme/terminal_theme.h>
#include <termweave/utli/hash_values.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace termweave {

// A colour of a cell: none (the theme's default), a fixed ARGB value, or an
// entry of the theme read each time the colour is drawn.
class TerminalColor {
public:
    enum class Kind : uint8_t { None, Fixed, Theme };

    constexpr TerminalColor() = default;
    static constexpr TerminalColor argb(uint32_t value) { return {Kind::Fixed, value}; }
    static constexpr TerminalColor theme(ThemeSlot slot) { return {Kind::Theme, static_cast<uint32_t>(slot)}; }

    Kind kind() const { return _kind; }
    bool isNone() const { return _kind == Kind::None; }
    uint32_t value(const TerminalTheme &theme) const
    {
        return _kind == Kind::Theme ? theme.value(static_cast<ThemeSlot>(_raw)) : _raw;
    }
    // Fixed value or theme slot index, as stored.
    uint32_t raw() const { return _raw; }
    uint32_t hashCode() const { return hashValues(static_cast<uint32_t>(_kind) + 1, _raw); }

    friend bool operator==(const TerminalColor &, const TerminalColor &) = default;

private:
    constexpr TerminalColor(Kind kind, uint32_t raw) : _kind(kind), _raw(raw) {}
    Kind _kind = Kind::None;
    uint32_t _raw = 0;
};

// Immutable attributes of a cell. Cells refer to them by index into the
// terminal's AttrTable, so thousands of cells share one entry.
class CellAttr {
public:
    enum Flag : uint8_t {
        Bold = 1, Faint = 2, Italic = 4, Underline = 8, Blink = 16, Inverse = 32, Invisible = 64,
    };

    CellAttr() : _hash(computeHash()) {}
    CellAttr(TerminalColor fg, TerminalColor bg, uint8_t flags) : _fg(fg), _bg(bg), _flags(flags), _hash(computeHash()) {}

    TerminalColor fgColor() const { return _fg; }
    TerminalColor bgColor() const { return _bg; }
    bool bold() const { return _flags & Bold; }
    bool faint() const { return _flags & Faint; }
    bool italic() const { return _flags & Italic; }
    bool underline() const { return _flags & Underline; }
    bool blink() const { return _flags & Blink; }
    bool inverse() const { return _flags & Inverse; }
    bool invisible() const { return _flags & Invisible; }
    uint8_t flags() const { return _flags; }
    uint32_t hashCode() const { return _hash; }

    CellAttr withFgColor(TerminalColor c) const { return {c, _bg, _flags}; }
    CellAttr withBgColor(TerminalColor c) const { return {_fg, c, _flags}; }
    CellAttr withFlag(Flag f, bool on) const { return {_fg, _bg, static_cast<uint8_t>(on ? (_flags | f) : (_flags & ~f))}; }

    // Equal by value; the hash only picks the bucket.
    friend bool operator==(const CellAttr &a, const CellAttr &b)
    {
        return a._flags == b._flags && a._fg == b._fg && a._bg == b._bg;
    }

    std::string toString() const;

private:
    uint32_t computeHash() const
    {
        auto bit = [this](Flag f) -> uint32_t { return (_flags & f) ? 1231u : 1237u; };
        return hashValues(_fg.hashCode(), _bg.hashCode(), bit(Bold), bit(Faint), bit(Italic), bit(Underline),
                          bit(Blink), bit(Inverse), bit(Invisible));
    }

    TerminalColor _fg;
    TerminalColor _bg;
    uint8_t _flags = 0;
    uint32_t _hash;
};

struct CellAttrHash {
    size_t operator()(const CellAttr &a) const { return a.hashCode(); }
};

// Interning table of attributes. Index 0 means "no attributes" (a filler cell),
// index 1 is the default CellAttr.
class AttrTable {
public:
    static constexpr uint32_t kNone = 0;
    static constexpr uint32_t kDefault = 1;

    AttrTable() { clear(); }

    uint32_t intern(const CellAttr &attr)
    {
        auto [it, inserted] = _index.try_emplace(attr, static_cast<uint32_t>(_attrs.size()));
        if (inserted)
            _attrs.push_back(attr);
        return it->second;
    }
    const CellAttr &at(uint32_t index) const { return _attrs[index < _attrs.size() ? index : kDefault]; }
    size_t size() const { return _attrs.size(); }

    // Rebuilds the table keeping only the entries whose "live" flag is set;
    // returns the old-to-new index map (kDefault for dropped entries).
    std::vector<uint32_t> compact(const std::vector<bool> &live);

private:
    void clear();

    std::vector<CellAttr> _attrs;
    std::unordered_map<CellAttr, uint32_t, CellAttrHash> _index;
};

// One character position, 8 bytes: the code point with its width and an
// "empty" flag packed in one word, and the attribute index.
class Cell {
public:
    static constexpr uint32_t kEmptyBit = 0x80000000u;
    static constexpr uint32_t kCodeMask = 0x001FFFFFu;
    static constexpr int kWidthShift = 24;

    constexpr Cell() = default;
    constexpr Cell(char32_t codePoint, int width, uint32_t attr)
        : _bits((codePoint & kCodeMask) | (static_cast<uint32_t>(width & 3) << kWidthShift)), _attr(attr) {}
    // No code point: the filler of a line written past its end (attr kNone), or an erased blank.
    static constexpr Cell blank(uint32_t attr, int width = 1)
    {
        Cell c;
        c._bits = kEmptyBit | (static_cast<uint32_t>(width & 3) << kWidthShift);
        c._attr = attr;
        return c;
    }

    bool hasCodePoint() const { return !(_bits & kEmptyBit); }
    char32_t codePoint() const { return _bits & kCodeMask; }
    int width() const { return (_bits >> kWidthShift) & 3; }
    uint32_t attr() const { return _attr; }
    bool hasAttr() const { return _attr != AttrTable::kNone; }
    // Second half of a double-width character.
    bool isWidePlaceholder() const { return (_bits & (kEmptyBit | kCodeMask | (3u << kWidthShift))) == 0; }

    void clearCodePoint(uint32_t attr)
    {
        _bits = kEmptyBit | (_bits & (3u << kWidthShift));
        _attr = attr;
    }
    void setAttr(uint32_t attr) { _attr = attr; }

    std::string toString() const;
    friend bool operator==(const Cell &, const Cell &) = default;

    // Text extraction's fast path: writes the leading cells of cells[0, n)
    // that hold plain ASCII (one column wide, a code point from 1 to 127) as
    // one byte each at out, eight cells at a time, and returns how many
    // cells it wrote: all n when every one is plain and n is at least eight,
    // else a multiple of eight (the cells after them need a closer look).
    static size_t putAsciiRun(const Cell *cells, size_t n, char *out);

private:
    // Eight plain cells as eight bytes at out; false (nothing written) when one is not plain.
    static bool putPlainEight(const Cell *eight, char *out);

    uint32_t _bits = kEmptyBit | (1u << kWidthShift);
    uint32_t _attr = AttrTable::kNone;
};

static_assert(sizeof(Cell) == 8);

// The attributes that newly written and erased cells take.
class CellAttrTemplate {
public:
    explicit CellAttrTemplate(AttrTable &table) : _table(&table) { reset(); }

    void reset() { set(CellAttr()); }
    void set(const CellAttr &attr)
    {
        _attr = attr;
        _index = _table->intern(attr);
    }
    void setIndex(uint32_t index)
    {
        _attr = _table->at(index);
        _index = index;
    }
    void setFgColor(TerminalColor c) { set(_attr.withFgColor(c)); }
    void setBgColor(TerminalColor c) { set(_attr.withBgColor(c)); }

    const CellAttr &attr() const { return _attr; }
    uint32_t index() const { return _index; }

private:
    AttrTable *_table;
    CellAttr _attr;
    uint32_t _index = AttrTable::kDefault;
};

} // namespace termweave
