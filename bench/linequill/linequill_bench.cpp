// Linequill's Compare against Python's difflib (the reference the marker text
// is checked against) on the inputs the reference script generates: routing
// tables, logs, MAC tables, interface lists and configurations of 5,000 and
// 20,000 lines with 1% of their lines edited, and a 2,000-line block in which
// every line changed slightly. When this program starts, the script runs
// difflib in its own process on the very files timed here (per input the
// fastest of three runs, one run when a run takes over a second).
// Reported per input: our mean time per Compare, the reference's time, the
// speed-up, whether both marker texts are identical, and the heap peak of one
// Compare.
#include "linequill.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Counting costs atomics on every allocation, so it runs only in the one
// Compare that measures the heap peak, never in the timed ones.
std::atomic<bool> gCounting{false};
std::atomic<long long> gHeapNow{0};
std::atomic<long long> gHeapPeak{0};

void noteAlloc(void* p)
{
    if (p && gCounting.load(std::memory_order_relaxed)) {
        const long long now = gHeapNow.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                              static_cast<long long>(malloc_usable_size(p));
        long long peak = gHeapPeak.load();
        while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
        }
    }
}

void noteFree(void* p)
{
    if (p && gCounting.load(std::memory_order_relaxed)) {
        gHeapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    }
}

}  // namespace

// Counting replacements of the global allocation functions; GCC cannot tell
// that the matching free below pairs with the malloc inside operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    noteAlloc(p);
    return p;
}

void operator delete(void* p) noexcept
{
    noteFree(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    noteFree(p);
    std::free(p);
}

#pragma GCC diagnostic pop

namespace {

struct Input {
    std::string name;
    std::string text1;
    std::string text2;
    std::string markers;  // empty when the reference could not run
    double referenceSeconds = -1;
    double seconds = -1;  // our mean time per Compare in the last measured run
};

std::vector<Input> gInputs;
double gReferenceMaxRssMiB = -1;

std::string readFile(const std::string& path, bool* ok = nullptr)
{
    std::ifstream in(path, std::ios::binary);
    if (ok) {
        *ok = static_cast<bool>(in);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool prepareInputs()
{
    char folder[] = "/tmp/linequill-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return false;
    }
    const std::string dir = folder;
    const std::string command = "python3 '" LINEQUILL_REFERENCE_SCRIPT "' bench '" + dir + "'";
    std::cerr << "running the difflib reference once per input...\n";
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::cerr << "reference unavailable (status " << status << "): timing Linequill alone\n";
    }
    bool haveList = false;
    std::istringstream names(readFile(dir + "/inputs", &haveList));
    if (!haveList) {
        std::cerr << "the reference script wrote no input list\n";
        return false;
    }
    for (std::string name; std::getline(names, name);) {
        Input in;
        in.name = name;
        bool ok = false;
        in.text1 = readFile(dir + "/" + name + ".1", &ok);
        if (!ok) {
            std::cerr << "missing input " << name << "\n";
            return false;
        }
        in.text2 = readFile(dir + "/" + name + ".2");
        bool haveReference = false;
        in.markers = readFile(dir + "/" + name + ".markers", &haveReference);
        if (haveReference) {
            in.referenceSeconds = std::stod(readFile(dir + "/" + name + ".seconds"));
        }
        gInputs.push_back(std::move(in));
    }
    bool haveRss = false;
    const std::string rss = readFile(dir + "/maxrss_kb", &haveRss);
    if (haveRss) {
        gReferenceMaxRssMiB = std::stod(rss) / 1024.0;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return true;
}

std::string compareOnce(const Input& in)
{
    char* out = nullptr;
    if (!Compare(in.text1.c_str(), in.text2.c_str(), &out) || !out) {
        return "<no buffer>";
    }
    std::string markers(out);
    std::free(out);
    return markers;
}

void BM_Compare(benchmark::State& state, Input* in)
{
    using Clock = std::chrono::steady_clock;
    std::string markers;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        markers = compareOnce(*in);
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double perRun = total / static_cast<double>(state.iterations());
    in->seconds = perRun;

    // Only blocks allocated while counting are counted when freed: the peak
    // is measured from zero and the run must free what it allocates.
    gHeapNow.store(0);
    gHeapPeak.store(0);
    gCounting.store(true);
    compareOnce(*in);
    gCounting.store(false);
    const double peakMiB = static_cast<double>(gHeapPeak.load()) / (1024.0 * 1024.0);

    state.counters["heap_peak_MiB"] = peakMiB;
    if (in->referenceSeconds >= 0) {
        const bool identical = markers == in->markers;
        state.counters["difflib_s"] = in->referenceSeconds;
        state.counters["speedup"] = in->referenceSeconds / perRun;
        state.counters["identical"] = identical ? 1 : 0;
        std::fprintf(stderr, "%s: linequill %.2f ms, difflib %.3f s, %.0fx, identical %s, heap peak %.1f MiB\n",
                     in->name.c_str(), perRun * 1e3, in->referenceSeconds, in->referenceSeconds / perRun,
                     identical ? "yes" : "NO", peakMiB);
        if (!identical) {
            state.SkipWithError("marker text differs from the reference");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!prepareInputs()) {
        return 1;
    }
    for (Input& in : gInputs) {
        benchmark::RegisterBenchmark(("Compare/" + in.name).c_str(), BM_Compare, &in)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "\n%-24s %12s %12s %9s\n", "input", "linequill", "difflib", "speed-up");
    for (const Input& in : gInputs) {
        if (in.seconds >= 0 && in.referenceSeconds >= 0) {
            std::fprintf(stderr, "%-24s %9.2f ms %9.1f ms %8.0fx\n", in.name.c_str(), in.seconds * 1e3,
                         in.referenceSeconds * 1e3, in.referenceSeconds / in.seconds);
        }
    }
    if (gReferenceMaxRssMiB >= 0) {
        std::fprintf(stderr, "difflib reference process: peak resident size %.1f MiB (interpreter included)\n",
                     gReferenceMaxRssMiB);
    }
    benchmark::Shutdown();
    return 0;
}
