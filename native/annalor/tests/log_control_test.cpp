/*
 * Tests how CLogControl turns two optional JSON files into log thresholds, a maximum log size and
 * an initialised flag. Each test builds a temporary ConfTree, writes files into its conf folder
 * and constructs a control on its bin folder; the files are read during construction, so they must
 * exist before it. The table covers loading and the diagnostics printed on the way, and the later
 * tests cover paths and the watcher that reloads changed files.
 */
#include <gtest/gtest.h>

#include <optional>

#include "log_test_util.h"

using namespace annalor_test;

namespace {

const char kFixed[] = "fix_logcontrol.config";
const char kUser[] = "logcontrol.config";

struct ControlRow {
    const char* name;
    // An empty optional means the file is not created, which differs from a file that exists but
    // cannot be parsed.
    std::optional<std::string> fixedFile;
    std::optional<std::string> userFile;
    std::vector<std::pair<std::string, int>> thresholds;  // module -> expected threshold
    int maxLogSize;
    bool initialised;
    std::vector<std::string> printed;  // lines on standard output, <conf> for the folder
};

class LogControlTableTest : public testing::TestWithParam<ControlRow> {};

TEST_P(LogControlTableTest, ReadsThresholdsFromBothFiles)
{
    const ControlRow& row = GetParam();
    ConfTree tree;
    if (row.fixedFile)
        tree.write(kFixed, *row.fixedFile);
    if (row.userFile)
        tree.write(kUser, *row.userFile);

    // The capture must start before the control is constructed, since the constructor itself
    // prints the diagnostics compared below.
    testing::internal::CaptureStdout();
    CLogControl control(tree.binFolder(), false);
    const std::string printed = testing::internal::GetCapturedStdout();

    for (const auto& [module, expected] : row.thresholds)
        EXPECT_EQ(control.GetModuleLevelThreshold(module), expected) << "module " << module;
    EXPECT_EQ(control.GetMaxLogSize(), row.maxLogSize);
    EXPECT_EQ(control.GetInit(), row.initialised);

    std::string expectedPrinted;
    // Takes a copy, because the placeholder is replaced in place and the row is const. The 6 is
    // the length of "<conf>"; GetConfigPath ends in a slash, so the file name follows directly.
    for (std::string line : row.printed) {
        const auto at = line.find("<conf>");
        if (at != std::string::npos)
            line.replace(at, 6, control.GetConfigPath());
        expectedPrinted += line + "\n";
    }
    EXPECT_EQ(printed, expectedPrinted);
}

// The fixed file is applied first and the user file over it, member by member, so module A keeps 1
// while B goes from 5 to 3. Members take effect as they are read: in the cut-short file the
// default 4 and A=1 stay although the load counts as failed. A member of the wrong type ends that
// file, so maxLogSize 500 is not applied and 2048 remains, yet the control still counts as
// initialised. An enforcement level of -1 means none, and without any setting the threshold is 2.
INSTANTIATE_TEST_SUITE_P(
    Files, LogControlTableTest,
    testing::Values(
        ControlRow{"NoFiles", std::nullopt, std::nullopt, {{"any", 2}, {"", 2}}, 2048, false,
                   {"<conf>fix_logcontrol.config else", "<conf>logcontrol.config else", "failed to load log control definition"}},
        ControlRow{"UserFileOverridesFixedFile", "{\"default_loglevel\": 4}", "{\"default_loglevel\": 1}", {{"any", 1}}, 2048, true, {}},
        ControlRow{"FixedFileAlone", "{\"default_loglevel\": 4}", std::nullopt, {{"any", 4}}, 2048, true, {"<conf>logcontrol.config else"}},
        ControlRow{"ModulesKeepEntriesOfTheFirstFile", "{\"loglevel_threshold\": {\"A\": 1, \"B\": 5}}", "{\"loglevel_threshold\": {\"B\": 3}}",
                   {{"A", 1}, {"B", 3}, {"C", 2}}, 2048, true, {}},
        ControlRow{"EnforcementOverridesModules", std::nullopt, "{\"enforcement_loglevel\": 5, \"loglevel_threshold\": {\"VML-SSV\": 0}}",
                   {{"VML-SSV", 5}, {"other", 5}}, 2048, true, {"<conf>fix_logcontrol.config else"}},
        ControlRow{"EnforcementOff", std::nullopt, "{\"enforcement_loglevel\": -1, \"loglevel_threshold\": {\"VML-SSV\": 0}}",
                   {{"VML-SSV", 0}, {"other", 2}}, 2048, true, {"<conf>fix_logcontrol.config else"}},
        ControlRow{"ModuleNamesMatchExactly", std::nullopt, "{\"loglevel_threshold\": {\"VML-SSV\": 4}}", {{"VML-SSV", 4}, {"vml-ssv", 2}}, 2048, true,
                   {"<conf>fix_logcontrol.config else"}},
        ControlRow{"SmallMaxLogSizeRaisedTo100", "{\"maxLogSize\": 10}", std::nullopt, {}, 100, true, {"<conf>logcontrol.config else"}},
        ControlRow{"MaxLogSizeAsGiven", "{\"maxLogSize\": 4096}", std::nullopt, {}, 4096, true, {"<conf>logcontrol.config else"}},
        ControlRow{"ArrayRootAppliesNothingButCountsAsRead", "[{\"default_loglevel\": 4}]", std::nullopt, {{"any", 2}}, 2048, true,
                   {"<conf>fix_logcontrol.config catch(...)", "<conf>logcontrol.config else"}},
        ControlRow{"CutShortFileAppliesWhatWasRead", "{\"default_loglevel\": 4, \"loglevel_threshold\": {\"A\": 1, ", std::nullopt, {{"A", 1}, {"B", 4}},
                   2048, false, {"<conf>logcontrol.config else", "failed to load log control definition"}},
        ControlRow{"TextLevelStopsAtThatMember", "{\"default_loglevel\": 3, \"enforcement_loglevel\": \"x\", \"maxLogSize\": 500}", std::nullopt,
                   {{"any", 3}}, 2048, true, {"<conf>fix_logcontrol.config catch(...)", "<conf>logcontrol.config else"}},
        ControlRow{"CommentsAllowed", "/* levels */ {\"default_loglevel\": 3 // three\n}", std::nullopt, {{"any", 3}}, 2048, true,
                   {"<conf>logcontrol.config else"}},
        ControlRow{"ByteOrderMarkIsNotRead", "\xEF\xBB\xBF{\"default_loglevel\": 4}", std::nullopt, {{"any", 2}}, 2048, false,
                   {"<conf>logcontrol.config else", "failed to load log control definition"}},
        ControlRow{"OtherMembersIgnored", "{\"logLevel\": 9, \"default_loglevel\": 0}", std::nullopt, {{"any", 0}}, 2048, true,
                   {"<conf>logcontrol.config else"}}),
    [](const testing::TestParamInfo<ControlRow>& info) { return std::string(info.param.name); });

TEST(LogControlTest, PathsFollowTheExecutableFolder)
{
    ConfTree tree;
    testing::internal::CaptureStdout();
    CLogControl control(tree.binFolder(), false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(control.GetConfigPath(), tree.binFolder() + "/../conf/");
    EXPECT_EQ(control.GetLogPath(), tree.binFolder() + "/../Log/");
    EXPECT_EQ(control.GetLogConfigFile(), "fix_log.property");
}

TEST(LogControlTest, DefaultFolderIsTheRunningExecutables)
{
    char path[4096];
    // readlink does not add a terminating NUL, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(length, 0);
    const std::string exe(path, static_cast<std::size_t>(length));
    // Cuts before the last slash, so the expected folder has no trailing slash: /a/b/test gives
    // /a/b.
    EXPECT_EQ(CLogControl::executableFolder(), exe.substr(0, exe.rfind('/')));
}

TEST(LogControlTest, ControlWithoutFilesNeverWatches)
{
    ConfTree tree;
    testing::internal::CaptureStdout();
    CLogControl control(tree.binFolder(), true, {std::chrono::milliseconds(5), std::chrono::milliseconds(1)});
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(control.GetInit());
    // Files that appear later are never read: no watcher runs and Reload is ignored.
    tree.write(kUser, "{\"default_loglevel\": 5}");
    // Far longer than the 5 ms and 1 ms given to the control, so a running watcher would have had
    // time to pick up the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(control.GetModuleLevelThreshold("any"), 2);
}

TEST(LogControlTest, WatcherAppliesAChangedFile)
{
    ConfTree tree;
    tree.write(kUser, "{\"default_loglevel\": 3}");
    // Results are kept in variables and asserted after the capture ends, because a failure message
    // printed during the capture would be swallowed with the discarded output. The inner block
    // destroys the control before that point.
    bool initialOk = false, changeApplied = false, deleteApplied = false;
    int defaultAfterChange = -1;
    testing::internal::CaptureStdout();  // reloads print their diagnostics
    {
        CLogControl control(tree.binFolder(), true, {std::chrono::milliseconds(10), std::chrono::milliseconds(2)});
        initialOk = control.GetModuleLevelThreshold("any") == 3;
        // The watcher's first pass only records what it sees: let it happen.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        tree.write(kUser, "{\"default_loglevel\": 4, \"loglevel_threshold\": {\"A\": 0}}");
        // Waits on A because its value must move from the default 3 to 0, which proves the reload.
        // The default is read afterwards, so it comes from the new settings too.
        changeApplied = eventually([&] { return control.GetModuleLevelThreshold("A") == 0; });
        defaultAfterChange = control.GetModuleLevelThreshold("any");
        // Deleting the file is a change too: back to the defaults.
        tree.remove(kUser);
        // 2 is the built-in default and matches neither file's value for A, 3 or 0, so seeing it
        // means both were dropped.
        deleteApplied = eventually([&] { return control.GetModuleLevelThreshold("A") == 2; });
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(initialOk);
    EXPECT_TRUE(changeApplied);
    EXPECT_EQ(defaultAfterChange, 4);
    EXPECT_TRUE(deleteApplied);
}

}  // namespace
