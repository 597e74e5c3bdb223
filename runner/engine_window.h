#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>

// The main window that hosts the application's root view.
class EngineWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Tessaro Pallastro";
    static constexpr int width = 1100;
    static constexpr int height = 825;

    explicit EngineWindow(QWidget* parent = nullptr);

    // Puts the application's view into the whole client area and focuses it.
    void setChildContent(QWidget* content);
    QWidget* childContent() const { return _content; }

    // Centres the window on its parent, else on the screen, keeping its left
    // and top edges on the screen where it fits.
    void centre();
    static QPoint centredOrigin(const QRect& reference, const QSize& window, const QSize& screen);

    // A start through a launch link keeps the window hidden until the
    // application asks for the foreground.
    static bool commandLineHasLink(const QStringList& arguments);

    // Who answers a request to close the window (title bar, Alt+F4, the end
    // of the desktop session): the window stays and the handler decides, and
    // ends the program itself when it agrees. Without one the window closes.
    void setCloseHandler(std::function<void()> handler) { _closeHandler = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* _content = nullptr;
    std::function<void()> _closeHandler;
};
