#pragma once

#include "console.h"
#include "options.h"

namespace plink {

// Runs one SSH session to the end; returns the process exit code.
int runSsh(const Options &options, Console &console);

}  // namespace plink
