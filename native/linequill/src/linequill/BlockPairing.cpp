#include "linequill/BlockPairing.h"

#include "linequill/Matcher.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <numeric>
#include <unordered_map>

namespace linequill {
namespace detail {

namespace {

constexpr float kCutoff = 0.75f;

// Candidate pairs are handled in batches of descending upper bounds, so the
// memory stays bounded when thousands of lines are all alike. Bounds are
// grouped into buckets of 1/4096 above the cut-off.
constexpr int kBuckets = 1025;

int bucketOf(float value)
{
    // value - 0.75 is exact for values in [0.75, 1], and the scaling by a power
    // of two too, so the bucket never decreases as the value grows.
    const int b = static_cast<int>((value - kCutoff) * 4096.0f);
    return std::clamp(b, 0, kBuckets - 1);
}

}  // namespace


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

void BlockPairing::prepareOrder()
{
    // a classes by length, so each b line only meets lengths that can reach
    // the cut-off at all (the length-only bound).
    _order.resize(_aClasses.size());
    std::iota(_order.begin(), _order.end(), 0);
    std::stable_sort(_order.begin(), _order.end(), [&](int x, int y) {
        return _aClasses[static_cast<size_t>(x)].text.size() < _aClasses[static_cast<size_t>(y)].text.size();
    });
    _lengths.resize(_order.size());
    for (size_t k = 0; k < _order.size(); ++k) {
        _lengths[k] = static_cast<int64_t>(_aClasses[static_cast<size_t>(_order[k])].text.size());
    }
}

template <class Sink>
void BlockPairing::rateBounds(int upperBucket, Sink&& sink)
{
    std::array<int, 256> counts{};
    for (size_t beta = 0; beta < _bClasses.size(); ++beta) {
        _cancel.check();
        const LineClass& bc = _bClasses[beta];
        // A b line that occurs once: its open range, or nothing left to take.
        int ilo = INT_MIN;
        int ihi = INT_MAX;
        if (bc.pos.size() == 1 && !openRange(bc.pos[0], ilo, ihi)) {
            continue;
        }
        const std::string_view bt = bc.text;
        const auto lb = static_cast<int64_t>(bt.size());
        for (const char c : bt) {
            ++counts[static_cast<unsigned char>(c)];
        }
        const int64_t minLen = lb * 3 / 5 - 2;
        const int64_t maxLen = lb * 5 / 3 + 2;
        for (auto k = static_cast<size_t>(std::lower_bound(_lengths.begin(), _lengths.end(), minLen) - _lengths.begin());
             k < _order.size() && _lengths[k] <= maxLen; ++k) {
            const auto alpha = static_cast<size_t>(_order[k]);
            const LineClass& ac = _aClasses[alpha];
            if (ac.pos.size() == 1 && (ac.pos[0] <= ilo || ac.pos[0] >= ihi)) {
                continue;
            }
            const std::string_view at = ac.text;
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
                const int bucket = bucketOf(bound);
                if (bucket < upperBucket) {
                    sink(Candidate{bound, static_cast<int>(alpha), static_cast<int>(beta)}, bucket);
                }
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
    if (_budget) {
        // The run search visits one cell per pair of equal characters.
        int64_t cells = 0;
        for (size_t h = _histStart[static_cast<size_t>(alpha)]; h < _histStart[static_cast<size_t>(alpha) + 1]; ++h) {
            cells += static_cast<int64_t>(_hist[h].second) * static_cast<int64_t>(_bytePos[_hist[h].first].size());
        }
        if (!_budget->spend(cells)) {
            return -1.0f;
        }
    }
    const std::string_view at = _aClasses[static_cast<size_t>(alpha)].text;
    _aPos.resize(at.size());
    for (size_t k = 0; k < at.size(); ++k) {
        const auto& list = _bytePos[static_cast<unsigned char>(at[k])];
        _aPos[k] = PositionSpan(list);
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

void BlockPairing::flushExact(ExactHeap& exact, float limit, bool byBucket, int limitBucket)
{
    // Takes every group of equal exact ratios that no pending pair can still
    // reach: above limit, or (byBucket) in limitBucket or higher.
    std::vector<Candidate> group;
    while (!exact.empty()
           && (byBucket ? bucketOf(exact.top().value) >= limitBucket : exact.top().value > limit)) {
        const float value = exact.top().value;
        group.clear();
        while (!exact.empty() && exact.top().value == value) {
            group.push_back(exact.top());
            exact.pop();
        }
        takeGroup(group);
    }
}

std::map<int, int> BlockPairing::run()
{
    _scanner.setCancel(_cancel);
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
    // Each batch takes the highest buckets not yet done, up to _batch pairs.
    prepareOrder();
    _taken.emplace(_blo - 1, _alo - 1);
    _taken.emplace(_bhi, _ahi);
    ExactHeap exact;
    std::vector<Candidate> bounds;
    std::vector<size_t> perBucket(kBuckets);
    int upperBucket = kBuckets;
    while (true) {
        std::fill(perBucket.begin(), perBucket.end(), 0);
        size_t live = 0;
        rateBounds(upperBucket, [&](const Candidate&, int bucket) {
            ++perBucket[static_cast<size_t>(bucket)];
            ++live;
        });
        if (live == 0) {
            break;
        }
        int lower = upperBucket - 1;
        while (perBucket[static_cast<size_t>(lower)] == 0) {
            --lower;
        }
        size_t batch = perBucket[static_cast<size_t>(lower)];
        while (lower > 0 && batch + perBucket[static_cast<size_t>(lower - 1)] <= _batch) {
            --lower;
            batch += perBucket[static_cast<size_t>(lower)];
        }
        bounds.clear();
        bounds.reserve(batch);
        rateBounds(upperBucket, [&](const Candidate& c, int bucket) {
            if (bucket >= lower) {
                bounds.push_back(c);
            }
        });
        std::sort(bounds.begin(), bounds.end(), [](const Candidate& x, const Candidate& y) { return x.value > y.value; });

        size_t rated = 0;
        for (const Candidate& c : bounds) {
            if ((++rated & 0xFF) == 0) {
                _cancel.check();
            }
            flushExact(exact, c.value, false, 0);
            if (!anyOpen(c.alpha, c.beta)) {
                continue;  // every position pair of these texts is closed off for good
            }
            const float r = exactRatio(c.alpha, c.beta);
            if (r < 0.0f) {
                _overBudget = true;
                return {};
            }
            if (r >= kCutoff) {
                exact.push(Candidate{r, c.alpha, c.beta});
            }
        }
        // Every bound left lies in a lower bucket, below any ratio in these.
        flushExact(exact, 0.0f, true, lower);
        upperBucket = lower;
    }
    flushExact(exact, -1.0f, false, 0);

    _taken.erase(_blo - 1);
    _taken.erase(_bhi);
    return std::move(_taken);
}

}  // namespace detail
}  // namespace linequill
