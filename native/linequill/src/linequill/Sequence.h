// Sequences of comparable items: a text as lines, a line as characters.
// The matcher and the differ only see the abstract Sequence; items are passed
// as (owner, element pointer) pairs so nothing is copied while comparing.
#pragma once

#include "linequill/MatchCore.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace linequill {

class Sequence;
using SequencePtr = std::shared_ptr<Sequence>;

struct SequenceItem {
    Sequence* owner = nullptr;
    void* element = nullptr;

    SequenceItem() = default;
    SequenceItem(Sequence* owner, void* element);

    // Orders by the owner's element order, so equal elements share a map key.
    bool operator<(const SequenceItem& other) const;
};

class Sequence {
public:
    Sequence() = default;
    // Items and sub-sequences point into a sequence's own storage: a copy or a
    // move would leave them pointing at the old object.
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    virtual ~Sequence() = default;

    virtual uint64_t Size() const = 0;
    virtual SequenceItem GetItem(int i) = 0;
    virtual void CalculatePos() = 0;
    virtual std::vector<int> Where(const SequenceItem& item) const = 0;
    virtual int Count(const SequenceItem& item) const = 0;
    virtual int Compare(const SequenceItem& a, const SequenceItem& b) const = 0;
    virtual bool IsEqual(const SequenceItem& a, const SequenceItem& b) const = 0;
    // Not supported unless a sequence says otherwise: an empty pointer.
    virtual SequencePtr SubSequence(int i);
    // Where for every element of other at once, without copies: out[i] lists
    // the indices of other's element i here, valid until the index is rebuilt.
    // False when the sequence cannot hand out its lists this way.
    virtual bool WhereEach(Sequence& other, detail::PositionLists& out) const;
};

namespace detail {

// Position index: for every distinct element value, its indices in ascending
// order. All lists share one flat array (value k owns at[start[k], start[k+1]))
// so building an index costs a few allocations, not one per value.
template <class Item>
struct PosIndex;

template <>
struct PosIndex<char> {
    std::array<int, 257> start{};
    std::vector<int> at;

    void build(std::string_view items);
    PositionSpan find(char c) const
    {
        const auto u = static_cast<unsigned char>(c);
        return PositionSpan(at.data() + start[u], at.data() + start[u + 1u]);
    }
    template <class Mine, class Others>
    void findEach(const Mine&, const Others& others, PositionLists& out) const
    {
        for (size_t i = 0; i < others.size(); ++i) {
            out[i] = find(others[i]);
        }
    }
};

// Lines: each distinct text gets an id once (open addressing over a hash of
// the bytes); lookups by text go through the same table.
template <>
struct PosIndex<std::string_view> {
    // Per slot: the upper half of the text's hash, and its id + 1 below it;
    // 0 for a free slot.
    std::vector<uint64_t> slots;
    std::vector<std::string_view> texts;  // per id
    std::vector<int> ids;  // per element
    std::vector<int> start;  // per id, plus one past the last
    std::vector<int> at;

    void clear();
    void build(const std::vector<std::string_view>& items);
    // The id of a text, -1 when no element has it.
    int idOf(std::string_view text, uint64_t hash) const;
    PositionSpan positionsOfId(int id) const
    {
        if (id < 0) {
            return {};
        }
        return PositionSpan(at.data() + start[static_cast<size_t>(id)], at.data() + start[static_cast<size_t>(id) + 1]);
    }
    PositionSpan find(std::string_view text) const { return positionsOfId(idOf(text, hashOf(text))); }
    // Two versions of one text are mostly the same lines in the same order:
    // the line after the last one found is tried first, and only a miss pays
    // for hashing and probing.
    void findEach(const std::vector<std::string_view>& mine, const std::vector<std::string_view>& others,
                  PositionLists& out) const;

    static uint64_t hashOf(std::string_view text);
};

inline int compareElements(char a, char b)
{
    // Characters order as signed bytes.
    auto sa = static_cast<signed char>(a);
    auto sb = static_cast<signed char>(b);
    return sa < sb ? -1 : (sb < sa ? 1 : 0);
}

inline int compareElements(std::string_view a, std::string_view b)
{
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace detail

template <class Container, class Item>
class SequenceT : public Sequence {
public:
    uint64_t Size() const override { return _items.size(); }

    SequenceItem GetItem(int i) override
    {
        const Item& element = _items.at(static_cast<size_t>(i));
        return SequenceItem(this, const_cast<void*>(static_cast<const void*>(&element)));
    }

    void CalculatePos() override { _pos.build(_items); }

    std::vector<int> Where(const SequenceItem& item) const override
    {
        const detail::PositionSpan found = _pos.find(element(item));
        return std::vector<int>(found.begin(), found.end());
    }

    int Count(const SequenceItem& item) const override { return static_cast<int>(_pos.find(element(item)).size()); }

    bool WhereEach(Sequence& other, detail::PositionLists& out) const override
    {
        out.resize(other.Size());
        if (const auto* same = dynamic_cast<const SequenceT*>(&other)) {
            _pos.findEach(_items, same->_items, out);
        } else {
            for (size_t i = 0; i < out.size(); ++i) {
                out[i] = _pos.find(element(other.GetItem(static_cast<int>(i))));
            }
        }
        return true;
    }

    int Compare(const SequenceItem& a, const SequenceItem& b) const override
    {
        return detail::compareElements(element(a), element(b));
    }

    bool IsEqual(const SequenceItem& a, const SequenceItem& b) const override
    {
        return element(a) == element(b);
    }

    const Container& items() const { return _items; }

protected:
    static const Item& element(const SequenceItem& item) { return *static_cast<const Item*>(item.element); }

    Container _items{};
    detail::PosIndex<Item> _pos;
};

// A text split into lines; each line keeps its "\n". Owns a copy of the text,
// which the line views and the character sub-sequences point into.
class lines : public SequenceT<std::vector<std::string_view>, std::string_view> {
public:
    lines(const std::string& text, bool index);
    // Views the caller's text instead of copying it: for a comparison that
    // ends, with every sequence and result, before the text goes away.
    struct Borrowed {
        std::string_view text;
    };
    lines(Borrowed text, bool index);

    void split_text(const std::string_view& text, bool index);
    SequencePtr SubSequence(int i) override;

    std::string_view line(int i) const { return _items[static_cast<size_t>(i)]; }

private:
    std::string _text;
};

// Characters of a text that someone else owns and keeps alive.
class string_view : public SequenceT<std::string_view, char> {
public:
    explicit string_view(const std::string_view& text);
    SequencePtr SubSequence(int i) override;
};

// Characters of an own copy of a text.
class string : public SequenceT<std::string, char> {
public:
    explicit string(const std::string& text);
    SequencePtr SubSequence(int i) override;
};

template <class T>
class SingleSeqT;

template <>
class SingleSeqT<char> : public Sequence {
public:
    explicit SingleSeqT(const char& c) : _value(c) {}

    uint64_t Size() const override { return 1; }
    SequenceItem GetItem(int) override { return SequenceItem(this, &_value); }
    void CalculatePos() override {}
    std::vector<int> Where(const SequenceItem&) const override { return {0}; }
    int Count(const SequenceItem&) const override { return 1; }
    int Compare(const SequenceItem& a, const SequenceItem& b) const override
    {
        return detail::compareElements(*static_cast<const char*>(a.element), *static_cast<const char*>(b.element));
    }
    bool IsEqual(const SequenceItem& a, const SequenceItem& b) const override
    {
        return *static_cast<const char*>(a.element) == *static_cast<const char*>(b.element);
    }

private:
    char _value;
};

}  // namespace linequill
