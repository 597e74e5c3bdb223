/*
 * Checks, with a real watcher thread and real files, when a ConfigListener calls Reload and how
 * quickly it stops. A typical test lets the first pass record the files, changes them and compares
 * the names the target collected with the expected list. Listeners are created after the tree and
 * the target, so they are destroyed first and their thread has ended before either goes.
 */
#include <gtest/gtest.h>

#include <condition_variable>

#include "log_test_util.h"

using namespace annalor_test;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kNames = {"logcontrol.config", "fix_logcontrol.config"};

// Counts reloads; can hold the watcher inside Reload until released.
class CountingTarget : public IConfigReloadable {
public:
    // Runs on the watcher thread. The name is stored before the wait, so a test sees the call
    // counted while it is still held; the wait gives up the mutex, so names and release can get
    // in.
    void Reload(const char* fileName) override
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _names.emplace_back(fileName);
        _changed.notify_all();
        _released.wait(lock, [&] { return !_holding; });
    }
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _names;
    }
    std::size_t count() { return names().size(); }
    void hold()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _holding = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _holding = false;
        }
        _released.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::condition_variable _released;
    std::vector<std::string> _names;
    bool _holding = false;
};

constexpr ConfigListener::Periods kShort{20ms, 5ms};

std::string confFolder(const ConfTree& tree)
{
    // The listener joins folder and name as they are, so the slash must be added here.
    return (tree.root() / "conf").string() + "/";
}

// Long enough for several passes.
void severalPasses()
{
    // Eight polls of 20 ms make 160 ms, while a pass with a reload waits about 25 ms.
    std::this_thread::sleep_for(kShort.poll * 8);
}

TEST(ConfigListenerTest, FirstPassOnlyRecords)
{
    ConfTree tree;
    tree.write(kNames[0], "{}");
    CountingTarget target;
    ConfigListener listener(&target, confFolder(tree), kNames, kShort);
    // The second file does not exist; it is recorded as empty text and stays unchanged too.
    severalPasses();
    EXPECT_EQ(target.count(), 0u);
}

TEST(ConfigListenerTest, ChangedFileReloadsExactlyOnce)
{
    ConfTree tree;
    tree.write(kNames[0], "{\"default_loglevel\": 1}");
    CountingTarget target;
    ConfigListener listener(&target, confFolder(tree), kNames, kShort);
    // Without this pause the first pass could read the new text as its starting point, and no
    // reload would follow.
    severalPasses();
    tree.write(kNames[0], "{\"default_loglevel\": 2}");
    ASSERT_TRUE(eventually([&] { return target.count() == 1; }));
    severalPasses();
    EXPECT_EQ(target.names(), std::vector<std::string>{"logcontrol.config"});
}

TEST(ConfigListenerTest, IdenticalContentDoesNothing)
{
    ConfTree tree;
    tree.write(kNames[0], "{\"default_loglevel\": 1}");
    tree.write(kNames[1], "{}");
    CountingTarget target;
    ConfigListener listener(&target, confFolder(tree), kNames, kShort);
    severalPasses();
    // Rewriting the same text must go unnoticed, because the listener compares contents and not
    // file times.
    tree.write(kNames[0], "{\"default_loglevel\": 1}");
    tree.write(kNames[1], "{}");
    severalPasses();
    EXPECT_EQ(target.count(), 0u);
}

TEST(ConfigListenerTest, DeletingAndCreatingAreChanges)
{
    ConfTree tree;
    tree.write(kNames[1], "{}");
    CountingTarget target;
    ConfigListener listener(&target, confFolder(tree), kNames, kShort);
    severalPasses();
    // A missing file reads as empty text, so removal is a change from {} to nothing and creation a
    // change back.
    tree.remove(kNames[1]);
    ASSERT_TRUE(eventually([&] { return target.count() == 1; }));
    tree.write(kNames[1], "{}");
    ASSERT_TRUE(eventually([&] { return target.count() == 2; }));
    severalPasses();
    EXPECT_EQ(target.names(), (std::vector<std::string>{"fix_logcontrol.config", "fix_logcontrol.config"}));
}

TEST(ConfigListenerTest, BothFilesChangedReloadOncePerPass)
{
    ConfTree tree;
    tree.write(kNames[0], "u0");
    tree.write(kNames[1], "f0");
    CountingTarget target;
    ConfigListener listener(&target, confFolder(tree), kNames, kShort);
    severalPasses();

    // Hold the watcher inside a reload and change both files meanwhile, so the
    // next pass finds both changed.
    target.hold();
    tree.write(kNames[0], "u1");
    ASSERT_TRUE(eventually([&] { return target.count() == 1; }));
    tree.write(kNames[0], "u2");
    tree.write(kNames[1], "f1");
    // The watcher read u1 before it was held and stores that once released. The next pass finds
    // u2, reloads and returns; the one after finds f1, which makes three.
    target.release();

    ASSERT_TRUE(eventually([&] { return target.count() == 3; }));
    severalPasses();
    EXPECT_EQ(target.names(), (std::vector<std::string>{"logcontrol.config", "logcontrol.config", "fix_logcontrol.config"}));
}

TEST(ConfigListenerTest, DestroyingCutsTheWaitShort)
{
    ConfTree tree;
    CountingTarget target;
    auto listener = std::make_unique<ConfigListener>(&target, confFolder(tree), kNames, ConfigListener::Periods{60s, 10s});
    std::this_thread::sleep_for(20ms);  // let the thread reach its wait
    const auto start = std::chrono::steady_clock::now();
    // Without the destructor's signal this would block for the rest of the 60 s poll.
    listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(ConfigListenerTest, DestroyingDuringTheSettleWaitReturnsPromptly)
{
    ConfTree tree;
    tree.write(kNames[0], "a");
    CountingTarget target;
    auto listener = std::make_unique<ConfigListener>(&target, confFolder(tree), kNames, ConfigListener::Periods{20ms, 60s});
    std::this_thread::sleep_for(60ms);
    tree.write(kNames[0], "b");
    std::this_thread::sleep_for(60ms);  // the watcher now waits out its settle period
    const auto start = std::chrono::steady_clock::now();
    // The signal ends the 60 s settle wait, Reload still runs, and the thread then sees the stop
    // flag and returns.
    listener.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(target.count(), 1u);  // the change it saw is still reloaded once
}

}  // namespace
