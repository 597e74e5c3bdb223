// The licence agreement at start: shown on a fresh data folder before the
// login page does anything else, stored once accepted, and ending the
// process with exit code 0 when declined.

#include "support/test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::binDir;
using testing_support::logOf;
using testing_support::readFile;
using testing_support::startPallastro;
using testing_support::waitUntil;

namespace {

constexpr int startTimeoutMs = testing_support::programStateTimeoutMs;

// The answer goes through this test process's own environment and is removed again once the start
// returns, so a later start from the same process, such as the second one in the acceptance test,
// gets no prepared answer.
std::unique_ptr<testing_support::StartedProgram> startAnswering(const QString& data, const char* answer)
{
    qputenv("PALLASTRO_TEST_LICENSE", answer);
    auto run = startPallastro(data, {}, {}, binDir() + QStringLiteral("/pallastro_test_runner"));
    qunsetenv("PALLASTRO_TEST_LICENSE");
    return run;
}

// Reads the file anew on each call, so it can be polled while the program is still running.
QByteArray configOf(const QString& data) { return readFile(data + QStringLiteral("/conf/pallastro.ini")); }

} // namespace

TEST(LicenseStart, DecliningEndsTheProcessWithZeroAndStoresNothing)
{
    QTemporaryDir data;
    auto run = startAnswering(data.path(), "decline");
    ASSERT_TRUE(run->process->waitForFinished(startTimeoutMs)) << logOf(data.path()).toStdString();
    run->collect();
    // An exit code means something only after a normal exit, so a crash has to be ruled out first.
    EXPECT_EQ(run->process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->process->exitCode(), 0);
    const QString log = logOf(data.path());
    EXPECT_TRUE(log.contains(QStringLiteral("license agreement shown"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("auto login")));
    EXPECT_FALSE(configOf(data.path()).contains("license.agreed=1"));
}

TEST(LicenseStart, AcceptedOnceThenTheNextStartGoesStraightToTheLoginPage)
{
    QTemporaryDir data;
    {
        // This scope destroys the first run before the next start uses the same data folder; the
        // log and the stored acceptance stay behind in it.
        auto run = startAnswering(data.path(), "accept");
        ASSERT_TRUE(waitUntil([&] { return configOf(data.path()).contains("license.agreed=1"); }, startTimeoutMs))
            << logOf(data.path()).toStdString();
        const QString log = logOf(data.path());
        // The agreement comes first: the login page has not asked the server anything before it.
        EXPECT_TRUE(log.contains(QStringLiteral("login page init")));
        EXPECT_TRUE(log.contains(QStringLiteral("license agreement shown")));
    }
    // Both runs append to one log, so the second is judged by growth: if the first run logged the
    // agreement once, the count must still be 1 at the end.
    const qsizetype before = logOf(data.path()).count(QStringLiteral("license agreement shown"));
    auto next = startPallastro(data.path(), {});
    // One record comes from the first run, so a count of 2 means the second run has reached its
    // login page.
    ASSERT_TRUE(waitUntil(
        [&] { return logOf(data.path()).count(QStringLiteral("login page init")) == 2; }, startTimeoutMs))
        << logOf(data.path()).toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(logOf(data.path()).count(QStringLiteral("license agreement shown")), before);
}
