/*
 * Works out what a compare pane needs to paint: how wide its row numbers get and which cells of a
 * row a selection covers. Everything is computed from the arguments, with no state kept between
 * calls.
 */
#include "compare/compare_view_geometry.h"

#include "compare/compare_controller.h"

#include <termweave/terminal/terminal.h>

int decimalDigits(int number)
{
    int digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

int ComparePaneGeometry::largestShownNumber(const termweave::Terminal& terminal, const CompareController& controller)
{
    const termweave::Buffer& buffer = terminal.buffer();
    const int first = buffer.getFirstVisibleLine();
    const int last = std::min(buffer.lineCount(), first + terminal.viewHeight());
    // Starting at 1 keeps the gutter one digit wide when no line is visible.
    int largest = 1;
    for (int line = first; line < last; ++line) {
        largest = std::max(largest, controller.getRealLine(line) + 1);
    }
    return largest;
}

std::optional<std::pair<int, int>> selectedColumns(const termweave::Selection& selection, int line, int leftOffset,
                                                   int columns)
{
    if (!selection.start || !selection.end) {
        return std::nullopt;
    }
    const termweave::Position start = *selection.start;
    const termweave::Position end = *selection.end;
    if (line < start.y || line > end.y || end.isBefore(start)) {
        return std::nullopt;
    }
    // Cell columns covered on this line, both ends included.
    const long first = line == start.y ? start.x : std::numeric_limits<int>::min();
    const long last = line == end.y ? end.x : std::numeric_limits<int>::max();
    // The arithmetic is in long because the int maximum plus one would overflow an int. A one-line
    // selection from x 8 to 12 with leftOffset 5 gives [3, 8), five cells.
    const long from = std::max<long>(first - leftOffset, 0);
    const long to = std::min<long>(last - leftOffset + 1, columns);
    if (from >= to) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<int>(from), static_cast<int>(to));
}
