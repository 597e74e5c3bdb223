#pragma once

#include "compare/compare_view.h"

#include <termweave/frontend/cell_size.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollBar;
namespace termweave {
class Terminal;
class TerminalViewController;
} // namespace termweave

// A comparison side by side: the left and the right pane with one vertical
// and one horizontal scroll bar that move both together. The bars count
// rows and cells; the controller's scroll controllers see pixels.
class CompareViews : public QWidget {
    Q_OBJECT
public:
    using OnMenu = std::function<void(const CompareMenuEvent&, termweave::Terminal&)>;

    CompareViews(CompareController* controller, termweave::TerminalViewController* viewController, bool showHScroll,
                 OnMenu onMenu = {}, QWidget* parent = nullptr);
    ~CompareViews() override;

    CompareView* leftView() const { return _left; }
    CompareView* rightView() const { return _right; }
    QScrollBar* verticalBar() const { return _vBar; }
    // None unless the horizontal bar is shown.
    QScrollBar* horizontalBar() const { return _hBar; }
    termweave::CellSize cellSize() const { return _cellSize; }
    // The scroll positions last built, in pixels.
    double vOffset() const { return _vOffset; }
    double hOffset() const { return _hOffset; }

    // Any height down to nothing: a low one shows the empty box.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateScrollBars();
    void measure();

    QPointer<CompareController> _controller;
    termweave::TerminalViewController* _viewController;
    OnMenu _onMenu;
    termweave::CellSize _cellSize;
    double _vOffset = 0;
    double _hOffset = 0;
    QWidget* _body = nullptr;
    QWidget* _row = nullptr;
    CompareView* _left = nullptr;
    CompareView* _right = nullptr;
    QScrollBar* _vBar = nullptr;
    QScrollBar* _hBar = nullptr;
};
