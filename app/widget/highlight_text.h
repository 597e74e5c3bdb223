#pragma once

#include <QString>

#include <optional>
#include <utility>

// The first place where a lower-case needle occurs in a text compared in
// lower case, as (start, length) within the text itself; none for an empty
// needle or no occurrence.
std::optional<std::pair<qsizetype, qsizetype>> firstLowerMatch(const QString& text, const QString& lowerNeedle);

// Rich text of the text with that first occurrence black on yellow and the
// rest plain; the text keeps its own case. Plain (escaped) without a match.
QString highlightFirstMatch(const QString& text, const QString& lowerNeedle);
