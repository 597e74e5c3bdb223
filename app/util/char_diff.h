#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Character-level difference of two texts, of the diff-match-patch kind
// (Myers' bisection with a deadline, the half-match and line-level speed-ups,
// merge clean-up). Works on code points, never on UTF-16 units, so a
// character outside the BMP is never split between two operations.
class CharDiff {
public:
    using Clock = std::chrono::steady_clock;

    enum Operation : int8_t { Delete = -1, Equal = 0, Insert = 1 };

    struct Op {
        Operation operation;
        std::u32string text;
        friend bool operator==(const Op&, const Op&) = default;
    };
    using Ops = std::vector<Op>;

    // The time one comparison may take before it settles for a coarser answer.
    static constexpr std::chrono::milliseconds defaultTimeout{1000};

    // The differences of a against b, merged once more at the end; the deadline (defaultTimeout
    // from now) bounds the bisection, after which the rest of a text pair is
    // one deletion and one insertion. checkLines first aligns long texts by
    // whole lines and then refines the changed blocks.
    static Ops diff(std::u32string_view a, std::u32string_view b, bool checkLines = true);
    static Ops diff(std::u32string_view a, std::u32string_view b, bool checkLines, Clock::time_point deadline);
    // Asked where the deadline is: true ends the bisection as the deadline
    // would (a comparison that nobody waits for any more).
    using Stop = std::function<bool()>;
    static Ops diff(std::u32string_view a, std::u32string_view b, bool checkLines, Clock::time_point deadline,
                    const Stop& stop);

    // Adjacent operations of one kind merged, common parts of edit pairs
    // factored out, and single edits slid to remove equalities.
    static void cleanupMerge(Ops& ops);
    // Also drops equalities that are not worth keeping between larger edits.
    static void cleanupSemantic(Ops& ops);
    // Slides single edits to word and line boundaries.
    static void cleanupSemanticLossless(Ops& ops);

    // The text before the change (equal and deleted parts) or after it
    // (equal and inserted parts).
    static std::u32string sourceText(const Ops& ops);
    static std::u32string targetText(const Ops& ops);

    static size_t commonPrefix(std::u32string_view a, std::u32string_view b);
    static size_t commonSuffix(std::u32string_view a, std::u32string_view b);
    // Length of the longest suffix of a that is a prefix of b.
    static size_t commonOverlap(std::u32string_view a, std::u32string_view b);

    // The same for Qt texts; the operations' texts come back as QString.
    struct QOp {
        Operation operation;
        QString text;
        friend bool operator==(const QOp&, const QOp&) = default;
    };
    static std::vector<QOp> diff(const QString& a, const QString& b);
    static std::vector<QOp> diff(const QString& a, const QString& b, const Stop& stop);
    static std::vector<QOp> toQt(const Ops& ops);
};
