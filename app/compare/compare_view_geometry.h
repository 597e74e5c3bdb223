#pragma once

#include <termweave/frontend/cell_size.h>
#include <termweave/terminal/selection.h>

#include <QPointF>

#include <algorithm>
#include <limits>
#include <cmath>
#include <optional>

class CompareController;
namespace termweave {
class Terminal;
}

// Number of decimal digits of a non-negative number (at least 1).
int decimalDigits(int number);

// Where a compare pane's cells lie: the gutter with the row numbers on the
// left, then cells of a fixed size from the horizontal offset on.
struct ComparePaneGeometry {
    termweave::CellSize cell;
    double gutterWidth = 0;

    // The gutter fits the largest row number it prints.
    static double gutterWidthFor(int largestNumber, double cellWidth)
    {
        return 8 + decimalDigits(largestNumber) * cellWidth + 5;
    }
    // The largest row number the pane prints at the terminal's current scroll position.
    static int largestShownNumber(const termweave::Terminal& terminal, const CompareController& controller);

    struct Grid {
        int columns = 1;
        int rows = 1;
        friend bool operator==(const Grid&, const Grid&) = default;
    };
    // The terminal size that fits the pane; a pane narrower than its gutter
    // still gives the terminal one column.
    Grid gridFor(double width, double height) const
    {
        const int columns = static_cast<int>(std::floor((width - gutterWidth) / cell.cellWidth));
        const int rows = static_cast<int>(std::floor(height / cell.cellHeight));
        return {std::max(1, columns), std::max(1, rows)};
    }
    // The cell under a point of the pane.
    termweave::Position cellAt(QPointF point, int leftOffset, int firstLine) const
    {
        return {static_cast<int>(std::floor((point.x() - gutterWidth) / cell.cellWidth)) + leftOffset,
                static_cast<int>(std::floor(point.y() / cell.cellHeight)) + firstLine};
    }
};

// A shared scroll position in pixels against the rows or cells it stands for.
struct CompareScrollMath {
    // How far the content reaches beyond the viewport.
    static double extent(int contentUnits, int viewUnits, double unitSize)
    {
        return std::max(0.0, contentUnits * unitSize - viewUnits * unitSize);
    }
    // Units scrolled for a pixel position: a partly scrolled unit counts.
    // A position computed as n × size in floating point still reads as n.
    static int unitsFor(double pixels, double unitSize)
    {
        if (unitSize <= 0) {
            return 0;
        }
        return std::max(0, static_cast<int>(std::ceil(pixels / unitSize - 1e-6)));
    }
};

// The screen columns [from, to) of one screen row that a selection covers,
// clipped to the pane's columns; none when it covers no cell of the row.
// Both ends of the selection are included; an end before column 0 (an
// empty row's end) covers nothing past it.
std::optional<std::pair<int, int>> selectedColumns(const termweave::Selection& selection, int line, int leftOffset,
                                                   int columns);
