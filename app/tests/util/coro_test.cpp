/*
 * Checks how detached coroutines report failures and how named channels pass calls and events.
 * Coroutine failures are observed through the log's console sink, which the fixture redirects into
 * a list. Delayed failures need a running event loop, so those tests wait with waitUntil. Channels
 * find their handler or listeners by name, and a test that registers a handler clears it again at
 * its end.
 */
#include "util/channel.h"
#include "util/coro.h"
#include "util/loger.h"

#include "app.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using testing_support::runSync;
using testing_support::waitUntil;

namespace {

class ZoneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureAppCreated();
        // The sink captures this fixture, so TearDown must replace it before the fixture is
        // destroyed.
        app.log->setConsole([this](const QByteArray& line) { console.append(line); });
        // Static, so the directory outlives the single tests and the log does not lose its folder
        // between them.
        static QTemporaryDir logDir;
        app.log->init(logDir.path(), 2);
        // Lines written during setup are dropped, so tests can count from zero.
        console.clear();
    }
    void TearDown() override { app.log->setConsole([](const QByteArray&) {}); }

    QList<QByteArray> console;
};

QCoro::Task<> failsAtOnce()
{
    throw std::runtime_error("broken at once");
    // Not reached, but its presence makes the function a coroutine. The exception is therefore
    // stored in the task instead of leaving the call itself.
    co_return;
}

QCoro::Task<> failsLater(int delayMs)
{
    QTimer timer;
    timer.start(delayMs);
    // Suspends until the timer first fires. The timer lives in the coroutine frame and so survives
    // the wait.
    co_await timer;
    throw std::logic_error("broken later");
}

// The flag is written after the suspension, so the caller's variable must still exist then.
QCoro::Task<int> succeedsLater(int* done)
{
    QTimer timer;
    timer.start(1);
    co_await timer;
    *done = 1;
    co_return 7;
}

} // namespace

TEST_F(ZoneFixture, DetachLogsAFailureAtOnceOrLater)
{
    QString reported;
    // This task has already failed when detach returns, so log line and callback are checked
    // without waiting. The callback text also names the exception type on its second line.
    detach(failsAtOnce(), [&reported](const QString& error) { reported = error; });
    ASSERT_EQ(console.size(), 1);
    EXPECT_TRUE(console[0].contains("[ERROR]"));
    EXPECT_TRUE(console[0].contains("zoned exception: broken at once"));
    EXPECT_TRUE(reported.startsWith(QStringLiteral("broken at once\nstd::runtime_error")));

    console.clear();
    detach(failsLater(5));
    // The event loop has not run since detach, so the delayed failure cannot have been logged yet.
    EXPECT_TRUE(console.isEmpty());
    ASSERT_TRUE(waitUntil([this] { return !console.isEmpty(); }));
    EXPECT_TRUE(console[0].contains("zoned exception: broken later"));
}

TEST_F(ZoneFixture, DetachRunsASucceedingTaskToTheEndQuietly)
{
    int done = 0;
    detach(succeedsLater(&done));
    ASSERT_TRUE(waitUntil([&done] { return done == 1; }));
    EXPECT_TRUE(console.isEmpty());
}

TEST(MethodChannelTest, AnswersThroughTheRegisteredHandler)
{
    const QString name = QStringLiteral("test.channel");
    MethodChannel channel(name);
    EXPECT_THROW(runSync(channel.invokeMethod(QStringLiteral("any"))), ChannelException) << "nobody serves it";

    // The handler is registered after the channel was created and is still found, because the
    // lookup by name happens at the call.
    MethodChannel::setMethodCallHandler(name, [](const QString& method, const QVariant& args) {
        pallastro::MethodReply reply;
        if (method == QLatin1String("echo")) {
            reply.status = pallastro::MethodReply::Status::Success;
            reply.value = args;
        } else if (method == QLatin1String("fail")) {
            reply.status = pallastro::MethodReply::Status::Error;
            reply.errorCode = QStringLiteral("E1");
            reply.errorMessage = QStringLiteral("failed");
        }
        // For an unknown method the reply keeps its default status, which the channel turns into
        // MissingPluginException. Names are case-sensitive, so "Echo" ends here.
        return reply;
    });
    EXPECT_EQ(runSync(channel.invokeMethod(QStringLiteral("echo"), 42)).toInt(), 42);
    try {
        runSync(channel.invokeMethod(QStringLiteral("fail")));
        // Reached only if the call did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "an error reply throws";
    } catch (const ChannelException& e) {
        EXPECT_EQ(e.code, QStringLiteral("E1"));
        EXPECT_EQ(e.message, QStringLiteral("failed"));
    }
    try {
        runSync(channel.invokeMethod(QStringLiteral("Echo")));
        ADD_FAILURE() << "an unknown method throws";
    } catch (const ChannelException& e) {
        EXPECT_EQ(e.code, QStringLiteral("MissingPluginException"));
    }
    // Handlers are kept by name outside the channel object, so this one would outlive the test if
    // it were not cleared.
    MethodChannel::setMethodCallHandler(name, {});
}

TEST(EventChannelTest, DeliversToListenersOfTheName)
{
    EventChannel a(QStringLiteral("events.a"));
    EventChannel b(QStringLiteral("events.b"));
    QVariantList gotA;
    QVariantList gotB;
    QObject::connect(&a, &EventChannel::received, [&gotA](const QVariant& v) { gotA.append(v); });
    QObject::connect(&b, &EventChannel::received, [&gotB](const QVariant& v) { gotB.append(v); });
    EventChannel::send(QStringLiteral("events.a"), 1);
    // Nobody listens to this name, so the event is dropped without an error and reaches neither
    // list.
    EventChannel::send(QStringLiteral("events.c"), 2);
    // Checked without running the event loop, so delivery has to happen inside send.
    EXPECT_EQ(gotA, QVariantList{1});
    EXPECT_TRUE(gotB.isEmpty());
}
