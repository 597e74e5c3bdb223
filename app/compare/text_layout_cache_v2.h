#pragma once

#include <termweave/buffer/cell.h>
#include <termweave/utli/hash_values.h>

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QVarLengthArray>

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

// What a cached layout shows: one character in one set of cell attributes,
// or one row number. Compared by value, so two keys never share an entry
// however their hashes fall.
struct TextLayoutKey {
    enum class Kind : uint8_t { Glyph, RowNumber };
    Kind kind = Kind::Glyph;
    uint32_t value = 0; // code point or row number
    termweave::CellAttr attr;

    static TextLayoutKey glyph(char32_t codePoint, const termweave::CellAttr& attr)
    {
        return {Kind::Glyph, static_cast<uint32_t>(codePoint), attr};
    }
    static TextLayoutKey rowNumber(int number) { return {Kind::RowNumber, static_cast<uint32_t>(number), {}}; }

    // The text the key stands for.
    QString text() const;

    friend bool operator==(const TextLayoutKey&, const TextLayoutKey&) = default;
};

struct TextLayoutKeyHash {
    size_t operator()(const TextLayoutKey& key) const
    {
        return termweave::hashValues(static_cast<uint32_t>(key.kind), key.value, key.attr.hashCode());
    }
};

// A text laid out left to right with its top-left corner at the origin.
using LaidOutText = QList<QGlyphRun>;

LaidOutText layoutText(const QString& text, const QFont& font);

// The fonts of laid-out glyph runs, each known by a small number, so that a
// painter tells runs of one font apart by comparing numbers. Numbers stay
// valid until clear().
class RawFontTable {
public:
    int indexOf(const QRawFont& font)
    {
        for (size_t i = 0; i < _fonts.size(); ++i) {
            if (_fonts[i] == font) {
                return static_cast<int>(i);
            }
        }
        _fonts.push_back(font);
        return static_cast<int>(_fonts.size() - 1);
    }
    const QRawFont& at(int index) const { return _fonts.at(static_cast<size_t>(index)); }
    void clear() { _fonts.clear(); }

private:
    std::vector<QRawFont> _fonts;
};

// One glyph run of a layout, unpacked once so that painting it again reads
// plain arrays: its font's number, decorations and glyphs with their places,
// and how far above and below the layout's origin its pixels may reach.
struct PlacedRun {
    enum Decoration : uint8_t { Underline = 1, Overline = 2, StrikeOut = 4 };
    int font = 0;
    uint8_t decorations = 0;
    double inkTop = 0;
    double inkBottom = 0;
    QVarLengthArray<quint32, 2> indexes;
    QVarLengthArray<QPointF, 2> positions;
};
using PlacedText = QVarLengthArray<PlacedRun, 1>;

PlacedText placeText(const LaidOutText& text, RawFontTable& fonts);

// Layouts of the characters and row numbers the compare panes paint, the
// least recently used one dropped beyond the capacity. Keys hold no font:
// whoever changes the font empties the cache.
template<typename Hash = TextLayoutKeyHash>
class BasicTextLayoutCache {
public:
    static constexpr size_t defaultCapacity = 1024;

    explicit BasicTextLayoutCache(size_t capacity = defaultCapacity) : _capacity(capacity) {}

    // The layout stored under the key, else the text laid out in the font
    // and stored under it.
    const LaidOutText& getOrPerformLayout(const QString& text, const QFont& font, const TextLayoutKey& key)
    {
        return lookUp(key, [&] { return text; }, font).layout;
    }
    // The same for the key's own text, made only on a miss.
    const LaidOutText& getOrPerformLayout(const QFont& font, const TextLayoutKey& key)
    {
        return lookUp(key, [&] { return key.text(); }, font).layout;
    }
    // The same layout, unpacked for painting (see PlacedRun).
    const PlacedText& getOrPerformPlacedLayout(const QFont& font, const TextLayoutKey& key)
    {
        return lookUp(key, [&] { return key.text(); }, font).placed;
    }
    // Unpacks a layout made outside the cache with the cache's font numbers.
    PlacedText place(const LaidOutText& text) { return placeText(text, _fonts); }
    const QRawFont& font(int index) const { return _fonts.at(index); }

    bool contains(const TextLayoutKey& key) const { return _index.contains(key); }
    void clear()
    {
        _index.clear();
        _entries.clear();
        _fonts.clear();
        ++_generation;
    }
    // Changes with every clear(): pixels painted from the cache's layouts
    // are stale once it moved.
    uint64_t generation() const { return _generation; }
    size_t length() const { return _entries.size(); }

    // Look-ups answered from the cache and those that laid out, since the
    // last resetCounts.
    uint64_t hits() const { return _hits; }
    uint64_t misses() const { return _misses; }
    // Glyphs a repaint showed again from the pixels of the frame before,
    // without looking them up.
    uint64_t kept() const { return _kept; }
    void countKept(uint64_t glyphs) { _kept += glyphs; }
    void resetCounts() { _hits = _misses = _kept = 0; }

private:
    struct Entry {
        TextLayoutKey key;
        LaidOutText layout;
        PlacedText placed;
    };

    template<typename MakeText>
    const Entry& lookUp(const TextLayoutKey& key, MakeText&& text, const QFont& font)
    {
        if (auto it = _index.find(key); it != _index.end()) {
            ++_hits;
            _entries.splice(_entries.begin(), _entries, it->second);
            return *it->second;
        }
        ++_misses;
        if (_entries.size() >= _capacity && !_entries.empty()) {
            _index.erase(_entries.back().key);
            _entries.pop_back();
        }
        LaidOutText layout = layoutText(text(), font);
        PlacedText placed = placeText(layout, _fonts);
        _entries.push_front(Entry{key, std::move(layout), std::move(placed)});
        _index.emplace(key, _entries.begin());
        return _entries.front();
    }

    size_t _capacity;
    std::list<Entry> _entries; // most recently used first
    RawFontTable _fonts;
    std::unordered_map<TextLayoutKey, typename std::list<Entry>::iterator, Hash> _index;
    uint64_t _hits = 0;
    uint64_t _misses = 0;
    uint64_t _kept = 0;
    uint64_t _generation = 0;
};

using TextLayoutCacheV2 = BasicTextLayoutCache<>;

// The cache every compare pane shares.
TextLayoutCacheV2& textLayoutCacheV2();
