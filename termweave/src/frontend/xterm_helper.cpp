/*
 * Gives read access to a terminal's buffer text and selection, addressed by line and cell.
 * putCells turns cells into UTF-8 in a buffer whose size cellsCapacity has worked out first;
 * getLineText wraps that pair in a string, while lineTextCapacity and writeLineText offer the two
 * halves to a caller with its own buffer. The multi-line and selection functions build on
 * getLineText. Nothing is cached here: line count, selection and text are read from the terminal
 * at each call.
 */
#include <termweave/frontend/xterm_helper.h>

#include <termweave/terminal/line_text.h>
#include <termweave/terminal/terminal.h>

#include <algorithm>

namespace termweave {

int XtermHelper::getLineCount() const
{
    return _terminal.buffer().lineCount();
}

bool XtermHelper::isValidLine(int line) const
{
    return line >= 0 && line < getLineCount();
}

namespace {

// Room for cells [from, to] of a line as UTF-8: every code point, base or
// combining mark, takes at most four bytes.
size_t cellsCapacity(const BufferLine &l, int from, int to)
{
    // The marks of the whole line are counted even for part of it, so this is an upper bound:
    // cells 2 to 4 of a line with one mark give 4 * (3 + 1) = 16 bytes.
    return to < from ? 0 : 4 * (static_cast<size_t>(to - from + 1) + static_cast<size_t>(l.markCount()));
}

// Cells [from, to] of a line as UTF-8 at out; returns the end. Empty cells
// read as spaces, the second half of a wide character adds nothing,
// combining marks follow their base.
char *putCells(const BufferLine &l, int from, int to, char *out)
{
    const bool marks = l.hasMarks();
    for (int x = from; x <= to;) {
        if (!marks) {
            // If this takes no cell, the loop below still handles at least one, so the outer loop
            // moves on.
            const size_t plain = Cell::putAsciiRun(&l.cells[x], static_cast<size_t>(to - x + 1), out);
            x += static_cast<int>(plain);
            out += plain;
        }
        // The cells the fast path left, up to its next try.
        for (const int stop = std::min(x + 8, to + 1); x < stop; ++x) {
            const Cell &c = l.cells[x];
            if (c.width() == 0)
                continue;
            const char32_t cp = c.codePoint();
            if (!c.hasCodePoint() || cp == 0) {
                *out++ = ' ';
            } else if (!marks) {
                out = putUtf8(out, cp);
            } else {
                for (char32_t each : l.textAt(x))
                    out = putUtf8(out, each);
            }
        }
    }
    return out;
}

} // namespace

std::string XtermHelper::getLineText(int line, std::optional<int> start, std::optional<int> end) const
{
    if (!isValidLine(line))
        return {};
    const BufferLine &l = _terminal.buffer().line(line);
    const int last = l.length() - 1;
    const int from = (!start || *start < 0) ? 0 : *start;
    const int to = !end ? last : std::min(*end, last);
    // A start past the last cell or a negative end leaves to < from: the capacity is 0, putCells
    // writes nothing and the result is empty.
    std::string out(cellsCapacity(l, from, to), '\0');
    out.resize(static_cast<size_t>(putCells(l, from, to, out.data()) - out.data()));
    return out;
}

size_t XtermHelper::lineTextCapacity(int line) const
{
    if (!isValidLine(line))
        return 0;
    const BufferLine &l = _terminal.buffer().line(line);
    return cellsCapacity(l, 0, l.length() - 1);
}

// The buffer at out needs lineTextCapacity(line) bytes. The end pointer gives the length, as no
// terminating NUL is added; an invalid line returns out itself, a length of 0.
char *XtermHelper::writeLineText(int line, char *out) const
{
    if (!isValidLine(line))
        return out;
    const BufferLine &l = _terminal.buffer().line(line);
    return putCells(l, 0, l.length() - 1, out);
}

// Both end cells are included. Text within one line comes back without a newline, but text over
// several lines has one after each line, the last included.
std::string XtermHelper::getText(Position from, Position to) const
{
    if (from.y == to.y)
        return getLineText(from.y, from.x, to.x);
    std::string out = getLineText(from.y, from.x) + "\n";
    for (int line = from.y + 1; line < to.y; ++line)
        out += getLineText(line) + "\n";
    return out + getLineText(to.y, 0, to.x) + "\n";
}

std::string XtermHelper::getMultiLineText(int first, int last) const
{
    std::string out;
    for (int line = std::max(first, 0); line < std::min(getLineCount(), last); ++line)
        out += getLineText(line) + "\n";
    return out;
}

bool XtermHelper::isSelected() const
{
    const Selection &s = _terminal.selection;
    // The getters below dereference the two optional ends only after this test.
    return s.start && s.end && !s.end->isBefore(*s.start);
}

std::string XtermHelper::getSelectionText() const
{
    return isSelected() ? getText(*_terminal.selection.start, *_terminal.selection.end) : std::string();
}

Position XtermHelper::getSelectionPostionStart() const
{
    return isSelected() ? *_terminal.selection.start : Position{-1, -1};
}

Position XtermHelper::getSelectionPostionEnd() const
{
    return isSelected() ? *_terminal.selection.end : Position{-1, -1};
}

int XtermHelper::getSelectionLineStart() const
{
    return isSelected() ? _terminal.selection.start->y : -1;
}

int XtermHelper::getSelectionLineEnd() const
{
    return isSelected() ? _terminal.selection.end->y : -1;
}

int XtermHelper::getCurrentLine() const
{
    return _terminal.buffer().currentLineIndex();
}

int XtermHelper::getFirstVisibleLine() const
{
    return _terminal.buffer().getFirstVisibleLine();
}

void XtermHelper::selectText(Position from, Position to)
{
    Selection &s = _terminal.selection;
    s.clear();
    s.init(from);
    s.update(to);
    _terminal.refresh();
}

} // namespace termweave
