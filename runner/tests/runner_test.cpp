// The executable's parts, under its own Qt application (not the shared test
// main): exceptions out of event handlers, the window and the channel.

#include "app_channel.h"
#include "engine_window.h"
#include "runner_application.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct Caught {
    QString error;
    QString type;
    QString context;
};

} // namespace

TEST(RunnerApplicationTest, ExceptionInAQueuedCallIsReportedAndTheLoopGoesOn)
{
    QList<Caught> caught;
    RunnerApplication::Reporter reporter = [&caught](const QString& e, const QString& t, const QString& c) {
        caught.append({e, t, c});
    };
    auto* app = static_cast<RunnerApplication*>(QCoreApplication::instance());
    // The application gets a pointer to a local, so the last line of the test takes it back before
    // the local goes.
    app->setReporter(&reporter);

    bool afterwards = false;
    QMetaObject::invokeMethod(app, [] { throw std::runtime_error("queued failure"); }, Qt::QueuedConnection);
    // An int has no what(), so the report carries a fixed text and only the type name tells what
    // was thrown.
    QTimer::singleShot(0, app, [] { throw 42; });
    // Due after both throws, so it runs only if the loop survived them; exit code 3 cannot be
    // mistaken for the 0 of a plain quit.
    QTimer::singleShot(5, app, [&afterwards] {
        afterwards = true;
        QCoreApplication::exit(3);
    });
    EXPECT_EQ(app->exec(), 3) << "the loop kept running after both exceptions";
    EXPECT_TRUE(afterwards);
    ASSERT_EQ(caught.size(), 2);
    EXPECT_EQ(caught[0].error, QStringLiteral("queued failure"));
    EXPECT_EQ(caught[0].type, QStringLiteral("std::runtime_error"));
    EXPECT_FALSE(caught[0].context.isEmpty());
    EXPECT_EQ(caught[1].error, QStringLiteral("non-standard exception"));
    EXPECT_EQ(caught[1].type, QStringLiteral("int"));
    app->setReporter(nullptr);
}

TEST(EngineWindowTest, TitleSizeAndCentring)
{
    EngineWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tessaro Pallastro"));
    EXPECT_EQ(window.size(), QSize(1100, 825));

    struct Row {
        const char* name;
        QRect reference;
        QSize window;
        QSize screen;
        QPoint expected;
    };
    // The window is centred on the reference, then each coordinate is raised to at least 0 and
    // last lowered to at most screen minus window. Desktop: (1920 - 1100) / 2 = 410 and (1080 -
    // 825) / 2 = 127, the half dropped. Past the right edge: 1700 + (400 - 1100) / 2 = 1350,
    // lowered to 1920 - 1100 = 820. A window wider than the screen shows the order of the limits:
    // -150 becomes 0, then 800 - 1100 = -300.
    const Row rows[] = {
        {"desktop", QRect(0, 0, 1920, 1080), QSize(1100, 825), QSize(1920, 1080), QPoint(410, 127)},
        {"parent window", QRect(100, 50, 1400, 1000), QSize(1100, 825), QSize(1920, 1080), QPoint(250, 137)},
        {"parent near the left edge", QRect(-400, 0, 600, 600), QSize(1100, 825), QSize(1920, 1080), QPoint(0, 0)},
        {"wider than the screen", QRect(0, 0, 800, 600), QSize(1100, 825), QSize(800, 600), QPoint(-300, -225)},
        {"past the right edge", QRect(1700, 100, 400, 300), QSize(1100, 825), QSize(1920, 1080), QPoint(820, 0)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(EngineWindow::centredOrigin(row.reference, row.window, row.screen), row.expected) << row.name;
    }
}

TEST(EngineWindowTest, LaunchLinkKeepsTheWindowHidden)
{
    // An argument with the launch scheme counts as a link; the program's own path and a plain file
    // name do not.
    EXPECT_TRUE(EngineWindow::commandLineHasLink({QStringLiteral("/bin/pallastro"),
                                                  QStringLiteral("tqlaunchpallastro://abc")}));
    EXPECT_FALSE(EngineWindow::commandLineHasLink({QStringLiteral("/bin/pallastro")}));
    EXPECT_FALSE(EngineWindow::commandLineHasLink({QStringLiteral("/bin/pallastro"), QStringLiteral("notes.txt")}));
}

TEST(EngineWindowTest, ChildContentFillsTheWindow)
{
    EngineWindow window;
    auto* content = new QWidget();
    window.setChildContent(content);
    EXPECT_EQ(content->parentWidget(), &window);
    window.show();
    // The sizes are compared only after pending events ran, since showing a window may leave
    // layout work in the queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(content->size(), window.size());
}

// A window manager's close request reaches the top-level window only: the
// window hands it on and stays; without a handler it closes.
TEST(EngineWindowTest, CloseRequestGoesToTheHandler)
{
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "with a handler" : "without one");
        EngineWindow window;
        int requests = 0;
        if (handled) {
            window.setCloseHandler([&requests] { ++requests; });
        }
        window.setChildContent(new QWidget());
        window.show();
        QCoreApplication::processEvents();
        // The native window exists only once the widget has been shown, and the close event below
        // needs it as its target.
        ASSERT_NE(window.windowHandle(), nullptr);
        // The second request shows that the first used up neither the window nor its handler;
        // without a handler it reaches a window that is already closed and must do no harm.
        for (int i = 0; i < 2; ++i) {
            QCloseEvent event;
            QCoreApplication::sendEvent(window.windowHandle(), &event);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(requests, handled ? 2 : 0);
        EXPECT_EQ(window.isVisible(), handled);
    }
}

TEST(AppChannelTest, ForegroundWindowShowsRestoresAndAnswersTrue)
{
    EngineWindow window;
    // The channel is one shared instance, so it must let go of this local window at the end, or
    // later tests would meet a dangling pointer.
    AppChannel::instance().setWindow(&window);
    ASSERT_FALSE(window.isVisible());

    pallastro::MethodReply reply = AppChannel::instance().handleMethodCall(QStringLiteral("foregroundWindow"), {});
    EXPECT_EQ(reply.status, pallastro::MethodReply::Status::Success);
    EXPECT_EQ(reply.value, QVariant(true));
    EXPECT_TRUE(window.isVisible()) << "a never-shown window is shown";
    EXPECT_FALSE(window.isMinimized());

    // The second case starts from a minimised window, where being visible is not enough: the call
    // must also clear the minimised state.
    window.showMinimized();
    QCoreApplication::processEvents();
    reply = AppChannel::instance().handleMethodCall(QStringLiteral("foregroundWindow"), {});
    EXPECT_EQ(reply.value, QVariant(true));
    EXPECT_FALSE(window.isMinimized()) << "a minimised window is restored";
    EXPECT_TRUE(window.isVisible());
    AppChannel::instance().setWindow(nullptr);
}

TEST(AppChannelTest, FontListAndUnknownMethods)
{
    const pallastro::MethodReply fonts = AppChannel::instance().handleMethodCall(QStringLiteral("getFontList"), {});
    EXPECT_EQ(fonts.status, pallastro::MethodReply::Status::Success);
    EXPECT_EQ(fonts.value.toStringList(), QFontDatabase::families()) << "system order, nothing removed";

    // Method names match by exact case, so variants of the two known names are as unknown as any
    // other text, and so is an empty name.
    for (const char* method : {"getfontlist", "ForegroundWindow", "other", ""}) {
        EXPECT_EQ(AppChannel::instance().handleMethodCall(QString::fromUtf8(method), {}).status,
                  pallastro::MethodReply::Status::NotImplemented)
            << method;
    }
}
