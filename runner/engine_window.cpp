#include "engine_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

EngineWindow::EngineWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QLatin1String(title));
    resize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void EngineWindow::setChildContent(QWidget* content)
{
    if (_content == content) {
        return;
    }
    if (_content) {
        layout()->removeWidget(_content);
        _content->deleteLater();
    }
    _content = content;
    if (content) {
        layout()->addWidget(content);
        // Before it is shown: whatever the content focuses as it shows keeps the focus.
        content->setFocus();
        // Shown now, not on a later turn of the event loop as a layout shows
        // a new child: the window's first frame then draws the content
        // instead of an empty window drawn once more right after.
        content->show();
    }
}

void EngineWindow::closeEvent(QCloseEvent* event)
{
    if (!_closeHandler) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    _closeHandler();
}

QPoint EngineWindow::centredOrigin(const QRect& reference, const QSize& window, const QSize& screen)
{
    int x = reference.left() + (reference.width() - window.width()) / 2;
    int y = reference.top() + (reference.height() - window.height()) / 2;
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x + window.width() > screen.width()) {
        x = screen.width() - window.width();
    }
    if (y + window.height() > screen.height()) {
        y = screen.height() - window.height();
    }
    return {x, y};
}

void EngineWindow::centre()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, width, height);
    const QRect reference = parentWidget() ? parentWidget()->frameGeometry() : screenRect;
    move(centredOrigin(reference, size(), screenRect.size()));
}

bool EngineWindow::commandLineHasLink(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.contains(QStringLiteral("://"))) {
            return true;
        }
    }
    return false;
}
