#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "annalor/annalor_export.h"
#include "annalor/config_listener.h"

// A log level. A record passes when its level is at least its module's threshold.
typedef int ELogLevel;

// The logging settings of the process: a threshold per module, an enforced level
// that overrides them all, the default threshold and a log-size limit, read from
// "fix_logcontrol.config" and then "logcontrol.config" in the conf folder beside
// the executable's folder, and read again when the watcher reports a change.
class ANNALOR_API CLogControl : public IConfigReloadable {
public:
    explicit CLogControl(bool listen = false);
    // Seam for tests and embedders: the folder that stands for the executable's
    // (the files are read from <folder>/../conf/) and the watcher's periods.
    CLogControl(const std::string& executableFolder, bool listen, ConfigListener::Periods periods = ConfigListener::Periods());
    virtual ~CLogControl();

    CLogControl(const CLogControl&) = delete;
    CLogControl& operator=(const CLogControl&) = delete;

    ELogLevel GetModuleLevelThreshold(const std::string& module);
    std::string GetConfigPath() const { return _configPath; }
    std::string GetLogPath() const { return _logPath; }
    std::string GetLogConfigFile() const { return _logConfigFile; }
    int GetMaxLogSize() const { return _maxLogSize.load(std::memory_order_relaxed); }
    bool GetInit() const { return _initialised.load(); }

    // The folder of the running executable (not of this library).
    static std::string executableFolder();

private:
    struct Settings;

    bool Init(bool listen);
    void Reset(Settings& settings) const;
    bool LoadBackEndConfig(Settings& settings) const;
    static bool LoadWebServerConfig() { return false; }
    void Reload(const char* fileName) override;
    void publish(Settings& settings);

    std::string _executableFolder;
    ConfigListener::Periods _periods;
    std::string _configPath;
    std::string _logPath;
    std::string _logConfigFile;
    std::atomic<int> _maxLogSize{2048};
    std::map<std::string, int> _moduleLevels;
    std::mutex _moduleLevelsLock;
    std::atomic<bool> _initialised{false};
    ConfigListener* _listener = nullptr;
    int _enforcementLevel = -1;  // guarded by _moduleLevelsLock, like the map
    int _defaultLevel = 2;
};
