#pragma once

#include <cstdlib>
#include <map>
#include <string>

namespace vaultmere_test {

// A Python interpreter that can import the modules (comma-separated), or ""
// when none can. The system's own interpreter is tried first: it starts in a
// fraction of the time a version-manager shim takes.
inline std::string pythonWith(const std::string& modules)
{
    static std::map<std::string, std::string> found;
    if (auto it = found.find(modules); it != found.end()) return it->second;
    std::string result;
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(python) + " -c 'import " + modules + "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) {
            result = python;
            break;
        }
    }
    found[modules] = result;
    return result;
}

}  // namespace vaultmere_test
