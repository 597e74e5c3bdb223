// Runs the write fuzz target over a fixed set of generated inputs: random
// bytes mixed with fragments of escape sequences, so that every build (and the
// sanitizer builds) checks that no input crashes, hangs or runs away.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

const char *kFragments[] = {
    "\033[", "\033]", "\033P", "\033(", "\033)", "\033#", "\0337", "\0338", "\033D", "\033M", "\033E", "\033H",
    ";", ":", "?", ">", "999999999999", "0", "1", "38;2;", "48;5;", "m", "H", "J", "K", "L", "M", "P", "@",
    "X", "S", "T", "r", "h", "l", "?1049", "?47", "?6", "b", "g", "n", "c", "\007", "\033\\", "\r\n", "\t",
    "\b", "\x0e", "\x0f", "\x18", "\x1a", "\xe4\xb8\xad", "\xcc\x81", "\xf0\x9f\x98\x80", "\xff", "\xc3",
    "abc", "          ",
};

// Processor time of this process in seconds: unlike the wall clock it does not
// grow when other work shares the machine, so the bounds below only catch
// work that runs away.
double cpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string generate(std::mt19937 &rng)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(rng());
    const int pieces = static_cast<int>(rng() % 400);
    for (int i = 0; i < pieces; ++i) {
        if (rng() % 3 == 0) {
            s += static_cast<char>(rng());
        } else {
            s += kFragments[rng() % (sizeof kFragments / sizeof *kFragments)];
        }
    }
    return s;
}

TEST(FuzzTest, GeneratedStreamsNeverCrashOrHang)
{
    std::mt19937 rng(8);
    const double start = cpuSeconds();
    for (int i = 0; i < 20000; ++i) {
        const std::string input = generate(rng);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    }
    // A hang would show up here long before the suite's time-out.
    EXPECT_LT(cpuSeconds() - start, 60.0);
}

TEST(FuzzTest, HugeRepeatAndInsertCountsStayCheap)
{
    const std::string input = std::string("\x50\x32\x00\x05", 4) + "x\033[2147483647b\033[2147483647@\033[99999999L"
                              "\033]0;" + std::string(100000, 'A') + "\007\033P" + std::string(100000, 'B');
    const double start = cpuSeconds();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    EXPECT_LT(cpuSeconds() - start, 5.0);
}

} // namespace
