/*
 * Finds the screen lines whose text is new since the last scan and offers them to a callback. scan
 * compares each line's change stamp first and its text second, and builds the text only when the
 * stamp differs. Entries sit in a vector addressed by absolute line number minus baseIndex, and
 * the base only moves up, which drops the oldest entries.
 */
#include "autologin/terminal_text_cache.h"

#include <termweave/buffer/buffer.h>

#include <algorithm>

namespace {

// A line this far past the base moves the base to keep the cache small...
constexpr int rebaseDistance = 100;
// ...to this many lines before the new line.
constexpr int keptBehind = 50;

} // namespace

// The pointer leads into `lines`, so a later store, which may erase or grow the vector, can
// invalidate it.
TerminalTextCache::Entry* TerminalTextCache::find(int absolute)
{
    const int k = absolute - baseIndex;
    if (k < 0 || k >= int(lines.size()) || !lines[size_t(k)].set) {
        return nullptr;
    }
    return &lines[size_t(k)];
}

void TerminalTextCache::_resetBaseIndex(int newBase)
{
    if (newBase <= baseIndex) {
        return;
    }
    // The new base may lie beyond the last entry; then all entries go and the vector starts empty
    // at that base.
    const size_t drop = std::min(lines.size(), size_t(newBase - baseIndex));
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(drop));
    baseIndex = newBase;
}

void TerminalTextCache::_ensureIndexValide(int absolute)
{
    // The comparison is signed, so a line below the base also returns here, and store then leaves
    // it uncached.
    if (absolute - baseIndex < int(lines.size())) {
        return;
    }
    if (absolute - baseIndex > rebaseDistance) {
        _resetBaseIndex(absolute - keptBehind);
    }
    const int k = absolute - baseIndex;
    if (k >= int(lines.size())) {
        lines.resize(size_t(k) + 1);
    }
}

void TerminalTextCache::store(int absolute, const QString& text, uint64_t stamp)
{
    _ensureIndexValide(absolute);
    const int k = absolute - baseIndex;
    if (k < 0 || k >= int(lines.size())) {
        return;
    }
    Entry& entry = lines[size_t(k)];
    entry.text = text;
    entry.stamp = stamp;
    entry.set = true;
}

QString TerminalTextCache::textOf(const termweave::BufferLine& line, int width)
{
    QString text;
    text.reserve(std::max(line.length(), width));
    for (int x = 0; x < line.length(); ++x) {
        const termweave::Cell& cell = line.cells[size_t(x)];
        // The second half of a wide character adds nothing, so the text can have fewer characters
        // than the line has cells.
        if (cell.isWidePlaceholder()) {
            continue;
        }
        if (!cell.hasCodePoint()) {
            text += QLatin1Char(' ');
            continue;
        }
        const char32_t base = cell.codePoint();
        text += QChar::fromUcs4(base);
        if (line.hasMarks()) {
            for (const char32_t mark : line.marksAt(x)) {
                text += QChar::fromUcs4(mark);
            }
        }
    }
    // Padding counts cells, not characters: 5 written cells on a screen 80 wide get 75 spaces,
    // even if one of the 5 is a placeholder.
    if (line.length() < width) {
        text += QString(width - line.length(), QLatin1Char(' '));
    }
    return text;
}

bool TerminalTextCache::scan(const termweave::Buffer& buffer, int width, const int& removedLines, int window,
                             const std::function<bool(const QString& line)>& input)
{
    const int count = buffer.lineCount();
    for (int i = count - 1; i >= std::max(0, count - window); --i) {
        // The count was taken before the loop, and the callback may have led to a shorter buffer
        // since.
        if (i >= buffer.lineCount()) {
            continue;
        }
        const termweave::BufferLine& line = buffer.line(i);
        const int absolute = i + removedLines;
        Entry* cached = find(absolute);
        if (cached && cached->stamp == line.stamp()) {
            continue; // the line has not changed since its text was taken
        }
        const QString text = textOf(line, width);
        ++builtTexts;
        if (cached && cached->text == text) {
            // Changed and changed back, or only its colours: not new to the scripts.
            cached->stamp = line.stamp();
            continue;
        }
        // Stored before the callback runs, so the same text is not offered again even if it fires,
        // and the stamp is read before an answer can change the buffer.
        store(absolute, text, line.stamp());
        if (input(text)) {
            // The lines above are left unexamined, so their changes are still new to the next
            // scan.
            return true;
        }
    }
    return false;
}
