#pragma once

#include <termweave/buffer/cell.h>

namespace termweave {

// The fixed 256-colour palette (the first 16 entries are fixed too, not themed).
TerminalColor parse8BitSgrColour(int index);

} // namespace termweave
