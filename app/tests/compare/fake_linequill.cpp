// A stand-in for the line diff library in tests that need to watch the call:
// which thread makes it, how many run at once, a call that takes a while,
// and a call that runs until it is cancelled. It answers one "same" row per
// line of the first text.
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
std::atomic<int> slowCalls{0};
std::atomic<int> cancelled{0};

bool isSet(const int* flag)
{
    return flag && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0;
}

// The delay, or (a slow call) a minute; either ends early once the flag is set.
bool wait(const int* cancel)
{
    int left = slowCalls.load();
    while (left > 0 && !slowCalls.compare_exchange_weak(left, left - 1)) {
    }
    const bool slow = left > 0;
    const auto until = std::chrono::steady_clock::now()
        + (slow ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(delayMs.load()));
    while (std::chrono::steady_clock::now() < until) {
        if (isSet(cancel)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !isSet(cancel);
}

bool compare(const char* lhs, char** out, const int* cancel)
{
    lastThread = static_cast<uint64_t>(pthread_self());
    ++calls;
    const int now = ++running;
    int seen = maxRunning.load();
    while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
    }
    if (!wait(cancel)) {
        ++cancelled;
        --running;
        *out = nullptr;
        return false;
    }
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

} // namespace

extern "C" {

__attribute__((visibility("default"))) bool Compare(const char* lhs, const char*, char** out)
{
    return compare(lhs, out, nullptr);
}

__attribute__((visibility("default"))) bool CompareCancellable(const char* lhs, const char*, char** out,
                                                                const int* cancel, int* pairedInOrder)
{
    if (pairedInOrder) {
        *pairedInOrder = 0;
    }
    return compare(lhs, out, cancel);
}

__attribute__((visibility("default"))) uint64_t fakeLastThread() { return lastThread; }
__attribute__((visibility("default"))) int fakeMaxRunning() { return maxRunning; }
__attribute__((visibility("default"))) int fakeCalls() { return calls; }
__attribute__((visibility("default"))) void fakeSetDelayMs(int ms) { delayMs = ms; }
// The next n calls run until they are cancelled (a minute at most).
__attribute__((visibility("default"))) void fakeSetSlowCalls(int n) { slowCalls = n; }
__attribute__((visibility("default"))) int fakeRunning() { return running; }
__attribute__((visibility("default"))) int fakeCancelled() { return cancelled; }
__attribute__((visibility("default"))) void fakeReset()
{
    lastThread = 0;
    maxRunning = 0;
    calls = 0;
    delayMs = 0;
    slowCalls = 0;
    cancelled = 0;
}
}
