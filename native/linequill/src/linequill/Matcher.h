// Sequence matcher: the common blocks of two sequences (longest run first,
// then recursively left and right of it), the edit operations between them
// and single-precision similarity ratios.
#pragma once

#include "linequill/MatchCore.h"
#include "linequill/Sequence.h"

#include <functional>
#include <tuple>
#include <vector>

namespace linequill {

enum EnumDiffOp {
    DIFF_EQUAL = 0,
    DIFF_INSERT = 1,
    DIFF_DELETE = 2,
    DIFF_REPLACE = 3,
};

// (tag, i1, i2, j1, j2): a[i1, i2) and b[j1, j2).
using Opcode = std::tuple<EnumDiffOp, int, int, int, int>;

class Matcher {
public:
    using JunkFn = std::function<bool(const SequenceItem&)>;
    using BestMatchFn = std::function<int(const SequenceItem&, SequencePtr)>;

    Matcher();

    void set_seq(SequencePtr a, SequencePtr b);
    void set_isjunk(const JunkFn& fn);
    void set_find_best_match(const BestMatchFn& fn);
    // A search called off throws Cancelled.
    void set_cancel(const CancelFlag& cancel);

    bool is_junk(const SequenceItem& item) const;

    BestMatch find_longest_match(int alo, int ahi, int blo, int bhi);
    std::vector<BestMatch> get_matching_blocks();
    std::vector<Opcode> get_opcodes();
    // The opcodes of get_matching_blocks' result.
    static std::vector<Opcode> opcodes_of(const std::vector<BestMatch>& blocks);

    float ratio();
    float quick_ratio();
    float real_quick_ratio();

    static float calculate_ratio(int matches, int length);
    static void extract(const std::tuple<int, int, int, int>& range, int& alo, int& ahi, int& blo, int& bhi);

private:
    // Looks up, once per query, where each element of a occurs in b.
    void preparePositions();
    BestMatch longestPrepared(int alo, int ahi, int blo, int bhi);

    SequencePtr _a;
    SequencePtr _b;
    JunkFn _isjunk;
    BestMatchFn _find_best_match;
    CancelFlag _cancel;

    std::vector<std::vector<int>> _lists;
    detail::PositionLists _aPos;
    detail::RunScanner _scanner;
};

}  // namespace linequill
