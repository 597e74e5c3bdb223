// Line differ: matches two line sequences, pairs the most similar lines
// inside each block of replaced lines and reports everything, in text order,
// to a DifferResult.
#pragma once

#include "linequill/Cancel.h"
#include "linequill/Matcher.h"
#include "linequill/Sequence.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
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

    // Limits on huge inputs. Finding the most similar pairs of a block of
    // replaced lines costs about (lines of a) x (lines of b) bounds plus, per
    // rated pair, (characters of one) x (characters of the other) / (distinct
    // characters): a single line of a megabyte, or thousands of lines that
    // all changed, take minutes. A block beyond these limits is paired in
    // order instead: the k-th line of a with the k-th line of b when they are
    // identical (equal) or their character counts alone could reach the
    // cut-off (changed: their characters as the common beginning and end
    // around one changed middle); the other lines are deleted and inserted
    // as in a block without a pair. Within the limits every result is the
    // reference's.
    //
    // Device lines are short (a banner or a certificate line runs to a few
    // thousand characters); a longer line is data, not something to align
    // by similarity.
    static constexpr size_t kMaxLineLength = 10000;
    // Pairs of lines in one block: a table of 512 lines that all changed
    // still takes the search (about 60 ms of one core here; the sweep grows
    // with the square of the block).
    static constexpr int64_t kMaxBlockPairs = int64_t{512} * 512;
    // Cells of the character run search spent on one block (rating pairs
    // and making the changed pairs' character edits), at about 2 ns a cell:
    // some 70 ms. One pair of lines at the length limit made of few
    // distinct characters already costs more.
    static constexpr int64_t kMaxBlockWork = int64_t{1} << 25;

    Differ();

    void set_result(std::shared_ptr<DifferResult> result);
    void set_is_line_junk(const JunkFn& fn);
    void set_is_char_junk(const JunkFn& fn);
    void set_find_best_match(const BestMatchFn& fn);
    // A comparison called off throws Cancelled from compare.
    void set_cancel(const CancelFlag& cancel);

    std::shared_ptr<DifferResult> compare(SequencePtr a, SequencePtr b);
    // How many blocks of replaced lines the limits sent to in-order pairing.
    int blocks_paired_in_order() const { return _inOrder; }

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
    // Whether a block may take the similarity search (see the limits).
    bool withinLimits(int alo, int ahi, int blo, int bhi) const;
    void pairInOrder(int alo, int ahi, int blo, int bhi);
    // The character edits of a changed pair, found by the run search.
    std::vector<Opcode> charOpcodes(int i, int j);
    // The ratio's upper bound from character counts alone (quick_ratio).
    static float countRatio(std::string_view a, std::string_view b);
    // What the run search over a pair of lines costs, in cells.
    static int64_t searchCells(std::string_view a, std::string_view b);
    // The edits of a changed pair as one changed middle between the common
    // beginning and end.
    static std::vector<Opcode> edgeOpcodes(std::string_view a, std::string_view b);

    SequencePtr _a;
    SequencePtr _b;
    std::shared_ptr<DifferResult> _result;
    JunkFn _is_line_junk;
    JunkFn _is_char_junk;
    BestMatchFn _find_best_match;
    CancelFlag _cancel;
    WorkBudget _budget{kMaxBlockWork};
    int _inOrder = 0;
};

}  // namespace linequill
