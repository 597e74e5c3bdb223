// Small records of a comparison's result: one edit of a line, a line of the
// second text without counterpart, and a word-level change for display.
#pragma once

#include <memory>
#include <string>

struct TQDiffOperate {
    int start = 0;
    int end = 0;
    std::string text;

    TQDiffOperate(int start, int end, const std::string& text) : start(start), end(end), text(text) {}

    bool IsInsert() const { return start == end; }
    bool IsDelete() const { return start != end && text.empty(); }
    bool IsChange() const { return start != end && !text.empty(); }
};

struct TQDifferInsertLine {
    int line1 = -1;  // line of the first text it goes before
    int line2 = -1;  // its index in the second text
    std::shared_ptr<std::string> text;
};

struct TQWordChange {
    int start1 = 0;
    int end1 = 0;
    int start2 = 0;
    int end2 = 0;
    std::string text;

    TQWordChange(int start1, int end1, int start2) : start1(start1), end1(end1), start2(start2) {}
};
