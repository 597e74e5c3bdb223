#pragma once

#include "compare/compare_view_geometry.h"
#include "compare/text_layout_cache_v2.h"

#include <QFont>
#include <QSizeF>

#include <array>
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

// Paints the visible rows of one compare pane: row colours, cell
// backgrounds, the selection, then row numbers and characters.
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
    Frame frame() const;
    void paintRowColours(QPainter& painter, const Frame& f);
    void paintCellBackgrounds(QPainter& painter, const Frame& f);
    void paintSelection(QPainter& painter, const Frame& f);
    void paintText(QPainter& painter, const Frame& f);

    termweave::Terminal& _terminal;
    const CompareController& _controller;
    const CompareFonts& _fonts;
    ComparePaneGeometry _geometry;
    TextLayoutCacheV2& _cache;
};
