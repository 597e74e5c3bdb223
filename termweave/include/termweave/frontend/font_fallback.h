#pragma once

#include <termweave/frontend/cell_size.h>

#include <QFont>
#include <QStringList>

namespace termweave {

// The families a terminal font is drawn with: the chosen family (an empty
// one is the platform's fixed-pitch family, never a proportional default),
// then the fallbacks for characters it lacks, in order.
// A family that is not installed counts as empty.
QStringList fontFamiliesWithFallback(const QString &family);

// The installed family the platform's fixed-pitch font resolves to.
QString fixedPitchFamily();

// The cell of a font: the advance of one long run of 'x' divided by its
// length, so that cells do not drift across a wide row as a rounded single
// advance would; the height with 10 % line spacing.
CellSize measureCellSize(const QFont &font);

} // namespace termweave
