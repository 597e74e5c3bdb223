#include "linequill/Sequence.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace linequill {

SequenceItem::SequenceItem(Sequence* owner, void* element) : owner(owner), element(element) {}

bool SequenceItem::operator<(const SequenceItem& other) const
{
    return owner->Compare(*this, other) < 0;
}

SequencePtr Sequence::SubSequence(int)
{
    assert(false);
    return {};
}

bool Sequence::PositionsOf(const SequenceItem&, detail::PositionSpan&) const
{
    return false;
}

namespace detail {

void PosIndex<char>::build(std::string_view items)
{
    std::array<int, 256> counts{};
    for (const char c : items) {
        ++counts[static_cast<unsigned char>(c)];
    }
    start[0] = 0;
    for (size_t c = 0; c < 256; ++c) {
        start[c + 1] = start[c] + counts[c];
    }
    at.resize(items.size());
    std::array<int, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (size_t i = 0; i < items.size(); ++i) {
        at[static_cast<size_t>(next[static_cast<unsigned char>(items[i])]++)] = static_cast<int>(i);
    }
}

uint64_t PosIndex<std::string_view>::hashOf(std::string_view text)
{
    // Every byte of both texts passes through here once, so four independent
    // lanes of 8 bytes keep the multiplier busy. Only equal texts need equal
    // hashes: the texts are compared whenever two hashes agree.
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    constexpr uint64_t kMix = 0xD6E8FEB86659FD93ull;
    const char* p = text.data();
    size_t n = text.size();
    auto word = [](const char* at) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        return v;
    };
    uint64_t h0 = text.size();
    uint64_t h1 = kMul;
    uint64_t h2 = kMix;
    uint64_t h3 = 0x2545F4914F6CDD1Dull;
    for (; n >= 32; p += 32, n -= 32) {
        h0 = (h0 ^ word(p)) * kMul;
        h1 = (h1 ^ word(p + 8)) * kMix;
        h2 = (h2 ^ word(p + 16)) * kMul;
        h3 = (h3 ^ word(p + 24)) * kMix;
        h0 ^= h0 >> 31;
        h1 ^= h1 >> 29;
        h2 ^= h2 >> 31;
        h3 ^= h3 >> 29;
    }
    for (; n >= 8; p += 8, n -= 8) {
        h0 = (h0 ^ word(p)) * kMul;
        h0 ^= h0 >> 31;
    }
    if (n > 0) {
        uint64_t v = 0;
        std::memcpy(&v, p, n);
        h1 = (h1 ^ v) * kMix;
    }
    uint64_t h = h0 ^ (h1 >> 7 | h1 << 57) ^ (h2 >> 19 | h2 << 45) ^ (h3 >> 37 | h3 << 27);
    h = (h ^ (h >> 32)) * kMix;
    return h ^ (h >> 29);
}

void PosIndex<std::string_view>::clear()
{
    slots.clear();
    hashes.clear();
    texts.clear();
    start.clear();
    at.clear();
}

int PosIndex<std::string_view>::idOf(std::string_view text, uint64_t hash) const
{
    if (slots.empty()) {
        return -1;
    }
    const size_t mask = slots.size() - 1;
    for (size_t k = static_cast<size_t>(hash) & mask;; k = (k + 1) & mask) {
        const uint32_t slot = slots[k];
        if (slot == 0) {
            return -1;
        }
        const size_t id = slot - 1;
        if (hashes[id] == hash && texts[id] == text) {
            return static_cast<int>(id);
        }
    }
}

void PosIndex<std::string_view>::build(const std::vector<std::string_view>& items)
{
    clear();
    size_t capacity = 16;
    while (capacity < items.size() * 2) {
        capacity *= 2;
    }
    slots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    std::vector<int> idOfItem(items.size());
    std::vector<int> counts;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string_view text = items[i];
        const uint64_t hash = hashOf(text);
        size_t k = static_cast<size_t>(hash) & mask;
        for (; slots[k] != 0; k = (k + 1) & mask) {
            const size_t id = slots[k] - 1;
            if (hashes[id] == hash && texts[id] == text) {
                break;
            }
        }
        if (slots[k] == 0) {
            slots[k] = static_cast<uint32_t>(texts.size() + 1);
            hashes.push_back(hash);
            texts.push_back(text);
            counts.push_back(0);
        }
        const size_t id = slots[k] - 1;
        idOfItem[i] = static_cast<int>(id);
        ++counts[id];
    }
    start.resize(counts.size() + 1);
    start[0] = 0;
    for (size_t id = 0; id < counts.size(); ++id) {
        start[id + 1] = start[id] + counts[id];
        counts[id] = start[id];
    }
    at.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        at[static_cast<size_t>(counts[static_cast<size_t>(idOfItem[i])]++)] = static_cast<int>(i);
    }
}

PositionSpan PosIndex<std::string_view>::find(std::string_view text) const
{
    const int id = idOf(text, hashOf(text));
    if (id < 0) {
        return {};
    }
    return PositionSpan(at.data() + start[static_cast<size_t>(id)], at.data() + start[static_cast<size_t>(id) + 1]);
}

}  // namespace detail

lines::lines(const std::string& text, bool index) : _text(text)
{
    split_text(_text, index);
}

lines::lines(std::string&& text, bool index) : _text(std::move(text))
{
    split_text(_text, index);
}

void lines::split_text(const std::string_view& text, bool index)
{
    std::vector<std::string_view> found;
    int32_t start = 0;
    const auto length = static_cast<int64_t>(text.size());
    while (start < length) {
        const size_t nl = text.find('\n', static_cast<size_t>(start));
        const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        found.push_back(text.substr(static_cast<size_t>(start), end - static_cast<size_t>(start)));
        if (nl == std::string_view::npos) {
            break;
        }
        start = static_cast<int32_t>(nl + 1);
    }
    std::swap(_items, found);
    if (index) {
        _pos.build(_items);
    } else {
        _pos.clear();
    }
}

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
