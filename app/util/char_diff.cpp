/*
 * Finds the edits that turn one text into another, working on code points and giving a list of
 * equalities, deletions and insertions. The diff overloads lead to Differ::main, which strips the
 * common ends and leaves the rest to compute; that picks a shortcut, a split around a shared
 * middle, a line pass or bisect, and these call main again on smaller pieces. One deadline and one
 * stop callback serve the whole recursion, and once either fires the unfinished pieces come out as
 * a plain deletion and insertion, which is coarser but still correct. The cleanup functions then
 * merge and shift edits without changing either text.
 */
#include "util/char_diff.h"

#include <QChar>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace {

using View = std::u32string_view;
using Op = CharDiff::Op;
using Ops = CharDiff::Ops;
using Clock = CharDiff::Clock;

constexpr auto npos = std::u32string_view::npos;

void append(Ops& to, Ops&& from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

bool startsWith(View text, View part)
{
    return text.size() >= part.size() && text.substr(0, part.size()) == part;
}

bool endsWith(View text, View part)
{
    return text.size() >= part.size() && text.substr(text.size() - part.size()) == part;
}

// One side of a split around a long common middle.
struct HalfMatch {
    View a1, a2; // first text before and after the middle
    View b1, b2; // second text likewise
    // All five are views into the compared texts, which must outlive the match. a1 + common + a2
    // is the first text, b1 + common + b2 the second.
    View common;
};

// Lives for one diff and holds what the whole recursion shares. main and compute call each other:
// main guarantees stripped ends, and compute relies on that.
class Differ {
public:
    Differ(Clock::time_point deadline, const CharDiff::Stop& stop) : _deadline(deadline), _stop(stop) {}

    // Example: "the cat" and "the hat" share "the " and "at", so compute sees only "c" and "h",
    // and the result is Equal "the ", Delete "c", Insert "h", Equal "at".
    Ops main(View a, View b, bool checkLines)
    {
        // With equal texts handled here, at least one text still has characters after the
        // stripping, so compute never gets two empty ones.
        if (a == b) {
            if (a.empty()) {
                return {};
            }
            return {Op{CharDiff::Equal, std::u32string(a)}};
        }
        const size_t prefixLength = CharDiff::commonPrefix(a, b);
        const View prefix = a.substr(0, prefixLength);
        a.remove_prefix(prefixLength);
        b.remove_prefix(prefixLength);
        // Measured after the prefix is gone, so no character counts twice: for "aa" and "aaa" the
        // prefix takes 2, the first text is then empty and the suffix is 0.
        const size_t suffixLength = CharDiff::commonSuffix(a, b);
        const View suffix = a.substr(a.size() - suffixLength);
        a.remove_suffix(suffixLength);
        b.remove_suffix(suffixLength);

        Ops ops;
        if (!prefix.empty()) {
            ops.push_back(Op{CharDiff::Equal, std::u32string(prefix)});
        }
        append(ops, compute(a, b, checkLines));
        if (!suffix.empty()) {
            ops.push_back(Op{CharDiff::Equal, std::u32string(suffix)});
        }
        // The pieces put together by compute can bring equalities or edits side by side; this
        // joins them before the caller adds its own ends.
        CharDiff::cleanupMerge(ops);
        return ops;
    }

private:
    // a and b share neither their first nor their last character.
    Ops compute(View a, View b, bool checkLines)
    {
        if (a.empty()) {
            return {Op{CharDiff::Insert, std::u32string(b)}};
        }
        if (b.empty()) {
            return {Op{CharDiff::Delete, std::u32string(a)}};
        }
        const bool aLonger = a.size() > b.size();
        const View longText = aLonger ? a : b;
        const View shortText = aLonger ? b : a;
        // Since the ends differ, the match is never at the very start or end, and both edits
        // around it have text: "xaby" against "ab" gives Delete "x", Equal "ab", Delete "y".
        if (const size_t at = longText.find(shortText); at != npos) {
            // The shorter text lies inside the longer one.
            const CharDiff::Operation edit = aLonger ? CharDiff::Delete : CharDiff::Insert;
            return {Op{edit, std::u32string(longText.substr(0, at))}, Op{CharDiff::Equal, std::u32string(shortText)},
                    Op{edit, std::u32string(longText.substr(at + shortText.size()))}};
        }
        if (shortText.size() == 1) {
            // A single character that the other text lacks.
            return {Op{CharDiff::Delete, std::u32string(a)}, Op{CharDiff::Insert, std::u32string(b)}};
        }
        // Both outer pairs go back through main, so their new common ends are stripped and a
        // further middle can be found in them.
        if (const std::optional<HalfMatch> half = halfMatch(a, b)) {
            Ops ops = main(half->a1, half->b1, checkLines);
            ops.push_back(Op{CharDiff::Equal, std::u32string(half->common)});
            append(ops, main(half->a2, half->b2, checkLines));
            return ops;
        }
        // For short texts the line pass is skipped and the characters are compared directly.
        if (checkLines && a.size() > 100 && b.size() > 100) {
            return lineMode(a, b);
        }
        return bisect(a, b);
    }

    // When the texts share a middle at least half as long as the longer
    // text, the two ends are compared separately: faster, though the result
    // may not be the shortest edit.
    static std::optional<HalfMatch> halfMatch(View a, View b)
    {
        const bool aLonger = a.size() > b.size();
        const View longText = aLonger ? a : b;
        const View shortText = aLonger ? b : a;
        // Below 4 characters the seed, a quarter of the length, would be empty. A short text under
        // half the long one cannot hold a middle of the needed size.
        if (longText.size() < 4 || shortText.size() * 2 < longText.size()) {
            return std::nullopt;
        }
        // Seeds at the second and at the third quarter of the longer text.
        const std::optional<HalfMatch> first = halfMatchAt(longText, shortText, (longText.size() + 3) / 4);
        // For 16 characters the seeds start at 4 and 8 and are 4 long. Any common run of 8 or more
        // covers at least one of them whole, so two seeds are enough.
        const std::optional<HalfMatch> second = halfMatchAt(longText, shortText, (longText.size() + 1) / 2);
        std::optional<HalfMatch> best;
        if (!first && !second) {
            return std::nullopt;
        } else if (!second) {
            best = first;
        } else if (!first) {
            best = second;
        } else {
            best = first->common.size() > second->common.size() ? first : second;
        }
        // halfMatchAt answers in (long, short) order.
        if (aLonger) {
            return best;
        }
        // Here b was the longer text, so the a fields hold parts of b; they are swapped back into
        // the caller's order.
        return HalfMatch{best->b1, best->b2, best->a1, best->a2, best->common};
    }

    // The longest common substring of both texts that contains the quarter
    // of the long text starting at seedStart; answered only when it is at
    // least half as long as the long text.
    static std::optional<HalfMatch> halfMatchAt(View longText, View shortText, size_t seedStart)
    {
        const View seed = longText.substr(seedStart, longText.size() / 4);
        std::optional<HalfMatch> best;
        size_t bestLength = 0;
        for (size_t at = shortText.find(seed); at != npos; at = shortText.find(seed, at + 1)) {
            // The prefix grows to the right from the seed's start and so includes the seed; the
            // suffix below grows to the left of it.
            const size_t prefixLength = CharDiff::commonPrefix(longText.substr(seedStart), shortText.substr(at));
            const size_t suffixLength = CharDiff::commonSuffix(longText.substr(0, seedStart), shortText.substr(0, at));
            // Example: "1234567890" against "a345678z" has its first seed "45" at 3. It grows by
            // "45678" to the right and "3" to the left, 6 characters in all, and 6 * 2 >= 10 lets
            // it pass.
            if (bestLength < suffixLength + prefixLength) {
                bestLength = suffixLength + prefixLength;
                best = HalfMatch{longText.substr(0, seedStart - suffixLength), longText.substr(seedStart + prefixLength),
                                 shortText.substr(0, at - suffixLength), shortText.substr(at + prefixLength),
                                 shortText.substr(at - suffixLength, bestLength)};
            }
        }
        if (best && bestLength * 2 >= longText.size()) {
            return best;
        }
        return std::nullopt;
    }

    // Aligns whole lines first (each distinct line becomes one character),
    // then compares the characters of each replaced block of lines.
    Ops lineMode(View a, View b)
    {
        // Entry 0 is a filler, so a line's code is its index here and codes start at 1. With
        // "x\ny\n" and "y\n" the texts become the codes 1, 2 and 2.
        std::vector<View> lines{View()};
        // The keys are views into a and b, so no line is copied; both texts outlive the map.
        std::unordered_map<View, char32_t> index;
        auto encode = [&](View text, size_t maxLines) {
            std::u32string chars;
            size_t lineStart = 0;
            while (lineStart < text.size()) {
                size_t lineEnd = text.find(U'\n', lineStart);
                // A line keeps its line break, so joining the lines again gives the exact text.
                // The last line may have none.
                lineEnd = lineEnd == npos ? text.size() : lineEnd + 1;
                View line = text.substr(lineStart, lineEnd - lineStart);
                if (const auto found = index.find(line); found != index.end()) {
                    chars.push_back(found->second);
                } else {
                    // Out of codes: the rest of the text becomes one line.
                    if (lines.size() == maxLines) {
                        line = text.substr(lineStart);
                        lineEnd = text.size();
                    }
                    lines.push_back(line);
                    const auto code = static_cast<char32_t>(lines.size() - 1);
                    index.emplace(line, code);
                    chars.push_back(code);
                }
                lineStart = lineEnd;
            }
            return chars;
        };
        // Both texts share the table of lines. The lower limit for the first one leaves codes free
        // for lines that only the second one has.
        const std::u32string codesA = encode(a, 666666);
        const std::u32string codesB = encode(b, 1114111);

        // The codes are compared like ordinary characters, with the line pass off so that it does
        // not start over on them.
        Ops ops = main(codesA, codesB, false);
        for (Op& op : ops) {
            std::u32string text;
            for (const char32_t code : op.text) {
                text += lines[code];
            }
            op.text = std::move(text);
        }
        // Drops short equalities, such as a lone matching line between large changes, so that the
        // blocks compared again below are whole.
        CharDiff::cleanupSemantic(ops);

        // Each run of deletions and insertions between two equalities is
        // compared again, character by character.
        ops.push_back(Op{CharDiff::Equal, {}});
        size_t pointer = 0;
        size_t deletes = 0;
        size_t inserts = 0;
        std::u32string deleted;
        std::u32string inserted;
        while (pointer < ops.size()) {
            switch (ops[pointer].operation) {
            case CharDiff::Insert:
                ++inserts;
                inserted += ops[pointer].text;
                break;
            case CharDiff::Delete:
                ++deletes;
                deleted += ops[pointer].text;
                break;
            case CharDiff::Equal:
                // A run with only deletions or only insertions has nothing to be compared with and
                // stays as it is.
                if (deletes >= 1 && inserts >= 1) {
                    Ops refined = main(deleted, inserted, false);
                    // The counters restart at each equality, so the edits counted stand directly
                    // before pointer.
                    const size_t start = pointer - deletes - inserts;
                    ops.erase(ops.begin() + static_cast<ptrdiff_t>(start), ops.begin() + static_cast<ptrdiff_t>(pointer));
                    const size_t count = refined.size();
                    ops.insert(ops.begin() + static_cast<ptrdiff_t>(start), std::make_move_iterator(refined.begin()),
                               std::make_move_iterator(refined.end()));
                    // Points at the same equality in its new place; the increment below then
                    // passes it. With edits at 3 and 4, the equality at 5 and three refined
                    // operations, it is now at 6.
                    pointer = start + count;
                }
                deletes = 0;
                inserts = 0;
                deleted.clear();
                inserted.clear();
                break;
            }
            ++pointer;
        }
        // Takes off the empty equality that was added to close the last run; replacements go in
        // before it, so it is still the last.
        ops.pop_back();
        return ops;
    }

    // Myers' O(ND) search from both ends at once for the middle snake; the
    // texts are split there and each half compared on its own.
    Ops bisect(View a, View b)
    {
        using Index = ptrdiff_t;
        const Index length1 = static_cast<Index>(a.size());
        const Index length2 = static_cast<Index>(b.size());
        // Half the total length, rounded up: the two searches advance together, so each needs to
        // cover only half of the edits.
        const Index maxD = (length1 + length2 + 1) / 2;
        const Index vOffset = maxD;
        const Index vLength = 2 * maxD;
        // The start value below goes to vOffset + 1, which must lie inside the arrays: with maxD 1
        // that would be index 2 of 2.
        if (vOffset + 1 >= vLength) {
            return {Op{CharDiff::Delete, std::u32string(a)}, Op{CharDiff::Insert, std::u32string(b)}};
        }
        // Slot vOffset + k holds the farthest x reached on diagonal k, where k is x - y; -1 means
        // not reached. v1 counts from the start of the texts, v2 from their end.
        std::vector<Index> v1(static_cast<size_t>(vLength), -1);
        std::vector<Index> v2(static_cast<size_t>(vLength), -1);
        // Round 0 reads its x from diagonal 1, so this makes the search begin at x 0, y 0.
        v1[static_cast<size_t>(vOffset + 1)] = 0;
        v2[static_cast<size_t>(vOffset + 1)] = 0;
        // Links the two searches: forward diagonal k is reverse diagonal delta - k. With lengths 5
        // and 3, forward 0 is reverse 2.
        const Index delta = length1 - length2;
        // With an odd difference the forward path meets the reverse one.
        const bool front = delta % 2 != 0;
        // Diagonals that ran off the edge of the grid are skipped from then on.
        Index k1start = 0;
        Index k1end = 0;
        Index k2start = 0;
        Index k2end = 0;
        auto at = [](std::vector<Index>& v, Index i) -> Index& { return v[static_cast<size_t>(i)]; };
        // d is the number of edits each side has spent; a round extends the paths that use exactly
        // that many.
        for (Index d = 0; d < maxD; ++d) {
            // The clock is read every few rounds (always in the first): a
            // round costs far less than reading it.
            if ((d & 7) == 0 && (Clock::now() > _deadline || (_stop && _stop()))) {
                break;
            }
            // Each pass covers the diagonals as they stood when it began.
            for (Index k1 = -d + k1start, stop = d + 1 - k1end; k1 < stop; k1 += 2) {
                const Index k1Offset = vOffset + k1;
                Index x1 = (k1 == -d || (k1 != d && at(v1, k1Offset - 1) < at(v1, k1Offset + 1)))
                               ? at(v1, k1Offset + 1)
                               : at(v1, k1Offset - 1) + 1;
                // x1 comes either unchanged from diagonal k1 + 1, which takes a character of b (an
                // insertion), or plus one from k1 - 1, which takes one of a (a deletion). The path
                // that got farther is kept, and y1 follows from the diagonal.
                Index y1 = x1 - k1;
                // Matching characters cost no edit, so the path runs along them as far as they go.
                while (x1 >= 0 && y1 >= 0 && x1 < length1 && y1 < length2 && a[static_cast<size_t>(x1)] == b[static_cast<size_t>(y1)]) {
                    ++x1;
                    ++y1;
                }
                at(v1, k1Offset) = x1;
                if (x1 > length1) {
                    k1end += 2;
                } else if (y1 > length2) {
                    k1start += 2;
                } else if (front) {
                    const Index k2Offset = vOffset + delta - k1;
                    // The diagonal may lie outside the array or may not have been reached by the
                    // reverse search yet; in both cases there is nothing to meet.
                    if (k2Offset >= 0 && k2Offset < vLength && at(v2, k2Offset) != -1) {
                        // Turns the reverse count into a position from the start. The paths have
                        // met once the forward one is at or beyond it.
                        const Index x2 = length1 - at(v2, k2Offset);
                        if (x1 >= x2) {
                            return bisectSplit(a, b, static_cast<size_t>(x1), static_cast<size_t>(y1));
                        }
                    }
                }
            }
            // The same search from the end of both texts: x2 and y2 count characters back from
            // there, so the comparison below uses mirrored indexes.
            for (Index k2 = -d + k2start, stop = d + 1 - k2end; k2 < stop; k2 += 2) {
                const Index k2Offset = vOffset + k2;
                Index x2 = (k2 == -d || (k2 != d && at(v2, k2Offset - 1) < at(v2, k2Offset + 1)))
                               ? at(v2, k2Offset + 1)
                               : at(v2, k2Offset - 1) + 1;
                Index y2 = x2 - k2;
                while (x2 >= 0 && y2 >= 0 && x2 < length1 && y2 < length2
                       && a[static_cast<size_t>(length1 - x2 - 1)] == b[static_cast<size_t>(length2 - y2 - 1)]) {
                    ++x2;
                    ++y2;
                }
                at(v2, k2Offset) = x2;
                if (x2 > length1) {
                    k2end += 2;
                } else if (y2 > length2) {
                    k2start += 2;
                } else if (!front) {
                    const Index k1Offset = vOffset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < vLength && at(v1, k1Offset) != -1) {
                        const Index x1 = at(v1, k1Offset);
                        // Only x is stored; y is x - k, with k being k1Offset - vOffset.
                        const Index y1 = vOffset + x1 - k1Offset;
                        if (x1 >= length1 - x2) {
                            // Example: "cat" and "map" meet in round 2 at x 2, y 2. The pieces
                            // "ca"/"ma" and "t"/"p" then give Delete "c", Insert "m", Equal "a",
                            // Delete "t", Insert "p".
                            return bisectSplit(a, b, static_cast<size_t>(x1), static_cast<size_t>(y1));
                        }
                    }
                }
            }
        }
        // Out of time (or no common character at all): one deletion, one insertion.
        return {Op{CharDiff::Delete, std::u32string(a)}, Op{CharDiff::Insert, std::u32string(b)}};
    }

    // The line pass stays off: bisect is reached only when it was off already or a text was too
    // short for it, and the pieces are no longer than that.
    Ops bisectSplit(View a, View b, size_t x, size_t y)
    {
        Ops ops = main(a.substr(0, x), b.substr(0, y), false);
        append(ops, main(a.substr(x), b.substr(y), false));
        return ops;
    }

    Clock::time_point _deadline;
    // A reference, so the callback must outlive the Differ. It may be empty; bisect tests for that
    // before calling it.
    const CharDiff::Stop& _stop;
};

// How well the boundary between two texts falls on a natural break: 6 at an
// edge of the text, 5 at a blank line, 4 at a line break, 3 at the end of a
// sentence, 2 at white space, 1 at other punctuation, 0 inside a word.
bool isAlphaNumeric(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

bool isWhiteSpace(char32_t c)
{
    // The information separators count as white space too.
    return QChar::isSpace(c) || (c >= 0x1C && c <= 0x1F);
}

// Two line breaks in a row, the second with or without a carriage return.
bool endsWithBlankLine(View text)
{
    return endsWith(text, U"\n\n") || endsWith(text, U"\n\r\n");
}

bool startsWithBlankLine(View text)
{
    return startsWith(text, U"\n\n") || startsWith(text, U"\n\r\n") || startsWith(text, U"\r\n\n")
           || startsWith(text, U"\r\n\r\n");
}

// Tests run from the strongest break to the weakest and the first that fits decides, so their
// order matters. cleanupSemanticLossless adds up the scores of both ends of an edit to compare
// positions.
int boundaryScore(View one, View two)
{
    if (one.empty() || two.empty()) {
        return 6;
    }
    const char32_t c1 = one.back();
    const char32_t c2 = two.front();
    const bool nonAlphaNumeric1 = !isAlphaNumeric(c1);
    const bool nonAlphaNumeric2 = !isAlphaNumeric(c2);
    const bool whiteSpace1 = nonAlphaNumeric1 && isWhiteSpace(c1);
    const bool whiteSpace2 = nonAlphaNumeric2 && isWhiteSpace(c2);
    const bool lineBreak1 = whiteSpace1 && (c1 == U'\r' || c1 == U'\n');
    const bool lineBreak2 = whiteSpace2 && (c2 == U'\r' || c2 == U'\n');
    const bool blankLine1 = lineBreak1 && endsWithBlankLine(one);
    const bool blankLine2 = lineBreak2 && startsWithBlankLine(two);
    if (blankLine1 || blankLine2) {
        return 5;
    }
    if (lineBreak1 || lineBreak2) {
        return 4;
    }
    // Punctuation followed by white space, as between "one." and " Two". It has to come before the
    // white space test, which would give this boundary only 2.
    if (nonAlphaNumeric1 && !whiteSpace1 && whiteSpace2) {
        return 3;
    }
    if (whiteSpace1 || whiteSpace2) {
        return 2;
    }
    if (nonAlphaNumeric1 || nonAlphaNumeric2) {
        return 1;
    }
    return 0;
}

// The reverse of codePoints: values above 0xFFFF become a surrogate pair, so U+1F600 is written as
// D83D DE00. A lone surrogate is below that limit and goes out as it came.
void appendUtf16(QString& out, char32_t c)
{
    if (c > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

// Code points of a Qt text; a lone surrogate stays as its own value, so
// the text comes back unchanged.
std::u32string codePoints(const QString& text)
{
    std::u32string out;
    out.reserve(static_cast<size_t>(text.size()));
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        // Joining a pair into one value keeps an edit from cutting it in half. The index test
        // stops a high surrogate at the very end from reading past the text.
        if (QChar::isHighSurrogate(c) && i + 1 < n && data[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, data[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

CharDiff::Ops CharDiff::diff(std::u32string_view a, std::u32string_view b, bool checkLines)
{
    return diff(a, b, checkLines, Clock::now() + defaultTimeout);
}

// An empty callback means that only the deadline can end the search early.
CharDiff::Ops CharDiff::diff(std::u32string_view a, std::u32string_view b, bool checkLines, Clock::time_point deadline)
{
    return diff(a, b, checkLines, deadline, Stop());
}

CharDiff::Ops CharDiff::diff(std::u32string_view a, std::u32string_view b, bool checkLines, Clock::time_point deadline,
                             const Stop& stop)
{
    Ops ops = Differ(deadline, stop).main(a, b, checkLines);
    // A run of edits that factoring emptied leaves two equalities side by
    // side; one more merge joins them.
    cleanupMerge(ops);
    return ops;
}

size_t CharDiff::commonPrefix(std::u32string_view a, std::u32string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

size_t CharDiff::commonSuffix(std::u32string_view a, std::u32string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) {
        ++i;
    }
    return i;
}

// Length of the longest end of a that is also a beginning of b. The order of the arguments
// matters, which is why cleanupSemantic asks both ways round.
size_t CharDiff::commonOverlap(std::u32string_view a, std::u32string_view b)
{
    if (a.empty() || b.empty()) {
        return 0;
    }
    // An overlap is no longer than the shorter text, so only the end of a and the beginning of b
    // of that length count.
    if (a.size() > b.size()) {
        a = a.substr(a.size() - b.size());
    } else if (a.size() < b.size()) {
        b = b.substr(0, a.size());
    }
    const size_t length = a.size();
    if (a == b) {
        return length;
    }
    // Grows a candidate suffix of a, jumping to where b holds it next.
    size_t best = 0;
    size_t candidate = 1;
    // Example: for "abcd" and "cdef" the end "d" is found at 1, so the candidate grows to 2 and
    // "cd" matches; "bcd" is not in b, and the answer is 2. The loop ends because the whole of a,
    // equally long but different, is not in b.
    while (true) {
        const View pattern = a.substr(length - candidate);
        const size_t found = b.find(pattern);
        if (found == npos) {
            return best;
        }
        candidate += found;
        if (found == 0 || a.substr(length - candidate) == b.substr(0, candidate)) {
            best = candidate;
            ++candidate;
        }
    }
}

// Turns each run of edits into at most one deletion followed by one insertion, and moves what the
// two share into the equalities around them. Works in place. A slide in the second part can bring
// edits together, so both parts repeat until nothing slides.
void CharDiff::cleanupMerge(Ops& ops)
{
    while (true) {
        ops.push_back(Op{Equal, {}}); // closes the last run
        size_t pointer = 0;
        size_t deletes = 0;
        size_t inserts = 0;
        while (pointer < ops.size()) {
            if (ops[pointer].operation != Equal) {
                ++(ops[pointer].operation == Delete ? deletes : inserts);
                ++pointer;
                continue;
            }
            // At an equality: the run of edits before it.
            const size_t start = pointer - deletes - inserts;
            // One deletion before one insertion, both non-empty and with
            // nothing in common, is what the run would become anyway; it is
            // the most frequent run, so it is left alone.
            const bool settledPair = deletes == 1 && inserts == 1 && ops[start].operation == Delete
                                     && !ops[start].text.empty() && !ops[start + 1].text.empty()
                                     && commonPrefix(ops[start].text, ops[start + 1].text) == 0
                                     && commonSuffix(ops[start].text, ops[start + 1].text) == 0;
            if (settledPair) {
                ++pointer;
            } else if (deletes + inserts > 1) {
                std::u32string deleted;
                std::u32string inserted;
                for (size_t i = start; i < pointer; ++i) {
                    (ops[i].operation == Delete ? deleted : inserted) += ops[i].text;
                }
                // Example: Delete "a", Insert "abc", Delete "dc" collects "adc" and "abc". The
                // shared "a" and "c" move out, leaving Equal "a", Delete "d", Insert "b", Equal
                // "c".
                if (deletes != 0 && inserts != 0) {
                    // What both sides of the run begin with joins the equality before it.
                    size_t common = commonPrefix(inserted, deleted);
                    if (common != 0) {
                        // An operation before the run is an equality, because the run began right
                        // after one. Only a run at the very start has none, and then a new one is
                        // put in front.
                        if (start > 0 && ops[start - 1].operation == Equal) {
                            ops[start - 1].text.append(inserted, 0, common);
                        } else {
                            ops.insert(ops.begin(), Op{Equal, inserted.substr(0, common)});
                            // The new equality in front moved everything one place on.
                            ++pointer;
                        }
                        inserted.erase(0, common);
                        deleted.erase(0, common);
                    }
                    // What both end with joins the equality after it.
                    common = commonSuffix(inserted, deleted);
                    if (common != 0) {
                        ops[pointer].text.insert(0, inserted, inserted.size() - common, common);
                        inserted.resize(inserted.size() - common);
                        deleted.resize(deleted.size() - common);
                    }
                }
                // Counted again from pointer, since start is out of date when an equality was put
                // in front.
                const size_t first = pointer - deletes - inserts;
                ops.erase(ops.begin() + static_cast<ptrdiff_t>(first), ops.begin() + static_cast<ptrdiff_t>(pointer));
                pointer = first;
                // The deletion goes in first, the order that settledPair and cleanupSemantic look
                // for. A side left empty is dropped.
                if (!deleted.empty()) {
                    ops.insert(ops.begin() + static_cast<ptrdiff_t>(pointer++), Op{Delete, std::move(deleted)});
                }
                if (!inserted.empty()) {
                    ops.insert(ops.begin() + static_cast<ptrdiff_t>(pointer++), Op{Insert, std::move(inserted)});
                }
                ++pointer;
            } else if (pointer != 0 && ops[pointer - 1].operation == Equal) {
                // Two equalities in a row become one.
                ops[pointer - 1].text += ops[pointer].text;
                // pointer stays where it is, because the next operation has moved into this place.
                ops.erase(ops.begin() + static_cast<ptrdiff_t>(pointer));
            } else {
                ++pointer;
            }
            deletes = 0;
            inserts = 0;
        }
        // The closing equality is removed unless text was joined to it, in which case it is a real
        // one. The list has at least this entry, so back() is valid.
        if (ops.back().text.empty()) {
            ops.pop_back();
        }

        // A single edit between two equalities slides sideways when that
        // swallows one of them: A<ba>C becomes <ab>AC... as far as it goes.
        bool changed = false;
        // Written as pointer + 1 < size because size - 1 would wrap around for an empty list.
        for (size_t pointer = 1; pointer + 1 < ops.size(); ++pointer) {
            if (ops[pointer - 1].operation != Equal || ops[pointer + 1].operation != Equal) {
                continue;
            }
            const std::u32string& previous = ops[pointer - 1].text;
            std::u32string& edit = ops[pointer].text;
            const std::u32string& next = ops[pointer + 1].text;
            if (endsWith(edit, previous)) {
                if (!previous.empty()) {
                    // Example: Equal "a", Insert "ba", Equal "c" becomes Insert "ab", Equal "ac".
                    // Both texts read the same as before, with one operation fewer.
                    edit = previous + edit.substr(0, edit.size() - previous.size());
                    ops[pointer + 1].text = previous + next;
                    ops.erase(ops.begin() + static_cast<ptrdiff_t>(pointer - 1));
                    changed = true;
                }
            } else if (startsWith(edit, next)) {
                // The opposite direction: Equal "c", Insert "ab", Equal "a" becomes Equal "ca",
                // Insert "ba".
                ops[pointer - 1].text += next;
                edit = edit.substr(next.size()) + next;
                ops.erase(ops.begin() + static_cast<ptrdiff_t>(pointer + 1));
                changed = true;
            }
        }
        if (!changed) {
            return;
        }
    }
}

// Makes a diff easier to read by giving up short equalities between larger edits, at the price of
// a longer edit. Example: Delete "a", Equal "b", Delete "c" becomes Delete "abc", Insert "b".
void CharDiff::cleanupSemantic(Ops& ops)
{
    bool changed = false;
    // A stack of the indexes of the equalities passed so far that may still be given up; the top
    // one is lastEquality.
    std::vector<size_t> equalities;
    std::optional<std::u32string> lastEquality;
    // Lengths of the edits on either side of lastEquality. When the next equality is reached, what
    // came after the old one becomes what comes before the new one.
    size_t insertedBefore = 0;
    size_t deletedBefore = 0;
    size_t insertedAfter = 0;
    size_t deletedAfter = 0;
    ptrdiff_t pointer = 0;
    while (pointer < static_cast<ptrdiff_t>(ops.size())) {
        const Op& op = ops[static_cast<size_t>(pointer)];
        if (op.operation == Equal) {
            equalities.push_back(static_cast<size_t>(pointer));
            insertedBefore = insertedAfter;
            deletedBefore = deletedAfter;
            insertedAfter = 0;
            deletedAfter = 0;
            lastEquality = op.text;
        } else {
            (op.operation == Insert ? insertedAfter : deletedAfter) += op.text.size();
            // An equality no longer than the edits on both of its sides is
            // turned into a deletion and an insertion.
            if (lastEquality && !lastEquality->empty()
                && lastEquality->size() <= std::max(insertedBefore, deletedBefore)
                && lastEquality->size() <= std::max(insertedAfter, deletedAfter)) {
                const size_t at = equalities.back();
                // The text is both deleted and inserted, so the two full texts do not change. The
                // old equality, now one place on, becomes the insertion.
                ops.insert(ops.begin() + static_cast<ptrdiff_t>(at), Op{Delete, *lastEquality});
                ops[at + 1].operation = Insert;
                equalities.pop_back();
                // The equality before it must be weighed again.
                if (!equalities.empty()) {
                    equalities.pop_back();
                }
                // Goes back to the equality now on top, or to the start of the list: -1 becomes 0
                // with the increment below, which is why pointer is signed. The counters are
                // cleared because the edits from there on are counted again.
                pointer = equalities.empty() ? -1 : static_cast<ptrdiff_t>(equalities.back());
                insertedBefore = 0;
                deletedBefore = 0;
                insertedAfter = 0;
                deletedAfter = 0;
                lastEquality.reset();
                changed = true;
            }
        }
        ++pointer;
    }
    // The split equalities left several edits next to each other; they must be one deletion and
    // one insertion before the overlaps are looked for below.
    if (changed) {
        cleanupMerge(ops);
    }
    cleanupSemanticLossless(ops);

    // A deletion and an insertion that overlap by at least half of either
    // keep the overlap as an equality between them.
    for (size_t at = 1; at < ops.size(); ++at) {
        if (ops[at - 1].operation != Delete || ops[at].operation != Insert) {
            continue;
        }
        // Copies, because the insertion into ops below can move its elements and both texts are
        // then overwritten.
        const std::u32string deletion = ops[at - 1].text;
        const std::u32string insertion = ops[at].text;
        const size_t overlap1 = commonOverlap(deletion, insertion);
        const size_t overlap2 = commonOverlap(insertion, deletion);
        if (overlap1 >= overlap2) {
            // Example: Delete "abcxxx", Insert "xxxdef" overlap by 3, and 3 * 2 >= 6, so they
            // become Delete "abc", Equal "xxx", Insert "def".
            if (overlap1 * 2 >= deletion.size() || overlap1 * 2 >= insertion.size()) {
                ops.insert(ops.begin() + static_cast<ptrdiff_t>(at), Op{Equal, insertion.substr(0, overlap1)});
                ops[at - 1].text = deletion.substr(0, deletion.size() - overlap1);
                ops[at + 1].text = insertion.substr(overlap1);
                ++at;
            }
        } else if (overlap2 * 2 >= deletion.size() || overlap2 * 2 >= insertion.size()) {
            // The insertion's end begins the deletion: the edits swap sides.
            ops.insert(ops.begin() + static_cast<ptrdiff_t>(at), Op{Equal, deletion.substr(0, overlap2)});
            // Example: Delete "xxxabc", Insert "defxxx" becomes Insert "def", Equal "xxx", Delete
            // "abc". The insertion has to come first here for both texts to keep their order.
            ops[at - 1] = Op{Insert, insertion.substr(0, insertion.size() - overlap2)};
            ops[at + 1] = Op{Delete, deletion.substr(overlap2)};
            ++at;
        }
        // Together with the loop's own step this passes the pair just handled, including the
        // equality put between its halves.
        ++at;
    }
}

// Shifts a single edit between two equalities to the most natural boundary; its length and both
// texts stay the same. Example: Equal "The c", Insert "ow and the c", Equal "at." becomes Equal
// "The ", Insert "cow and the ", Equal "cat.".
void CharDiff::cleanupSemanticLossless(Ops& ops)
{
    ptrdiff_t pointer = 1;
    while (pointer + 1 < static_cast<ptrdiff_t>(ops.size())) {
        const auto p = static_cast<size_t>(pointer);
        if (ops[p - 1].operation == Equal && ops[p + 1].operation == Equal) {
            std::u32string equality1 = ops[p - 1].text;
            std::u32string edit = ops[p].text;
            std::u32string equality2 = ops[p + 1].text;

            // The edit first slides as far left as it can...
            if (const size_t offset = commonSuffix(equality1, edit); offset != 0) {
                // What the first equality and the edit both end with moves through the edit into
                // the second equality. In the example "he c" moves, and the edit starts as "he cow
                // and t".
                const std::u32string common = edit.substr(edit.size() - offset);
                equality1.resize(equality1.size() - offset);
                edit = common + edit.substr(0, edit.size() - offset);
                equality2 = common + equality2;
            }
            // ...then right, one character at a time, keeping the best
            // position (the rightmost among equals).
            std::u32string bestEquality1 = equality1;
            std::u32string bestEdit = edit;
            std::u32string bestEquality2 = equality2;
            int bestScore = boundaryScore(equality1, edit) + boundaryScore(edit, equality2);
            // A step to the right is possible only while the edit begins with the character that
            // follows it; that character then leaves at the front and joins at the back.
            while (!edit.empty() && !equality2.empty() && edit.front() == equality2.front()) {
                equality1.push_back(edit.front());
                edit = edit.substr(1);
                edit.push_back(equality2.front());
                equality2.erase(0, 1);
                const int score = boundaryScore(equality1, edit) + boundaryScore(edit, equality2);
                if (score >= bestScore) {
                    bestScore = score;
                    bestEquality1 = equality1;
                    bestEdit = edit;
                    bestEquality2 = equality2;
                }
            }

            // An unchanged first equality means that the best position is the one the edit already
            // had.
            if (ops[p - 1].text != bestEquality1) {
                size_t at = p;
                if (!bestEquality1.empty()) {
                    ops[at - 1].text = bestEquality1;
                } else {
                    ops.erase(ops.begin() + static_cast<ptrdiff_t>(at - 1));
                    --at;
                    // The edit and all after it moved one place down, so both indexes follow.
                    --pointer;
                }
                ops[at].text = bestEdit;
                if (!bestEquality2.empty()) {
                    ops[at + 1].text = bestEquality2;
                } else {
                    ops.erase(ops.begin() + static_cast<ptrdiff_t>(at + 1));
                    // With the second equality gone, the increment below would pass over the
                    // operation that took its place.
                    --pointer;
                }
            }
        }
        ++pointer;
    }
}

namespace {
std::u32string textWithout(const Ops& ops, CharDiff::Operation skipped)
{
    std::u32string text;
    for (const Op& op : ops) {
        if (op.operation != skipped) {
            text += op.text;
        }
    }
    return text;
}
} // namespace

// Equalities and deletions in order are the first text again. The cleanups keep this true, as they
// do for targetText with equalities and insertions.
std::u32string CharDiff::sourceText(const Ops& ops)
{
    return textWithout(ops, Insert);
}

std::u32string CharDiff::targetText(const Ops& ops)
{
    return textWithout(ops, Delete);
}

std::vector<CharDiff::QOp> CharDiff::toQt(const Ops& ops)
{
    std::vector<QOp> out;
    out.reserve(ops.size());
    for (const Op& op : ops) {
        QString text;
        // A first estimate only: characters above 0xFFFF take two units, and the text then grows.
        text.reserve(static_cast<qsizetype>(op.text.size()));
        for (const char32_t c : op.text) {
            appendUtf16(text, c);
        }
        out.push_back(QOp{op.operation, std::move(text)});
    }
    return out;
}

std::vector<CharDiff::QOp> CharDiff::diff(const QString& a, const QString& b)
{
    return diff(a, b, Stop());
}

std::vector<CharDiff::QOp> CharDiff::diff(const QString& a, const QString& b, const Stop& stop)
{
    const std::u32string left = codePoints(a);
    const std::u32string right = codePoints(b);
    // The clock starts after the conversion to code points. The line pass is allowed, and compute
    // uses it only where both texts are long enough.
    return toQt(diff(left, right, true, Clock::now() + defaultTimeout, stop));
}
