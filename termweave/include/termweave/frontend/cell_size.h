/*
 * Holds the measures of a font's character and cell as doubles that start at zero; toString prints
 * each with the six decimals of std::to_string, so 8.5 reads 8.500000.
 */
#pragma once

#include <string>

namespace termweave {

struct CellSize {
    double charWidth = 0;
    double charHeight = 0;
    double cellWidth = 0;
    double cellHeight = 0;
    double letterSpacing = 0;
    double lineSpacing = 0;

    std::string toString() const
    {
        return "CellSize{charWidth: " + std::to_string(charWidth) + ", charHeight: " + std::to_string(charHeight)
            + ", cellWidth: " + std::to_string(cellWidth) + ", cellHeight: " + std::to_string(cellHeight)
            + ", letterSpacing: " + std::to_string(letterSpacing) + ", lineSpacing: " + std::to_string(lineSpacing)
            + "}";
    }
};

} // namespace termweave
