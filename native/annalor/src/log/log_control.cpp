#include "annalor/log_control.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <utility>

#include "fljson/reader.h"
#include "fljson/value.h"

namespace {

const char kFixedFile[] = "fix_logcontrol.config";
const char kUserFile[] = "logcontrol.config";
const char kFailedText[] = "failed to load log control definition";

// Diagnostics of the logging library go to standard output, one flushed line each.
void printLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

}  // namespace

struct CLogControl::Settings {
    int maxLogSize = 2048;
    int enforcementLevel = -1;
    int defaultLevel = 2;
    std::map<std::string, int> moduleLevels;
};

namespace {

// Applies the known members of one file; a member that does not convert throws,
// leaving the members applied before it in place.
template <typename Settings>
void applyFile(const flJson::Value& root, Settings& settings)
{
    for (const std::string& name : root.getMemberNames()) {
        const flJson::Value& value = root[name];
        if (name == "maxLogSize") {
            const int size = value.asInt();
            settings.maxLogSize = size < 100 ? 100 : size;
        } else if (name == "enforcement_loglevel") {
            settings.enforcementLevel = value.asInt();
        } else if (name == "default_loglevel") {
            settings.defaultLevel = value.asInt();
        } else if (name == "loglevel_threshold") {
            // Modules not named keep their entries.
            for (const std::string& module : value.getMemberNames())
                settings.moduleLevels[module] = value[module].asInt();
        }
    }
}

}  // namespace

std::string CLogControl::executableFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string full(path, static_cast<std::size_t>(length));
    const std::size_t cut = full.find_last_of("/\\");
    return cut == std::string::npos ? full : full.substr(0, cut);
}

CLogControl::CLogControl(bool listen) : CLogControl(executableFolder(), listen) {}

CLogControl::CLogControl(const std::string& executableFolder, bool listen, ConfigListener::Periods periods)
    : _executableFolder(executableFolder), _periods(periods)
{
    Init(listen);
}

CLogControl::~CLogControl()
{
    // The watcher may be inside Reload: stop it before anything it uses goes.
    delete _listener;
    _listener = nullptr;
}

void CLogControl::Reset(Settings& settings) const
{
    settings = Settings();
}

bool CLogControl::Init(bool listen)
{
    _logConfigFile = "fix_log.property";
    _configPath = _executableFolder + "/../conf/";
    _logPath = _executableFolder + "/../Log/";

    Settings settings;
    Reset(settings);
    const bool loaded = LoadBackEndConfig(settings);
    publish(settings);  // members read before a syntax error count even then
    if (!loaded) {
        printLine(kFailedText);
        return false;
    }
    if (listen)
        _listener = new ConfigListener(this, _configPath, {kUserFile, kFixedFile}, _periods);
    _initialised.exchange(true);
    return true;
}

bool CLogControl::LoadBackEndConfig(Settings& settings) const
{
    // One reader and one root serve both files in turn.
    flJson::Reader reader;
    flJson::Value root;
    bool parsed = false;
    for (const char* name : {kFixedFile, kUserFile}) {
        const std::string path = _configPath + name;
        std::ifstream file(path, std::ios::binary);
        if (!file.is_open()) {
            printLine(path + " else");
            continue;
        }
        try {
            const bool ok = reader.parse(file, root, false);
            parsed = parsed || ok;
            applyFile(root, settings);
        } catch (...) {
            printLine(path + " catch(...)");
        }
    }
    return parsed;
}

void CLogControl::Reload(const char* /*fileName*/)
{
    if (!_initialised.load())
        return;
    // Both files are read again into settings built aside, then swapped in at
    // once: a logging thread sees the old thresholds or the new ones, never the
    // defaults in between.
    Settings settings;
    Reset(settings);
    if (!LoadBackEndConfig(settings))
        printLine(kFailedText);
    publish(settings);
}

void CLogControl::publish(Settings& settings)
{
    std::lock_guard<std::mutex> lock(_moduleLevelsLock);
    _moduleLevels.swap(settings.moduleLevels);
    _enforcementLevel = settings.enforcementLevel;
    _defaultLevel = settings.defaultLevel;
    _maxLogSize.store(settings.maxLogSize, std::memory_order_relaxed);
}

ELogLevel CLogControl::GetModuleLevelThreshold(const std::string& module)
{
    std::lock_guard<std::mutex> lock(_moduleLevelsLock);
    if (_enforcementLevel != -1)
        return _enforcementLevel;
    const auto it = _moduleLevels.find(module);
    return it == _moduleLevels.end() ? _defaultLevel : it->second;
}
