#pragma once

#include <termweave/buffer/buffer_line.h>
#include <termweave/utli/charset.h>

#include <optional>
#include <vector>

namespace termweave {

class Terminal;

struct ScrollRange {
    int top;    // first raw line, inclusive
    int bottom; // raw line after the last, exclusive
};

// One screen with its scroll-back. The screen is the tail of `lines`; lines
// leave only at the top (line limit, clearScrollback, clear) and every
// removal is reported through the terminal's onBufferChange.
//
// Raw line = index into the lines (0 = oldest); view line = screen row.
class Buffer {
public:
    explicit Buffer(Terminal &terminal);

    Charset charset;

    // Reading and mapping.
    int lineCount() const { return _lines.size(); }
    BufferLine &line(int raw) { return _lines[raw]; }
    const BufferLine &line(int raw) const { return _lines[raw]; }
    int cursorX() const;
    int cursorY() const { return _cursorY; }
    // Unclamped column: equals the width while a wrap is pending.
    int rawCursorX() const { return _cursorX; }
    int convertViewLineToRawLine(int view) const;
    int convertViewLineToRawLine2(int view) const;
    int convertRawLineToViewLine(int raw) const;
    BufferLine &getViewLine(int view);
    BufferLine &currentLine() { return getViewLine(_cursorY); }
    int currentLineIndex() const;
    const Cell *getRawCell(int x, int raw) const;
    const Cell *getCell(int x, int view) const;
    const Cell *getCellUnderCursor() const;
    int getFirstVisibleLine() const;
    std::vector<const BufferLine *> getVisibleLines() const;
    int getLastVisibleLine() const;

    // Cursor.
    void setCursorX(int x);
    void setCursorY(int y);
    void moveCursorY(int n);
    void setPosition(int x, int y);
    void movePosition(int dx, int dy);
    // Vertical moves that stop at the scroll region's margins when the cursor is inside it.
    void cursorUp(int n);
    void cursorDown(int n);
    void carriageReturn();
    void backspace();
    void saveCursor();
    void restoreCursor();

    // Writing.
    void writeChar(char32_t codePoint, bool insert = false);
    // Writes a run of printable code points (no controls) at the cursor.
    void print(const char32_t *text, size_t n, bool insert);
    // Code point most recently written (for repeat); 0 when none.
    char32_t lastPrinted() const { return _lastPrinted; }

    // Line feeds and scrolling.
    void newLine();
    void index();
    void reverseIndex();
    void areaScrollUp(int n);
    void areaScrollDown(int n);
    ScrollRange getAreaScrollRange();
    bool hasScrollableRegion() const;
    bool isInScrollableRegion() const;
    void setVerticalMargins(int top, int bottom);
    void resetVerticalMargins();
    void initVerticalMargins();
    int marginTop() const { return _marginTop; }
    int marginBottom() const { return _marginBottom; }
    int scrollOffsetFromBottom() const { return _scrollOffsetFromBottom; }
    void setScrollOffsetFromBottom(int n);
    void setScrollOffsetFromTop(int n);

    // Editing.
    void insertBlankCharacters(int n);
    void eraseCharacters(int n);
    void deleteChars(int n);
    void insertLines(int n);
    void deleteLines(int n);
    void eraseLine();
    void eraseLineToCursor();
    void eraseLineFromCursor();
    void eraseDisplay();
    void eraseDisplayToCursor();
    void eraseDisplayFromCursor();

    // Whole buffer.
    // Removes every line (the screen rows come back as they are written).
    void clear();
    // Appends a line laid out by the caller below the last one, as views that
    // build their rows themselves do; the line limit applies as to any new line.
    void addLine(BufferLine line);
    void clearScrollback();
    // Keeps the cursor's line on screen after the height shrank (see Terminal::resize).
    void fitAfterResize(int cursorRaw, bool widthChanged);

    // Remaps attribute indexes after the terminal compacted its attribute table.
    void remapAttrs(const std::vector<uint32_t> &map);
    void markAttrs(std::vector<bool> &live) const;

private:
    int width() const;
    int height() const;
    uint32_t templateAttr() const;
    void appendLine();
    // Creates lines so that screen rows 0..row exist.
    void ensureRows(int row);
    void wrapIfPending();
    void scrollRegionUp(int top, int bottom, int n);
    void scrollRegionDown(int top, int bottom, int n);
    void fixWideAt(BufferLine &line, int x);
    void truncateAtEdge(BufferLine &line);
    void printSlow(char32_t c, bool insert);
    void attachMark(char32_t c);
    static constexpr int kNoValue = -0x7FFFFFFF;
    void diag(const char *prefix, int a, int b, int c) const;
    void diag2(const char *prefix, int a, int b = kNoValue) const;

    Terminal &_terminal;
    LineRing _lines;
    int _cursorX = 0;
    int _cursorY = 0;
    std::optional<int> _savedCursorX;
    std::optional<int> _savedCursorY;
    std::optional<uint32_t> _savedCellAttr;
    int _scrollOffsetFromBottom = 0;
    int _marginTop = 0;
    int _marginBottom = 0;
    int _requestedMarginBottom = 0;
    char32_t _lastPrinted = 0;
};

} // namespace termweave
