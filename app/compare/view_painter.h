#pragma once

#include "compare/compare_view_geometry.h"
#include "compare/text_layout_cache_v2.h"

#include <termweave/buffer/cell.h>
#include <termweave/theme/terminal_theme.h>

#include <QFont>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CompareController;
class QPainter;
namespace termweave {
class BufferLine;
class CellAttr;
class Terminal;
class TerminalViewController;
} // namespace termweave

// The fonts a compare pane draws with, made from the view controller's
// family, weight and size with the fallback families.
struct CompareFonts {
    QFont base; // row numbers and plain cells
    std::array<QFont, 8> styled; // by bold | italic << 1 | underline << 2

    static CompareFonts from(const termweave::TerminalViewController& viewController);
    const QFont& forAttr(const termweave::CellAttr& attr) const;
};

// Paints the visible rows of one compare pane: the background, row colours,
// cell backgrounds, the selection, then row numbers and characters.
//
// A frame that stays (painted twice alike) is kept as pixels with a record
// of what each row showed; the next frame paints again only the rows whose
// record changed, with the neighbours their pixels overlap, and copies the
// rest. A frame that moves every row or most (size, cell size, gutter,
// scrolling, theme, font or an emptied glyph cache) is painted straight
// onto the device, the same pixels without the copy.
class ViewPainter {
public:
    ViewPainter(termweave::Terminal& terminal, const CompareController& controller, const CompareFonts& fonts,
                ComparePaneGeometry geometry, TextLayoutCacheV2& cache = textLayoutCacheV2());

    void paint(QPainter& painter, QSizeF size);
    void setGeometry(ComparePaneGeometry geometry) { _geometry = geometry; }
    // Whether the terminal changed since the last answer (answering resets it).
    bool shouldRepaint();

private:
    // What one frame reads from the terminal and the controller.
    struct Frame {
        double w = 0; // cell width
        double h = 0; // cell height
        double g = 0; // gutter width
        int o = 0;    // first cell column shown
        int c = 0;    // columns of the terminal
        int first = 0;
        std::vector<const termweave::BufferLine*> lines;
    };
    // Screen rows [from, to) of a frame.
    struct Rows {
        int from = 0;
        int to = 0;
    };
    // Everything that decides the pixels of one screen row.
    struct CellRecord {
        char32_t codePoint = 0;
        uint8_t shape = 0; // width, and whether the cell has a code point and attributes
        termweave::CellAttr attr;
        friend bool operator==(const CellRecord&, const CellRecord&) = default;
    };
    struct RowRecord {
        bool shown = false;
        std::optional<uint32_t> colour;
        int number = 0;
        std::optional<std::pair<int, int>> selected;
        std::vector<CellRecord> cells;
        std::vector<std::pair<int, std::u32string>> marked; // characters with combining marks
        friend bool operator==(const RowRecord&, const RowRecord&) = default;
    };
    // What moves every row at once.
    struct FrameRecord {
        QSize size;
        int scale = 0;
        double w = 0;
        double h = 0;
        double g = 0;
        int o = 0;
        int c = 0;
        termweave::TerminalTheme theme;
        QFont font;
        const TextLayoutCacheV2* cache = nullptr;
        uint64_t cacheGeneration = 0;
        friend bool operator==(const FrameRecord&, const FrameRecord&) = default;
    };

    Frame frame() const;
    void record(const Frame& f, int rowCount, std::vector<RowRecord>& rows) const;
    void paintRows(QPainter& painter, const Frame& f, Rows rows);
    void paintRowColours(QPainter& painter, const Frame& f, Rows rows);
    void paintCellBackgrounds(QPainter& painter, const Frame& f, Rows rows);
    void paintSelection(QPainter& painter, const Frame& f, Rows rows);
    void paintText(QPainter& painter, const Frame& f, Rows rows);

    termweave::Terminal& _terminal;
    const CompareController& _controller;
    const CompareFonts& _fonts;
    ComparePaneGeometry _geometry;
    TextLayoutCacheV2& _cache;

    // The last frame: its pixels when kept, and what it showed.
    QImage _pixels;
    bool _kept = false;
    FrameRecord _frameShown;
    std::vector<RowRecord> _rowsShown;
    std::vector<RowRecord> _rowsNow;
    std::vector<int> _glyphsShown; // glyphs painted in each screen row
    // How far beyond its own band [y, y + h + 1] any row painted so far
    // reaches with its glyphs; rows that far apart paint into each other.
    double _reach = 0;
    double _reachSeen = 0; // the largest reach of the rows painted in this frame
};
