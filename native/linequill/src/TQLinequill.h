// Facade: compares two texts into a per-line result.
#pragma once

#include "TQDifferResult.h"

#include <memory>
#include <string>

class TQLinequill {
public:
    TQLinequill() = default;
    ~TQLinequill() = default;

    std::shared_ptr<TQDifferResult> Compare(const std::string& text1, const std::string& text2);
    // Character-level similarity of two strings.
    float get_radio(const std::string& s1, const std::string& s2);
};
