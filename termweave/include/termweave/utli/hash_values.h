#pragma once

#include <cstdint>
#include <initializer_list>

namespace termweave {

// Jenkins-style one-at-a-time combiner kept to 29 bits, so hashes stay small
// non-negative ints wherever they are stored.
constexpr uint32_t hashCombine(uint32_t h, uint32_t x)
{
    h = (h + x) & 0x1FFFFFFFu;
    h = (h + ((h & 0x7FFFFu) << 10)) & 0x1FFFFFFFu;
    return h ^ (h >> 6);
}

constexpr uint32_t hashFinish(uint32_t h)
{
    h = (h + ((h & 0x3FFFFFFu) << 3)) & 0x1FFFFFFFu;
    h ^= h >> 11;
    return (h + ((h & 0x3FFFu) << 15)) & 0x1FFFFFFFu;
}

// Hash of two to nine values, order-sensitive.
constexpr uint32_t hashValues(std::initializer_list<uint32_t> values)
{
    uint32_t h = 0;
    for (uint32_t v : values)
        h = hashCombine(h, v);
    return hashFinish(h);
}

template <typename... T>
constexpr uint32_t hashValues(uint32_t a, uint32_t b, T... rest)
{
    static_assert(sizeof...(rest) <= 7, "hashValues takes two to nine values");
    return hashValues({a, b, static_cast<uint32_t>(rest)...});
}

} // namespace termweave
