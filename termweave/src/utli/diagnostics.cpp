/*
 * Keeps a process-wide switch and writes lines to stdout; printDiagnostic does not consult the
 * switch, leaving that to callers.
 */
#include <termweave/utli/diagnostics.h>

#include <cstdio>

namespace termweave {

namespace {
bool g_enabled = false;
}

bool diagnosticsEnabled()
{
    return g_enabled;
}

void setDiagnosticsEnabled(bool on)
{
    g_enabled = on;
}

void printDiagnostic(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace termweave
