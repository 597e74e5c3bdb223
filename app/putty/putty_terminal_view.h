#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class PuttyTerminal;

namespace termweave {
class TerminalScrollController;
class TerminalView;
class TerminalViewController;
} // namespace termweave

// The view of one session's emulator. Its first layout reports the size in
// cells to the session terminal, which starts plink after that first report,
// so plink's command line already carries the size. A right-button release
// anywhere on the terminal goes to the right-click callback (the tab page's
// terminal menu). Keys the controller's filter refuses are left to the
// parent widgets (the application's shortcuts).
class PuttyTerminalView : public QWidget {
    Q_OBJECT
public:
    // Global position of the release.
    using RightClick = std::function<void(const QPoint& globalPos)>;

    PuttyTerminalView(PuttyTerminal* terminal, termweave::TerminalScrollController* scrollController,
                      RightClick onRightClick, termweave::TerminalViewController* controller,
                      QWidget* parent = nullptr);
    ~PuttyTerminalView() override;

    // The emulator view inside; it changes when the session is released.
    termweave::TerminalView* terminalView() const { return _view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build();

    QPointer<PuttyTerminal> _terminal;
    QPointer<termweave::TerminalScrollController> _scrollController;
    RightClick _onRightClick;
    termweave::TerminalViewController* _controller;
    termweave::TerminalView* _view = nullptr;
};
