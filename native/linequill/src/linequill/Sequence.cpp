/*
 * Cuts texts into line views and builds the indexes that tell where an element occurs in a
 * sequence. The line index gives each distinct text an id through a hash table, while the
 * character index has one list per byte value; both then place positions into one flat array by
 * counting, which keeps each list ascending. Line views, and the string_view sequences SubSequence
 * makes from them, point into the text, which must outlive them. Position lookups find nothing
 * until an index has been built, by passing index as true or by calling CalculatePos.
 */
#include "linequill/Sequence.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace linequill {

SequenceItem::SequenceItem(Sequence* owner, void* element) : owner(owner), element(element) {}

// The left item's owner compares both elements, so the two must hold the same element type even
// when they come from different sequences.
bool SequenceItem::operator<(const SequenceItem& other) const
{
    return owner->Compare(*this, other) < 0;
}

SequencePtr Sequence::SubSequence(int)
{
    assert(false);
    // With NDEBUG the assert is compiled out and the caller receives this empty pointer.
    return {};
}

bool Sequence::WhereEach(Sequence&, detail::PositionLists&) const
{
    return false;
}

namespace detail {

// For "abab" the counts are a = 2 and b = 2, so a's list starts at 0 and b's at 2, and at becomes
// 0, 2, 1, 3.
void PosIndex<char>::build(std::string_view items)
{
    std::array<int, 256> counts{};
    for (const char c : items) {
        // A plain char may be negative; the cast keeps the index within 0 to 255.
        ++counts[static_cast<unsigned char>(c)];
    }
    start[0] = 0;
    for (size_t c = 0; c < 256; ++c) {
        start[c + 1] = start[c] + counts[c];
    }
    at.resize(items.size());
    // Write cursors advance in a copy, because find still needs start unchanged.
    std::array<int, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (size_t i = 0; i < items.size(); ++i) {
        at[static_cast<size_t>(next[static_cast<unsigned char>(items[i])]++)] = static_cast<int>(i);
    }
}

namespace {

// Copying through memcpy allows any alignment; the caller guarantees eight readable bytes.
uint64_t load64(const char* at)
{
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

uint64_t load32(const char* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The two halves of a full 64-bit product, folded.
uint64_t fold(uint64_t x, uint64_t y)
{
    const unsigned __int128 r = static_cast<unsigned __int128>(x) * y;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

constexpr uint64_t kSeed0 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kSeed1 = 0xD6E8FEB86659FD93ull;
constexpr uint64_t kSeed2 = 0x2545F4914F6CDD1Dull;

}  // namespace

uint64_t PosIndex<std::string_view>::hashOf(std::string_view text)
{
    // Every byte of both texts passes through here once. Each 16-byte block
    // is mixed on its own with a seed for its place, so the products do not
    // wait for each other; the last block overlaps the one before it rather
    // than reading byte by byte. Only equal texts need equal hashes: the texts
    // are compared whenever two of them agree.
    const char* p = text.data();
    size_t n = text.size();
    // The length must take part, since "a" and "aa" load the same words w0 and w1 below.
    uint64_t acc = n * kSeed0;
    uint64_t seed = kSeed1;
    uint64_t w0 = 0;
    uint64_t w1 = 0;
    if (n > 16) {
        // With n = 40, the loop mixes bytes 0-15 and 16-31, and the final words cover 24-39, so
        // nothing past the end is read.
        const char* last = p + n - 16;
        for (; p < last; p += 16) {
            acc += fold(load64(p) ^ seed, load64(p + 8) ^ (seed + kSeed2));
            seed += kSeed1;
        }
        w0 = load64(last);
        w1 = load64(last + 8);
    } else if (n >= 8) {
        // The two loads may overlap: a text of 10 bytes is read as 0-7 and 2-9.
        w0 = load64(p);
        w1 = load64(p + n - 8);
    } else if (n >= 4) {
        w0 = load32(p);
        w1 = load32(p + n - 4);
    } else if (n > 0) {
        w0 = static_cast<unsigned char>(p[0]);
        // First, middle and last byte cover all texts of one to three bytes.
        w1 = static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 | static_cast<unsigned char>(p[n - 1]);
    }
    acc += fold(w0 ^ seed, w1 ^ (seed + kSeed2));
    // The low bits choose the slot and the upper half becomes the tag, so the final mixing has to
    // reach both.
    acc ^= acc >> 32;
    acc *= kSeed1;
    return acc ^ (acc >> 29);
}

void PosIndex<std::string_view>::clear()
{
    slots.clear();
    texts.clear();
    ids.clear();
    start.clear();
    at.clear();
}

// Probes linearly from the hash's slot. The table size is a power of two, so the mask wraps the
// index, and at most half the slots are used, so the search meets a free slot and ends. The tag
// spares most text comparisons, but only equal text decides.
int PosIndex<std::string_view>::idOf(std::string_view text, uint64_t hash) const
{
    if (slots.empty()) {
        return -1;
    }
    const size_t mask = slots.size() - 1;
    const uint64_t tag = hash >> 32 << 32;
    for (size_t k = static_cast<size_t>(hash) & mask;; k = (k + 1) & mask) {
        const uint64_t slot = slots[k];
        if (slot == 0) {
            return -1;
        }
        const size_t id = static_cast<uint32_t>(slot) - 1u;
        if ((slot & ~uint64_t{0xFFFFFFFF}) == tag && texts[id] == text) {
            return static_cast<int>(id);
        }
    }
}

void PosIndex<std::string_view>::build(const std::vector<std::string_view>& items)
{
    clear();
    size_t capacity = 16;
    // Twenty items need at least 40 slots, so the capacity grows from 16 over 32 to 64.
    while (capacity < items.size() * 2) {
        capacity *= 2;
    }
    slots.assign(capacity, 0);
    texts.reserve(items.size());
    ids.resize(items.size());
    std::vector<int> counts;
    counts.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string_view text = items[i];
        const uint64_t hash = hashOf(text);
        const uint64_t tag = hash >> 32 << 32;
        size_t k = static_cast<size_t>(hash) & (capacity - 1);
        int id = -1;
        // When the text is new, the loop leaves k at the free slot where it will be entered.
        for (; slots[k] != 0; k = (k + 1) & (capacity - 1)) {
            const size_t known = static_cast<uint32_t>(slots[k]) - 1u;
            if ((slots[k] & ~uint64_t{0xFFFFFFFF}) == tag && texts[known] == text) {
                id = static_cast<int>(known);
                break;
            }
        }
        if (id < 0) {
            id = static_cast<int>(texts.size());
            // Storing id + 1 keeps a used slot from ever being 0, the mark of a free one.
            slots[k] = tag | static_cast<uint32_t>(id + 1);
            texts.push_back(text);
            counts.push_back(0);
        }
        ids[i] = id;
        ++counts[static_cast<size_t>(id)];
    }
    start.resize(counts.size() + 1);
    start[0] = 0;
    for (size_t id = 0; id < counts.size(); ++id) {
        start[id + 1] = start[id] + counts[id];
        // The counts have served their purpose and become write cursors. Lines a, b, a have ids 0,
        // 1, 0, which gives start 0, 2, 3 and at 0, 2, 1.
        counts[id] = start[id];
    }
    at.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        at[static_cast<size_t>(counts[static_cast<size_t>(ids[i])]++)] = static_cast<int>(i);
    }
}

// mine must be the list this index was built from, because ids[next] is taken as the id of
// mine[next]; out must already have the size of others.
void PosIndex<std::string_view>::findEach(const std::vector<std::string_view>& mine,
                                         const std::vector<std::string_view>& others, PositionLists& out) const
{
    size_t next = 0;
    for (size_t i = 0; i < others.size(); ++i) {
        const std::string_view text = others[i];
        const int id = next < ids.size() && mine[next] == text ? ids[next] : idOf(text, hashOf(text));
        out[i] = positionsOfId(id);
        // A line found once, at 7, makes 8 the next guess. A missing or repeated line gives no
        // certain place, so the guess just moves on by one; a wrong guess costs only a hash
        // lookup.
        next = out[i].size() == 1 ? static_cast<size_t>(out[i].front()) + 1 : next + 1;
    }
}

}  // namespace detail

lines::lines(const std::string& text, bool index) : _text(text)
{
    // Splitting the member rather than the parameter keeps the views valid after the caller's
    // string is gone.
    split_text(_text, index);
}

lines::lines(Borrowed text, bool index)
{
    split_text(text.text, index);
}

namespace {

// Calls cut(end) with the position after every "\n" of text, in order.
template <class Cut>
void forEachLineEnd(std::string_view text, Cut&& cut)
{
    const char* const base = text.data();
    const size_t n = text.size();
    size_t k = 0;
#ifdef __SSE2__
    // Sixty-four bytes per step; lines of show outputs are short, so one call
    // per line (memchr) would cost more than the search itself.
    const __m128i lf = _mm_set1_epi8('\n');
    // Bit b stands for the byte at + b. The result is widened to 64 bits because it is shifted by
    // up to 48.
    auto lineFeeds = [&](size_t at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))));
    };
    for (; k + 64 <= n; k += 64) {
        uint64_t mask = lineFeeds(k) | lineFeeds(k + 16) << 16 | lineFeeds(k + 32) << 32 | lineFeeds(k + 48) << 48;
        while (mask != 0) {
            // The lowest bit comes first, so cuts ascend: bit 5 in the step at k = 64 cuts at 70.
            cut(k + static_cast<size_t>(__builtin_ctzll(mask)) + 1);
            mask &= mask - 1;
        }
    }
#endif
    // Handles the last bytes, fewer than 64, or the whole text without SSE2.
    while (k < n) {
        const void* found = std::memchr(base + k, '\n', n - k);
        if (found == nullptr) {
            break;
        }
        k = static_cast<size_t>(static_cast<const char*>(found) - base) + 1;
        cut(k);
    }
}

}  // namespace

void lines::split_text(const std::string_view& text, bool index)
{
    // Cut after each "\n"; a final piece without one is a line of its own.
    std::vector<std::string_view> found;
    found.reserve(text.size() / 32 + 1);
    size_t start = 0;
    // "a\nb" gives "a\n" and "b", "a\n" gives one line, and an empty text gives none.
    forEachLineEnd(text, [&](size_t end) {
        found.push_back(text.substr(start, end - start));
        start = end;
    });
    if (start < text.size()) {
        found.push_back(text.substr(start));
    }
    std::swap(_items, found);
    if (index) {
        _pos.build(_items);
    } else {
        // An old index would still hold views of the former text.
        _pos.clear();
    }
}

// The result views the line in place and has no index yet, so it needs CalculatePos before
// positions are looked up. An index out of range throws.
SequencePtr lines::SubSequence(int i)
{
    return std::make_shared<linequill::string_view>(_items.at(static_cast<size_t>(i)));
}

string_view::string_view(const std::string_view& text)
{
    _items = text;
}

SequencePtr string_view::SubSequence(int i)
{
    return std::make_shared<SingleSeqT<char>>(_items.at(static_cast<size_t>(i)));
}

string::string(const std::string& text)
{
    _items = text;
}

SequencePtr string::SubSequence(int i)
{
    return std::make_shared<SingleSeqT<char>>(_items.at(static_cast<size_t>(i)));
}

}  // namespace linequill
