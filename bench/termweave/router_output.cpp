/*
 * Builds the benchmarks' input by appending random words line by line until the requested size is
 * reached, then cutting to exactly that size.
 */
#include "router_output.h"

#include <cstdint>
#include <random>

std::string routerOutput(size_t bytes)
{
    static const char *words[] = {"GigabitEthernet0/1", "is", "up,", "line", "protocol", "down", "Hardware",
                                  "address", "0011.2233.4455", "MTU", "1500", "bytes,", "BW", "1000000",
                                  "Kbit/sec,", "DLY", "10", "usec,", "reliability", "255/255,", "txload",
                                  "1/255", "Internet", "192.0.2.17/24", "input", "packets", "errors", "CRC"};
    static const char *colours[] = {"\033[31m", "\033[32m", "\033[1;33m", "\033[36m", "\033[38;5;208m",
                                    "\033[38;2;10;120;200m"};
    // The fixed seed and plain modulo draws, rather than a library distribution, keep the bytes
    // the same on every run.
    std::mt19937 rng(12345);
    std::string out;
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        const size_t target = 80 + rng() % 41;
        const bool coloured = rng() % 5 == 0;
        if (coloured)
            out += colours[rng() % 6];
        size_t len = 0;
        while (len < target) {
            const char *w = words[rng() % (sizeof words / sizeof *words)];
            std::string word = w;
            // A word that does not fit with its space becomes dashes: with 5 characters left,
            // "errors" turns into "-----", so the line ends exactly on target.
            if (len + word.size() + 1 > target)
                word = std::string(target - len, '-');
            out += word;
            len += word.size();
            if (len < target) {
                out += ' ';
                ++len;
            }
        }
        if (coloured)
            out += "\033[0m";
        out += "\r\n";
    }
    // The cut can fall inside a line or an escape sequence.
    out.resize(bytes);
    return out;
}
