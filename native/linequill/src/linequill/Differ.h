// Line differ: matches two line sequences, pairs the most similar lines
// inside each block of replaced lines and reports everything, in text order,
// to a DifferResult.
#pragma once

#include "linequill/Matcher.h"
#include "linequill/Sequence.h"

#include <memory>
#include <vector>

namespace linequill {

class lines;

class DifferResult {
public:
    virtual void set_seqs(SequencePtr a, SequencePtr b) = 0;
    virtual void set_equal_lines(int i, int j, int n) = 0;
    virtual void set_delete_lines(int i1, int i2) = 0;
    virtual void set_insert_lines(int i, int j1, int j2) = 0;
    virtual void set_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2) = 0;

protected:
    // Always owned through a shared pointer made from the concrete class.
    ~DifferResult() = default;
};

class Differ {
public:
    using JunkFn = Matcher::JunkFn;
    using BestMatchFn = Matcher::BestMatchFn;

    Differ();

    void set_result(std::shared_ptr<DifferResult> result);
    void set_is_line_junk(const JunkFn& fn);
    void set_is_char_junk(const JunkFn& fn);
    void set_find_best_match(const BestMatchFn& fn);

    std::shared_ptr<DifferResult> compare(SequencePtr a, SequencePtr b);

    void on_equal_lines(int i, int j, int n);
    void on_insert_lines(int i, int j1, int j2);
    void on_delete_lines(int i1, int i2);
    void on_replace_chars(int i, int j, int ai1, int ai2, int bj1, int bj2);

    void fancy_replace(int alo, int ahi, int blo, int bhi);
    void plain_replace(int alo, int ahi, int blo, int bhi);
    void fancy_helper(int alo, int ahi, int blo, int bhi);
    void on_replace_line(int i, int j);

private:
    // The pairing is recursive by nature (pair, then left and right of it);
    // it runs on an explicit work list so long blocks cannot exhaust the stack.
    struct Task {
        enum Kind { Helper, Replace, EqualLine, ReplaceLine } kind;
        int alo, ahi, blo, bhi;
        // Set for ranges known to hold no pair similar enough: only identical
        // lines can still be paired there.
        bool identicalOnly;
    };

    void run(Task first);
    // One pass over a replace block as the pairing rule reads: the best pair by
    // ratio, or an identical pair, or none.
    void scanBlock(const Task& t, std::vector<Task>& work);
    // Same outcome for whole blocks of lines at once (see BlockPairing.h).
    void pairBlock(int alo, int ahi, int blo, int bhi);
    // Same outcome for a block of one line against one different line.
    void pairOne(int i, int j);
    // A range left without a pair by the block sweep.
    void unpairedRange(int alo, int ahi, int blo, int bhi);
    void report_replace_chars(int i, int j, const std::vector<Opcode>& ops);
    bool fastPathUsable() const;

    SequencePtr _a;
    SequencePtr _b;
    std::shared_ptr<DifferResult> _result;
    JunkFn _is_line_junk;
    JunkFn _is_char_junk;
    BestMatchFn _find_best_match;
};

}  // namespace linequill
