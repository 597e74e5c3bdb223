// Logging from 8 threads while the watcher reloads the files: run under
// ThreadSanitizer (cmake --preset tsan) this must report nothing, and no thread
// may ever see the defaults that a reload starts from.

#include <gtest/gtest.h>

#include <atomic>

#include "log_test_util.h"

using namespace annalor_test;
using namespace std::chrono_literals;

namespace {

class StressLogger : public ILogger {
public:
    explicit StressLogger(CLogControl* control) : ILogger(control, nullptr) {}
};

TEST(LogStressTest, ThresholdsStayWholeDuringReloads)
{
    // Two settings that share no threshold with the defaults (2).
    const std::string settingsA = "{\"default_loglevel\": 1, \"loglevel_threshold\": {\"X\": 5}}";
    const std::string settingsB = "{\"default_loglevel\": 5, \"loglevel_threshold\": {\"X\": 0}}";
    ConfTree tree;
    tree.write("logcontrol.config", settingsA);

    testing::internal::CaptureStdout();
    auto* control = new CLogControl(tree.binFolder(), true, {1ms, 0ms});
    StressLogger logger(control);  // owns the control
    RecordingSink::Counters counters;
    logger.AddLogger(new RecordingSink(counters));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> checked{0};
    // Both settings must be seen by the logging threads, or no reload ran
    // while they logged.
    std::atomic<bool> sawA{false};
    std::atomic<bool> sawB{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                logger.LogStr("", "X", __FILE__, "stress", __LINE__, 5, "record");
                logger.LogVar("", "Y", __FILE__, "stress", __LINE__, 5, "thread %d", t);
                const ELogLevel x = control->GetModuleLevelThreshold("X");
                const ELogLevel y = control->GetModuleLevelThreshold("Y");
                if ((x != 5 && x != 0) || (y != 1 && y != 5))
                    torn.fetch_add(1);
                if (x == 5 && y == 1)
                    sawA.store(true);
                if (x == 0 && y == 5)
                    sawB.store(true);
                checked.fetch_add(1);
            }
        });
    }

    int reloads = 0;
    const auto end = std::chrono::steady_clock::now() + 800ms;
    while (std::chrono::steady_clock::now() < end) {
        tree.write("logcontrol.config", reloads % 2 == 0 ? settingsB : settingsA);
        ++reloads;
        std::this_thread::sleep_for(5ms);
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    logger.Close();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(checked.load(), 0);
    EXPECT_GT(reloads, 10);
    EXPECT_TRUE(sawA.load());
    EXPECT_TRUE(sawB.load());
    EXPECT_GT(counters.destroyed, 0);
}

}  // namespace
