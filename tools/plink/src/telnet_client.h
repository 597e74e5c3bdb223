#pragma once

#include "console.h"
#include "options.h"

namespace plink {

// Runs one Telnet session to the end; returns the process exit code. Telnet
// asks nothing itself: the device's own prompts pass through as output.
int runTelnet(const Options &options, Console &console);

}  // namespace plink
