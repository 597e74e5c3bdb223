/*
 * Searches a terminal's buffer line by line and turns a hit into the terminal's selection. The
 * find bar's calls go through inSelectedSession, which supplies the selected session's terminal
 * and scroller to the static findNext or findPrevious. These turn each line into a FindLine with
 * readLine, let _findStr look for the text and pass a hit to selectHit. No search position is
 * stored: the selection left by one hit is where the next search starts.
 */
#include "mgr/find_mgr.h"

#include "app.h"
#include "mgr/connection_mgr.h"
#include "putty/putty_terminal.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <QChar>

#include <algorithm>

namespace {

// Simple per-code-point lower-casing: a full mapping may change the length
// (U+0130 becomes two code points) and so shift every later hit.
std::u32string lowered(std::u32string text)
{
    // Replaces each code point by exactly one other, so indexes found in the lowered text also
    // hold for the FindLine's columns and widths.
    for (char32_t& c : text) {
        c = QChar::toLower(c);
    }
    return text;
}

std::u32string toU32(const QString& text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::u32string toU32(const std::string& utf8)
{
    return toU32(QString::fromStdString(utf8));
}

// Selects the hit's cells and shows its line.
void selectHit(termweave::Terminal& terminal, const FindLine& line, int lineIndex, int index, int length,
               const FindMgr::EnsureVisible& ensureVisible)
{
    // Needs a non-empty hit that lies wholly inside the line, as the callers ensure by refusing
    // empty search text.
    const int last = index + length - 1;
    const termweave::Position from{line.columns.at(index), lineIndex};
    // The end is the last cell covered, not the first character's cell: a final wide character at
    // column 5 with width 2 ends the selection at column 6. A width of 0 is treated as 1.
    const termweave::Position to{line.columns.at(last) + std::max(line.widths.at(last), 1) - 1, lineIndex};
    termweave::XtermHelper(terminal).selectText(from, to);
    if (ensureVisible) {
        ensureVisible(lineIndex);
    }
}

} // namespace

int FindLine::indexAt(int column) const
{
    // Relies on columns never decreasing, which readLine ensures. With a wide character at column
    // 0 the columns begin 0, 2, so column 1 gives index 1.
    const auto it = std::lower_bound(columns.begin(), columns.end(), column);
    return static_cast<int>(it - columns.begin());
}

void FindMgr::showFindBox()
{
    // Listeners hear only of a real opening, whereas onFindClose notifies each time.
    if (visible) {
        return;
    }
    visible = true;
    emit changed();
}

void FindMgr::onFindClose()
{
    visible = false;
    emit changed();
}

bool FindMgr::onFindNext(const FindBoxOption& option)
{
    return inSelectedSession(option, &FindMgr::findNext);
}

bool FindMgr::onFindPrevious(const FindBoxOption& option)
{
    return inSelectedSession(option, &FindMgr::findPrevious);
}

bool FindMgr::inSelectedSession(const FindBoxOption& option, Search search)
{
    Connection* connection = app.connectionMgr ? app.connectionMgr->getSelectedConnection() : nullptr;
    if (!connection) {
        return false;
    }
    termweave::XtermController* scroller = connection->xtermController;
    // The search runs to its end inside this call, so the captured scroller pointer is not kept
    // beyond it.
    return search(connection->terminal->terminal(), option, [scroller](int line) { scroller->ensureVisible(line); });
}

bool FindMgr::findNext(termweave::Terminal& terminal, const FindBoxOption& option, const EnsureVisible& ensureVisible)
{
    // Counted in code points like FindLine's entries; QString's own size would count a non-BMP
    // character twice.
    const int length = static_cast<int>(toU32(option.text).size());
    if (length == 0) {
        return false;
    }
    const termweave::XtermHelper reader(terminal);
    int startLine = reader.getFirstVisibleLine();
    int startIndex = 0;
    // In "foo bar foo" with the first "foo" selected, the start is 0 + 3 = 3 and the next hit is
    // at 8. A start beyond the line's end finds nothing there, and the loop goes on with the next
    // line at index 0.
    if (reader.isSelected()) {
        const termweave::Position start = reader.getSelectionPostionStart();
        startLine = start.y;
        // Just after the selected text, so that repeated searches walk on.
        startIndex = readLine(terminal, startLine).indexAt(start.x)
                     + static_cast<int>(toU32(reader.getSelectionText()).size());
    }
    const int count = reader.getLineCount();
    for (int lineIndex = std::max(startLine, 0); lineIndex < count; ++lineIndex) {
        const FindLine line = readLine(terminal, lineIndex);
        const int size = static_cast<int>(line.text.size());
        const int c = _findStr(line.text, option, lineIndex == startLine ? startIndex : 0, false);
        if (c >= 0 && c < size) {
            selectHit(terminal, line, lineIndex, c, length, ensureVisible);
            return true;
        }
    }
    return false;
}

bool FindMgr::findPrevious(termweave::Terminal& terminal, const FindBoxOption& option,
                           const EnsureVisible& ensureVisible)
{
    const int length = static_cast<int>(toU32(option.text).size());
    if (length == 0) {
        return false;
    }
    const termweave::XtermHelper reader(terminal);
    int startLine = reader.getFirstVisibleLine();
    int before = 0;
    if (reader.isSelected()) {
        const termweave::Position start = reader.getSelectionPostionStart();
        startLine = start.y;
        before = readLine(terminal, startLine).indexAt(start.x);
    }
    for (int lineIndex = std::min(startLine, reader.getLineCount() - 1); lineIndex >= 0; --lineIndex) {
        const FindLine line = readLine(terminal, lineIndex);
        const int size = static_cast<int>(line.text.size());
        // Starting one entry before the selection keeps the current hit from being found again:
        // with a hit selected at index 8 the search begins at 7. When before is 0 the start is -1,
        // which _findStr rejects, so the search moves to the line above; without a selection that
        // skips the first visible line itself.
        const int c = _findStr(line.text, option, lineIndex == startLine ? before - 1 : size, true);
        if (c >= 0 && c < size) {
            selectHit(terminal, line, lineIndex, c, length, ensureVisible);
            return true;
        }
    }
    return false;
}

FindLine FindMgr::readLine(const termweave::Terminal& terminal, int line)
{
    FindLine out;
    const termweave::Buffer& buffer = terminal.buffer();
    if (line < 0 || line >= buffer.lineCount()) {
        return out;
    }
    const termweave::BufferLine& cells = buffer.line(line);
    for (int x = 0; x < cells.length(); ++x) {
        const termweave::Cell& cell = cells.cells[static_cast<size_t>(x)];
        if (cell.width() == 0) {
            continue; // the second half of a wide character
        }
        // An empty cell still gets an entry, so gaps between words count as spaces for the
        // whole-word test.
        if (!cell.hasCodePoint() || cell.codePoint() == 0) {
            out.text.push_back(U' ');
            out.columns.push_back(x);
            out.widths.push_back(cell.width());
            continue;
        }
        // One cell may hold several code points: a letter with a combining mark at column 3 gives
        // two entries, both with column 3.
        for (char32_t c : cells.textAt(x)) {
            out.text.push_back(c);
            out.columns.push_back(x);
            out.widths.push_back(cell.width());
        }
    }
    // A line holds cells only as far as it was written; the rest of the
    // screen's width reads as blanks, so a word that ends the written part is
    // not mistaken for one that ends the line.
    for (int x = cells.length(); x < terminal.viewWidth(); ++x) {
        out.text.push_back(U' ');
        out.columns.push_back(x);
        out.widths.push_back(1);
    }
    return out;
}

int FindMgr::_findStr(const std::u32string& line, const FindBoxOption& option, int start, bool backward)
{
    std::u32string text = line;
    std::u32string search = toU32(option.text);
    const int size = static_cast<int>(text.size());
    const int length = static_cast<int>(search.size());
    // Checked before the loop because a negative start would become a huge unsigned position in
    // the casts below.
    if (start < 0 || start > size || length > size) {
        return -1;
    }
    if (!option.matchCase) {
        text = lowered(std::move(text));
        search = lowered(std::move(search));
    }
    for (;;) {
        const size_t found = backward ? text.rfind(search, static_cast<size_t>(start))
                                      : text.find(search, static_cast<size_t>(start));
        if (found == std::u32string::npos) {
            return -1;
        }
        const int r = static_cast<int>(found);
        if (!option.wholeWord || r == 0 || r + length == size) {
            return r;
        }
        // Both neighbours exist here, since hits at either end have already returned. For "cat" in
        // "concat cat x" the hit at 3 is rejected for the "n" before it, and the one at 7 is
        // accepted.
        if (text[static_cast<size_t>(r - 1)] == U' ' && text[static_cast<size_t>(r + length)] == U' ') {
            return r;
        }
        // Not a whole word: look again one search-text length further on.
        start += backward ? -length : length;
        // Stepping by the search length takes start out of range in the end, which bounds the
        // loop; a length of 0 would never move it.
        if (start < 0 || start > size || length == 0) {
            return -1;
        }
    }
}
