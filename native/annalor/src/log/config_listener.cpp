#include "annalor/config_listener.h"

#include <fstream>
#include <iterator>

ConfigListener::ConfigListener(IConfigReloadable* target, const std::string& folder, const std::vector<std::string>& fileNames, Periods periods)
    : _folder(folder), _fileNames(fileNames), _target(target), _periods(periods), _thread(&ConfigListener::run, this)
{
}

ConfigListener::~ConfigListener()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void ConfigListener::run()
{
    for (;;) {
        checkFiles();
        std::unique_lock<std::mutex> lock(_mutex);
        if (_stop)
            return;
        // A signal or a spurious wake-up ends the wait early; either way the
        // files are compared once more.
        _wake.wait_until(lock, std::chrono::steady_clock::now() + _periods.poll);
    }
}

void ConfigListener::checkFiles()
{
    for (const std::string& name : _fileNames) {
        std::string text = readFile(_folder + name);
        const auto seen = _lastTexts.find(name);
        if (seen == _lastTexts.end()) {
            _lastTexts.emplace(name, std::move(text));  // the first sight only records
            continue;
        }
        if (seen->second == text)
            continue;
        {
            // Let a writer finish saving before the target reads the files. The
            // target takes its own lock inside Reload, always after this one.
            std::unique_lock<std::mutex> lock(_mutex);
            if (!_stop)
                _wake.wait_for(lock, _periods.settle);
            _target->Reload(name.c_str());
        }
        seen->second = std::move(text);
        return;  // one reload per pass; later names wait for the next pass
    }
}

std::string ConfigListener::readFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file.is_open())
        return std::string();
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
