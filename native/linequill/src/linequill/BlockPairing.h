// Pairing the lines of a replaced block: which line of a goes with which
// line of b. Internal to the differ; separate so tests can vary the batch size.
#pragma once

#include "linequill/MatchCore.h"
#include "linequill/Sequence.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <queue>
#include <string_view>
#include <utility>
#include <vector>

namespace linequill {
namespace detail {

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
    static constexpr size_t kDefaultBatch = size_t{1} << 20;

    // batch: how many candidate pairs are held at once (at least one bucket
    // of equal-ish bounds is always taken). budget: what rating the pairs
    // exactly may cost (none: no limit); cancel: checked between pairs.
    BlockPairing(const lines& a, const lines& b, int alo, int ahi, int blo, int bhi, size_t batch = kDefaultBatch,
                 WorkBudget* budget = nullptr, const CancelFlag& cancel = {})
        : _a(a), _b(b), _alo(alo), _ahi(ahi), _blo(blo), _bhi(bhi), _batch(batch), _budget(budget), _cancel(cancel)
    {
    }

    // The pairs taken, as b line -> a line, ascending in both; nothing when
    // the budget ran out first.
    std::map<int, int> run();
    bool overBudget() const { return _overBudget; }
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
    // Calls sink(candidate, bucket) for every pair of distinct texts that may
    // still be taken, whose upper bound reaches the cut-off and falls in a
    // bucket below upperBucket.
    template <class Sink>
    void rateBounds(int upperBucket, Sink&& sink);
    void prepareOrder();
    void flushExact(ExactHeap& exact, float limit, bool byBucket, int limitBucket);
    // Below 0 when the budget does not cover the rating.
    float exactRatio(int alpha, int beta);
    bool openRange(int j, int& ilo, int& ihi) const;
    static int firstInside(const std::vector<int>& pos, int ilo, int ihi);
    bool anyOpen(int alpha, int beta) const;
    void takeGroup(std::vector<Candidate>& group);

    const lines& _a;
    const lines& _b;
    int _alo, _ahi, _blo, _bhi;
    size_t _batch;
    WorkBudget* _budget;
    CancelFlag _cancel;
    bool _identical = false;
    bool _overBudget = false;

    std::vector<LineClass> _aClasses;
    std::vector<LineClass> _bClasses;
    std::vector<int> _order;
    std::vector<int64_t> _lengths;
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

}  // namespace detail
}  // namespace linequill
