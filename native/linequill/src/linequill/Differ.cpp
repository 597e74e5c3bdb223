#include "linequill/Differ.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <map>
#include <numeric>
#include <queue>
#include <string_view>
#include <unordered_map>

namespace linequill {

namespace {

// Lines pair up only when their similarity reaches the cut-off; the search
// starts just below it so that a pair in between still blocks weaker ones.
constexpr float kBestStart = 0.74f;
constexpr float kCutoff = 0.75f;

// Pairing a block of replaced lines, the rule: in a range, take the pair with
// the highest ratio (first in the order "b line, then a line" among equals),
// if it reaches the cut-off; then do the same left and right of it. Read
// globally, that is one greedy sweep: every pair rating at least the cut-off,
// in the order (ratio descending, b line, a line), is taken when it still lies
// inside one of the open ranges between the pairs already taken. The first
// pair of a range in that order is exactly the one the range would pick.
// The sweep rates each pair of distinct line texts once, evaluates exact
// ratios lazily from the cheap upper bounds (so pairs that fall outside every
// open range are never rated), and handles repeated lines by position lists.
class BlockPairing {
public:
    BlockPairing(const lines& a, const lines& b, int alo, int ahi, int blo, int bhi)
        : _a(a), _b(b), _alo(alo), _ahi(ahi), _blo(blo), _bhi(bhi)
    {
    }

    // The pairs taken, as b line -> a line, ascending in both.
    std::map<int, int> run();
    // Whether any line of a equals a line of b (only possible when a line junk
    // test kept equal lines out of the matching blocks).
    bool hasIdenticalLines() const { return _identical; }

private:
    struct LineClass {
        std::string_view text;
        std::vector<int> pos;
    };

    struct Candidate {
        float value;
        int alpha;
        int beta;
    };

    struct ByValue {
        bool operator()(const Candidate& x, const Candidate& y) const { return x.value < y.value; }
    };

    using ExactHeap = std::priority_queue<Candidate, std::vector<Candidate>, ByValue>;

    static void classify(const lines& seq, int lo, int hi, std::vector<LineClass>& out);
    void rateBounds(std::vector<Candidate>& bounds);
    float exactRatio(int alpha, int beta);
    bool openRange(int j, int& ilo, int& ihi) const;
    static int firstInside(const std::vector<int>& pos, int ilo, int ihi);
    bool anyOpen(int alpha, int beta) const;
    void takeGroup(std::vector<Candidate>& group);

    const lines& _a;
    const lines& _b;
    int _alo, _ahi, _blo, _bhi;
    bool _identical = false;

    std::vector<LineClass> _aClasses;
    std::vector<LineClass> _bClasses;
    // Per a class: its distinct bytes with their counts.
    std::vector<size_t> _histStart;
    std::vector<std::pair<unsigned char, int>> _hist;

    std::map<int, int> _taken;

    std::array<std::vector<int>, 256> _bytePos;
    std::vector<unsigned char> _bytePosUsed;
    int _bytePosFor = -1;
    detail::PositionLists _aPos;
    detail::RunScanner _scanner;
};

void BlockPairing::classify(const lines& seq, int lo, int hi, std::vector<LineClass>& out)
{
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(static_cast<size_t>(hi - lo));
    for (int i = lo; i < hi; ++i) {
        const std::string_view text = seq.line(i);
        auto [it, inserted] = index.try_emplace(text, out.size());
        if (inserted) {
            out.push_back(LineClass{text, {}});
        }
        out[it->second].pos.push_back(i);
    }
}

void BlockPairing::rateBounds(std::vector<Candidate>& bounds)
{
    // a classes by length, so each b line only meets lengths that can reach
    // the cut-off at all (the length-only bound).
    std::vector<int> order(_aClasses.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        return _aClasses[static_cast<size_t>(x)].text.size() < _aClasses[static_cast<size_t>(y)].text.size();
    });
    std::vector<int64_t> lengths(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        lengths[k] = static_cast<int64_t>(_aClasses[static_cast<size_t>(order[k])].text.size());
    }

    std::array<int, 256> counts{};
    for (size_t beta = 0; beta < _bClasses.size(); ++beta) {
        const std::string_view bt = _bClasses[beta].text;
        const auto lb = static_cast<int64_t>(bt.size());
        for (const char c : bt) {
            ++counts[static_cast<unsigned char>(c)];
        }
        const int64_t minLen = lb * 3 / 5 - 2;
        const int64_t maxLen = lb * 5 / 3 + 2;
        for (auto k = static_cast<size_t>(std::lower_bound(lengths.begin(), lengths.end(), minLen) - lengths.begin());
             k < order.size() && lengths[k] <= maxLen; ++k) {
            const auto alpha = static_cast<size_t>(order[k]);
            const std::string_view at = _aClasses[alpha].text;
            if (at == bt) {
                _identical = true;
                continue;  // identical lines are never rated
            }
            const int la = static_cast<int>(at.size());
            const int length = la + static_cast<int>(lb);
            if (Matcher::calculate_ratio(std::min(la, static_cast<int>(lb)), length) < kCutoff) {
                continue;
            }
            int matches = 0;
            for (size_t h = _histStart[alpha]; h < _histStart[alpha + 1]; ++h) {
                matches += std::min(_hist[h].second, counts[_hist[h].first]);
            }
            const float bound = Matcher::calculate_ratio(matches, length);
            if (bound >= kCutoff) {
                bounds.push_back(Candidate{bound, static_cast<int>(alpha), static_cast<int>(beta)});
            }
        }
        for (const char c : bt) {
            counts[static_cast<unsigned char>(c)] = 0;
        }
    }
}

float BlockPairing::exactRatio(int alpha, int beta)
{
    const std::string_view bt = _bClasses[static_cast<size_t>(beta)].text;
    if (_bytePosFor != beta) {
        for (const unsigned char c : _bytePosUsed) {
            _bytePos[c].clear();
        }
        _bytePosUsed.clear();
        for (size_t k = 0; k < bt.size(); ++k) {
            const auto c = static_cast<unsigned char>(bt[k]);
            if (_bytePos[c].empty()) {
                _bytePosUsed.push_back(c);
            }
            _bytePos[c].push_back(static_cast<int>(k));
        }
        _bytePosFor = beta;
    }
    const std::string_view at = _aClasses[static_cast<size_t>(alpha)].text;
    _aPos.resize(at.size());
    for (size_t k = 0; k < at.size(); ++k) {
        const auto& list = _bytePos[static_cast<unsigned char>(at[k])];
        _aPos[k] = list.empty() ? nullptr : &list;
    }
    const int la = static_cast<int>(at.size());
    const int lb = static_cast<int>(bt.size());
    return Matcher::calculate_ratio(_scanner.matchedTotal(_aPos, la, lb), la + lb);
}

bool BlockPairing::openRange(int j, int& ilo, int& ihi) const
{
    // The sentinels (blo - 1 -> alo - 1) and (bhi -> ahi) bound every range.
    auto next = _taken.upper_bound(j);
    auto prev = std::prev(next);
    if (prev->first == j) {
        return false;
    }
    ilo = prev->second;
    ihi = next->second;
    return true;
}

int BlockPairing::firstInside(const std::vector<int>& pos, int ilo, int ihi)
{
    auto it = std::upper_bound(pos.begin(), pos.end(), ilo);
    return it != pos.end() && *it < ihi ? *it : -1;
}

bool BlockPairing::anyOpen(int alpha, int beta) const
{
    const auto& aPos = _aClasses[static_cast<size_t>(alpha)].pos;
    for (const int j : _bClasses[static_cast<size_t>(beta)].pos) {
        int ilo, ihi;
        if (openRange(j, ilo, ihi) && firstInside(aPos, ilo, ihi) >= 0) {
            return true;
        }
    }
    return false;
}

void BlockPairing::takeGroup(std::vector<Candidate>& group)
{
    // Equal ratios: columns (b lines) ascending, and in each column the first
    // a line of any class of this group that is still inside an open range.
    std::sort(group.begin(), group.end(), [](const Candidate& x, const Candidate& y) { return x.beta < y.beta; });
    struct Column {
        int j;
        size_t from;
        size_t to;
    };
    std::vector<Column> columns;
    for (size_t s = 0; s < group.size();) {
        size_t e = s;
        while (e < group.size() && group[e].beta == group[s].beta) {
            ++e;
        }
        for (const int j : _bClasses[static_cast<size_t>(group[s].beta)].pos) {
            columns.push_back(Column{j, s, e});
        }
        s = e;
    }
    std::sort(columns.begin(), columns.end(), [](const Column& x, const Column& y) { return x.j < y.j; });
    for (const Column& col : columns) {
        int ilo, ihi;
        if (!openRange(col.j, ilo, ihi)) {
            continue;
        }
        int best = INT_MAX;
        for (size_t g = col.from; g < col.to; ++g) {
            const int i = firstInside(_aClasses[static_cast<size_t>(group[g].alpha)].pos, ilo, ihi);
            if (i >= 0) {
                best = std::min(best, i);
            }
        }
        if (best != INT_MAX) {
            _taken.emplace(col.j, best);
        }
    }
}

std::map<int, int> BlockPairing::run()
{
    classify(_a, _alo, _ahi, _aClasses);
    classify(_b, _blo, _bhi, _bClasses);
    _histStart.reserve(_aClasses.size() + 1);
    {
        std::array<int, 256> counts{};
        for (const LineClass& cls : _aClasses) {
            _histStart.push_back(_hist.size());
            for (const char c : cls.text) {
                ++counts[static_cast<unsigned char>(c)];
            }
            for (const char c : cls.text) {
                const auto u = static_cast<unsigned char>(c);
                if (counts[u] != 0) {
                    _hist.emplace_back(u, counts[u]);
                    counts[u] = 0;
                }
            }
        }
        _histStart.push_back(_hist.size());
    }

    // Upper bounds in descending order; a pair is rated exactly only when its
    // bound is reached and it can still be taken. An exact ratio is final once
    // every bound still ahead lies below it (a ratio never exceeds its bound).
    std::vector<Candidate> bounds;
    rateBounds(bounds);
    std::sort(bounds.begin(), bounds.end(), [](const Candidate& x, const Candidate& y) { return x.value > y.value; });

    _taken.emplace(_blo - 1, _alo - 1);
    _taken.emplace(_bhi, _ahi);
    ExactHeap exact;
    std::vector<Candidate> group;
    size_t next = 0;
    while (true) {
        const bool haveBound = next < bounds.size();
        const float limit = haveBound ? bounds[next].value : -1.0f;
        while (!exact.empty() && exact.top().value > limit) {
            const float value = exact.top().value;
            group.clear();
            while (!exact.empty() && exact.top().value == value) {
                group.push_back(exact.top());
                exact.pop();
            }
            takeGroup(group);
        }
        if (!haveBound) {
            break;
        }
        const Candidate c = bounds[next++];
        if (!anyOpen(c.alpha, c.beta)) {
            continue;  // every position pair of these texts is closed off for good
        }
        const float r = exactRatio(c.alpha, c.beta);
        if (r >= kCutoff) {
            exact.push(Candidate{r, c.alpha, c.beta});
        }
    }

    _taken.erase(_blo - 1);
    _taken.erase(_bhi);
    return std::move(_taken);
}

}  // namespace

Differ::Differ() = default;

void Differ::set_result(std::shared_ptr<DifferResult> result)
{
    _result = std::move(result);
}

void Differ::set_is_line_junk(const JunkFn& fn)
{
    _is_line_junk = fn;
}

void Differ::set_is_char_junk(const JunkFn& fn)
{
    _is_char_junk = fn;
}

void Differ::set_find_best_match(const BestMatchFn& fn)
{
    _find_best_match = fn;
}

std::shared_ptr<DifferResult> Differ::compare(SequencePtr a, SequencePtr b)
{
    _a = std::move(a);
    _b = std::move(b);
    if (_result) {
        _result->set_seqs(_a, _b);
    }
    Matcher matcher;
    matcher.set_find_best_match(_find_best_match);
    matcher.set_isjunk(_is_line_junk);
    matcher.set_seq(_a, _b);
    for (const auto& [tag, i1, i2, j1, j2] : matcher.get_opcodes()) {
        switch (tag) {
        case DIFF_EQUAL:
            on_equal_lines(i1, j1, i2 - i1);
            break;
        case DIFF_INSERT:
            on_insert_lines(i1, j1, j2);
            break;
        case DIFF_DELETE:
            on_delete_lines(i1, i2);
            break;
        case DIFF_REPLACE:
            fancy_replace(i1, i2, j1, j2);
            break;
        }
    }
    return _result;
}

void Differ::on_equal_lines(int i, int j, int n)
{
    if (_result) {
        _result->set_equal_lines(i, j, n);
    }
}

void Differ::on_insert_lines(int i, int j1, int j2)
{
    if (_result) {
        _result->set_insert_lines(i, j1, j2);
    }
}

void Differ::on_delete_lines(int i1, int i2)
{
    if (_result) {
        _result->set_delete_lines(i1, i2);
    }
}

void Differ::on_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2)
{
    if (_result) {
        _result->set_replace_chars(i, j, ai1, ai2, bj1, bj2);
    }
}

void Differ::fancy_replace(int alo, int ahi, int blo, int bhi)
{
    run(Task{Task::Replace, alo, ahi, blo, bhi, false});
}

void Differ::plain_replace(int alo, int ahi, int blo, int bhi)
{
    assert(alo < ahi && blo < bhi);
    on_delete_lines(alo, ahi);
    on_insert_lines(ahi, blo, bhi);
}

void Differ::fancy_helper(int alo, int ahi, int blo, int bhi)
{
    run(Task{Task::Helper, alo, ahi, blo, bhi, false});
}

void Differ::on_replace_line(int i, int j)
{
    SequencePtr ca = _a->SubSequence(i);
    SequencePtr cb = _b->SubSequence(j);
    if (!ca || !cb) {
        return;
    }
    cb->CalculatePos();
    Matcher matcher;
    matcher.set_isjunk(_is_char_junk);
    matcher.set_seq(ca, cb);
    for (const auto& [tag, i1, i2, j1, j2] : matcher.get_opcodes()) {
        if (tag != DIFF_EQUAL) {
            on_replace_chars(i, j, i1, i2, j1, j2);
        }
    }
}

bool Differ::fastPathUsable() const
{
    // The block sweep rates raw bytes; a character junk test or sequences
    // other than lines take the step-by-step scan.
    return !_is_char_junk && dynamic_cast<const lines*>(_a.get()) && dynamic_cast<const lines*>(_b.get());
}

void Differ::run(Task first)
{
    std::vector<Task> work{first};
    while (!work.empty()) {
        const Task t = work.back();
        work.pop_back();
        switch (t.kind) {
        case Task::Helper:
            if (t.alo >= t.ahi) {
                on_insert_lines(t.ahi, t.blo, t.bhi);
            } else if (t.blo < t.bhi) {
                work.push_back(Task{Task::Replace, t.alo, t.ahi, t.blo, t.bhi, t.identicalOnly});
            } else {
                on_delete_lines(t.alo, t.ahi);
            }
            break;
        case Task::Replace:
            if (!t.identicalOnly && fastPathUsable()) {
                pairBlock(t.alo, t.ahi, t.blo, t.bhi);
            } else {
                scanBlock(t, work);
            }
            break;
        case Task::EqualLine:
            on_equal_lines(t.alo, t.blo, 1);
            break;
        case Task::ReplaceLine:
            on_replace_line(t.alo, t.blo);
            break;
        }
    }
}

void Differ::scanBlock(const Task& t, std::vector<Task>& work)
{
    float bestRatio = kBestStart;
    int bestI = 0;
    int bestJ = 0;
    bool haveEqual = false;
    int eqI = 0;
    int eqJ = 0;
    for (int j = t.blo; j < t.bhi && !(t.identicalOnly && haveEqual); ++j) {
        const SequenceItem bj = _b->GetItem(j);
        for (int i = t.alo; i < t.ahi; ++i) {
            if (_a->IsEqual(_a->GetItem(i), bj)) {
                if (!haveEqual) {
                    haveEqual = true;
                    eqI = i;
                    eqJ = j;
                }
                if (t.identicalOnly) {
                    break;
                }
                continue;
            }
            if (t.identicalOnly) {
                continue;
            }
            SequencePtr ca = _a->SubSequence(i);
            SequencePtr cb = _b->SubSequence(j);
            if (!ca || !cb) {
                continue;
            }
            cb->CalculatePos();
            Matcher cruncher;
            cruncher.set_isjunk(_is_char_junk);
            cruncher.set_seq(ca, cb);
            if (cruncher.real_quick_ratio() > bestRatio && cruncher.quick_ratio() > bestRatio) {
                const float r = cruncher.ratio();
                if (r > bestRatio) {
                    bestRatio = r;
                    bestI = i;
                    bestJ = j;
                }
            }
        }
    }

    bool identical = false;
    if (bestRatio < kCutoff) {
        if (!haveEqual) {
            plain_replace(t.alo, t.ahi, t.blo, t.bhi);
            return;
        }
        bestI = eqI;
        bestJ = eqJ;
        identical = true;
    }
    // Reverse order: the left range runs first, then the pair, then the right.
    // A range without a similar pair keeps that property in its parts.
    const bool identicalOnly = t.identicalOnly || identical;
    work.push_back(Task{Task::Helper, bestI + 1, t.ahi, bestJ + 1, t.bhi, identicalOnly});
    work.push_back(Task{identical ? Task::EqualLine : Task::ReplaceLine, bestI, bestI + 1, bestJ, bestJ + 1, false});
    work.push_back(Task{Task::Helper, t.alo, bestI, t.blo, bestJ, identicalOnly});
}

void Differ::pairBlock(int alo, int ahi, int blo, int bhi)
{
    const auto& a = static_cast<const lines&>(*_a);
    const auto& b = static_cast<const lines&>(*_b);
    BlockPairing pairing(a, b, alo, ahi, blo, bhi);
    const std::map<int, int> taken = pairing.run();
    const bool identical = pairing.hasIdenticalLines();

    // Ranges between the pairs hold no pair that reaches the cut-off; only an
    // identical pair or a plain replace can happen there.
    auto range = [&](int lo1, int hi1, int lo2, int hi2) {
        if (identical) {
            run(Task{Task::Helper, lo1, hi1, lo2, hi2, true});
        } else if (lo1 >= hi1) {
            on_insert_lines(hi1, lo2, hi2);
        } else if (lo2 < hi2) {
            plain_replace(lo1, hi1, lo2, hi2);
        } else {
            on_delete_lines(lo1, hi1);
        }
    };
    int prevI = alo - 1;
    int prevJ = blo - 1;
    for (const auto& [j, i] : taken) {
        range(prevI + 1, i, prevJ + 1, j);
        on_replace_line(i, j);
        prevI = i;
        prevJ = j;
    }
    range(prevI + 1, ahi, prevJ + 1, bhi);
}

}  // namespace linequill
