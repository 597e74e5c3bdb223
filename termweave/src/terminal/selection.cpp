/*
 * Moves a selection's two ends up as lines leave the top of the buffer.
 */
#include <termweave/terminal/selection.h>

namespace termweave {

void Selection::shiftUp(int n)
{
    if (!start || !end || n <= 0)
        return;
    start->y -= n;
    end->y -= n;
    // The ends may stand in either order; the later one decides.
    const Position &last = start->isBefore(*end) ? *end : *start;
    if (last.y < 0) {
        // Everything selected has left the buffer.
        clear();
        return;
    }
    for (std::optional<Position> *p : {&start, &end})
        if ((*p)->y < 0)
            **p = Position{0, 0};
}

} // namespace termweave
