/*
 * Shows a terminal in a Qt scroll area and passes keys, input method text, mouse drags and size
 * changes on to it. Settings from the controller become fonts and a cell size, and that cell size
 * with the gutter width converts between pixels and cells for painting, selection and the input
 * method alike. The scroll bar counts lines: moving it sets the buffer's scroll offset, and the
 * offset is written back to the bar. Terminal resizing and scrolling after new lines are put off
 * with zero timers until the current event is done.
 */
#include <termweave/frontend/terminal_view.h>

#include <termweave/frontend/font_fallback.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace termweave {

namespace {

constexpr QRgb kCursorColour = 0xFFAEAFAD;

QColor argb(uint32_t v)
{
    return QColor::fromRgba(v);
}

// Values below 10, zero included, count as one digit.
int digits(int n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

} // namespace

QStringList fontFamiliesWithFallback(const QString &family)
{
    static const QStringList fallbacks = {
        "Monaco", "Droid Sans Mono", "Noto Sans Mono", "Roboto Mono", "Consolas", "Noto Sans Mono CJK SC",
        "Noto Sans Mono CJK TC", "Noto Sans Mono CJK KR", "Noto Sans Mono CJK JP", "Noto Sans Mono CJK HK",
        "Noto Color Emoji", "Noto Sans Symbols", "Roboto", "Ubuntu", "Cantarell", "DejaVu Sans", "Liberation Sans",
        "Arial", "Droid Sans Fallback", "Cascadia Mono", "Arial Unicode MS", "sans-serif", "monospace",
    };
    QStringList families;
    // The wanted family leads the list only if it is installed; the names after it supply glyphs
    // that it lacks.
    families << (family.isEmpty() || !QFontDatabase::hasFamily(family) ? fixedPitchFamily() : family);
    families << fallbacks;
    return families;
}

QString fixedPitchFamily()
{
    // The platform's fixed font is often named by a generic alias
    // ("monospace") that is no installed family: the first installed family
    // of the fallbacks, a proportional one, would then draw every cell.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // QFontInfo names the family actually matched, not the one asked for.
    return QFontInfo(font).family();
}

// Both pointers are kept and used by the event handlers, so controller and terminal must stay
// valid while the view handles events.
TerminalView::TerminalView(TerminalViewController *controller, Terminal *terminal,
                           std::function<void(int, int)> onResize, QWidget *parent)
    : QAbstractScrollArea(parent), _controller(controller), _terminal(terminal), _onResize(std::move(onResize))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt then does not clear the viewport before painting, so paintEvent() has to fill all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // A bar that is always there keeps the viewport width, and so the column count, from changing
    // when scroll-back first appears.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    // A slim grey thumb, always shown.
    verticalScrollBar()->setStyleSheet(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: grey; border-radius: 4px; min-height: 16px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
    // Comes before any size handling, since columns and rows are worked out from the cell size
    // measured here.
    applyController();
    _terminal->addListener(this);
    connect(_controller, &TerminalViewController::changed, this, [this] {
        applyController();
        // No real size equals -1, so checkSize() cannot return early and reports the size again
        // even if columns and rows come out the same.
        _lastColumns = _lastRows = -1;
        checkSize();
        viewport()->update();
    });
}

void TerminalView::applyController()
{
    QFont base;
    base.setFamilies(fontFamiliesWithFallback(_controller->fontFamily));
    base.setStyleHint(QFont::Monospace);
    // Qt accepts only positive pixel sizes; 13.6 is rounded to 14.
    base.setPixelSize(std::max(1, static_cast<int>(std::lround(_controller->fontSize))));
    base.setWeight(_controller->fontWeight);
    // The index is a set of bits, 1 for bold, 2 for italic and 4 for underline, so bold underlined
    // text uses font 5. fontFor() builds the same index.
    for (int i = 0; i < 8; ++i) {
        QFont f = base;
        // Bold is relative to the configured weight: 400 gives 500, and 900 is the ceiling.
        if (i & 1)
            f.setWeight(static_cast<QFont::Weight>(std::min(900, static_cast<int>(_controller->fontWeight) + 100)));
        f.setItalic(i & 2);
        f.setUnderline(i & 4);
        _fonts[static_cast<size_t>(i)] = f;
    }
    for (size_t i = 0; i < 8; ++i) {
        _rawFonts[i] = QRawFont::fromFont(_fonts[i]);
        _asciiReady[i] = false;
        if (!_rawFonts[i].isValid())
            continue;
        QString ascii;
        for (char16_t c = 0x20; c < 0x7F; ++c)
            ascii += QChar(c);
        const QList<quint32> glyphs = _rawFonts[i].glyphIndexesForString(ascii);
        // The table needs one glyph for each of the 95 characters from 0x20 to 0x7E.
        if (glyphs.size() != 95)
            continue;
        bool complete = true;
        for (int k = 0; k < 95; ++k) {
            _asciiGlyphs[i][static_cast<size_t>(k)] = glyphs[k];
            // Glyph 0 means that the font lacks the character. That is tolerated for the space,
            // which draws nothing; with anything else missing the variant is drawn with
            // drawText(), which can fall back to other fonts.
            complete = complete && (glyphs[k] != 0 || k == 0);
        }
        _asciiReady[i] = complete;
    }
    // Layouts depend on the font: a font change empties the cache.
    _layouts.clear();
    // Measured on the plain font alone, so all eight variants share one grid.
    _cellSize = measureCellSize();
    _ascent = QFontMetricsF(_fonts[0]).ascent();
}

CellSize measureCellSize(const QFont &font)
{
    const QFontMetricsF fm(font);
    // Averaging over a long string keeps the fraction of a pixel in the advance; an error in one
    // cell would add up across a row.
    const double width = fm.horizontalAdvance(QString(10000, QLatin1Char('x')));
    CellSize s;
    s.charWidth = width / 10000.0;
    s.charHeight = fm.height();
    s.cellWidth = s.charWidth;
    s.letterSpacing = 0;
    // A tenth is added as line spacing: a font height of 20 gives cells of 22.
    s.cellHeight = s.charHeight * 1.1;
    s.lineSpacing = s.cellHeight - s.charHeight;
    return s;
}

CellSize TerminalView::measureCellSize() const
{
    // The qualified name reaches the free function; the bare name would find this member.
    return termweave::measureCellSize(_fonts[0]);
}

int TerminalView::gutterWidth() const
{
    if (!_controller->showLineNumbers)
        return 5;
    return static_cast<int>(8 + digits(_terminal->getLastVisibleLine()) * _cellSize.cellWidth + 5);
}

Position TerminalView::getMouseOffset(double x, double y) const
{
    // floor() rather than a plain cast, so that a point in the gutter gives column -1 and not 0.
    const int column = static_cast<int>(std::floor((x - gutterWidth()) / _cellSize.cellWidth));
    const int row = static_cast<int>(std::floor(y / _cellSize.cellHeight));
    // Uses the mapping that includes the scroll offset, so a selection is tied to lines of the
    // buffer and not to rows on screen.
    return {column, _terminal->buffer().convertViewLineToRawLine2(row)};
}

// ---- size and scrolling ----

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    checkSize();
}

// A viewport 805 pixels wide with cells of 9 holds 89 columns, or 83 with line numbers on. The
// callback runs at once, while the terminal itself is resized later with the values captured here.
void TerminalView::checkSize()
{
    const double w = viewport()->width();
    const double h = viewport()->height();
    int columns = static_cast<int>(std::floor(w / _cellSize.cellWidth));
    if (_controller->showLineNumbers)
        columns -= 6;
    int rows = static_cast<int>(std::floor(h / _cellSize.cellHeight));
    // A window shrunk below one cell (or below the line numbers) still has a
    // terminal of one cell: plink and the remote side take no smaller size.
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    if (columns == _lastColumns && rows == _lastRows)
        return;
    _lastColumns = columns;
    _lastRows = rows;
    if (_onResize)
        _onResize(columns, rows);
    // The terminal follows after the current event, not in the middle of a layout.
    QTimer::singleShot(0, this, [this, columns, rows] {
        _terminal->resize(columns, rows);
        updateScrollRange();
    });
}

void TerminalView::updateScrollRange()
{
    const int len = _terminal->buffer().lineCount();
    const int rows = std::max(_terminal->viewHeight(), 1);
    QScrollBar *bar = verticalScrollBar();
    // Without the block, setting range and value would call scrollContentsBy() and change the very
    // offset being shown.
    const QSignalBlocker block(bar);
    bar->setRange(0, std::max(0, len - rows));
    bar->setPageStep(rows);
    // The bar's value is the raw line at the top: 100 lines, 24 rows and offset 10 give 66 out of
    // a maximum of 76.
    bar->setValue(std::max(0, len - rows - _terminal->buffer().scrollOffsetFromBottom()));
}

// The range is brought up to date first so that the maximum is current. setValue() then runs with
// signals on, and it is scrollContentsBy() that moves the buffer's offset.
void TerminalView::scrollToBottom()
{
    updateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TerminalView::scrollToTopLine(int line)
{
    updateScrollRange();
    verticalScrollBar()->setValue(line);
}

// Replaces the usual shifting of pixels: the bar counts lines, so the deltas are ignored, the
// offset is worked out from the bar's value and the view is repainted.
void TerminalView::scrollContentsBy(int, int)
{
    Buffer &b = _terminal->buffer();
    b.setScrollOffsetFromBottom(b.lineCount() - _terminal->visibleHeight() - verticalScrollBar()->value());
    viewport()->update();
}

// Update requests are merged by Qt, so a burst of changes costs few paints. Output that leaves the
// line count unchanged does not scroll, so a reader further up keeps the place.
void TerminalView::terminalChanged()
{
    viewport()->update();
    const int len = _terminal->buffer().lineCount();
    if (len != _lastLineCount) {
        _lastLineCount = len;
        // New lines bring the view to the bottom, once, after the current event.
        if (!_scrollToBottomPending) {
            _scrollToBottomPending = true;
            QTimer::singleShot(0, this, [this] {
                _scrollToBottomPending = false;
                scrollToBottom();
            });
        }
    }
}

// ---- painting ----

const QFont &TerminalView::fontFor(const CellAttr &attr) const
{
    return _fonts[static_cast<size_t>((attr.bold() ? 1 : 0) | (attr.italic() ? 2 : 0) | (attr.underline() ? 4 : 0))];
}

const QStaticText &TerminalView::layoutFor(quint64 key, const QString &text, const QFont &font)
{
    if (QStaticText *cached = _layouts.object(key))
        return *cached;
    auto *layout = new QStaticText(text);
    layout->setTextFormat(Qt::PlainText);
    layout->setPerformanceHint(QStaticText::AggressiveCaching);
    layout->prepare(QTransform(), font);
    _layouts.insert(key, layout);
    // The cache owns the layout from insert() on and may delete older ones to make room, so the
    // reference should not be kept across another call.
    return *_layouts.object(key);
}

// The order of the layers matters: the cursor covers backgrounds but lies under the text, and the
// translucent selection goes over everything.
void TerminalView::paintEvent(QPaintEvent *)
{
    ++_paintCount;
    _terminal->dirty(); // consumed: this paint shows every change so far
    QPainter p(viewport());
    const TerminalTheme &theme = _terminal->theme();
    p.fillRect(viewport()->rect(), argb(theme.background | 0xFF000000u));

    const Buffer &buffer = _terminal->buffer();
    const std::vector<const BufferLine *> lines = buffer.getVisibleLines();
    const double cw = _cellSize.cellWidth;
    const double ch = _cellSize.cellHeight;
    const int g = gutterWidth();
    const int width = _terminal->viewWidth();
    const uint32_t fgDefault = theme.foreground;
    const uint32_t bgDefault = theme.background;

    // Defaults are filled in before the swap, so inverse text without colours of its own still
    // comes out inverted.
    auto colours = [&](const CellAttr &a) {
        uint32_t fg = a.fgColor().isNone() ? fgDefault : a.fgColor().value(theme);
        uint32_t bg = a.bgColor().isNone() ? bgDefault : a.bgColor().value(theme);
        if (a.inverse())
            std::swap(fg, bg);
        return std::pair<uint32_t, uint32_t>(fg, bg);
    };

    // 1. Backgrounds, merged over runs of one colour.
    for (size_t i = 0; i < lines.size(); ++i) {
        const BufferLine &line = *lines[i];
        const int n = std::min(line.length(), width);
        int j = 0;
        while (j < n) {
            const Cell &c = line.cells[j];
            if (!c.hasAttr() || c.width() == 0) {
                ++j;
                continue;
            }
            const uint32_t bg = colours(_terminal->attrOf(c)).second;
            int k = j + 1;
            // Cells of width 0 join the run whatever their attribute, so the second column of a
            // wide character is coloured too.
            while (k < n && line.cells[k].hasAttr()
                   && (line.cells[k].width() == 0 || colours(_terminal->attrOf(line.cells[k])).second == bg))
                ++k;
            // One extra pixel each way closes gaps between neighbours when cell sizes are
            // fractional.
            p.fillRect(QRectF(g + j * cw, i * ch, (k - j) * cw + 1, ch + 1), argb(bg));
            j = k;
        }
    }

    // 2. Cursor: a filled block with focus, an outline without.
    if (_terminal->showCursor()) {
        const int row = buffer.convertRawLineToViewLine(buffer.currentLineIndex());
        // In a view scrolled back far enough, the cursor's row lies below the last one and no
        // cursor is drawn.
        if (row >= 0 && row < _terminal->viewHeight()) {
            const Cell *under = buffer.getCellUnderCursor();
            const double w = under ? cw * under->width() : cw;
            const QRectF r(g + cw * buffer.cursorX(), row * ch, w, ch);
            if (hasFocus()) {
                p.fillRect(r, QColor::fromRgba(kCursorColour));
            } else {
                p.setPen(QPen(QColor::fromRgba(kCursorColour), 1));
                p.setBrush(Qt::NoBrush);
                // A one-pixel pen is centred on its path; half a pixel inwards keeps the outline
                // inside the cell.
                p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            }
        }
    }

    // 3. Line numbers and text. Plain ASCII runs of one attribute are drawn in
    // one call; other characters come from the layout cache, one cell each.
    const int first = buffer.getFirstVisibleLine();
    // Cached layouts are drawn in the painter's font, not the one they were
    // prepared with: set it before each, changing it only when it differs.
    const QFont *painterFont = nullptr;
    // Comparing addresses is enough, because the fonts passed in are elements of _fonts.
    auto useFont = [&](const QFont &font) {
        if (painterFont != &font) {
            p.setFont(font);
            painterFont = &font;
        }
    };
    QString run;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    for (size_t i = 0; i < lines.size(); ++i) {
        const double top = i * ch;
        if (_controller->showLineNumbers) {
            const int number = first + 1 + static_cast<int>(i);
            p.setPen(QColor(Qt::gray));
            useFont(_fonts[0]);
            // The top bit keeps line numbers apart from character keys, which use the low 35 bits.
            p.drawStaticText(QPointF(5, top), layoutFor(0x8000000000000000ull | static_cast<quint64>(number),
                                                        QString::number(number), _fonts[0]));
        }
        const BufferLine &line = *lines[i];
        const int n = std::min(line.length(), width);
        int j = 0;
        while (j < n) {
            const Cell &c = line.cells[j];
            if (!c.hasAttr() || !c.hasCodePoint() || c.width() == 0) {
                ++j;
                continue;
            }
            const CellAttr &a = _terminal->attrOf(c);
            if (a.invisible()) {
                ++j;
                continue;
            }
            QColor fg = argb(colours(a).first);
            if (a.faint())
                fg.setAlphaF(fg.alphaF() / 2);
            p.setPen(fg);
            const QFont &font = fontFor(a);
            const char32_t cp = c.codePoint();
            // A line with marks goes cell by cell, since a run carries base characters only and
            // would lose them.
            if (cp >= 0x20 && cp < 0x7F && !line.hasMarks()) {
                int k = j;
                while (k < n && line.cells[k].attr() == c.attr() && line.cells[k].hasCodePoint()
                       && line.cells[k].codePoint() >= 0x20 && line.cells[k].codePoint() < 0x7F)
                    ++k;
                // fontFor() returns a reference into _fonts, so the distance from its start is the
                // variant's index.
                const size_t variant = static_cast<size_t>(&font - _fonts.data());
                if (_asciiReady[variant]) {
                    glyphs.resize(k - j);
                    positions.resize(k - j);
                    for (int m = j; m < k; ++m) {
                        glyphs[m - j] = _asciiGlyphs[variant][line.cells[m].codePoint() - 0x20];
                        // Each glyph is placed by its column, so the text stays on the grid
                        // whatever advance the font gives it.
                        positions[m - j] = QPointF((m - j) * cw, 0);
                    }
                    QGlyphRun glyphRun;
                    glyphRun.setRawFont(_rawFonts[variant]);
                    glyphRun.setGlyphIndexes(glyphs);
                    glyphRun.setPositions(positions);
                    glyphRun.setUnderline(a.underline());
                    // Glyph runs and drawText() are placed by the baseline, hence the ascent;
                    // drawStaticText() takes the top edge.
                    p.drawGlyphRun(QPointF(g + j * cw, top + _ascent), glyphRun);
                } else {
                    run.clear();
                    for (int m = j; m < k; ++m)
                        run += QChar(static_cast<char16_t>(line.cells[m].codePoint()));
                    useFont(font);
                    p.drawText(QPointF(g + j * cw, top + _ascent), run);
                }
                j = k;
                continue;
            }
            const std::u32string text = line.textAt(j);
            const QString qtext = QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
            if (text.size() == 1) {
                // The key joins code point and style: a bold underlined U+00E9 is 5 in the upper
                // half and 0xE9 in the lower. Colour comes from the pen and needs no part in it.
                // Text with marks is not cached, as the key could not tell it from the bare
                // character.
                const quint64 key = static_cast<quint64>(cp) | (static_cast<quint64>(a.bold() | a.italic() << 1
                                                                                     | a.underline() << 2)
                                                                 << 32);
                useFont(font);
                p.drawStaticText(QPointF(g + j * cw, top), layoutFor(key, qtext, font));
            } else {
                useFont(font);
                p.drawText(QPointF(g + j * cw, top + _ascent), qtext);
            }
            ++j;
        }
    }

    // 4. Selection.
    const Selection &sel = _terminal->selection;
    if (sel.isComplete()) {
        const QColor shade(255, 255, 255, 77);
        for (int row = 0; row < _terminal->viewHeight(); ++row) {
            const int raw = buffer.convertViewLineToRawLine2(row);
            int j = 0;
            while (j < width) {
                int k = j;
                while (k < width && sel.contains({k, raw}))
                    ++k;
                if (k > j) {
                    p.fillRect(QRectF(g + j * cw, row * ch, (k - j) * cw, ch), shade);
                    j = k;
                } else {
                    ++j;
                }
            }
        }
    }
}

// ---- keys and text ----

bool TerminalView::focusNextPrevChild(bool)
{
    // Tab belongs to the remote host, not to focus navigation.
    return false;
}

void TerminalView::keyPressEvent(QKeyEvent *event)
{
    // A filter returning false keeps the key from the terminal, and the ignored event goes on to
    // the parent widget.
    if (_controller->keyFilter && !_controller->keyFilter(event)) {
        event->ignore();
        return;
    }
    _input.onKeyStroke(*event, *_terminal);
    event->accept();
    // A modifier pressed on its own (the start of a shortcut) leaves the view where it is.
    const int key = event->key();
    if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta
        && key != Qt::Key_AltGr)
        scrollToBottom();
}

void TerminalView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    // Just the committed text is sent; a composition still in progress is not passed on.
    _input.onTextEdit(event->commitString(), *_terminal);
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods place their candidate window by this rectangle, so it uses the same geometry
    // as the painted cursor.
    if (query == Qt::ImCursorRectangle) {
        const Buffer &b = _terminal->buffer();
        const int row = b.convertRawLineToViewLine(b.currentLineIndex());
        return QRectF(gutterWidth() + b.cursorX() * _cellSize.cellWidth, row * _cellSize.cellHeight,
                      _cellSize.cellWidth, _cellSize.cellHeight);
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

// ---- pointer ----

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Selection &sel = _terminal->selection;
    if (!sel.isComplete())
        setFocus(Qt::MouseFocusReason);
    else
        sel.clear();
    // A press just notes the position. The selection begins with the first move, so a plain click
    // selects nothing.
    _pressPos = event->position();
    _dragging = false;
    _terminal->refresh();
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    Selection &sel = _terminal->selection;
    if (!_dragging) {
        _dragging = true;
        // Starts from the press position, not from where the first move was noticed, so the first
        // character is not missed.
        sel.init(getMouseOffset(_pressPos.x(), _pressPos.y()));
    }
    sel.update(getMouseOffset(event->position().x(), event->position().y()));
    _terminal->refresh();
}

void TerminalView::mouseReleaseEvent(QMouseEvent *)
{
    _dragging = false;
}

void TerminalView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The cursor changes between a filled block and an outline with the focus.
    viewport()->update();
}

void TerminalView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- controller ----

TerminalView *XtermController::view() const
{
    // A view of its own comes first, then that of the scroll controller; the result may be null,
    // which scrollToLine() checks.
    if (_view)
        return _view;
    return _scrollController ? _scrollController->view() : nullptr;
}

void XtermController::scrollToLine(int line)
{
    TerminalView *shown = view();
    if (!shown || !shown->isLaidOut())
        return;
    shown->scrollToTopLine(line);
}

void XtermController::ensureVisible(int line)
{
    const int first = _terminal->buffer().getFirstVisibleLine();
    const int h = _terminal->viewHeight();
    if (line >= first && line < first + h)
        return;
    scrollToLine(std::max(0, line - h / 2));
}

} // namespace termweave
