#pragma once

#include "support/test_support.h"
#include "widget/dialog_route.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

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

// A suite whose tests each have a shown window of their own.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureAppCreated();
        window = shownWindow();
    }
    std::unique_ptr<QWidget> window;
};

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

} // namespace kit_test
