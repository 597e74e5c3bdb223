#pragma once

#include <optional>
#include <string>

namespace termweave {

// A cell position: column and raw line of the active buffer.
struct Position {
    int x = 0;
    int y = 0;

    bool isBefore(const Position &o) const { return y < o.y || (y == o.y && x < o.x); }
    friend bool operator==(const Position &, const Position &) = default;
    std::string toString() const { return "MouseOffset(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }
};

// The text selection of a terminal; the anchor is `start` unless `reversed`.
class Selection {
public:
    std::optional<Position> start;
    std::optional<Position> end;
    bool reversed = false;

    void init(Position p)
    {
        start = end = p;
        reversed = false;
    }

    void update(Position p)
    {
        if (!start)
            return;
        const Position s = *start;
        if (p.isBefore(s) && !reversed) {
            reversed = true;
            end = s;
        }
        if (s.isBefore(p) && reversed) {
            reversed = false;
            start = end;
        }
        if (reversed)
            start = p;
        else
            end = p;
    }

    void clear()
    {
        start.reset();
        end.reset();
        reversed = false;
    }

    bool isComplete() const { return start && end; }

    // Both ends included, in line-then-column order.
    bool contains(Position p) const
    {
        return start && end && !p.isBefore(*start) && !end->isBefore(p);
    }

    // Lines were dropped from the top of the buffer: the selection keeps to its text.
    void shiftUp(int n);
};

} // namespace termweave
