#include "putty/putty_terminal_view.h"

#include "putty/putty_terminal.h"

#include <termweave/frontend/terminal_view.h>

#include <QMouseEvent>
#include <QVBoxLayout>

PuttyTerminalView::PuttyTerminalView(PuttyTerminal* terminal, termweave::TerminalScrollController* scrollController,
                                     RightClick onRightClick, termweave::TerminalViewController* controller,
                                     QWidget* parent)
    : QWidget(parent), _terminal(terminal), _scrollController(scrollController),
      _onRightClick(std::move(onRightClick)), _controller(controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _build();
    // A released session shows its new, empty emulator.
    connect(terminal, &PuttyTerminal::terminalReplaced, this, [this] { _build(); });
}

PuttyTerminalView::~PuttyTerminalView()
{
    if (_scrollController && _view) {
        _scrollController->detach(_view);
    }
}

void PuttyTerminalView::_build()
{
    const bool hadFocus = _view && _view->hasFocus();
    if (_view) {
        if (_scrollController) {
            _scrollController->detach(_view);
        }
        // The viewport still hears its own hiding while the view around it
        // is destroyed: it stops reporting to us first.
        _view->viewport()->removeEventFilter(this);
        // Now, not later: the old emulator goes as soon as the signal returns.
        delete _view;
        _view = nullptr;
    }
    if (!_terminal) {
        return;
    }
    PuttyTerminal* session = _terminal.data();
    _view = new termweave::TerminalView(
        _controller, &session->terminal(),
        [session = QPointer<PuttyTerminal>(session)](int columns, int rows) {
            if (session) {
                session->onResize(columns, rows);
            }
        },
        this);
    _view->viewport()->installEventFilter(this);
    layout()->addWidget(_view);
    // Focus given to the session view goes to the terminal inside it.
    setFocusProxy(_view);
    if (_scrollController) {
        _scrollController->attach(_view);
    }
    if (hadFocus) {
        _view->setFocus();
    }
}

bool PuttyTerminalView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && _view && watched == _view->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && _onRightClick) {
            _onRightClick(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
