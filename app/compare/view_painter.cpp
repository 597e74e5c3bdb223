/*
 * Paints the visible rows of a terminal view and avoids redrawing rows that did not change.
 * paint() takes one snapshot of the view, records what decides each row's pixels and compares that
 * with the previous frame. It then either paints straight onto the device or patches an image it
 * keeps and copies that. Both ways go through paintRows, whose last pass gathers glyphs in a
 * GlyphBatch and measures how far they reach outside their row. paint() uses that measure to
 * choose which neighbouring rows to redraw.
 */
#include "compare/view_painter.h"

#include "compare/compare_controller.h"

#include <termweave/frontend/font_fallback.h>
#include <termweave/frontend/terminal_view_controller.h>
#include <termweave/terminal/terminal.h>

#include <QPainter>
#include <QTransform>

#include <cmath>

using termweave::BufferLine;
using termweave::Cell;
using termweave::CellAttr;

namespace {

const QColor rowNumberColour(0xFF9E9E9E);
// Black at 77 of 255, about 30 percent, so the row and cell colours beneath stay visible.
const QColor selectionColour(0, 0, 0, 77);

QColor argb(uint32_t value)
{
    return QColor::fromRgba(value);
}

// Glyphs of consecutive cells that share a font and colour go to the
// painter as one run: the same glyphs at the same places as one layout per
// cell, with a fraction of the calls. A run with lines under, over or
// through it is drawn on its own from its cell, where the painter starts
// the lines.
class GlyphBatch {
public:
    GlyphBatch(QPainter& painter, const TextLayoutCacheV2& cache) : _painter(painter), _cache(cache)
    {
        _indexes.reserve(4096);
        _positions.reserve(4096);
    }
    // Glyphs still waiting are drawn here, so a batch must end before its painter does, and the
    // cache must not be cleared while it lives: _font is a number in the cache's font table.
    ~GlyphBatch() { flush(); }

    // Plain glyphs are stored with the cell's place already added, so one call at the origin draws
    // them all: a glyph at (0, 12) in cells at (50, 0) and (58, 0) becomes (50, 12) and (58, 12).
    // A decorated run keeps its own positions and is drawn at the cell.
    void add(const PlacedText& text, QPointF at, const QColor& colour)
    {
        for (const PlacedRun& run : text) {
            if (run.decorations) {
                // Waiting glyphs must go out before the font, colour and decorations are
                // overwritten, or they would be drawn with this run's.
                flush();
                _font = run.font;
                _colour = colour;
                _decorations = run.decorations;
                _indexes.append(QList<quint32>(run.indexes.begin(), run.indexes.end()));
                _positions.append(QList<QPointF>(run.positions.begin(), run.positions.end()));
                _open = true;
                draw(at);
                continue;
            }
            if (!_open || run.font != _font || _decorations || colour != _colour) {
                flush();
                _font = run.font;
                _colour = colour;
                _decorations = 0;
                _open = true;
            }
            const qsizetype n = run.indexes.size();
            for (qsizetype k = 0; k < n; ++k) {
                _indexes.append(run.indexes[k]);
                _positions.append(run.positions[k] + at);
            }
        }
    }

    void flush() { draw(QPointF(0, 0)); }

private:
    void draw(QPointF at)
    {
        if (!_open || _indexes.isEmpty()) {
            _open = false;
            return;
        }
        QGlyphRun run;
        run.setRawFont(_cache.font(_font));
        run.setGlyphIndexes(_indexes);
        run.setPositions(_positions);
        run.setUnderline(_decorations & PlacedRun::Underline);
        run.setOverline(_decorations & PlacedRun::Overline);
        run.setStrikeOut(_decorations & PlacedRun::StrikeOut);
        _painter.setPen(_colour);
        _painter.drawGlyphRun(at, run);
        _indexes.clear();
        _positions.clear();
        _open = false;
    }

    QPainter& _painter;
    const TextLayoutCacheV2& _cache;
    int _font = 0;
    QColor _colour;
    uint8_t _decorations = 0;
    bool _open = false;
    QList<quint32> _indexes;
    QList<QPointF> _positions;
};

} // namespace

CompareFonts CompareFonts::from(const termweave::TerminalViewController& viewController)
{
    CompareFonts fonts;
    fonts.base.setFamilies(termweave::fontFamiliesWithFallback(viewController.fontFamily));
    fonts.base.setStyleHint(QFont::Monospace);
    // At least 1, since a pixel size must be positive: 0.4 would round to 0.
    fonts.base.setPixelSize(std::max(1, static_cast<int>(std::lround(viewController.fontSize))));
    fonts.base.setWeight(viewController.fontWeight);
    // Bold is 100 above the base weight, so 400 gives 500. The cap at Black means a base of 900
    // has no heavier bold.
    const int bolder = std::min(static_cast<int>(QFont::Black), static_cast<int>(viewController.fontWeight) + 100);
    for (size_t i = 0; i < fonts.styled.size(); ++i) {
        QFont font = fonts.base;
        if (i & 1) {
            font.setWeight(static_cast<QFont::Weight>(bolder));
        }
        font.setItalic(i & 2);
        font.setUnderline(i & 4);
        fonts.styled[i] = font;
    }
    return fonts;
}

const QFont& CompareFonts::forAttr(const CellAttr& attr) const
{
    // The bits must match those the loop in from() tests: bold with underline is 1 | 4, entry 5.
    return styled[(attr.bold() ? 1u : 0u) | (attr.italic() ? 2u : 0u) | (attr.underline() ? 4u : 0u)];
}

ViewPainter::ViewPainter(termweave::Terminal& terminal, const CompareController& controller, const CompareFonts& fonts,
                         ComparePaneGeometry geometry, TextLayoutCacheV2& cache)
    : _terminal(terminal), _controller(controller), _fonts(fonts), _geometry(geometry), _cache(cache)
{
}

bool ViewPainter::shouldRepaint()
{
    return _terminal.dirty();
}

// Filled by position, so the values must keep the order of Frame's members, as must the structured
// bindings in the paint methods. The lines are pointers, so a snapshot serves one paint and must
// not be used after the terminal changes.
ViewPainter::Frame ViewPainter::frame() const
{
    return {_geometry.cell.cellWidth,      _geometry.cell.cellHeight,        _geometry.gutterWidth,
            _controller.leftOffset,        _terminal.viewWidth(),            _terminal.getFirstVisibleLine(),
            _terminal.getVisibleLines()};
}

// Must cover whatever the paint methods read for a row; a property left out could change without
// the row being redrawn. The records are reused from an earlier frame, so every field is set or
// reset on each path.
void ViewPainter::record(const Frame& f, int rowCount, std::vector<RowRecord>& rows) const
{
    const termweave::Selection& selection = _terminal.selection;
    const bool selecting = selection.isComplete();
    const CellAttr none;
    rows.resize(static_cast<size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i) {
        RowRecord& row = rows[static_cast<size_t>(i)];
        row.selected.reset();
        // Taken before the check for a line, because paintSelection also fills rows of the view
        // that have no line.
        if (selecting && i < _terminal.viewHeight()) {
            row.selected = selectedColumns(selection, f.first + i, f.o, f.c);
        }
        row.cells.clear();
        row.marked.clear();
        row.shown = i < static_cast<int>(f.lines.size());
        if (!row.shown) {
            row.colour.reset();
            row.number = 0;
            continue;
        }
        row.colour = _controller.getLineBgColor(f.first + i);
        row.number = _controller.getRealLine(f.first + i) + 1;
        const BufferLine& line = *f.lines[static_cast<size_t>(i)];
        const int end = std::min(line.length(), f.o + f.c);
        const bool marks = line.hasMarks();
        for (int j = f.o; j < end; ++j) {
            const Cell& cell = line.cells[static_cast<size_t>(j)];
            // The width takes the low two bits and must stay below 4 to keep clear of the flags. A
            // double-width cell with a code point and attributes gives 2 | 4 | 8 = 14.
            const uint8_t shape = static_cast<uint8_t>(cell.width() | (cell.hasCodePoint() ? 4 : 0) | (cell.hasAttr() ? 8 : 0));
            row.cells.push_back({cell.codePoint(), shape, cell.hasAttr() ? _terminal.attrOf(cell) : none});
            // The cell record holds a single code point, so a change in the combining marks alone
            // shows up only here.
            if (marks && !line.marksAt(j).empty()) {
                row.marked.emplace_back(j, line.textAt(j));
            }
        }
    }
}

void ViewPainter::paint(QPainter& painter, QSizeF size)
{
    const Frame f = frame();
    const int rowCount = std::max(static_cast<int>(f.lines.size()), _terminal.viewHeight());
    const QColor background = argb(_terminal.theme().background);
    _glyphsShown.resize(static_cast<size_t>(rowCount), 0);
    _reachSeen = 0;
    auto paintStraight = [&] {
        painter.fillRect(QRectF(QPointF(0, 0), size), background);
        paintRows(painter, f, {0, rowCount});
        // The image no longer matches the frame just painted, so the next frame that uses it must
        // fill it whole.
        _kept = false;
    };

    // The kept pixels stand in for a fresh paint only where they map one to
    // one onto the device's pixels and are copied as they are.
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    if (f.h <= 0 || painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || device.type() > QTransform::TxScale || scale != device.m22() || scale < 1 || scale > 8
        || scale != std::floor(scale) || device.dx() != std::floor(device.dx())
        || device.dy() != std::floor(device.dy())) {
        // An empty record has scale 0, which no frame past this check can have, so the next such
        // frame counts as new.
        _rowsShown.clear();
        _frameShown = {};
        paintStraight();
        return;
    }

    const QSize logical(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    const FrameRecord now{logical,   static_cast<int>(scale), f.w, f.h, f.g, f.o, f.c, _terminal.theme(),
                          _fonts.base, &_cache,               _cache.generation()};
    record(f, rowCount, _rowsNow);
    const bool sameFrame = now == _frameShown;

    // The pixel rows of the rows that changed, widened by how far rows reach.
    const RowRecord empty;
    // Ranges come in order of rising top, so a new one can only meet the last and merging needs no
    // search.
    std::vector<std::pair<int, int>> stale;
    int changed = 0;
    const int rowsThen = static_cast<int>(_rowsShown.size());
    for (int i = 0; sameFrame && i < std::max(rowCount, rowsThen); ++i) {
        const RowRecord& was = i < rowsThen ? _rowsShown[static_cast<size_t>(i)] : empty;
        const RowRecord& is = i < rowCount ? _rowsNow[static_cast<size_t>(i)] : empty;
        if (was == is) {
            continue;
        }
        ++changed;
        // With a row height of 18 and a reach of 3, row 2 gives 32 to 59: floor(36 - 3) - 1 and
        // ceil(54 + 1 + 3) + 1. Row 3 starts at 50, so its range joins this one as 32 to 77.
        const int top = std::max(0, static_cast<int>(std::floor(i * f.h - _reach)) - 1);
        const int bottom = std::min(logical.height(), static_cast<int>(std::ceil((i + 1) * f.h + 1 + _reach)) + 1);
        if (!stale.empty() && top <= stale.back().second) {
            stale.back().second = std::max(stale.back().second, bottom);
        } else if (top < bottom) {
            stale.emplace_back(top, bottom);
        }
    }
    // Stored before the early return below, so a frame painted straight can still be recognised
    // when it comes again. The swap leaves the old records as buffers for the next call.
    _frameShown = now;
    std::swap(_rowsShown, _rowsNow);

    // A frame that moved every row, or most (a scroll), goes straight onto
    // the device: keeping it would cost a copy that only pays off once a
    // frame stays.
    if (!sameFrame || 2 * changed > rowCount) {
        paintStraight();
        return;
    }

    std::vector<bool> painted(static_cast<size_t>(rowCount), false);
    auto repaint = [&](int top, int bottom, QPainter& into) {
        // Every row whose pixels may fall between top and bottom.
        const int from = std::max(0, static_cast<int>(std::floor((top - _reach - 2) / f.h)) - 1);
        const int to = std::min(rowCount, static_cast<int>(std::floor((bottom + _reach + 2) / f.h)) + 1);
        // The neighbours are painted whole but may only land inside the range. Outside it, their
        // glyph edges and the translucent selection would blend a second time over pixels that
        // already hold them.
        into.setClipRect(QRect(0, top, logical.width(), bottom - top));
        into.fillRect(QRect(0, top, logical.width(), bottom - top), background);
        paintRows(into, f, {from, to});
        std::fill(painted.begin() + from, painted.begin() + std::max(from, to), true);
    };
    bool whole = !_kept;
    if (_kept && !stale.empty()) {
        QPainter into(&_pixels);
        for (const auto& [top, bottom] : stale) {
            repaint(top, bottom, into);
        }
        // A row reached farther than any before: the rows it overlaps may
        // not have been painted again.
        whole = _reachSeen > _reach;
    }
    if (whole) {
        if (_pixels.size() != logical * static_cast<int>(scale)) {
            _pixels = QImage(logical * static_cast<int>(scale), QImage::Format_ARGB32_Premultiplied);
        }
        _pixels.setDevicePixelRatio(scale);
        // The wider reach is needed to choose the rows for this full paint. Measuring then starts
        // again from 0, so _reach can shrink afterwards; a patch alone must not lower it, since
        // rows it left alone may still reach that far.
        _reach = std::max(_reach, _reachSeen);
        _reachSeen = 0;
        QPainter into(&_pixels);
        repaint(0, logical.height(), into);
        _reach = _reachSeen;
        _kept = true;
    }

    uint64_t kept = 0;
    for (int i = 0; i < rowCount; ++i) {
        kept += painted[static_cast<size_t>(i)] ? 0 : static_cast<uint64_t>(_glyphsShown[static_cast<size_t>(i)]);
    }
    _cache.countKept(kept);

    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), _pixels);
    painter.restore();
}

// Each pass covers all the rows before the next begins. Done row by row, the fills of one row
// would cover descenders hanging down from the row above.
void ViewPainter::paintRows(QPainter& painter, const Frame& f, Rows rows)
{
    paintRowColours(painter, f, rows);
    paintCellBackgrounds(painter, f, rows);
    paintSelection(painter, f, rows);
    paintText(painter, f, rows);
}

void ViewPainter::paintRowColours(QPainter& painter, const Frame& f, Rows rows)
{
    const int shown = std::min(rows.to, static_cast<int>(f.lines.size()));
    for (int i = rows.from; i < shown; ++i) {
        if (const std::optional<uint32_t> colour = _controller.getLineBgColor(f.first + i)) {
            painter.fillRect(QRectF(f.g, i * f.h, f.w * f.c, f.h + 1), argb(*colour));
        }
    }
}

void ViewPainter::paintCellBackgrounds(QPainter& painter, const Frame& f, Rows rows)
{
    const auto& [w, h, g, o, c, first, lines] = f;
    const termweave::TerminalTheme& theme = _terminal.theme();
    const size_t to = std::min(static_cast<size_t>(rows.to), lines.size());
    for (size_t i = static_cast<size_t>(rows.from); i < to; ++i) {
        const std::vector<Cell>& cells = lines[i]->cells;
        const int end = std::min(static_cast<int>(cells.size()), o + c);
        const double y = static_cast<double>(i) * h;
        // Neighbouring cells of one colour are filled as one rectangle that
        // covers exactly what their own overlapping rectangles would.
        double runLeft = 0;
        double runRight = 0;
        std::optional<uint32_t> runColour;
        auto flush = [&] {
            if (runColour) {
                painter.fillRect(QRectF(runLeft, y, runRight - runLeft, h + 1), argb(*runColour));
            }
            runColour.reset();
        };
        for (int j = o; j < end; ++j) {
            const Cell& cell = cells[static_cast<size_t>(j)];
            if (!cell.hasAttr() || cell.width() == 0) {
                continue;
            }
            const CellAttr& attr = _terminal.attrOf(cell);
            const termweave::TerminalColor colour = attr.inverse() ? attr.fgColor() : attr.bgColor();
            if (colour.isNone()) {
                continue;
            }
            const uint32_t value = colour.value(theme);
            const double left = g + (j - o) * w;
            const double right = left + w * cell.width() + 1;
            // The extra unit in each rectangle makes neighbours overlap: with a gutter of 50 and
            // cells 8 wide, 50 to 59 and 58 to 67 join as 50 to 67. If the middle cell has no
            // colour, the next starts at 66, past 59, and opens a new run.
            if (runColour && *runColour == value && left <= runRight) {
                runRight = std::max(runRight, right);
                continue;
            }
            flush();
            runColour = value;
            runLeft = left;
            runRight = right;
        }
        flush();
    }
}

void ViewPainter::paintSelection(QPainter& painter, const Frame& f, Rows rows)
{
    const termweave::Selection& selection = _terminal.selection;
    if (!selection.isComplete()) {
        return;
    }
    for (int i = rows.from; i < std::min(rows.to, _terminal.viewHeight()); ++i) {
        if (const std::optional<std::pair<int, int>> run = selectedColumns(selection, f.first + i, f.o, f.c)) {
            // Exactly one row high, unlike the colour fills: where translucent rectangles
            // overlapped, a darker line would show between selected rows.
            painter.fillRect(QRectF(f.g + run->first * f.w, i * f.h, (run->second - run->first) * f.w, f.h),
                             selectionColour);
        }
    }
}

void ViewPainter::paintText(QPainter& painter, const Frame& f, Rows rows)
{
    const auto& [w, h, g, o, c, first, lines] = f;
    const termweave::TerminalTheme& theme = _terminal.theme();

    // What a cell's attributes decide, worked out once for a stretch of
    // cells that share them.
    struct Look {
        // A cell with index kNone would match this fresh look and get its null pointers, so the
        // loop below checks hasAttr() before calling lookOf.
        uint32_t attrIndex = termweave::AttrTable::kNone;
        const CellAttr* attr = nullptr;
        const QFont* font = nullptr;
        QColor colour;
    } look;
    auto lookOf = [&](const Cell& cell) -> const Look& {
        if (cell.attr() == look.attrIndex) {
            return look;
        }
        const CellAttr& attr = _terminal.attrOf(cell);
        const termweave::TerminalColor chosen = attr.inverse() ? attr.bgColor() : attr.fgColor();
        look.colour = argb(chosen.isNone() ? (attr.inverse() ? theme.background : theme.foreground)
                                           : chosen.value(theme));
        // Half the opacity, so faint text takes on some of whatever was painted beneath it.
        if (attr.faint()) {
            look.colour.setAlphaF(look.colour.alphaF() * 0.5f);
        }
        look.attrIndex = cell.attr();
        look.attr = &attr;
        look.font = &_fonts.forAttr(attr);
        return look;
    };

    // Every text lies at its row's top: how far its pixels reach above the
    // row or below the row's band [y, y + h + 1].
    int glyphs = 0;
    // Passes the text through while measuring it. With a row height of 18, ink from -2 to 21
    // reaches 2 above and 21 - 18 - 1 = 2 below. The count goes up by one per text, however many
    // glyphs it has.
    auto reaching = [&](const PlacedText& text) -> const PlacedText& {
        for (const PlacedRun& run : text) {
            _reachSeen = std::max({_reachSeen, -run.inkTop, run.inkBottom - h - 1});
        }
        ++glyphs;
        return text;
    };

    GlyphBatch batch(painter, _cache);
    const size_t to = std::min(static_cast<size_t>(rows.to), lines.size());
    for (size_t i = static_cast<size_t>(rows.from); i < to; ++i) {
        glyphs = 0;
        const double y = static_cast<double>(i) * h;
        const int number = _controller.getRealLine(first + static_cast<int>(i)) + 1;
        // The reference from the cache is good only until a later look-up drops that entry; add()
        // copies the glyphs at once, so the batch does not depend on it.
        batch.add(reaching(_cache.getOrPerformPlacedLayout(_fonts.base, TextLayoutKey::rowNumber(number))),
                  QPointF(5, y), rowNumberColour);

        const BufferLine& line = *lines[i];
        const bool marks = line.hasMarks();
        const int end = std::min(line.length(), o + c);
        for (int j = o; j < end; ++j) {
            const Cell& cell = line.cells[static_cast<size_t>(j)];
            if (!cell.hasAttr() || cell.width() == 0 || !cell.hasCodePoint()) {
                continue;
            }
            const Look& cellLook = lookOf(cell);
            // Only the character is left out; the cell's background has already been painted.
            if (cellLook.attr->invisible()) {
                continue;
            }
            const QPointF at(g + (j - o) * w, y);
            if (marks && !line.marksAt(j).empty()) {
                // A character with combining marks is not one code point:
                // laid out on its own, outside the cache.
                const std::u32string text = line.textAt(j);
                // The placed text is a temporary that lives until this statement ends, long enough
                // for reaching() to return it and add() to copy it.
                batch.add(reaching(_cache.place(layoutText(
                              QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())), *cellLook.font))),
                          at, cellLook.colour);
                continue;
            }
            // The font follows from the attributes in the key, so bold and regular forms of one
            // character get separate entries.
            batch.add(reaching(_cache.getOrPerformPlacedLayout(*cellLook.font,
                                                               TextLayoutKey::glyph(cell.codePoint(), *cellLook.attr))),
                      at, cellLook.colour);
        }
        if (i < _glyphsShown.size()) {
            _glyphsShown[i] = glyphs;
        }
    }
}
