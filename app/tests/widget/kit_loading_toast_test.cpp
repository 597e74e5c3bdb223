/*
 * Checks the loading spinner and the toast against a real window while the event loop runs. The
 * spinner tests start timed tasks or a Loading object and then look at the open routes, to see
 * that the spinner covers the wait and that ending it touches no other dialog. The toast tests
 * show texts through one ToastNotification and follow its current view until that is gone. Much of
 * the state changes only inside the event loop, so the tests wait for a condition before they
 * check what follows from it.
 */
#include "widget/kit_test_support.h"

#include "widget/loading.h"
#include "widget/toast_notification.h"
#include "widget/util_widgets.h"

#include <QAbstractEventDispatcher>
#include <QCoro/QCoroTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::waitForRoutes;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

using LoadingTest = kit_test::WindowTest;

// Suspends for the given time and then throws. The exception is kept in the task and thrown again
// where the task is awaited, which is how it can reach the caller of Loading::wait. The timer
// lives in the coroutine's frame and so survives the suspension.
QCoro::Task<int> failLater(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    throw std::runtime_error("server gone");
}

QCoro::Task<int> answerLater(int ms, int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return value;
}

// Recognises the spinner by its route's object name, so a message box that is open at the same
// time does not count.
bool spinnerShown()
{
    for (DialogRoute* route : kit_test::openRoutes()) {
        if (route->objectName() == QLatin1String("loadingRoute")) {
            return true;
        }
    }
    return false;
}

TEST_F(LoadingTest, WaitShowsASpinnerAndClosesItBeforeTheResultOrFailureArrives)
{
    bool shownMeanwhile = false;
    QTimer probe;
    // The spinner exists only while runSync is turning the event loop, so a timer has to look for
    // it from inside. It samples every 5 ms during a 50 ms wait, and one sighting is enough to
    // keep the flag true.
    QObject::connect(&probe, &QTimer::timeout, [&] { shownMeanwhile = shownMeanwhile || spinnerShown(); });
    probe.start(5);
    EXPECT_EQ(runSync(Loading::wait(answerLater(50, 42), window.get())), 42);
    EXPECT_TRUE(shownMeanwhile);
    EXPECT_FALSE(spinnerShown());

    // Starts as true so that the final check also fails if the catch block is never reached. The
    // block reads the real state at the moment the failure arrives.
    bool spinnerAtFailure = true;
    try {
        runSync(Loading::wait(failLater(50), window.get()));
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const std::runtime_error& e) {
        spinnerAtFailure = spinnerShown();
        EXPECT_STREQ(e.what(), "server gone");
    }
    EXPECT_FALSE(spinnerAtFailure);
}

TEST_F(LoadingTest, WaitSpinnerCannotBeClosedByTheUser)
{
    auto waiting = Loading::wait(answerLater(300, 1), window.get());
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    // The same click near the corner dismisses a spinner made with start() in the next test. Here
    // neither it nor Escape may close the route, and the task must still deliver its 1.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(route, Qt::Key_Escape);
    EXPECT_FALSE(route->isClosing());
    EXPECT_EQ(runSync(std::move(waiting)), 1);
}

TEST_F(LoadingTest, DismissedSpinnerLeavesALaterDialogOpenAtEnd)
{
    Loading loading;
    runSync(loading.start(window.get()));
    EXPECT_TRUE(loading.started);
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return loading.dismissed; }));
    // The dismissed spinner has to be gone before the box opens, otherwise waiting for one route
    // could return the spinner's.
    ASSERT_TRUE(waitUntil([] { return kit_test::openRoutes().isEmpty(); }));

    auto box = UtilWidgets::msgBox(window.get(), QStringLiteral("above"));
    DialogRoute* boxRoute = waitForRoutes(1);
    ASSERT_NE(boxRoute, nullptr);
    // The spinner was closed by the user, so end() has nothing left to close. It must not take the
    // box, which is now the topmost route, in its place.
    runSync(loading.end(window.get()));
    EXPECT_TRUE(loading.dismissed);
    EXPECT_FALSE(boxRoute->isClosing());
    EXPECT_TRUE(boxRoute->isVisible());
    click(buttonOf(boxRoute, QStringLiteral("OK")));
    EXPECT_TRUE(runSync(std::move(box)));
}

TEST_F(LoadingTest, EndClosesOnlyItsOwnSpinnerUnderADialogOpenedAboveIt)
{
    Loading loading;
    runSync(loading.start(window.get(), true, 50));
    ASSERT_NE(waitForRoutes(1), nullptr);
    auto box = UtilWidgets::msgBox(window.get(), QStringLiteral("above"));
    DialogRoute* boxRoute = waitForRoutes(2);
    ASSERT_NE(boxRoute, nullptr);
    // The box lies above the spinner, so end() has to remove a route from beneath the top one.
    // Closing simply the topmost would hit the box.
    EXPECT_NE(boxRoute, loading.route());
    runSync(loading.end(window.get()));
    EXPECT_FALSE(loading.started);
    EXPECT_FALSE(loading.dismissed);
    EXPECT_FALSE(spinnerShown());
    EXPECT_TRUE(boxRoute->isVisible());
    EXPECT_FALSE(boxRoute->isClosing());
    // A second end closes nothing.
    runSync(loading.end(window.get()));
    EXPECT_TRUE(boxRoute->isVisible());
    click(buttonOf(boxRoute, QStringLiteral("OK")));
    EXPECT_TRUE(runSync(std::move(box)));
}

TEST_F(LoadingTest, SpinnerTurnsOnlyWhileItCanBeSeen)
{
    // As a pane holds it: a child of a shown page, hidden until it is needed.
    auto* page = new QWidget(window.get());
    auto* layout = new QVBoxLayout(page);
    page->show();
    auto* spinner = new SpinnerIndicator(16);
    spinner->setVisible(false);
    layout->addWidget(spinner);
    // Counts the timers the event dispatcher holds for the spinner object: 1 means it is turning,
    // 0 means it costs nothing.
    auto timers = [spinner] { return QAbstractEventDispatcher::instance()->registeredTimers(spinner).size(); };
    EXPECT_EQ(timers(), 0);

    // The steps build on each other and their order matters. Hiding the page stops the spinner
    // although its own visible setting stays on, which is why showing the page starts it again
    // without another call. The second show() on a visible spinner must not add a second timer.
    const struct {
        const char* name;
        std::function<void()> act;
        qsizetype expected;
    } steps[] = {
        {"shown", [spinner] { spinner->setVisible(true); }, 1},
        {"its page hidden (another tab)", [page] { page->hide(); }, 0},
        {"its page shown again", [page] { page->show(); }, 1},
        {"shown twice still turns once", [spinner] { spinner->show(); }, 1},
        {"hidden", [spinner] { spinner->setVisible(false); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(timers(), step.expected);
    }
}

// ---- toast -----------------------------------------------------------------

class ToastTest : public LoadingTest {};

TEST_F(ToastTest, LongTextsAreCutAfter64Characters)
{
    ToastNotification toast(nullptr, 1000);
    const QString text64(64, QLatin1Char('a'));
    toast.show(window.get(), text64);
    ASSERT_NE(toast.current(), nullptr);
    EXPECT_EQ(toast.current()->shownText(), text64);
    // One character over the limit: of 65, the first 64 are kept and three dots follow, so the
    // shown text is 67 long.
    toast.show(window.get(), text64 + QLatin1Char('b'));
    EXPECT_EQ(toast.current()->shownText(), text64 + QStringLiteral("..."));
}

TEST_F(ToastTest, ToastSitsAtTheBottomCentreAboveOpenDialogs)
{
    ToastNotification toast(nullptr, 1000);
    auto box = UtilWidgets::msgBox(window.get(), QStringLiteral("open"));
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    toast.show(route, QStringLiteral("saved"));
    ToastView* view = toast.current();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), window.get());
    // Qt keeps child widgets in stacking order, so a higher index means nearer the front. The
    // toast was asked for with the route as its context, yet it belongs to the window, beside the
    // route.
    const QList<QObject*> siblings = window->children();
    EXPECT_GT(siblings.indexOf(view), siblings.indexOf(route)); // stacked above
    EXPECT_NEAR(view->geometry().center().x(), window->width() / 2, 1);
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    click(buttonOf(route, QStringLiteral("OK")));
    runSync(std::move(box));
}

TEST_F(ToastTest, FadesInThenOutAndIsRemovedAtTheEnd)
{
    ToastNotification toast(nullptr, 600);
    toast.show(window.get(), QStringLiteral("hello"));
    QPointer<ToastView> view = toast.current();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->visibleFlag()); // invisible until its first frame
    ASSERT_TRUE(waitUntil([&] { return view && view->visibleFlag(); }));
    // A deleted view counts as faded too, since the toast may be removed between two polls.
    ASSERT_TRUE(waitUntil([&] { return !view || !view->visibleFlag(); }));
    ASSERT_TRUE(waitUntil([&] { return toast.current() == nullptr; }));
}

TEST_F(ToastTest, ASecondShowReplacesTheFirstAtOnceAndKeepsItsOwnTime)
{
    constexpr int life = 400;
    ToastNotification toast(nullptr, life);
    toast.show(window.get(), QStringLiteral("first"));
    QPointer<ToastView> first = toast.current();
    QTest::qWait(life / 4);
    toast.show(window.get(), QStringLiteral("second"));
    // Gone at once, without a fade-out.
    EXPECT_TRUE(!first || !first->isVisible());
    QPointer<ToastView> second = toast.current();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->shownText(), QStringLiteral("second"));
    // Past the first toast's end (its timer was replaced): the second stays,
    // since its own time cannot have run out yet.
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    // With a life of 400 ms, the first toast would end at 400 and the second, shown at about 100,
    // at about 500. Waiting 320 more reaches about 420, between the two.
    QTest::qWait(life * 3 / 4 + 20);
    // On a slow machine the wait may overrun the second toast's own life, and then its presence
    // proves nothing, so the check is left out.
    if (sinceSecond.elapsed() < life) {
        EXPECT_EQ(toast.current(), second.data());
    }
    ASSERT_TRUE(waitUntil([&] { return toast.current() == nullptr; }));
}

} // namespace
