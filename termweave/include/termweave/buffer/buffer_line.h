#pragma once

#include <termweave/buffer/cell.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace termweave {

// The source of every line's change stamp: one counter for all lines of all
// buffers, so that no two versions of any line share a stamp.
inline std::atomic<uint64_t> lineStampCounter{0};

// One line of cells. It may be shorter than the screen (the rest reads as empty).
//
// Every change of a line's cells or marks renews its stamp, so a reader that
// kept (text, stamp) knows the line is unchanged while the stamp stays. Code
// that writes `cells` directly must call touch() in the same operation. A
// copy or move carries the stamp with the content.
class BufferLine {
public:
    BufferLine() : _stamp(nextStamp()) {}

    std::vector<Cell> cells;
    // Set by the compare views for lines they joined; the terminal never sets it.
    bool wrapped = false;

    int length() const { return static_cast<int>(cells.size()); }
    uint64_t stamp() const { return _stamp; }
    void touch() { _stamp = nextStamp(); }
    static uint64_t nextStamp() { return lineStampCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
    // No cell holds a character.
    bool isBlank() const;
    void add(const Cell &cell)
    {
        cells.push_back(cell);
        touch();
    }
    void insert(int index, const Cell &cell);
    void removeRange(int start, int end);
    // Cells in [start, end) lose their code point and take attr; past the end blanks are appended.
    void erase(uint32_t attr, int start, int end);
    // Cuts the line to at most n cells.
    void truncate(int n);
    // Empties the line, keeping its storage for reuse.
    void reset();

    // Combining marks that joined the cell at a column (rare, so kept aside).
    void addMark(int column, char32_t mark);
    std::u32string marksAt(int column) const;
    bool hasMarks() const { return !_marks.empty(); }
    int markCount() const { return static_cast<int>(_marks.size()); }
    void dropMarks(int start, int end);

    // The cell's characters as UTF-32 (base and combining marks); empty for no code point.
    std::u32string textAt(int column) const;

private:
    struct Mark {
        int column;
        char32_t codePoint;
    };
    void shiftMarks(int from, int delta);

    std::vector<Mark> _marks;
    uint64_t _stamp;
};

// The lines of a buffer, oldest first, in a ring: dropping lines at the top
// and appending at the bottom cost the same however long the scroll-back is.
class LineRing {
public:
    int size() const { return static_cast<int>(_size); }
    BufferLine &operator[](int i) { return _slots[(_head + static_cast<size_t>(i)) & _mask]; }
    const BufferLine &operator[](int i) const { return _slots[(_head + static_cast<size_t>(i)) & _mask]; }

    // Appends an empty line and returns it.
    BufferLine &pushBack();
    // Drops the oldest line and reuses its storage as a new empty last line.
    BufferLine &recycleFront();
    void popFront(int n);
    void popBack(int n);
    void clear();

private:
    void grow();

    std::vector<BufferLine> _slots;
    size_t _head = 0;
    size_t _size = 0;
    size_t _mask = 0;
};

} // namespace termweave
