// Writes the benchmarks' router-like output to standard output, so that
// whole-process runs read the same bytes the in-process benchmarks use.
#include "router_output.h"

#include <charconv>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    size_t mib = 32;
    if (argc > 1) {
        const char *end = argv[1] + std::strlen(argv[1]);
        auto [p, ec] = std::from_chars(argv[1], end, mib);
        if (ec != std::errc() || p != end || mib == 0) {
            std::fputs("usage: router-stream [MIB]\n", stderr);
            return 2;
        }
    }
    const std::string data = routerOutput(mib << 20);
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}
