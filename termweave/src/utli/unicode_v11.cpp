/*
 * Gives column widths of 0, 1 or 2. Code points below 0x10000 get theirs from a byte table filled
 * once from range lists, while higher ones are found by binary search in lists of their own.
 */
#include <termweave/utli/unicode_v11.h>

#include <array>
#include <cstddef>

namespace termweave {

namespace {

struct WidthRange {
    char32_t first;
    char32_t last;
};

#include "unicode_v11_ranges.inc"

// The ranges must be sorted and must not overlap; both ends are inclusive.
template <std::size_t N>
bool bisearch(char32_t c, const WidthRange (&ranges)[N])
{
    if (c < ranges[0].first || c > ranges[N - 1].last)
        return false;
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(N) - 1;
    while (lo <= hi) {
        const std::ptrdiff_t mid = (lo + hi) / 2;
        if (ranges[mid].last < c)
            lo = mid + 1;
        else if (c >= ranges[mid].first)
            return true;
        else
            hi = mid - 1;
    }
    return false;
}

std::array<uint8_t, 0x10000> buildTable()
{
    std::array<uint8_t, 0x10000> t;
    t.fill(1);
    for (char32_t c = 0; c < 32; ++c)
        t[c] = 0;
    for (char32_t c = 0x7F; c <= 0x9F; ++c)
        t[c] = 0;
    for (const WidthRange &r : kZeroBmp)
        for (char32_t c = r.first; c <= r.last; ++c)
            t[c] = 0;
    // Written last, so wide wins over zero here, whereas wcwidthAstral tests zero first.
    for (const WidthRange &r : kWideBmp)
        for (char32_t c = r.first; c <= r.last; ++c)
            t[c] = 2;
    return t;
}

} // namespace

const uint8_t *UnicodeV11::table()
{
    // Built on the first call; the pointer stays valid afterwards.
    static const std::array<uint8_t, 0x10000> t = buildTable();
    return t.data();
}

int UnicodeV11::wcwidthAstral(char32_t c)
{
    if (bisearch(c, kZeroAstral))
        return 0;
    if (bisearch(c, kWideAstral))
        return 2;
    return 1;
}

} // namespace termweave
