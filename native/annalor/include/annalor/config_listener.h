#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "annalor/annalor_export.h"

// What the watcher tells about a change.
class ANNALOR_API IConfigReloadable {
public:
    virtual void Reload(const char* fileName) = 0;

protected:
    ~IConfigReloadable() = default;
};

// How often the watcher compares the files, and how long it lets a change settle
// before the target reloads.
struct ConfigWatchPeriods {
    std::chrono::milliseconds poll{std::chrono::seconds(120)};
    std::chrono::milliseconds settle{std::chrono::seconds(1)};
};

// A background thread that compares the whole contents of a few files in one
// folder every poll period and calls the target's Reload, a settle period after
// it saw a change (one reload per pass). A missing file reads as empty, so
// deleting or creating a file is a change too.
class ANNALOR_API ConfigListener {
public:
    using Periods = ConfigWatchPeriods;

    // folder ends with a separator. Throws std::system_error when the thread
    // cannot be started.
    ConfigListener(IConfigReloadable* target, const std::string& folder, const std::vector<std::string>& fileNames, Periods periods = Periods());
    // Stops the thread (cutting any wait short) and waits for it to end; the
    // thread may complete one more pass, and with it one more Reload.
    virtual ~ConfigListener();

    ConfigListener(const ConfigListener&) = delete;
    ConfigListener& operator=(const ConfigListener&) = delete;

private:
    void run();
    void checkFiles();
    static std::string readFile(const std::string& path);

    bool _stop = false;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::string _folder;
    std::vector<std::string> _fileNames;
    std::map<std::string, std::string> _lastTexts;
    IConfigReloadable* _target;
    Periods _periods;
    std::thread _thread;  // last: started once every other member is ready
};
