#pragma once

#include "util/char_diff.h"

#include <QString>

#include <vector>

// The kind of one aligned row of a comparison.
enum class DiffType { same, added, removed, changed };

// "DiffType." followed by the value's name.
QString toString(DiffType type);

// One aligned row: the left and the right line without their line breaks
// (empty on the side that lacks the line) and, for a changed row, the
// character operations that turn the left line into the right one.
struct DiffLine {
    DiffType type = DiffType::same;
    QString leftText;
    QString rightText;
    std::vector<CharDiff::QOp> diffs;
};

// The rows of one comparison in display order.
struct DiffResult {
    std::vector<DiffLine> lines;
    // Some lines were too long, or a block of changed lines too large, to be
    // matched by similarity: they were aligned by position, or their
    // characters compared as one changed middle.
    bool alignedByPosition = false;
};
