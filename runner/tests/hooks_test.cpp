// The executable's Qt application and the application library together: an
// exception out of an event handler reaches the application's log, and the
// loop goes on.

#include "main.h"
#include "runner_application.h"

#include "app.h"
#include "support/test_support.h"
#include "util/loger.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ErrorHooks, ExceptionInAQueuedCallIsLoggedAndTheProgramGoesOn)
{
    QTemporaryDir data;
    // Set before appMain runs, so that the log lands in the temporary folder where it is read
    // below.
    qputenv("PALLASTRO_DATA_DIR", data.path().toUtf8());
    auto* qtApp = static_cast<RunnerApplication*>(QCoreApplication::instance());

    // Static because the pointer given to setReporter is not taken back here and must stay valid
    // after the test returns.
    static pallastro::RunnerHost host;
    qtApp->setReporter(&host.onUncaughtError);
    appMain(&host, {});
    ASSERT_TRUE(host.onUncaughtError) << "the application filled in its hook";

    const QString logFile = data.path() + QStringLiteral("/log/pallastro.log");
    // The exception is thrown only once the log is open, so that its record has a file to go to.
    ASSERT_TRUE(testing_support::waitUntil([&] { return app.log && app.log->isInited(); }, 10000));

    bool afterwards = false;
    QMetaObject::invokeMethod(qtApp, [] { throw std::runtime_error("thrown in a queued call"); }, Qt::QueuedConnection);
    QTimer::singleShot(10, qtApp, [&afterwards] { afterwards = true; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return afterwards; }));
    const QByteArray log = testing_support::readFile(logFile);
    EXPECT_TRUE(log.contains("[ERROR]")) << log.constData();
    // The message is expected twice: after the prefix, then alone on the next line.
    EXPECT_TRUE(log.contains("uncaught exception: thrown in a queued call\nthrown in a queued call\n"))
        << log.constData();
}
