// A stand-in for the line diff library in tests that need to watch the call:
// which thread makes it, how many run at once, and a call that takes a
// while. It answers one "same" row per line of the first text.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>

namespace {
std::atomic<uint64_t> lastThread{0};
std::atomic<int> running{0};
std::atomic<int> maxRunning{0};
std::atomic<int> calls{0};
std::atomic<int> delayMs{0};
} // namespace

extern "C" {

__attribute__((visibility("default"))) bool Compare(const char* lhs, const char*, char** out)
{
    lastThread = static_cast<uint64_t>(pthread_self());
    ++calls;
    const int now = ++running;
    int seen = maxRunning.load();
    while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    std::string markers;
    for (const char* p = lhs; *p; ++p) {
        if (*p == '\n') {
            markers += " \n";
        }
    }
    --running;
    *out = static_cast<char*>(std::malloc(markers.size() + 1));
    std::memcpy(*out, markers.c_str(), markers.size() + 1);
    return true;
}

__attribute__((visibility("default"))) uint64_t fakeLastThread() { return lastThread; }
__attribute__((visibility("default"))) int fakeMaxRunning() { return maxRunning; }
__attribute__((visibility("default"))) int fakeCalls() { return calls; }
__attribute__((visibility("default"))) void fakeSetDelayMs(int ms) { delayMs = ms; }
__attribute__((visibility("default"))) void fakeReset()
{
    lastThread = 0;
    maxRunning = 0;
    calls = 0;
    delayMs = 0;
}
}
