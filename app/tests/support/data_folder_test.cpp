// A test program removes the data folder it made for the application's
// registry: each suite that sets one up runs as ctest runs it (one test, a
// process of its own) in an empty temporary folder, which must be empty again
// when the process has ended.

#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One suite to run: name becomes the last part of the test's name, suite is the executable in the
// build's binary folder, and filter selects a single test in it.
struct SuiteRow {
    const char* name;
    const char* suite;
    const char* filter;
};

// Found by GoogleTest through the type's namespace. Without it a failing row would be printed as
// raw bytes, which are only pointers here.
void PrintTo(const SuiteRow& row, std::ostream* os)
{
    *os << row.name;
}

class DataFolderTest : public testing::TestWithParam<SuiteRow> {};

TEST_P(DataFolderTest, ASuiteLeavesNoFolderInTheTemporaryFolder)
{
    const SuiteRow& row = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QProcess suite;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt takes its temporary folder from TMPDIR, so whatever the suite creates there lands in this
    // empty folder.
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    // A data folder handed down from outside would be used in place of one the suite makes, and
    // the check would prove nothing.
    env.remove(QStringLiteral("PALLASTRO_DATA_DIR"));
    suite.setProcessEnvironment(env);
    suite.setProcessChannelMode(QProcess::MergedChannels);
    suite.start(testing_support::binDir() + QLatin1Char('/') + QLatin1String(row.suite),
                {QStringLiteral("--gtest_filter=") + QLatin1String(row.filter)});
    ASSERT_TRUE(suite.waitForFinished(50000)) << row.suite;
    const QByteArray output = suite.readAll();
    ASSERT_EQ(suite.exitStatus(), QProcess::NormalExit) << output.constData();
    ASSERT_EQ(suite.exitCode(), 0) << output.constData();
    // A filter that matches no test also exits with 0, so a renamed test would go unnoticed
    // without this line.
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    // Hidden entries count as leftovers too. Comparing the lists, not their sizes, puts the names
    // into the failure message.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

const SuiteRow suiteRows[] = {
    {"AppFixture", "app_app_test", "AppFixture.InitLaidOutFoldersConfigAndLog"},
    {"CompareEnv", "app_compare_diff_runner_test", "DiffRunnerTest.NativeEngineRows"},
    {"ConndbSetUpApp", "app_mgr_command_mgrs_test", "FullCmdMgrTest.ResultAndCacheAreSeparate"},
    {"LocalCmdDb", "app_mgr_local_cmd_db_test", "LocalCmdDbTest.ListsTheNewestOldestFirstWithinEachLimit"},
    {"PromptRules", "app_util_command_line_parser_test", "CommandLineParserCases.FindsThePromptAndTheCommand/CommandAfterHash"},
    {"OpenSslKeys", "app_util_open_ssl_test", "OpenSslTest.RsaDecrptyTable"},
    {"ChallengeKey", "app_autologin_auto_login_frame_test", "AutoLoginFrameTest.DecodeChallengeIsAnsweredWithCodeAndPassword"},
};

INSTANTIATE_TEST_SUITE_P(Suites, DataFolderTest, testing::ValuesIn(suiteRows),
                         [](const testing::TestParamInfo<SuiteRow>& info) { return std::string(info.param.name); });

} // namespace
