/*
 * Stores a line as a row of cells plus a separate list of combining marks tied to columns, and the
 * lines themselves in a ring. Edits that remove or shift cells treat the marks alike, or they
 * would move to other characters. The ring finds line i at (_head + i) & _mask, so dropping old
 * lines at the front moves none of the others.
 */
#include <termweave/buffer/buffer_line.h>

#include <algorithm>

namespace termweave {

bool BufferLine::isBlank() const
{
    return std::none_of(cells.begin(), cells.end(), [](const Cell &c) { return c.hasCodePoint(); });
}

// An index past the end is clamped to it, so the caller pads first if the column matters. The line
// may outgrow the screen; trimming is also the caller's part.
void BufferLine::insert(int index, const Cell &cell)
{
    index = std::clamp(index, 0, length());
    cells.insert(cells.begin() + index, cell);
    touch();
    if (!_marks.empty())
        shiftMarks(index, 1);
}

// The range is half-open. Removing 3 to 5 drops the marks on columns 3 and 4 and moves those from
// 5 on by -2; dropping comes first, or shifted marks would land in the range and be lost.
void BufferLine::removeRange(int start, int end)
{
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    if (start == end)
        return;
    cells.erase(cells.begin() + start, cells.begin() + end);
    touch();
    if (!_marks.empty()) {
        dropMarks(start, end);
        shiftMarks(end, start - end);
    }
}

void BufferLine::erase(uint32_t attr, int start, int end)
{
    start = std::max(start, 0);
    if (end <= start)
        return;
    touch();
    // Erasing past the end first fills the gap, so the blanks land on their columns.
    if (start > length())
        cells.resize(static_cast<size_t>(start));
    // Existing cells are cleared in place and the rest appended: a line of 10 erased from 5 to 20
    // clears 5 cells and gains 10.
    const int existing = std::min(end, length());
    for (int i = start; i < existing; ++i)
        cells[i].clearCodePoint(attr);
    if (end > length())
        cells.insert(cells.end(), static_cast<size_t>(end - std::max(start, length())), Cell::blank(attr));
    if (!_marks.empty())
        dropMarks(start, end);
}

void BufferLine::truncate(int n)
{
    if (n < length()) {
        touch();
        cells.resize(static_cast<size_t>(std::max(n, 0)));
        if (!_marks.empty())
            dropMarks(n, 1 << 30);
    }
}

// Clearing a vector keeps its capacity, so a reused line takes new text without allocating again.
void BufferLine::reset()
{
    cells.clear();
    _marks.clear();
    wrapped = false;
    touch();
}

void BufferLine::addMark(int column, char32_t mark)
{
    // A runaway stream of marks on one cell must not grow without bound.
    int count = 0;
    for (const Mark &m : _marks)
        count += m.column == column;
    if (count < 8) {
        _marks.push_back({column, mark});
        touch();
    }
}

std::u32string BufferLine::marksAt(int column) const
{
    std::u32string s;
    for (const Mark &m : _marks)
        if (m.column == column)
            s += m.codePoint;
    return s;
}

void BufferLine::dropMarks(int start, int end)
{
    if (std::erase_if(_marks, [&](const Mark &m) { return m.column >= start && m.column < end; }) > 0)
        touch();
}

// Does not call touch(); both callers have done so already.
void BufferLine::shiftMarks(int from, int delta)
{
    for (Mark &m : _marks)
        if (m.column >= from)
            m.column += delta;
}

std::u32string BufferLine::textAt(int column) const
{
    if (column < 0 || column >= length() || !cells[column].hasCodePoint())
        return {};
    std::u32string s(1, cells[column].codePoint());
    if (!_marks.empty())
        s += marksAt(column);
    return s;
}

BufferLine &LineRing::pushBack()
{
    if (_size == _slots.size())
        grow();
    BufferLine &line = _slots[(_head + _size) & _mask];
    line.reset();
    ++_size;
    return line;
}

// Turns the oldest line into a blank last one; the count stays the same. In a full ring, moving
// _head on by one is enough to make the old front slot the last, otherwise its storage is swapped
// into the free slot behind the last line.
BufferLine &LineRing::recycleFront()
{
    if (_size == 0)
        return pushBack();
    // With a full ring the slot after the last line is the front slot itself.
    const size_t back = (_head + _size) & _mask;
    if (back != _head)
        std::swap(_slots[_head], _slots[back]);
    BufferLine &line = _slots[back];
    line.reset();
    _head = (_head + 1) & _mask;
    return line;
}

void LineRing::popFront(int n)
{
    n = std::clamp(n, 0, size());
    for (int i = 0; i < n; ++i) {
        // Release the storage: lines dropped from the top are not needed again soon.
        _slots[_head] = BufferLine();
        _head = (_head + 1) & _mask;
    }
    _size -= static_cast<size_t>(n);
}

void LineRing::popBack(int n)
{
    n = std::clamp(n, 0, size());
    for (int i = 0; i < n; ++i) {
        --_size;
        _slots[(_head + _size) & _mask] = BufferLine();
    }
}

void LineRing::clear()
{
    _slots.clear();
    _head = _size = _mask = 0;
}

void LineRing::grow()
{
    const size_t capacity = _slots.empty() ? 64 : _slots.size() * 2;
    std::vector<BufferLine> slots(capacity);
    for (size_t i = 0; i < _size; ++i)
        slots[i] = std::move(_slots[(_head + i) & _mask]);
    _slots.swap(slots);
    _head = 0;
    _mask = capacity - 1;
}

} // namespace termweave
