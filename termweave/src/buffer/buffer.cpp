/*
 * Holds a terminal's screen and scroll-back as one sequence of lines, the last height() of them
 * being the live screen. Cursor and margins are screen rows, which the conversion functions turn
 * into raw indexes before lines are touched; while fewer lines than rows exist, both numberings
 * agree. Printing puts cells at the cursor, wraps through newLine() and index(), and either
 * scrolls a margin region or appends a line. The size is asked from the Terminal on use, so cursor
 * and margins must be fitted again after a resize.
 */
#include <termweave/buffer/buffer.h>

#include <termweave/terminal/terminal.h>
#include <termweave/utli/diagnostics.h>
#include <termweave/utli/unicode_v11.h>

#include <algorithm>

namespace termweave {

// The terminal must already report its view height here, because the first margins are computed
// from it.
Buffer::Buffer(Terminal &terminal) : _terminal(terminal)
{
    initVerticalMargins();
}

int Buffer::width() const
{
    return _terminal.viewWidth();
}

int Buffer::height() const
{
    return _terminal.viewHeight();
}

uint32_t Buffer::templateAttr() const
{
    return _terminal.cellAttr().index();
}

void Buffer::diag(const char *prefix, int a, int b, int c) const
{
    if (!diagnosticsEnabled())
        return;
    printDiagnostic(prefix + std::to_string(a) + " " + std::to_string(b) + ", " + std::to_string(c));
}

void Buffer::diag2(const char *prefix, int a, int b) const
{
    if (!diagnosticsEnabled())
        return;
    std::string s = prefix + std::to_string(a);
    if (b != kNoValue)
        s += ", " + std::to_string(b);
    printDiagnostic(s);
}

// ---- reading and mapping ----

int Buffer::cursorX() const
{
    // The stored column equals width() while a wrap is pending; callers get the last real column
    // instead, 79 for a stored 80 on 80 columns.
    return std::clamp(_cursorX, 0, width() - 1);
}

int Buffer::convertViewLineToRawLine(int view) const
{
    const int len = lineCount();
    const int h = height();
    if (len < h)
        return view;
    return std::clamp(view + len - h, 0, len - 1);
}

int Buffer::convertViewLineToRawLine2(int view) const
{
    const int len = lineCount();
    const int h = height();
    if (len < h)
        return view;
    return view + len - h - _scrollOffsetFromBottom;
}

int Buffer::convertRawLineToViewLine(int raw) const
{
    const int len = lineCount();
    const int h = height();
    if (len < h)
        return raw;
    return raw + h + _scrollOffsetFromBottom - len;
}

void Buffer::ensureRows(int row)
{
    const int target = std::min(row + 1, height());
    while (lineCount() < target)
        _lines.pushBack();
}

// Missing rows are created on access, so there is a line to return. The reference holds until
// lines are added or dropped, because the ring may move or reuse its slots.
BufferLine &Buffer::getViewLine(int view)
{
    view = std::clamp(view, 0, height() - 1);
    if (lineCount() <= view)
        ensureRows(view);
    return _lines[convertViewLineToRawLine(view)];
}

int Buffer::currentLineIndex() const
{
    return std::clamp(convertViewLineToRawLine(_cursorY), 0, std::max(lineCount() - 1, 0));
}

const Cell *Buffer::getRawCell(int x, int raw) const
{
    if (x < 0 || raw < 0 || raw >= lineCount())
        return nullptr;
    const BufferLine &l = _lines[raw];
    if (x >= l.length())
        return nullptr;
    return &l.cells[x];
}

const Cell *Buffer::getCell(int x, int view) const
{
    return getRawCell(x, convertViewLineToRawLine(view));
}

const Cell *Buffer::getCellUnderCursor() const
{
    return getCell(cursorX(), _cursorY);
}

int Buffer::getFirstVisibleLine() const
{
    const int len = lineCount();
    const int first = len - height() - _scrollOffsetFromBottom;
    return (first < 0 || first >= len) ? 0 : first;
}

std::vector<const BufferLine *> Buffer::getVisibleLines() const
{
    std::vector<const BufferLine *> result;
    const int len = lineCount();
    for (int i = len - height(); i < len; ++i) {
        const int raw = i - _scrollOffsetFromBottom;
        if (raw >= 0 && raw < len)
            result.push_back(&_lines[raw]);
    }
    return result;
}

int Buffer::getLastVisibleLine() const
{
    const int last = lineCount() - 1 - _scrollOffsetFromBottom;
    return last >= 0 ? last : 0;
}

// ---- cursor ----

void Buffer::setCursorX(int x)
{
    _cursorX = std::clamp(x, 0, width() - 1);
    _terminal.refresh();
}

void Buffer::setCursorY(int y)
{
    const int cy = std::clamp(y, 0, height() - 1);
    if (cy != _cursorY) {
        _cursorY = cy;
        diag("set cursor line ", y, cy, convertViewLineToRawLine(cy));
    }
    _terminal.refresh();
}

void Buffer::moveCursorY(int n)
{
    setCursorY(_cursorY + n);
}

// In origin mode y counts from the top margin and the cursor stays inside the region: with margins
// 5 and 10, y 2 becomes row 7 and y 9 becomes row 10.
void Buffer::setPosition(int x, int y)
{
    int lowest = height() - 1;
    int highest = 0;
    if (_terminal.originMode()) {
        y += _marginTop;
        highest = _marginTop;
        lowest = _marginBottom;
    }
    _cursorX = std::clamp(x, 0, width() - 1);
    const int cy = std::clamp(y, highest, lowest);
    if (cy != _cursorY) {
        _cursorY = cy;
        diag("cursor line ", y, cy, convertViewLineToRawLine(cy));
    }
}

void Buffer::movePosition(int dx, int dy)
{
    // Relative moves start from the last column while a wrap is pending, as in xterm.
    const int x = std::min(_cursorX, width() - 1);
    _cursorX = std::clamp(x + dx, 0, width() - 1);
    const int requested = _cursorY + dy;
    const int cy = std::clamp(requested, 0, height() - 1);
    if (cy != _cursorY) {
        _cursorY = cy;
        diag("cursor line ", requested, cy, convertViewLineToRawLine(cy));
    }
}

// The top margin stops the cursor only if it starts at or below it. With the margin at 5, moving
// up 10 from row 7 ends on row 5, but from row 3 on row 0.
void Buffer::cursorUp(int n)
{
    const int limit = _cursorY >= _marginTop ? _marginTop : 0;
    _cursorX = std::min(_cursorX, width() - 1);
    _cursorY = std::max(_cursorY - std::max(n, 0), limit);
}

void Buffer::cursorDown(int n)
{
    const int limit = _cursorY <= _marginBottom ? _marginBottom : height() - 1;
    _cursorX = std::min(_cursorX, width() - 1);
    _cursorY = std::min(_cursorY + std::max(n, 0), limit);
}

void Buffer::carriageReturn()
{
    setCursorX(0);
}

void Buffer::backspace()
{
    if (_cursorX == 0)
        currentLine();
    movePosition(-1, 0);
}

void Buffer::saveCursor()
{
    _savedCellAttr = templateAttr();
    _savedCursorX = _cursorX;
    _savedCursorY = _cursorY;
    charset.save();
}

// Values never saved leave the current ones alone. The column's upper bound is width(), not
// width() - 1, so that a saved pending wrap is still pending afterwards.
void Buffer::restoreCursor()
{
    if (_savedCellAttr)
        _terminal.cellAttr().setIndex(*_savedCellAttr);
    // Clamped: a cursor saved before the screen shrank must still land on it.
    if (_savedCursorX)
        _cursorX = std::clamp(*_savedCursorX, 0, width());
    if (_savedCursorY)
        _cursorY = std::clamp(*_savedCursorY, 0, height() - 1);
    charset.restore();
}

// ---- writing ----

void Buffer::writeChar(char32_t codePoint, bool insert)
{
    print(&codePoint, 1, insert);
}

// The wrap waits for the next character, so filling the last column does not scroll by itself.
// newLine() returns to column 0 only while lineFeedMode() is off, hence the explicit reset.
void Buffer::wrapIfPending()
{
    if (_cursorX >= width()) {
        newLine();
        _cursorX = 0;
    }
}

// A double-width character broken by an overwrite leaves no half behind.
void Buffer::fixWideAt(BufferLine &line, int x)
{
    // Only the first half at x - 1 is blanked; the placeholder at x is left as it is. Must run
    // before the caller writes at x, since that would destroy the placeholder that reveals the
    // split.
    if (x > 0 && x < line.length() && line.cells[x].isWidePlaceholder()) {
        Cell &base = line.cells[x - 1];
        base = Cell::blank(base.attr());
        line.touch();
    }
}

void Buffer::print(const char32_t *text, size_t n, bool insert)
{
    const int w = width();
    const uint32_t attr = templateAttr();
    size_t i = 0;
    while (i < n) {
        if (insert || !charset.isAscii() || text[i] < 0x20 || text[i] >= 0x7F) {
            printSlow(text[i], insert);
            ++i;
            continue;
        }
        // Plain ASCII: fill as much of the current line as the run and the screen allow.
        size_t j = i + 1;
        while (j < n && text[j] >= 0x20 && text[j] < 0x7F)
            ++j;
        while (i < j) {
            // After this the cursor is left of the edge, so k is at least 1 and the loop advances.
            // Five characters from column 78 of 80 go as 2, a wrap, then 3. The line is fetched
            // afterwards because the wrap may append or recycle lines.
            wrapIfPending();
            BufferLine &line = currentLine();
            const int x = _cursorX;
            const int k = static_cast<int>(std::min<size_t>(j - i, static_cast<size_t>(w - x)));
            if (line.length() < x + k)
                line.cells.resize(static_cast<size_t>(x + k));
            fixWideAt(line, x);
            // If the run ends on the first half of a wide character, the second half left behind
            // it becomes a blank.
            if (x + k < line.length() && line.cells[x + k].isWidePlaceholder())
                line.cells[x + k] = Cell::blank(line.cells[x + k].attr());
            Cell *out = line.cells.data() + x;
            for (int m = 0; m < k; ++m)
                out[m] = Cell(text[i + static_cast<size_t>(m)], 1, attr);
            line.touch();
            if (line.hasMarks())
                line.dropMarks(x, x + k);
            _cursorX = x + k;
            i += static_cast<size_t>(k);
            _lastPrinted = text[i - 1];
        }
    }
}

// Takes the cell left of the cursor; with a wrap pending that is the last column, so a mark joins
// the character just printed and causes no wrap. A mark with no character to sit on is dropped.
void Buffer::attachMark(char32_t c)
{
    int x = std::min(_cursorX, width()) - 1;
    if (x < 0)
        return;
    BufferLine &line = currentLine();
    if (x >= line.length())
        return;
    if (line.cells[x].isWidePlaceholder() && x > 0)
        --x;
    if (line.cells[x].hasCodePoint())
        line.addMark(x, c);
}

void Buffer::printSlow(char32_t c, bool insert)
{
    c = charset.translate(c);
    int cw = UnicodeV11::wcwidth(c);
    if (cw == 0) {
        // Combining marks and other zero-width characters join the previous cell.
        attachMark(c);
        return;
    }
    const int w = width();
    // On a one-column screen a wide character could never fit, so it is stored as a narrow one.
    if (cw == 2 && w < 2)
        cw = 1;
    // A wide character that does not fit in the last column goes to the next line.
    if (cw == 2 && _cursorX == w - 1) {
        newLine();
        _cursorX = 0;
    }
    wrapIfPending();
    const uint32_t attr = templateAttr();
    BufferLine &line = currentLine();
    const int x = _cursorX;
    if (insert && x < line.length()) {
        fixWideAt(line, x);
        // The placeholder goes in first: the character is then inserted at the same index and
        // pushes it to x + 1.
        if (cw == 2)
            line.insert(x, Cell(0, 0, attr));
        line.insert(x, Cell(c, cw, attr));
        truncateAtEdge(line);
    } else {
        if (line.length() < x + cw)
            line.cells.resize(static_cast<size_t>(x + cw));
        fixWideAt(line, x);
        if (x + cw < line.length() && line.cells[x + cw].isWidePlaceholder())
            line.cells[x + cw] = Cell::blank(line.cells[x + cw].attr());
        line.cells[x] = Cell(c, cw, attr);
        if (cw == 2)
            line.cells[x + 1] = Cell(0, 0, attr);
        line.touch();
        if (line.hasMarks())
            line.dropMarks(x, x + cw);
    }
    // May reach width(), which is what marks a wrap as pending.
    _cursorX = x + cw;
    _lastPrinted = c;
}

void Buffer::truncateAtEdge(BufferLine &line)
{
    // Characters pushed past the right edge are lost, a wide one cut in half as well.
    const int w = width();
    if (line.length() <= w)
        return;
    line.truncate(w);
    Cell &last = line.cells[w - 1];
    if (last.hasCodePoint() && last.width() == 2) {
        last = Cell::blank(last.attr());
        line.touch();
    }
}

// ---- line feeds and scrolling ----

void Buffer::newLine()
{
    if (!_terminal.lineFeedMode())
        setCursorX(0);
    index();
}

// Fills the screen first, so that the new line lies below it. With 1002 lines and a limit of 1000,
// drop is 3: two lines are popped and the third is reused as the new last line, which leaves 1000.
// Raw indexes of the remaining lines shrink by drop, hence the report.
void Buffer::appendLine()
{
    ensureRows(height() - 1);
    const std::optional<int> limit = _terminal.maxLines();
    const int len = lineCount();
    if (limit && len >= *limit) {
        const int drop = len - *limit + 1;
        _lines.popFront(drop - 1);
        _lines.recycleFront();
        _terminal.reportLinesRemoved(*this, drop);
    } else {
        _lines.pushBack();
    }
}

void Buffer::index()
{
    const int h = height();
    if (hasScrollableRegion()) {
        // A region scrolls only its own rows; nothing enters the scroll-back.
        if (_cursorY == _marginBottom)
            scrollRegionUp(_marginTop, _marginBottom, 1);
        else if (_cursorY < h - 1)
            moveCursorY(1);
        return;
    }
    // Appending moves the screen window down one line, so the cursor keeps its row number while
    // the top row passes into the scroll-back.
    if (_cursorY < h - 1)
        moveCursorY(1);
    else
        appendLine();
}

void Buffer::reverseIndex()
{
    if (_cursorY == _marginTop)
        areaScrollDown(1);
    else if (_cursorY > 0)
        moveCursorY(-1);
}

// Both rows are inclusive. Lines are swapped, not copied: A B C D E scrolled by 2 becomes C D E B
// A, and the last two are then reset. A count larger than the region clears it all.
void Buffer::scrollRegionUp(int topRow, int bottomRow, int n)
{
    ensureRows(bottomRow);
    const int top = convertViewLineToRawLine(topRow);
    const int bottom = std::min(lineCount(), convertViewLineToRawLine(bottomRow) + 1);
    n = std::clamp(n, 0, std::max(bottom - top, 0));
    if (n == 0)
        return;
    for (int i = top; i + n < bottom; ++i)
        std::swap(_lines[i], _lines[i + n]);
    for (int i = bottom - n; i < bottom; ++i)
        _lines[i].reset();
}

// Has to walk from the bottom up: A B C D E by 2 becomes E D A B C, and the first two are reset.
// Walking down would carry A and B to the end.
void Buffer::scrollRegionDown(int topRow, int bottomRow, int n)
{
    ensureRows(bottomRow);
    const int top = convertViewLineToRawLine(topRow);
    const int bottom = std::min(lineCount(), convertViewLineToRawLine(bottomRow) + 1);
    n = std::clamp(n, 0, std::max(bottom - top, 0));
    if (n == 0)
        return;
    for (int i = bottom - 1; i >= top + n; --i)
        std::swap(_lines[i], _lines[i - n]);
    for (int i = top; i < top + n; ++i)
        _lines[i].reset();
}

void Buffer::areaScrollUp(int n)
{
    scrollRegionUp(_marginTop, _marginBottom, n);
}

void Buffer::areaScrollDown(int n)
{
    scrollRegionDown(_marginTop, _marginBottom, n);
}

ScrollRange Buffer::getAreaScrollRange()
{
    return {convertViewLineToRawLine(_marginTop),
            std::min(lineCount(), convertViewLineToRawLine(_marginBottom) + 1)};
}

// Margins that span the whole screen count as no region, which is what lets index() feed the
// scroll-back.
bool Buffer::hasScrollableRegion() const
{
    return !(_marginTop < 1 && _marginBottom >= height() - 1);
}

bool Buffer::isInScrollableRegion() const
{
    return hasScrollableRegion() && _cursorY >= _marginTop && _cursorY <= _marginBottom;
}

// Margins are zero-based and inclusive, and reversed arguments are put in order. The unclamped
// bottom is remembered for resetVerticalMargins(): 99 on 24 rows gives 23 now, but 39 if reset
// once there are 40 rows.
void Buffer::setVerticalMargins(int top, int bottom)
{
    _requestedMarginBottom = bottom;
    const int h = height();
    const int t = std::clamp(top, 0, h - 1);
    const int b = std::clamp(bottom, 0, h - 1);
    _marginTop = std::min(t, b);
    _marginBottom = std::max(t, b);
    diag2("set margin bottom to ", b);
}

void Buffer::resetVerticalMargins()
{
    setVerticalMargins(0, _requestedMarginBottom);
}

void Buffer::initVerticalMargins()
{
    setVerticalMargins(0, height() - 1);
}

void Buffer::setScrollOffsetFromBottom(int n)
{
    const int len = lineCount();
    const int h = height();
    if (len < h) {
        _scrollOffsetFromBottom = 0;
        return;
    }
    n = std::clamp(n, 0, len - h);
    if (n != _scrollOffsetFromBottom) {
        _scrollOffsetFromBottom = n;
        _terminal.refresh();
    }
}

// n is the raw line to show at the top: 66 of 100 lines on 24 rows is offset 10.
void Buffer::setScrollOffsetFromTop(int n)
{
    const int len = lineCount();
    setScrollOffsetFromBottom(len - std::min(height(), len) - n);
}

// ---- editing ----

void Buffer::insertBlankCharacters(int n)
{
    const int w = width();
    const int x = cursorX();
    n = std::clamp(n, 0, w - x);
    BufferLine &line = currentLine();
    // A line ending left of the cursor is padded, since BufferLine::insert() would clamp the index
    // and put the blanks too far left.
    if (line.length() < x) {
        line.cells.resize(static_cast<size_t>(x));
        line.touch();
    }
    fixWideAt(line, x);
    const uint32_t attr = templateAttr();
    for (int k = 0; k < n; ++k)
        line.insert(x, Cell::blank(attr));
    truncateAtEdge(line);
}

void Buffer::eraseCharacters(int n)
{
    const int x = cursorX();
    n = std::min(n, width() - x);
    if (n <= 0)
        return;
    currentLine().erase(templateAttr(), x, x + n);
}

void Buffer::deleteChars(int n)
{
    const int w = width();
    const int x = cursorX();
    n = std::clamp(n, 0, w - x);
    BufferLine &line = currentLine();
    const int before = line.length();
    fixWideAt(line, x);
    line.removeRange(x, x + n);
    // The second half of a wide character whose first half was deleted goes too.
    if (x < line.length() && line.cells[x].isWidePlaceholder()) {
        line.cells[x] = Cell::blank(line.cells[x].attr());
        line.touch();
    }
    // With a coloured background the freed columns at the right show that colour.
    const uint32_t attr = templateAttr();
    // Deleting 5 characters at column 10 of a full 80-column line leaves 75 cells, and columns 75
    // to 79 are filled. The default attribute needs no filling, as columns without a cell show the
    // default background.
    if (attr != AttrTable::kDefault && before > x)
        line.erase(attr, line.length(), std::min(before, w));
}

// Ignored with the cursor outside the region. Otherwise lines from the cursor's row to the bottom
// margin move down, and those pushed past it are lost, not added to the scroll-back.
void Buffer::insertLines(int n)
{
    if (hasScrollableRegion() && !isInScrollableRegion())
        return;
    const int bottom = hasScrollableRegion() ? _marginBottom : height() - 1;
    setCursorX(0);
    if (hasScrollableRegion())
        diag2("csi insert line ", _cursorY, convertViewLineToRawLine(_cursorY));
    else
        diag2("csi insert line ", convertViewLineToRawLine(_cursorY));
    scrollRegionDown(_cursorY, bottom, n);
}

void Buffer::deleteLines(int n)
{
    if (hasScrollableRegion() && !isInScrollableRegion())
        return;
    const int bottom = hasScrollableRegion() ? _marginBottom : height() - 1;
    setCursorX(0);
    diag2("csi delete line ", convertViewLineToRawLine(_cursorY));
    scrollRegionUp(_cursorY, bottom, n);
}

void Buffer::eraseLine()
{
    diag2("csi erase ", _cursorY, convertViewLineToRawLine(_cursorY));
    currentLine().erase(templateAttr(), 0, width());
}

void Buffer::eraseLineToCursor()
{
    currentLine().erase(templateAttr(), 0, std::min(_cursorX + 1, width()));
}

void Buffer::eraseLineFromCursor()
{
    // With a wrap pending, this erases the last column rather than nothing.
    currentLine().erase(templateAttr(), std::min(_cursorX, width() - 1), width());
}

void Buffer::eraseDisplay()
{
    const int w = width();
    const uint32_t attr = templateAttr();
    for (int row = 0; row < height() && row < lineCount(); ++row)
        _lines[convertViewLineToRawLine(row)].erase(attr, 0, w);
}

void Buffer::eraseDisplayToCursor()
{
    eraseLineToCursor();
    const int w = width();
    const uint32_t attr = templateAttr();
    for (int row = 0; row < _cursorY; ++row)
        getViewLine(row).erase(attr, 0, w);
}

void Buffer::eraseDisplayFromCursor()
{
    eraseLineFromCursor();
    const int w = width();
    const uint32_t attr = templateAttr();
    for (int row = _cursorY + 1; row < height() && row < lineCount(); ++row)
        _lines[convertViewLineToRawLine(row)].erase(attr, 0, w);
}

// ---- whole buffer ----

void Buffer::clear()
{
    _lines.clear();
    _scrollOffsetFromBottom = 0;
}

void Buffer::addLine(BufferLine line)
{
    const std::optional<int> limit = _terminal.maxLines();
    if (limit && lineCount() >= *limit) {
        const int drop = lineCount() - *limit + 1;
        _lines.popFront(drop);
        _terminal.reportLinesRemoved(*this, drop);
    }
    _lines.pushBack() = std::move(line);
}

void Buffer::clearScrollback()
{
    const int len = lineCount();
    const int h = height();
    if (len > h) {
        _lines.popFront(len - h);
        _scrollOffsetFromBottom = std::min(_scrollOffsetFromBottom, 0);
        _terminal.reportLinesRemoved(*this, len - h);
    }
}

void Buffer::fitAfterResize(int cursorRaw, bool widthChanged)
{
    const int h = height();
    if (widthChanged && _cursorX >= width())
        _cursorX = width() - 1;
    // When the screen got shorter than the rows below the cursor, empty lines
    // under the cursor give way so that the cursor's line stays on screen.
    while (lineCount() > h && cursorRaw < lineCount() - h && cursorRaw < lineCount() - 1
           && _lines[lineCount() - 1].isBlank())
        _lines.popBack(1);
    int len = lineCount();
    const int view = len < h ? cursorRaw : cursorRaw + h - len;
    setCursorY(view);
}

// Marks the indexes in use for AttrTable::compact(), whose map then goes to remapAttrs(). The
// saved cursor's attribute counts as used, or restoreCursor() could set an index that has changed
// its meaning.
void Buffer::markAttrs(std::vector<bool> &live) const
{
    for (int i = 0; i < lineCount(); ++i)
        for (const Cell &c : _lines[i].cells)
            if (c.attr() < live.size())
                live[c.attr()] = true;
    if (_savedCellAttr && *_savedCellAttr < live.size())
        live[*_savedCellAttr] = true;
}

// The lines keep their stamps: the same attributes under new indexes are no change.
void Buffer::remapAttrs(const std::vector<uint32_t> &map)
{
    // An index beyond the map falls back to the default attribute.
    for (int i = 0; i < lineCount(); ++i)
        for (Cell &c : _lines[i].cells)
            c.setAttr(c.attr() < map.size() ? map[c.attr()] : AttrTable::kDefault);
    if (_savedCellAttr)
        _savedCellAttr = *_savedCellAttr < map.size() ? map[*_savedCellAttr] : AttrTable::kDefault;
}

} // namespace termweave
