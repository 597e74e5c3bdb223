#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace termweave {
class Buffer;
class BufferLine;
} // namespace termweave

// The texts last offered to the auto-login, by absolute line number (buffer
// index plus the lines the buffer has dropped from its top), so that a line
// keeps its number while the screen scrolls. Only a window of lines near the
// bottom is kept: a line far past the window moves the base up.
class TerminalTextCache {
public:
    struct Entry {
        QString text;
        // The buffer line's change stamp when the text was taken: an
        // unchanged stamp spares building the text again.
        uint64_t stamp = 0;
        bool set = false;
    };

    std::vector<Entry> lines; // entry k belongs to absolute line baseIndex + k
    int baseIndex = 0;

    // The entry of an absolute line, or null when it is not cached.
    Entry* find(int absolute);
    // Caches a text; a line below the base is not cached.
    void store(int absolute, const QString& text, uint64_t stamp = 0);

    // The scan after an output message: the last `window` lines of the
    // buffer, bottom first; a line whose text is cached for its number is
    // skipped, any other is cached and offered to `input` until one fires.
    // `removedLines` is read anew for every line, since typing an answer may
    // already bring new output. `width` is the screen's. Answers whether a
    // line fired.
    bool scan(const termweave::Buffer& buffer, int width, const int& removedLines, int window,
              const std::function<bool(const QString& line)>& input);

    // Every cell of the line: an empty cell as a space, trailing spaces kept,
    // and blanks for the rest of the screen's width. A line holds cells only
    // as far as it was written, while an erase (a prompt redrawn with CR and
    // erase-line) fills it to the width: both read alike.
    static QString textOf(const termweave::BufferLine& line, int width);

    // Line texts built by scans so far.
    int builtTexts = 0;

    void _ensureIndexValide(int absolute);
    void _resetBaseIndex(int newBase);
};
