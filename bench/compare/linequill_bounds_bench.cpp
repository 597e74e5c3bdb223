// The line diff library alone on the inputs that break naive diffs, through
// its flat export as the application calls it.
//
//   build/default/bin/linequill_bounds_bench --benchmark_repetitions=5
//
// BM_Compare/<case>: one Compare of the two texts. Targets (medians):
//   one_mb_line_one_change       one 1 MB line against itself with one
//                                character changed            <= 0.3 s
//   one_mb_line_20k_changes      one 1 MB line with 20,000 scattered
//                                changes                       <= 0.5 s
//   routing_4096_all_changed     4,096 routing-table lines, every line
//                                changed (an age column)       <= 0.2 s
//   lines_2000x2000_all_changed  2,000 lines of 2,000 characters, every
//                                line changed in one place     <= 0.5 s
// BM_CancelLatency/<case>: CompareCancellable on a thread, called off 20 ms
// after it started; the time from the request to the call's return
// (counter "stop_ms"; target <= 100 ms, the library's share of a closed tab).
// The four cases above mostly end before the request; the fifth,
// repeated_line_40k (one line repeated 40,000 times on both sides, which
// the line search takes seconds over), shows a search stopped midway.
#include "linequill.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::string left;
    std::string right;
};

std::string randomLine(std::mt19937& random, size_t n)
{
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 ./:-";
    std::string line(n, ' ');
    for (char& c : line) {
        c = alphabet[random() % alphabet.size()];
    }
    return line;
}

std::string changedAt(std::string line, size_t at)
{
    line[at] = line[at] == '#' ? '%' : '#';
    return line;
}

std::vector<Case> makeCases()
{
    std::mt19937 random(52);
    std::vector<Case> cases;
    {
        const std::string line = randomLine(random, 1 << 20);
        cases.push_back({"one_mb_line_one_change", line + "\r\n", changedAt(line, line.size() / 2) + "\r\n"});
    }
    {
        const std::string line = randomLine(random, 1 << 20);
        std::string changed = line;
        for (int k = 0; k < 20000; ++k) {
            changed = changedAt(std::move(changed), random() % changed.size());
        }
        cases.push_back({"one_mb_line_20k_changes", line + "\r\n", changed + "\r\n"});
    }
    {
        // A routing table printed twice: only the age column moved on.
        std::string left;
        std::string right;
        for (int k = 0; k < 4096; ++k) {
            const std::string route = "O    10." + std::to_string(k / 256) + "." + std::to_string(k % 256)
                                      + ".0/24 [110/" + std::to_string(20 + k % 7) + "] via 10.0.0."
                                      + std::to_string(1 + k % 4) + ", ";
            const int age = static_cast<int>(random() % 3000);
            left += route + std::to_string(age / 60) + "w" + std::to_string(age % 7) + "d, GigabitEthernet0/"
                    + std::to_string(k % 4) + "\r\n";
            right += route + std::to_string(age / 60 + 1) + "w" + std::to_string((age + 3) % 7) + "d, GigabitEthernet0/"
                     + std::to_string(k % 4) + "\r\n";
        }
        cases.push_back({"routing_4096_all_changed", left, right});
    }
    {
        std::string left;
        std::string right;
        for (int k = 0; k < 2000; ++k) {
            const std::string line = randomLine(random, 2000);
            left += line + "\r\n";
            right += changedAt(line, random() % line.size()) + "\r\n";
        }
        cases.push_back({"lines_2000x2000_all_changed", left, right});
    }
    {
        std::string same;
        for (int k = 0; k < 40000; ++k) {
            same += "!\r\n";
        }
        cases.push_back({"repeated_line_40k", same, "interface Gi0/1\r\n" + same});
    }
    return cases;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> made = makeCases();
    return made;
}

void BM_Compare(benchmark::State& state)
{
    const Case& c = cases()[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.name);
    size_t rows = 0;
    for (auto _ : state) {
        char* out = nullptr;
        if (!Compare(c.left.c_str(), c.right.c_str(), &out)) {
            state.SkipWithError("Compare made no result");
            return;
        }
        rows = std::string(out).size() / 2;
        std::free(out);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Compare)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CancelLatency(benchmark::State& state)
{
    const Case& c = cases()[static_cast<size_t>(state.range(0))];
    state.SetLabel(c.name);
    double stopTotal = 0;
    for (auto _ : state) {
        int flag = 0;
        std::chrono::steady_clock::time_point returned;
        std::thread comparing([&] {
            char* out = nullptr;
            if (CompareCancellable(c.left.c_str(), c.right.c_str(), &out, &flag, nullptr)) {
                std::free(out);
            }
            returned = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto requested = std::chrono::steady_clock::now();
        __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
        comparing.join();
        // A comparison that ended before the request counts as stopping at once.
        stopTotal += std::max(0.0, std::chrono::duration<double, std::milli>(returned - requested).count());
    }
    state.counters["stop_ms"] = stopTotal / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_CancelLatency)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
