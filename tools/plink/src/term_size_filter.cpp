/*
 * Picks resize commands out of the user's input one byte at a time. feed() passes bytes straight
 * through until a '$' arrives, then collects them in _held and asks check() after each one whether
 * they are still a possible command. A complete command goes to the size handler and a failed one
 * back to the output, in its original order. flush() gives up on an unfinished one.
 */
#include "term_size_filter.h"

#include "wipe.h"

namespace plink {

namespace {
constexpr std::string_view kPrefix = "$$set_term_size(";
// Sizes beyond this many digits are not a size the client would send.
constexpr size_t kMaxDigits = 5;
// The 3 stands for the comma, the closing bracket and the semicolon: 16 + 10 + 3 = 29 bytes at
// most.
static_assert(kPrefix.size() + 2 * kMaxDigits + 3 <= TermSizeFilter::kMaxHeld);
}  // namespace

TermSizeFilter::Match TermSizeFilter::check(int &columns, int &rows) const
{
    const std::string_view h = _held;
    const size_t n = std::min(h.size(), kPrefix.size());
    if (h.substr(0, n) != kPrefix.substr(0, n))
        return Match::No;
    // What has arrived agrees with the prefix, but no digit is there yet.
    if (h.size() <= kPrefix.size())
        return Match::Partial;

    size_t i = kPrefix.size();
    int values[2] = {0, 0};
    for (int field = 0; field < 2; ++field) {
        size_t digits = 0;
        while (i < h.size() && h[i] >= '0' && h[i] <= '9') {
            values[field] = values[field] * 10 + (h[i] - '0');
            ++i;
            // Stopping at the sixth digit bounds both the held bytes and the value, which stays at
            // or below 99999 and cannot overflow an int.
            if (++digits > kMaxDigits)
                return Match::No;
        }
        if (i == h.size())
            return Match::Partial;
        const char expected = field == 0 ? ',' : ')';
        if (digits == 0 || h[i] != expected)
            return Match::No;
        ++i;
    }
    if (i == h.size())
        return Match::Partial;
    if (h[i] != ';' || i + 1 != h.size())
        return Match::No;
    columns = values[0];
    rows = values[1];
    return Match::Complete;
}

void TermSizeFilter::feed(std::string_view in, std::string &out)
{
    for (char c : in) {
        if (_held.empty() && c != '$') {
            out.push_back(c);
            continue;
        }
        _held.push_back(c);
        for (;;) {
            int columns = 0, rows = 0;
            const Match m = check(columns, rows);
            if (m == Match::Partial)
                break;
            if (m == Match::Complete) {
                // Emptied before the handler runs; the input ahead of the command is already in
                // out by then.
                _held.clear();
                if (_onSize)
                    _onSize(columns, rows);
                break;
            }
            // Not a command: the first held byte is user input; the rest may
            // still begin one ("$$$set_term_size...").
            // Held bytes may begin a password: released ones are wiped.
            out.push_back(_held.front());
            eraseFrontWiped(_held, 1);
            // For "$$$" the first '$' is released and "$$" is checked again as a new beginning.
            // For "$5" no '$' is left, so both bytes go out.
            const size_t next = _held.find('$');
            if (next == std::string::npos) {
                out += _held;
                wipe(_held);
                break;
            }
            out.append(_held, 0, next);
            eraseFrontWiped(_held, next);
        }
    }
}

std::string TermSizeFilter::flush()
{
    // Matching starts afresh after this, so the remainder of a split command that comes later
    // passes as ordinary input.
    std::string rest;
    rest.swap(_held);
    return rest;
}

}  // namespace plink
