#pragma once

#include <string>

namespace termweave {

// The emulator's trace lines ("set cursor line ...") go to standard output,
// but only while switched on: they are far too frequent for normal runs.
bool diagnosticsEnabled();
void setDiagnosticsEnabled(bool on);
void printDiagnostic(const std::string &line);

} // namespace termweave
