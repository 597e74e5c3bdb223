/*
 * Shows one terminal of the comparison and turns mouse drags into its selection. Controller and
 * terminal changes both end in rebuild, while a font change also measures the cell again. Cell
 * size, gutter width and grid are computed in that order, as each needs the one before. A new grid
 * reaches the terminal through a queued call, which then informs the controller.
 */
#include "compare/compare_view.h"

#include <termweave/frontend/font_fallback.h>
#include <termweave/frontend/terminal_view_controller.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

// Members initialise in declaration order, so _terminal, _fonts and _geometry must stay declared
// before _painter, which is built from them.
CompareView::CompareView(CompareController* controller, termweave::TerminalViewController* viewController,
                         std::function<void(const CompareMenuEvent&)> onMenu, CompareViewSide side, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _viewController(viewController),
      _onMenu(std::move(onMenu)),
      _side(side),
      _terminal(controller->getTerminal(side)),
      _fonts(CompareFonts::from(*viewController)),
      _painter(_terminal, *controller, _fonts, _geometry)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    // Moves arrive while a button is held whether or not the platform
    // reports the button with them.
    setMouseTracking(true);
    setMinimumSize(0, 0);
    textLayoutCacheV2().clear();
    _geometry.cell = measureCellSize();
    updateGutter();
    _terminal.addListener(this);
    connect(controller, &CompareController::changed, this, &CompareView::rebuild);
    connect(viewController, &termweave::TerminalViewController::changed, this, &CompareView::fontChanged);
}

termweave::CellSize CompareView::measureCellSize() const
{
    return termweave::measureCellSize(_fonts.base);
}

void CompareView::terminalChanged()
{
    rebuild();
}

void CompareView::rebuild()
{
    const double gutter = _geometry.gutterWidth;
    updateGutter();
    checkSize();
    // Only a changed terminal or a moved gutter needs a new frame.
    if (_painter.shouldRepaint() || gutter != _geometry.gutterWidth) {
        update();
    }
}

void CompareView::fontChanged()
{
    textLayoutCacheV2().clear();
    _fonts = CompareFonts::from(*_viewController);
    _geometry.cell = measureCellSize();
    updateGutter();
    // A new font can yield the same columns and rows; forgetting the old grid makes checkSize
    // queue the resize and onResize even then.
    _lastGrid.reset();
    checkSize();
    update();
}

void CompareView::updateGutter()
{
    _geometry.gutterWidth = ComparePaneGeometry::gutterWidthFor(
        ComparePaneGeometry::largestShownNumber(_terminal, *_controller), _geometry.cell.cellWidth);
    _painter.setGeometry(_geometry);
}

void CompareView::checkSize()
{
    const ComparePaneGeometry::Grid grid = _geometry.gridFor(width(), height());
    // Stops the loop of resize, terminalChanged, rebuild and checkSize once the grid is stable. A
    // pane that grows by a few pixels but still fits 80 by 24 queues nothing.
    if (_lastGrid == grid) {
        return;
    }
    _lastGrid = grid;
    // After the current frame: resizing the terminal notifies this pane,
    // which must not happen in the middle of a layout or a paint.
    QPointer<CompareView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, grid] {
            if (!self) {
                return;
            }
            // Resized first, so onResize finds the terminal at its new size.
            self->_terminal.resize(grid.columns, grid.rows);
            self->_controller->onResize();
        },
        Qt::QueuedConnection);
}

void CompareView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    checkSize();
}

void CompareView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    _painter.paint(painter, size());
}

termweave::Position CompareView::cellAt(QPointF point) const
{
    // Applies the current scroll offsets; a press is stored as a cell, so later scrolling does not
    // move where the drag began.
    return _geometry.cellAt(point, _controller->leftOffset, _terminal.getFirstVisibleLine());
}

void CompareView::mousePressEvent(QMouseEvent* event)
{
    // Returns before the selection is touched, so it is still there for the menu.
    if (event->button() == Qt::RightButton) {
        if (_onMenu) {
            _onMenu(CompareMenuEvent{event->position(), event->globalPosition()});
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (_terminal.selection.isComplete()) {
        _terminal.selection.clear();
        _terminal.refresh();
    }
    _pressedCell = cellAt(event->position());
    _dragging = false;
}

void CompareView::mouseMoveEvent(QMouseEvent* event)
{
    // With mouse tracking on, plain hovering arrives here too and must not select.
    if (!_pressedCell) {
        return;
    }
    if (!_dragging) {
        // The selection starts where the button went down, not where the
        // first move was noticed.
        _terminal.selection.init(*_pressedCell);
        _dragging = true;
    }
    _terminal.selection.update(cellAt(event->position()));
    _terminal.refresh();
}

void CompareView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves the drag running; the finished selection stays until the
    // next left press.
    if (event->button() == Qt::LeftButton) {
        _pressedCell.reset();
        _dragging = false;
    }
}
