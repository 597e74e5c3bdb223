#include "compare/view_painter.h"

#include "compare/compare_controller.h"

#include <termweave/frontend/font_fallback.h>
#include <termweave/frontend/terminal_view_controller.h>
#include <termweave/terminal/terminal.h>

#include <QPainter>

#include <cmath>

using termweave::BufferLine;
using termweave::Cell;
using termweave::CellAttr;

namespace {

const QColor rowNumberColour(0xFF9E9E9E);
const QColor selectionColour(0, 0, 0, 77);

QColor argb(uint32_t value)
{
    return QColor::fromRgba(value);
}

// Glyphs of consecutive cells that share a font, colour and decoration go
// to the painter as one run: the same glyphs at the same places as one
// layout per cell, with a fraction of the calls.
class GlyphBatch {
public:
    GlyphBatch(QPainter& painter, const TextLayoutCacheV2& cache) : _painter(painter), _cache(cache)
    {
        _indexes.reserve(4096);
        _positions.reserve(4096);
    }
    ~GlyphBatch() { flush(); }

    void add(const PlacedText& text, QPointF at, const QColor& colour)
    {
        for (const PlacedRun& run : text) {
            if (!_open || run.font != _font || run.decorations != _decorations || colour != _colour) {
                flush();
                _font = run.font;
                _colour = colour;
                _decorations = run.decorations;
                _open = true;
            }
            const qsizetype n = run.indexes.size();
            for (qsizetype k = 0; k < n; ++k) {
                _indexes.append(run.indexes[k]);
                _positions.append(run.positions[k] + at);
            }
        }
    }

    void flush()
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
        _painter.drawGlyphRun(QPointF(0, 0), run);
        _indexes.clear();
        _positions.clear();
        _open = false;
    }

private:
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
    fonts.base.setPixelSize(std::max(1, static_cast<int>(std::lround(viewController.fontSize))));
    fonts.base.setWeight(viewController.fontWeight);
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

ViewPainter::Frame ViewPainter::frame() const
{
    return {_geometry.cell.cellWidth,      _geometry.cell.cellHeight,        _geometry.gutterWidth,
            _controller.leftOffset,        _terminal.viewWidth(),            _terminal.getFirstVisibleLine(),
            _terminal.getVisibleLines()};
}

void ViewPainter::paint(QPainter& painter, QSizeF)
{
    const Frame f = frame();
    paintRowColours(painter, f);
    paintCellBackgrounds(painter, f);
    paintSelection(painter, f);
    paintText(painter, f);
}

void ViewPainter::paintRowColours(QPainter& painter, const Frame& f)
{
    const int shown = static_cast<int>(f.lines.size());
    for (int i = 0; i < shown; ++i) {
        if (const std::optional<uint32_t> colour = _controller.getLineBgColor(f.first + i)) {
            painter.fillRect(QRectF(f.g, i * f.h, f.w * f.c, f.h + 1), argb(*colour));
        }
    }
}

void ViewPainter::paintCellBackgrounds(QPainter& painter, const Frame& f)
{
    const auto& [w, h, g, o, c, first, lines] = f;
    const termweave::TerminalTheme& theme = _terminal.theme();
    for (size_t i = 0; i < lines.size(); ++i) {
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

void ViewPainter::paintSelection(QPainter& painter, const Frame& f)
{
    const termweave::Selection& selection = _terminal.selection;
    if (!selection.isComplete()) {
        return;
    }
    for (int i = 0; i < _terminal.viewHeight(); ++i) {
        if (const std::optional<std::pair<int, int>> run = selectedColumns(selection, f.first + i, f.o, f.c)) {
            painter.fillRect(QRectF(f.g + run->first * f.w, i * f.h, (run->second - run->first) * f.w, f.h),
                             selectionColour);
        }
    }
}

void ViewPainter::paintText(QPainter& painter, const Frame& f)
{
    const auto& [w, h, g, o, c, first, lines] = f;
    const termweave::TerminalTheme& theme = _terminal.theme();

    // What a cell's attributes decide, worked out once for a stretch of
    // cells that share them.
    struct Look {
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
        if (attr.faint()) {
            look.colour.setAlphaF(look.colour.alphaF() * 0.5f);
        }
        look.attrIndex = cell.attr();
        look.attr = &attr;
        look.font = &_fonts.forAttr(attr);
        return look;
    };

    GlyphBatch batch(painter, _cache);
    for (size_t i = 0; i < lines.size(); ++i) {
        const double y = static_cast<double>(i) * h;
        const int number = _controller.getRealLine(first + static_cast<int>(i)) + 1;
        batch.add(_cache.getOrPerformPlacedLayout(_fonts.base, TextLayoutKey::rowNumber(number)), QPointF(5, y),
                  rowNumberColour);

        const BufferLine& line = *lines[i];
        const bool marks = line.hasMarks();
        const int end = std::min(line.length(), o + c);
        for (int j = o; j < end; ++j) {
            const Cell& cell = line.cells[static_cast<size_t>(j)];
            if (!cell.hasAttr() || cell.width() == 0 || !cell.hasCodePoint()) {
                continue;
            }
            const Look& cellLook = lookOf(cell);
            if (cellLook.attr->invisible()) {
                continue;
            }
            const QPointF at(g + (j - o) * w, y);
            if (marks && !line.marksAt(j).empty()) {
                // A character with combining marks is not one code point:
                // laid out on its own, outside the cache.
                const std::u32string text = line.textAt(j);
                batch.add(_cache.place(layoutText(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())),
                                                  *cellLook.font)),
                          at, cellLook.colour);
                continue;
            }
            batch.add(_cache.getOrPerformPlacedLayout(*cellLook.font, TextLayoutKey::glyph(cell.codePoint(), *cellLook.attr)),
                      at, cellLook.colour);
        }
    }
}
