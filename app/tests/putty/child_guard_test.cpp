// Starting helper programs: a start is told from a failed one however soon
// the program ends.
#include "putty/child_guard.h"

#include "support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using testing_support::runSync;

namespace {

struct StartRow {
    const char* name;
    QString program;
    bool started;
};

TEST(ChildGuardTest, AStartIsToldFromAFailedOneEvenWhenTheProgramHasAlreadyEnded)
{
    const StartRow rows[] = {
        {"a program that ends at once", QStringLiteral("/bin/true"), true},
        {"a program that is not there", QStringLiteral("/no/such/program"), false},
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        guardChildProcess(process);
        process.start(row.program, {});
        // The start and the end are both waiting to be reported when the
        // wait begins, as on a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(runSync(waitUntilStarted(&process)), row.started);
        process.waitForFinished(5000);
    }
}

} // namespace
