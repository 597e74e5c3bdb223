/*
 * Finds the common blocks of two sequences and derives edit operations and ratios from them. A
 * block query first fills _aPos with the positions in b of each element of a; _scanner then
 * searches index ranges over those lists, and the hit is grown over equal neighbours.
 * get_matching_blocks repeats this on the ranges left and right of each hit, get_opcodes turns the
 * gaps between blocks into edits, and ratio adds up the block sizes. set_seq must come before the
 * searches and ratios, and if b looks positions up in an index, that index must be built by then.
 */
#include "linequill/Matcher.h"

#include <algorithm>
#include <map>

namespace linequill {

Matcher::Matcher() = default;

void Matcher::set_seq(SequencePtr a, SequencePtr b)
{
    _a = std::move(a);
    _b = std::move(b);
}

void Matcher::set_isjunk(const JunkFn& fn)
{
    _isjunk = fn;
}

void Matcher::set_find_best_match(const BestMatchFn& fn)
{
    _find_best_match = fn;
}

void Matcher::set_cancel(const CancelFlag& cancel)
{
    // get_matching_blocks checks _cancel between ranges; the scanner gets the flag as well because
    // a single search over a large range can take long.
    _cancel = cancel;
    _scanner.setCancel(cancel);
}

bool Matcher::is_junk(const SequenceItem& item) const
{
    return _isjunk ? _isjunk(item) : false;
}

// The spans left in _aPos point into b's index or into _lists, so they go stale when that index is
// rebuilt or this runs again.
void Matcher::preparePositions()
{
    const int la = static_cast<int>(_a->Size());
    _lists.clear();
    // Sequences that hand out their index lists answer for all of a at once,
    // with nothing copied.
    if (!_b->WhereEach(*_a, _aPos)) {
        _aPos.assign(static_cast<size_t>(la), detail::PositionSpan());
        // Others copy each list once; equal elements of a share the copy.
        std::map<SequenceItem, size_t> groups;
        std::vector<size_t> groupOf(static_cast<size_t>(la));
        for (int i = 0; i < la; ++i) {
            const SequenceItem item = _a->GetItem(i);
            // A new element gets the index its list is about to have: a = x, y, x gives groupOf 0,
            // 1, 0 and two lists.
            auto [it, inserted] = groups.try_emplace(item, _lists.size());
            if (inserted) {
                _lists.push_back(_b->Where(item));
            }
            groupOf[static_cast<size_t>(i)] = it->second;
        }
        // Spans are taken only after _lists has stopped growing, so they refer to lists in their
        // final place.
        for (int i = 0; i < la; ++i) {
            _aPos[static_cast<size_t>(i)] = detail::PositionSpan(_lists[groupOf[static_cast<size_t>(i)]]);
        }
    }
    _scanner.prepare(static_cast<int>(_b->Size()));
}

BestMatch Matcher::longestPrepared(int alo, int ahi, int blo, int bhi)
{
    BestMatch best;
    if (_find_best_match) {
        bool hooked = false;
        best = _scanner.longest(_aPos, alo, ahi, blo, bhi, [&](int i) {
            const int d = _find_best_match(_a->GetItem(i), _b);
            // This keeps the answer of the last call only: when that was 0 or more, the block is
            // the hook's own and is returned without growing.
            hooked = d >= 0;
            return d;
        });
        if (hooked) {
            return best;
        }
    } else {
        best = _scanner.longest(_aPos, alo, ahi, blo, bhi);
    }

    // Grow the block over equal neighbours: first through non-junk items of b,
    // then through junk items.
    for (const bool junk : {false, true}) {
        // Bounds are tested before an item is read, so growth stays inside the given range.
        // Without a junk function the second pass adds nothing.
        while (best.a > alo && best.b > blo && is_junk(_b->GetItem(best.b - 1)) == junk
               && _a->IsEqual(_a->GetItem(best.a - 1), _b->GetItem(best.b - 1))) {
            --best.a;
            --best.b;
            ++best.size;
        }
        while (best.a + best.size < ahi && best.b + best.size < bhi
               && is_junk(_b->GetItem(best.b + best.size)) == junk
               && _a->IsEqual(_a->GetItem(best.a + best.size), _b->GetItem(best.b + best.size))) {
            ++best.size;
        }
    }
    return best;
}

BestMatch Matcher::find_longest_match(int alo, int ahi, int blo, int bhi)
{
    preparePositions();
    return longestPrepared(alo, ahi, blo, bhi);
}

std::vector<BestMatch> Matcher::get_matching_blocks()
{
    preparePositions();
    const int la = static_cast<int>(_a->Size());
    const int lb = static_cast<int>(_b->Size());

    std::vector<BestMatch> found;
    // An explicit stack keeps call depth independent of the input.
    std::vector<std::tuple<int, int, int, int>> stack{{0, la, 0, lb}};
    while (!stack.empty()) {
        int alo, ahi, blo, bhi;
        extract(stack.back(), alo, ahi, blo, bhi);
        stack.pop_back();
        _cancel.check();
        const BestMatch m = longestPrepared(alo, ahi, blo, bhi);
        if (m.size == 0) {
            continue;
        }
        found.push_back(m);
        // A range that is empty on either side cannot hold a match and is not pushed.
        if (alo < m.a && blo < m.b) {
            stack.emplace_back(alo, m.a, blo, m.b);
        }
        if (m.a + m.size < ahi && m.b + m.size < bhi) {
            stack.emplace_back(m.a + m.size, ahi, m.b + m.size, bhi);
        }
    }
    // The right-hand range is popped first, so hits arrive out of order, while the merge below
    // needs neighbours side by side.
    std::sort(found.begin(), found.end());

    std::vector<BestMatch> blocks;
    BestMatch current(0, 0, 0);
    for (const BestMatch& m : found) {
        // Touching blocks become one: (0, 0, 2) and (2, 2, 3) give (0, 0, 5).
        if (current.a + current.size == m.a && current.b + current.size == m.b) {
            current.size += m.size;
        } else {
            if (current.size != 0) {
                blocks.push_back(current);
            }
            current = m;
        }
    }
    if (current.size != 0) {
        blocks.push_back(current);
    }
    // The empty end block lets opcodes_of emit whatever remains after the last match.
    blocks.emplace_back(la, lb, 0);
    return blocks;
}

std::vector<Opcode> Matcher::get_opcodes()
{
    return opcodes_of(get_matching_blocks());
}

// i and j mark the ends of what is already covered. Blocks (1, 1, 2) and (4, 3, 0) give replace
// 0-1/0-1, equal 1-3/1-3 and delete 3-4/3-3.
std::vector<Opcode> Matcher::opcodes_of(const std::vector<BestMatch>& blocks)
{
    std::vector<Opcode> ops;
    int i = 0;
    int j = 0;
    for (const BestMatch& m : blocks) {
        if (i < m.a && j < m.b) {
            ops.emplace_back(DIFF_REPLACE, i, m.a, j, m.b);
        } else if (i < m.a) {
            ops.emplace_back(DIFF_DELETE, i, m.a, j, m.b);
        } else if (j < m.b) {
            ops.emplace_back(DIFF_INSERT, i, m.a, j, m.b);
        }
        i = m.a + m.size;
        j = m.b + m.size;
        if (m.size > 0) {
            ops.emplace_back(DIFF_EQUAL, m.a, i, m.b, j);
        }
    }
    return ops;
}

float Matcher::calculate_ratio(int matches, int length)
{
    if (length > 0) {
        return 2.0f * static_cast<float>(matches) / static_cast<float>(length);
    }
    // Two empty sequences count as identical.
    return 1.0f;
}

float Matcher::ratio()
{
    int matches = 0;
    for (const BestMatch& m : get_matching_blocks()) {
        matches += m.size;
    }
    return calculate_ratio(matches, static_cast<int>(_a->Size() + _b->Size()));
}

// Ignores order, so no block search is needed. avail holds how many copies of an element b has
// left: "aab" against "ab" matches one a and the b, giving 2 * 2 / 5 = 0.8.
float Matcher::quick_ratio()
{
    const int la = static_cast<int>(_a->Size());
    std::map<SequenceItem, int> avail;
    int matches = 0;
    for (int i = 0; i < la; ++i) {
        const SequenceItem item = _a->GetItem(i);
        auto it = avail.find(item);
        const int numb = it != avail.end() ? it->second : _b->Count(item);
        avail[item] = numb - 1;
        if (numb > 0) {
            ++matches;
        }
    }
    return calculate_ratio(matches, static_cast<int>(_a->Size() + _b->Size()));
}

// Uses lengths alone, as no more elements can match than the shorter side has.
float Matcher::real_quick_ratio()
{
    const int la = static_cast<int>(_a->Size());
    const int lb = static_cast<int>(_b->Size());
    return calculate_ratio(std::min(la, lb), la + lb);
}

void Matcher::extract(const std::tuple<int, int, int, int>& range, int& alo, int& ahi, int& blo, int& bhi)
{
    std::tie(alo, ahi, blo, bhi) = range;
}

}  // namespace linequill
