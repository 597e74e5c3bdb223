#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "log_test_util.h"

using namespace annalor_test;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command, int& status)
{
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    status = pclose(pipe);
    return output;
}

// The logger's watcher thread must be stopped and joined when the library is
// unloaded, before the singleton and the code it runs go away.
TEST(LogUnloadTest, DlcloseStopsTheWatcherThread)
{
    ConfTree tree;
    tree.write("logcontrol.config", "{\"default_loglevel\": 3}");
    // A copy of the probe in <tree>/bin: the files are found through the
    // executable's folder, while the library stays in the build folder.
    const fs::path probe = fs::path(tree.binFolder()) / "unload_probe";
    fs::copy_file(UNLOAD_PROBE_PATH, probe);
    int status = 0;
    const std::string output = run("'" + probe.string() + "' '" ANNALOR_LIBRARY_PATH "'", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("unloaded=1"), std::string::npos) << output;
}

}  // namespace
