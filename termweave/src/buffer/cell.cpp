/*
 * Deals with screen cells and the attribute table they index into: printable descriptions,
 * compaction of the table, and a quick copy of plain ASCII cells to bytes. Compaction hands back a
 * map from old to new indexes, which has to be applied to stored cells before they are read again.
 * The copy works on blocks of eight, with SSE2 where available and a plain loop elsewhere.
 */
#include <termweave/buffer/cell.h>

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace termweave {

std::string CellAttr::toString() const
{
    auto colour = [](TerminalColor c) -> std::string {
        switch (c.kind()) {
        case TerminalColor::Kind::None:
            return "none";
        case TerminalColor::Kind::Theme:
            return "theme" + std::to_string(c.raw());
        case TerminalColor::Kind::Fixed:
            break;
        }
        static const char *hex = "0123456789ABCDEF";
        std::string s = "#";
        for (int shift = 28; shift >= 0; shift -= 4)
            s += hex[(c.raw() >> shift) & 0xF];
        return s;
    };
    std::string s = "fg=" + colour(_fg) + " bg=" + colour(_bg);
    static const char *names[] = {"bold", "faint", "italic", "underline", "blink", "inverse", "invisible"};
    // Bit i of the flags goes with names[i], so the list must stay in the order of the bits.
    for (int i = 0; i < 7; ++i)
        if (_flags & (1 << i))
            s += std::string(" ") + names[i];
    return s;
}

void AttrTable::clear()
{
    _attrs.clear();
    _index.clear();
    _attrs.push_back(CellAttr()); // kNone reads as the default when drawn
    _attrs.push_back(CellAttr());
    _index.emplace(CellAttr(), kDefault);
}

std::vector<uint32_t> AttrTable::compact(const std::vector<bool> &live)
{
    std::vector<CellAttr> old;
    // Swapped out before clear(), which would otherwise destroy the entries still to be copied.
    old.swap(_attrs);
    clear();
    std::vector<uint32_t> map(old.size(), kDefault);
    map[kNone] = kNone;
    // The first two entries are put back by clear() and keep their places. Entries not marked
    // live, or beyond the end of live, stay mapped to kDefault.
    for (size_t i = 2; i < old.size(); ++i)
        if (i < live.size() && live[i])
            map[i] = intern(old[i]);
    return map;
}

// All or nothing: when one of the eight cells is not plain, out is left untouched, which
// putAsciiRun() relies on for its last block.
[[gnu::always_inline]] inline bool Cell::putPlainEight(const Cell *eight, char *out)
{
    // A plain ASCII cell: no flag or width bit beyond width 1, a code point
    // below 128, and not NUL (which reads as a space).
    constexpr uint32_t kShapeMask = ~uint32_t(0x7F);
    constexpr uint32_t kPlainShape = 1u << kWidthShift;
#if defined(__SSE2__)
    // The loads below read cells as 32-bit words and take every second one, so the code word must
    // be the first half of an eight-byte cell.
    static_assert(offsetof(Cell, _bits) == 0 && sizeof(Cell) == 8);
    const __m128i shapeMask = _mm_set1_epi32(static_cast<int>(kShapeMask));
    const __m128i plainShape = _mm_set1_epi32(static_cast<int>(kPlainShape));
    const __m128i codeMask = _mm_set1_epi32(0x7F);
    const __m128i zero = _mm_setzero_si128();
    // The code words of four cells, without their attributes.
    auto words = [](const Cell *four) {
        const __m128 low = _mm_loadu_ps(reinterpret_cast<const float *>(four));
        const __m128 high = _mm_loadu_ps(reinterpret_cast<const float *>(four + 2));
        // Picks words 0 and 2 of each load, the code words of four cells in order. The float type
        // only serves the shuffle; no value is converted.
        return _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    };
    const __m128i a = words(eight);
    const __m128i b = words(eight + 4);
    const __m128i plain = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(a, shapeMask), plainShape),
                                        _mm_cmpeq_epi32(_mm_and_si128(b, shapeMask), plainShape));
    const __m128i codesA = _mm_and_si128(a, codeMask);
    const __m128i codesB = _mm_and_si128(b, codeMask);
    const __m128i nul = _mm_or_si128(_mm_cmpeq_epi32(codesA, zero), _mm_cmpeq_epi32(codesB, zero));
    if (_mm_movemask_epi8(plain) != 0xFFFF || _mm_movemask_epi8(nul) != 0)
        return false;
    // Narrows 32 bits to 16 and then to 8. The codes are below 128, so saturation changes none of
    // them.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(_mm_packs_epi32(codesA, codesB), zero));
#else
    for (int i = 0; i < 8; ++i) {
        const uint32_t bits = eight[i]._bits;
        if ((bits & kShapeMask) != kPlainShape || (bits & 0x7F) == 0)
            return false;
    }
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(eight[i]._bits & 0x7F);
#endif
    return true;
}

// Returns how many leading cells were written, which can be fewer than are plain: an odd cell at
// 13 gives 8. With 20 plain cells, blocks at 0 and 8 are followed by one at 12 that overlaps four
// cells. Fewer than 8 cells give 0.
size_t Cell::putAsciiRun(const Cell *cells, size_t n, char *out)
{
    size_t done = 0;
    for (; done + 8 <= n; done += 8) {
        if (!putPlainEight(cells + done, out + done))
            return done;
    }
    // The last few cells go with the eight that end the run: those already
    // written are written again as the same bytes, one per plain cell.
    if (done < n && n >= 8 && putPlainEight(cells + n - 8, out + n - 8))
        return n;
    return done;
}

std::string Cell::toString() const
{
    return hasCodePoint() ? "Cell(" + std::to_string(codePoint()) + ")" : "Cell(null)";
}

} // namespace termweave
