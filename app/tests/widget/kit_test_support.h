#pragma once

#include "support/test_support.h"
#include "widget/dialog_route.h"
#include "widget/tq/tq_pop_menu.h"

#include "widget/widget_look.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kit_test {

// A shown window for layers and toasts to cover.
inline std::unique_ptr<QWidget> shownWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("testWindow"));
    window->resize(800, 600);
    window->show();
    return window;
}

// The open layers, oldest first (none that is closing).
inline QList<DialogRoute*> openRoutes()
{
    QList<DialogRoute*> routes;
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* route = qobject_cast<DialogRoute*>(w); route && route->isVisible() && !route->isClosing()) {
            routes.append(route);
        }
    }
    return routes;
}

// Closes every open layer with no value, as its title bar's cross would, the
// newest first, and the shown pop-up menu with no choice; waits until none is
// left. A test ends what it opened: a coroutine still waiting for a layer or
// a menu when its window goes would never end.
inline bool closeOpenLayers(int timeoutMs = 10000)
{
    const auto anyShown = [] {
        const QList<QWidget*> widgets = QApplication::allWidgets();
        return std::any_of(widgets.cbegin(), widgets.cend(),
                           [](QWidget* w) { return qobject_cast<DialogRoute*>(w) && w->isVisible(); });
    };
    return testing_support::waitUntil([&] {
        if (QMenu* menu = TQPopMenu::shownMenu(); menu && menu->isVisible()) {
            menu->close();
        }
        const QList<DialogRoute*> routes = openRoutes();
        if (!routes.isEmpty()) {
            DialogRoute* top = DialogRoute::topmost(routes.first()->host());
            (top && !top->isClosing() ? top : routes.last())->pop();
        }
        // A settled menu is deleted later; until then it counts as open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return routes.isEmpty() && !anyShown() && !TQPopMenu::shownMenu();
    }, timeoutMs);
}

// For an object that a running task writes its end into: a task still
// running when the object goes (its test ended with a layer open) is ended
// first, else it would write into the gone object later.
inline void endBeforeGoing(const bool& done)
{
    if (!done) {
        closeOpenLayers();
        testing_support::waitUntil([&done] { return done; }, 10000);
    }
}

// A suite whose tests each have a shown window of their own.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureAppCreated();
        window = shownWindow();
    }
    void TearDown() override { EXPECT_TRUE(closeOpenLayers()); }
    std::unique_ptr<QWidget> window;
};

// Waits for exactly n open layers and returns the newest one (the one whose
// content was built last has the highest stacking among siblings).
inline DialogRoute* waitForRoutes(int n = 1)
{
    testing_support::waitUntil([n] { return openRoutes().size() == n; }, 5000);
    const QList<DialogRoute*> routes = openRoutes();
    if (routes.size() != n) {
        return nullptr;
    }
    DialogRoute* top = DialogRoute::topmost(routes.first()->host());
    return top ? top : routes.last();
}

inline QStringList buttonTexts(QWidget* route)
{
    QStringList texts;
    for (QPushButton* b : route->findChildren<QPushButton*>()) {
        if (b->objectName() != QLatin1String("dialogClose") && !b->property("kitButton").isNull()) {
            texts.append(b->text() + QLatin1Char(':') + b->property("kitButton").toString());
        }
    }
    return texts;
}

inline QPushButton* buttonOf(QWidget* route, const QString& text)
{
    for (QPushButton* b : route->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

inline QString textOf(QWidget* route)
{
    auto* label = route->findChild<QLabel*>(QStringLiteral("msgBoxText"));
    return label ? label->text() : QString();
}

inline QString titleOf(QWidget* route)
{
    auto* label = route->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    return label ? label->text() : QString();
}

inline void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A picture for a person to look at, saved as dir/name.png: the whole screen
// through ImageMagick's import under a real display server (menus and popups
// are windows of their own), else the window drawn into an image.
inline void saveScreenshot(QWidget* window, const QString& dir, const QString& name)
{
    QTest::qWait(600); // past the fades
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (!import.isEmpty() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QProcess process;
        process.start(import, {QStringLiteral("-window"), QStringLiteral("root"), file});
        // Processing events meanwhile keeps the screen drawn.
        ASSERT_TRUE(testing_support::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        if (process.exitCode() == 0) {
            return;
        }
    }
    ASSERT_TRUE(window->grab().save(file));
}

// A picture of the window alone, saved as dir/name.png once settleMs have let
// its fades and colour animations end: the screen's copy of it under a real
// display server, else the window drawn into an image.
inline void saveWindowShot(QWidget* window, const QString& dir, const QString& name, int settleMs)
{
    QTest::qWait(settleMs);
    QPixmap picture;
    if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        picture = screen->grabWindow(window->winId());
    }
    if (picture.isNull()) {
        picture = window->grab();
    }
    ASSERT_TRUE(picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The folder screenshots go to: PALLASTRO_SHOTS_DIR, set only for a run under
// a real display server (e.g. xvfb-run with QT_QPA_PLATFORM=xcb). The
// screenshot suites skip without it.
inline QString shotsFolder()
{
    return qEnvironmentVariable("PALLASTRO_SHOTS_DIR");
}

// A new window of its own for a screenshot suite, titled as the program's.
inline std::unique_ptr<QWidget> shotWindow(const QSize& size)
{
    testing_support::ensureAppCreated();
    Themes::applyLightTheme();
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Tessaro Pallastro"));
    window->resize(size);
    return window;
}

// A screenshot suite over a fixture that has a `window`: skipped without a
// shots folder, the window dressed as the program's main window at the given
// height, and shoot() taking the whole screen.
template<typename Fixture, int height = 900>
class ShotsOf : public Fixture {
protected:
    void SetUp() override
    {
        dir = shotsFolder();
        if (dir.isEmpty()) {
            GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
        }
        Fixture::SetUp();
        Themes::applyLightTheme();
        this->window->setWindowTitle(QStringLiteral("Tessaro Pallastro"));
        this->window->setGeometry(0, 0, 1280, height);
        QTest::qWait(200);
    }
    void shoot(const QString& name) { saveScreenshot(this->window.get(), dir, name); }
    QString dir;
};

} // namespace kit_test
