/*
 * Keeps one flag per column; columns outside the table are ignored when set and read as no stop.
 */
#pragma once

#include <vector>

namespace termweave {

// Tab-stop columns.
class Tabs {
public:
    static constexpr int kLimit = 1024;
    static constexpr int kInterval = 8;

    // Stops every 8 columns below 1024.
    void reset()
    {
        _stops.assign(kLimit, false);
        // Column 0 is a stop too; the last is 1016.
        for (int c = 0; c < kLimit; c += kInterval)
            _stops[c] = true;
    }
    void setAt(int column)
    {
        if (column >= 0 && column < kLimit) {
            // The vector starts empty, so it must be sized before indexing.
            if (_stops.empty())
                _stops.assign(kLimit, false);
            _stops[column] = true;
        }
    }
    void clearAt(int column)
    {
        if (column >= 0 && column < static_cast<int>(_stops.size()))
            _stops[column] = false;
    }
    void clearAll() { _stops.assign(kLimit, false); }
    bool isStop(int column) const
    {
        // Testing against the size, not kLimit, gives false while the vector is still empty.
        return column >= 0 && column < static_cast<int>(_stops.size()) && _stops[column];
    }

private:
    std::vector<bool> _stops;
};

} // namespace termweave
