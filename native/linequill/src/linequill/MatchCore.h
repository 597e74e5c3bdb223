// The longest-common-run search shared by the generic matcher and the
// differ's character fast path. Elements are reduced to "where does a[i]
// occur in b" (ascending positions), so both callers get identical results.
#pragma once

#include "linequill/Cancel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace linequill {

struct BestMatch {
    int a = 0;
    int b = 0;
    int size = 0;

    BestMatch() = default;
    BestMatch(int a, int b, int size) : a(a), b(b), size(size) {}

    bool operator<(const BestMatch& o) const { return std::tie(a, b, size) < std::tie(o.a, o.b, o.size); }
    bool operator==(const BestMatch& o) const { return a == o.a && b == o.b && size == o.size; }
};

namespace detail {

// A list of ascending positions owned by someone else (an index). The first
// position is kept inline: most lines of a text occur once, and the search
// then never reads the list itself.
class PositionSpan {
public:
    PositionSpan() = default;
    PositionSpan(const int* first, const int* last)
        : _first(first), _count(static_cast<int>(last - first)), _front(first != last ? *first : 0)
    {
    }
    explicit PositionSpan(const std::vector<int>& list) : PositionSpan(list.data(), list.data() + list.size()) {}

    const int* begin() const { return _first; }
    const int* end() const { return _first + _count; }
    bool empty() const { return _count == 0; }
    size_t size() const { return static_cast<size_t>(_count); }
    int front() const { return _front; }

private:
    const int* _first = nullptr;
    int _count = 0;
    int _front = 0;
};

// Per element of a: where it occurs in b.
using PositionLists = std::vector<PositionSpan>;

class RunScanner {
public:
    // lastTick: where the tick counter starts (tests start it near its wrap).
    explicit RunScanner(uint32_t lastTick = 0) : _tick(lastTick) {}

    // Checked every so many cells of a search.
    void setCancel(const CancelFlag& cancel) { _cancel = cancel; }

    // Run lengths of the previous and the current row live in two flat arrays
    // indexed by b position + 1; a per-row tick marks which entries belong to
    // which row, so nothing is cleared between rows or calls.
    void prepare(int lb)
    {
        const size_t need = static_cast<size_t>(lb) + 1;
        for (auto& row : _rows) {
            if (row.size() < need) {
                row.resize(need);
            }
        }
    }

    // Longest run inside a[alo, ahi) x b[blo, bhi); earliest in a, then in b,
    // wins among equally long runs. rowHook(i) >= 0 ends the search at once
    // with the block (i, result, 1).
    template <class RowHook>
    BestMatch longest(const PositionLists& aPos, int alo, int ahi, int blo, int bhi, RowHook&& rowHook)
    {
        BestMatch best(alo, blo, 0);
        // Clearing the stamps when the tick wraps would lose the previous
        // row's run lengths: restart the ticks before a search that could wrap.
        if (ahi > alo && _tick > UINT32_MAX - static_cast<uint32_t>(ahi - alo) - 1) {
            restartTicks();
        }
        uint32_t prevTick = nextTick();  // never written: the first row has no predecessor
        // The tick cannot wrap inside this search (checked above); a local copy
        // keeps the row stores from forcing it back to memory on every row.
        uint32_t tick = prevTick;
        Cell* cur = _rows[0].data();
        Cell* prev = _rows[1].data();
        // A row with one cell in range (a line that occurs once) hands that
        // cell to the next row in registers; only the cells of a row with
        // several go through the row arrays.
        bool prevMany = false;
        size_t sinceCheck = 0;
        int soleJ = -2;  // the previous row's only cell, -2 when it had none
        int soleK = 0;
        for (int i = alo; i < ahi; ++i) {
            const int hooked = rowHook(i);
            if (hooked >= 0) {
                _tick = tick;
                return BestMatch(i, hooked, 1);
            }
            ++tick;
            const PositionSpan positions = aPos[static_cast<size_t>(i)];
            // About every 64k cells (a row of a line that occurs everywhere
            // is a whole row of cells).
            sinceCheck += positions.size() + 1;
            if (sinceCheck > 0xFFFF) {
                sinceCheck = 0;
                _cancel.check();
            }
            // Run length before the cell (i, j): the previous row's cell at j - 1.
            auto before = [&](int j) {
                if (prevMany) {
                    return prev[j].stamp == prevTick ? prev[j].len : 0;
                }
                return soleJ == j - 1 ? soleK : 0;
            };
            auto reach = [&](int j, int k) {
                if (k > best.size) {
                    best = BestMatch(i - k + 1, j - k + 1, k);
                }
            };
            if (positions.size() == 1) {
                const int j = positions.front();
                if (j >= blo && j < bhi) {
                    soleK = before(j) + 1;
                    soleJ = j;
                    reach(j, soleK);
                } else {
                    soleJ = -2;
                }
                prevMany = false;
            } else if (!positions.empty()) {
                const int* it = positions.front() >= blo ? positions.begin()
                                                         : std::lower_bound(positions.begin(), positions.end(), blo);
                int cells = 0;
                int lastJ = -2;
                int lastK = 0;
                for (; it != positions.end() && *it < bhi; ++it) {
                    const int j = *it;
                    const int k = before(j) + 1;
                    cur[j + 1] = Cell{tick, k};
                    reach(j, k);
                    lastJ = j;
                    lastK = k;
                    ++cells;
                }
                prevMany = cells > 1;
                soleJ = cells == 1 ? lastJ : -2;
                soleK = lastK;
            } else {
                soleJ = -2;
                prevMany = false;
            }
            prevTick = tick;
            std::swap(cur, prev);
        }
        _tick = tick;
        return best;
    }

    BestMatch longest(const PositionLists& aPos, int alo, int ahi, int blo, int bhi)
    {
        return longest(aPos, alo, ahi, blo, bhi, [](int) { return -1; });
    }

    // Sum of the sizes of all matching blocks (the recursive longest-run
    // split), without collecting them.
    int matchedTotal(const PositionLists& aPos, int la, int lb)
    {
        prepare(lb);
        int total = 0;
        _stack.clear();
        _stack.push_back({0, la, 0, lb});
        while (!_stack.empty()) {
            const Range r = _stack.back();
            _stack.pop_back();
            const BestMatch m = longest(aPos, r.alo, r.ahi, r.blo, r.bhi);
            if (m.size == 0) {
                continue;
            }
            total += m.size;
            if (r.alo < m.a && r.blo < m.b) {
                _stack.push_back({r.alo, m.a, r.blo, m.b});
            }
            if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) {
                _stack.push_back({m.a + m.size, r.ahi, m.b + m.size, r.bhi});
            }
        }
        return total;
    }

private:
    struct Range {
        int alo, ahi, blo, bhi;
    };

    void restartTicks()
    {
        for (auto& row : _rows) {
            std::fill(row.begin(), row.end(), Cell{});
        }
        _tick = 0;
    }

    uint32_t nextTick()
    {
        if (++_tick == 0) {
            restartTicks();
            _tick = 1;
        }
        return _tick;
    }

    struct Cell {
        uint32_t stamp = 0;
        int len = 0;
    };

    std::vector<Cell> _rows[2];
    uint32_t _tick = 0;
    CancelFlag _cancel;
    std::vector<Range> _stack;
};

}  // namespace detail
}  // namespace linequill
