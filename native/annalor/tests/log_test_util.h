/*
 * Shared helpers for the logging tests: a throwaway folder tree holding the control files, a
 * polling wait for effects of the watcher thread, and a sink that records what a logger hands it.
 * Tests write files through ConfTree, point a CLogControl at its bin folder and inspect the sink's
 * Counters afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "annalor/logger.h"

namespace annalor_test {

// A temporary tree <root>/bin and <root>/conf: bin stands for the executable's
// folder, so the control reads <root>/bin/../conf/.
class ConfTree {
public:
    ConfTree()
    {
        // A writable array, because mkdtemp replaces the six X characters in place with the unique
        // name.
        char pattern[] = "/tmp/annalor-conf-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            _root = pattern;
        std::filesystem::create_directories(_root / "bin");
        std::filesystem::create_directories(_root / "conf");
    }
    ~ConfTree() { std::filesystem::remove_all(_root); }

    std::string binFolder() const { return (_root / "bin").string(); }
    std::filesystem::path confFile(const std::string& name) const { return _root / "conf" / name; }

    void write(const std::string& name, const std::string& text) const
    {
        // Written aside and renamed, so the watcher never reads half a file.
        const auto target = confFile(name);
        const auto temporary = target.string() + ".tmp";
        {
            // The scope closes the stream, which flushes the text before the rename makes it
            // visible under the final name.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
        }
        std::filesystem::rename(temporary, target);
    }
    void remove(const std::string& name) const { std::filesystem::remove(confFile(name)); }
    const std::filesystem::path& root() const { return _root; }

private:
    std::filesystem::path _root;
};

// Polls a condition for up to `limit`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check, in case the condition came true during the final sleep; it also gives a
    // limit of zero a single try.
    return condition();
}

struct SinkRecord {
    std::string tag;
    std::string module;
    std::string function;  // "(null)" for a null pointer
    int line;
    ELogLevel level;
    std::string message;
};

// A sink registered through the library's own interface; counts its lifecycle.
class RecordingSink : public ILoggerImpl {
public:
    // Lives outside the sink because the logger destroys its sinks, and tests read the counts
    // after that. It must outlive each sink that refers to it.
    struct Counters {
        std::mutex mutex;
        std::vector<SinkRecord> records;
        int closed = 0;
        int destroyed = 0;
    };

    explicit RecordingSink(Counters& counters) : _counters(counters) {}
    ~RecordingSink() override
    {
        std::lock_guard<std::mutex> lock(_counters.mutex);
        ++_counters.destroyed;
    }
    void log(const std::string& tag, const std::string& module, const char* function, int line, ELogLevel level,
             const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(_counters.mutex);
        // A std::string cannot be built from a null pointer, so a null function name is stored as
        // readable text instead.
        _counters.records.push_back({tag, module, function == nullptr ? "(null)" : function, line, level, message});
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(_counters.mutex);
        ++_counters.closed;
    }

private:
    Counters& _counters;
};

}  // namespace annalor_test
