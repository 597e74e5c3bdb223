/*
 * Compares two sequences in two stages. compare first gets line opcodes from a Matcher; equal,
 * inserted and deleted stretches go straight to the result, while a replaced block goes to
 * fancy_replace to have similar lines paired. Blocks of plain lines take the sweep in pairBlock,
 * others the step-by-step scanBlock driven by the work list in run; a block too large or too
 * costly drops to pairInOrder. All of these share _a, _b, the cancel flag and a work budget
 * renewed per block, and they report in text order, so a range left of a pair has to be finished
 * before the pair itself.
 */
#include "linequill/Differ.h"

#include "linequill/BlockPairing.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <map>

namespace linequill {

namespace {

// Lines pair up only when their similarity reaches the cut-off; the search
// starts just below it so that a pair in between still blocks weaker ones.
constexpr float kBestStart = 0.74f;
constexpr float kCutoff = 0.75f;

}  // namespace

Differ::Differ() = default;

// A null result is allowed: the on_ methods test for it, so the comparison then runs without
// reporting and compare returns null.
void Differ::set_result(std::shared_ptr<DifferResult> result)
{
    _result = std::move(result);
}

// Applies to the matching of whole lines in compare; the matchers that work inside a pair of lines
// take the character test instead.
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

// The copy holds the same pointer to the caller's int, so that int must stay alive for as long as
// a comparison may still read it.
void Differ::set_cancel(const CancelFlag& cancel)
{
    _cancel = cancel;
}

std::shared_ptr<DifferResult> Differ::compare(SequencePtr a, SequencePtr b)
{
    // Kept in members because the later steps pass bare line indexes and look the lines up here.
    _a = std::move(a);
    _b = std::move(b);
    if (_result) {
        // Comes before any report, so the result knows the sequences its indexes refer to.
        _result->set_seqs(_a, _b);
    }
    Matcher matcher;
    matcher.set_find_best_match(_find_best_match);
    matcher.set_isjunk(_is_line_junk);
    matcher.set_cancel(_cancel);
    matcher.set_seq(_a, _b);
    for (const auto& [tag, i1, i2, j1, j2] : matcher.get_opcodes()) {
        _cancel.check();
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
    if (!withinLimits(alo, ahi, blo, bhi)) {
        pairInOrder(alo, ahi, blo, bhi);
        return;
    }
    // Renewed for each block, so a costly block takes nothing from the next one and a block's
    // outcome doesn't depend on what came before it.
    _budget = WorkBudget(kMaxBlockWork);
    run(Task{Task::Replace, alo, ahi, blo, bhi, false});
}

// Needs both ranges non-empty. The insert position is ahi, just behind the deleted lines, so the
// two reports follow each other in a.
void Differ::plain_replace(int alo, int ahi, int blo, int bhi)
{
    assert(alo < ahi && blo < bhi);
    on_delete_lines(alo, ahi);
    on_insert_lines(ahi, blo, bhi);
}

// With lines on both sides the range goes through fancy_replace, to get the limit check and a
// fresh budget. Otherwise run settles it as one insert or delete; with both sides empty that is an
// insert of zero lines, which a DifferResult must accept.
void Differ::fancy_helper(int alo, int ahi, int blo, int bhi)
{
    if (alo < ahi && blo < bhi) {
        fancy_replace(alo, ahi, blo, bhi);
        return;
    }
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
    matcher.set_cancel(_cancel);
    matcher.set_seq(ca, cb);
    report_replace_chars(i, j, matcher.get_opcodes());
}

// Equal stretches are not passed on; the result gets just the changed character ranges of the
// pair.
void Differ::report_replace_chars(int i, int j, const std::vector<Opcode>& ops)
{
    for (const auto& [tag, i1, i2, j1, j2] : ops) {
        if (tag != DIFF_EQUAL) {
            on_replace_chars(i, j, i1, i2, j1, j2);
        }
    }
}

// pairBlock and pairOne cast with static_cast on the strength of this test, so they must not be
// reached without it.
bool Differ::fastPathUsable() const
{
    // The block sweep rates raw bytes; a character junk test or sequences
    // other than lines take the step-by-step scan.
    return !_is_char_junk && dynamic_cast<const lines*>(_a.get()) && dynamic_cast<const lines*>(_b.get());
}

void Differ::run(Task first)
{
    // Used as a stack: the task pushed last runs next. Text order of the reports rests on this.
    std::vector<Task> work{first};
    while (!work.empty()) {
        _cancel.check();
        const Task t = work.back();
        work.pop_back();
        switch (t.kind) {
        case Task::Helper:
            if (t.alo >= t.ahi) {
                on_insert_lines(t.ahi, t.blo, t.bhi);
            } else if (t.blo < t.bhi) {
                // Lands on top of the stack and so runs at once, before anything to the right of
                // it.
                work.push_back(Task{Task::Replace, t.alo, t.ahi, t.blo, t.bhi, t.identicalOnly});
            } else {
                on_delete_lines(t.alo, t.ahi);
            }
            break;
        case Task::Replace:
            if (!t.identicalOnly && fastPathUsable()) {
                // Handles its whole range without adding to the work list. It may call run again,
                // but with identicalOnly set, which leads to scanBlock, so the nesting stays one
                // level deep.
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
    // b is the outer loop and a better ratio must be strictly higher, so among equal ratios the
    // first pair by b line, then a line, wins. With identicalOnly the first equal pair ends the
    // search.
    for (int j = t.blo; j < t.bhi && !(t.identicalOnly && haveEqual); ++j) {
        _cancel.check();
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
                // Equal lines are remembered but not rated: they pair only when no differing pair
                // reaches the cut-off.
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
            cruncher.set_cancel(_cancel);
            cruncher.set_seq(ca, cb);
            // Both bounds are at least the true ratio, so a pair that fails either one can't beat
            // the best so far and the costly run search is skipped.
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
    // Also true when the best pair lies between the two constants: at 0.745 it has displaced
    // weaker pairs but is itself not taken.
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
    // For a 10 to 14 and b 20 to 23 (ends excluded) with the pair 12, 21, the right part is a 13
    // to 14, b 22 to 23 and the left part a 10 to 12, b 20 to 21. The pair belongs to neither, so
    // the ranges shrink and the work ends.
    work.push_back(Task{Task::Helper, bestI + 1, t.ahi, bestJ + 1, t.bhi, identicalOnly});
    work.push_back(Task{identical ? Task::EqualLine : Task::ReplaceLine, bestI, bestI + 1, bestJ, bestJ + 1, false});
    work.push_back(Task{Task::Helper, t.alo, bestI, t.blo, bestJ, identicalOnly});
}

void Differ::pairBlock(int alo, int ahi, int blo, int bhi)
{
    const auto& a = static_cast<const lines&>(*_a);
    const auto& b = static_cast<const lines&>(*_b);
    // The lines must differ: pairOne has no case for equal lines and would report them as a
    // changed pair.
    if (ahi - alo == 1 && bhi - blo == 1 && a.line(alo) != b.line(blo)) {
        // One line against one other (the common edit): its ratio decides,
        // and the blocks behind the ratio give its character edits too.
        pairOne(alo, blo);
        return;
    }
    // The sweep draws on the same budget as the edits made below, so rating and editing together
    // stay within one block's allowance.
    detail::BlockPairing pairing(a, b, alo, ahi, blo, bhi, detail::BlockPairing::kDefaultBatch, &_budget, _cancel);
    const std::map<int, int> taken = pairing.run();
    // Nothing has been reported yet, so the whole block can still be paired in order without
    // mixing two outcomes.
    if (pairing.overBudget()) {
        pairInOrder(alo, ahi, blo, bhi);
        return;
    }
    const bool identical = pairing.hasIdenticalLines();
    // Every pair's character edits before anything is reported: while they
    // are made, the block can still turn to in-order pairing.
    std::vector<std::vector<Opcode>> edits;
    edits.reserve(taken.size());
    for (const auto& [j, i] : taken) {
        if (!_budget.spend(searchCells(a.line(i), b.line(j)))) {
            pairInOrder(alo, ahi, blo, bhi);
            return;
        }
        edits.push_back(charOpcodes(i, j));
    }

    // Ranges between the pairs hold no pair that reaches the cut-off; only an
    // identical pair or a plain replace can happen there.
    auto range = [&](int lo1, int hi1, int lo2, int hi2) {
        if (identical) {
            run(Task{Task::Helper, lo1, hi1, lo2, hi2, true});
        } else {
            unpairedRange(lo1, hi1, lo2, hi2);
        }
    };
    // Start one before the block so that prevI + 1 and prevJ + 1 give its first lines. The pairs
    // ascend in both sequences, so the ranges between them don't overlap, and edits, filled in the
    // same map order, can be read by a running counter.
    int prevI = alo - 1;
    int prevJ = blo - 1;
    size_t pair = 0;
    for (const auto& [j, i] : taken) {
        range(prevI + 1, i, prevJ + 1, j);
        report_replace_chars(i, j, edits[pair++]);
        prevI = i;
        prevJ = j;
    }
    range(prevI + 1, ahi, prevJ + 1, bhi);
}

void Differ::unpairedRange(int alo, int ahi, int blo, int bhi)
{
    if (alo >= ahi) {
        on_insert_lines(ahi, blo, bhi);
    } else if (blo < bhi) {
        plain_replace(alo, ahi, blo, bhi);
    } else {
        on_delete_lines(alo, ahi);
    }
}

// One set of matching blocks serves both the ratio and the edits, so the run search is done once.
// No character junk test is set, because fastPathUsable rules one out on this path.
void Differ::pairOne(int i, int j)
{
    if (!_budget.spend(searchCells(static_cast<const lines&>(*_a).line(i), static_cast<const lines&>(*_b).line(j)))) {
        pairInOrder(i, i + 1, j, j + 1);
        return;
    }
    SequencePtr ca = _a->SubSequence(i);
    SequencePtr cb = _b->SubSequence(j);
    cb->CalculatePos();
    Matcher matcher;
    matcher.set_cancel(_cancel);
    matcher.set_seq(ca, cb);
    const std::vector<BestMatch> blocks = matcher.get_matching_blocks();
    int matches = 0;
    for (const BestMatch& m : blocks) {
        matches += m.size;
    }
    if (Matcher::calculate_ratio(matches, static_cast<int>(ca->Size() + cb->Size())) < kCutoff) {
        plain_replace(i, i + 1, j, j + 1);
        return;
    }
    // As for any pair taken in a block: the empty ranges on both sides, then
    // the pair.
    unpairedRange(i, i, j, j);
    report_replace_chars(i, j, Matcher::opcodes_of(blocks));
    unpairedRange(i + 1, i + 1, j + 1, j + 1);
}

std::vector<Opcode> Differ::charOpcodes(int i, int j)
{
    SequencePtr ca = _a->SubSequence(i);
    SequencePtr cb = _b->SubSequence(j);
    cb->CalculatePos();
    Matcher matcher;
    matcher.set_isjunk(_is_char_junk);
    matcher.set_cancel(_cancel);
    matcher.set_seq(ca, cb);
    return matcher.get_opcodes();
}

bool Differ::withinLimits(int alo, int ahi, int blo, int bhi) const
{
    // The limits are for texts; other sequences never meet huge inputs here.
    const auto* a = dynamic_cast<const lines*>(_a.get());
    const auto* b = dynamic_cast<const lines*>(_b.get());
    if (!a || !b) {
        return true;
    }
    // Widened before multiplying, as 100000 by 100000 lines would overflow an int. The limit is
    // inclusive: 512 by 512 passes, 513 by 512 does not. Testing it first avoids walking the lines
    // of a huge block.
    if (static_cast<int64_t>(ahi - alo) * static_cast<int64_t>(bhi - blo) > kMaxBlockPairs) {
        return false;
    }
    for (int i = alo; i < ahi; ++i) {
        if (a->line(i).size() > kMaxLineLength) {
            return false;
        }
    }
    for (int j = blo; j < bhi; ++j) {
        if (b->line(j).size() > kMaxLineLength) {
            return false;
        }
    }
    return true;
}

// Both sequences must be lines; withinLimits lets others pass, and the budget fallbacks come from
// the fast path. The cost is linear in the text, since no run search is made.
void Differ::pairInOrder(int alo, int ahi, int blo, int bhi)
{
    ++_inOrder;
    const auto& a = static_cast<const lines&>(*_a);
    const auto& b = static_cast<const lines&>(*_b);
    const int n = std::min(ahi - alo, bhi - blo);
    // Lines between two pairs, and those left over at the end, are reported
    // as a range without a pair: its deleted lines, then its inserted ones.
    int unpaired = 0;
    // unpaired is the offset of the first line not yet reported. With alo 10, blo 20 and pairs at
    // k 0 and 3, the second pair first reports a 11 to 13 deleted and b 21 to 23 inserted (ends
    // excluded), then itself, and unpaired becomes 4.
    for (int k = 0; k < n; ++k) {
        if ((k & 0x3FF) == 0) {
            _cancel.check();
        }
        const int i = alo + k;
        const int j = blo + k;
        const bool equal = a.line(i) == b.line(j);
        // Only lines whose characters could reach the cut-off at all (their
        // counts, without the run search) pair.
        if (!equal && countRatio(a.line(i), b.line(j)) < kCutoff) {
            continue;
        }
        unpairedRange(alo + unpaired, i, blo + unpaired, j);
        if (equal) {
            on_equal_lines(i, j, 1);
        } else {
            report_replace_chars(i, j, edgeOpcodes(a.line(i), b.line(j)));
        }
        unpaired = k + 1;
    }
    if (alo + unpaired < ahi || blo + unpaired < bhi) {
        unpairedRange(alo + unpaired, ahi, blo + unpaired, bhi);
    }
}

// Counts shared characters regardless of their order, which is why it bounds the real ratio from
// above. For "aab" and "abb" one a and one b match; the second b finds its count used up, giving
// 2.
float Differ::countRatio(std::string_view a, std::string_view b)
{
    std::array<int, 256> counts{};
    for (const char c : a) {
        // Through unsigned char, since a plain char may be signed and bytes from 0x80 up would
        // index below the array.
        ++counts[static_cast<unsigned char>(c)];
    }
    int matches = 0;
    for (const char c : b) {
        if (counts[static_cast<unsigned char>(c)]-- > 0) {
            ++matches;
        }
    }
    return Matcher::calculate_ratio(matches, static_cast<int>(a.size() + b.size()));
}

// Sums, per byte value, its count in a times its count in b. "aab" and "abb" give 2 * 1 + 1 * 2 =
// 4. Two lines of 10000 equal characters give 100 million, more than the 2^25 a block may spend.
int64_t Differ::searchCells(std::string_view a, std::string_view b)
{
    std::array<int64_t, 256> countA{};
    std::array<int64_t, 256> countB{};
    for (const char c : a) {
        ++countA[static_cast<unsigned char>(c)];
    }
    for (const char c : b) {
        ++countB[static_cast<unsigned char>(c)];
    }
    int64_t cells = 0;
    for (size_t c = 0; c < 256; ++c) {
        cells += countA[c] * countB[c];
    }
    return cells;
}

// "port 80 up" against "port 443 up" has a beginning of 5 and an end of 3, so characters 5 to 7
// are replaced by 5 to 8 (ends excluded).
std::vector<Opcode> Differ::edgeOpcodes(std::string_view a, std::string_view b)
{
    const auto la = static_cast<int>(a.size());
    const auto lb = static_cast<int>(b.size());
    int prefix = 0;
    while (prefix < la && prefix < lb && a[static_cast<size_t>(prefix)] == b[static_cast<size_t>(prefix)]) {
        ++prefix;
    }
    int suffix = 0;
    // The end may not reach back into the beginning. For "aa" and "aaa" the beginning takes 2,
    // leaving none of a, so the end is 0 and the third character is an insert; without the bound
    // ai2 would fall below prefix.
    while (suffix < la - prefix && suffix < lb - prefix
           && a[static_cast<size_t>(la - 1 - suffix)] == b[static_cast<size_t>(lb - 1 - suffix)]) {
        ++suffix;
    }
    std::vector<Opcode> ops;
    if (prefix > 0) {
        ops.emplace_back(DIFF_EQUAL, 0, prefix, 0, prefix);
    }
    const int ai2 = la - suffix;
    const int bj2 = lb - suffix;
    if (prefix < ai2 && prefix < bj2) {
        ops.emplace_back(DIFF_REPLACE, prefix, ai2, prefix, bj2);
    } else if (prefix < ai2) {
        ops.emplace_back(DIFF_DELETE, prefix, ai2, prefix, prefix);
    } else if (prefix < bj2) {
        ops.emplace_back(DIFF_INSERT, prefix, prefix, prefix, bj2);
    }
    if (suffix > 0) {
        ops.emplace_back(DIFF_EQUAL, ai2, la, bj2, lb);
    }
    return ops;
}

}  // namespace linequill
