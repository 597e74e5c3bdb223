/*
 * Lays out the two panes and keeps three views of one scroll position in step: the bars in rows
 * and cells, the scroll controllers in pixels, and the offsets the terminals show. A moved bar
 * writes its units to the controller; a pixel position from a scroll controller is first turned
 * into units and set on the bar, and so takes the same path. Ranges and pixel extents are worked
 * out again when the controller or the font changes.
 */
#include "compare/compare_views.h"

#include "widget/util_widgets.h"

#include <termweave/frontend/font_fallback.h>
#include <termweave/frontend/terminal_view_controller.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr int barThickness = 10;

// Slim grey thumbs, always shown, as on the kit's scrollable lists.
QScrollBar* scrollBar(Qt::Orientation orientation)
{
    auto* bar = new QScrollBar(orientation);
    bar->setSingleStep(1);
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar { background: transparent; margin: 0; }"
        "QScrollBar::handle { background: #c1c1c1; border-radius: 4px; min-height: 16px; min-width: 16px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    if (orientation == Qt::Vertical) {
        bar->setFixedWidth(barThickness);
    } else {
        bar->setFixedHeight(barThickness);
    }
    return bar;
}

} // namespace

CompareViews::CompareViews(CompareController* controller, termweave::TerminalViewController* viewController,
                           bool showHScroll, OnMenu onMenu, QWidget* parent)
    : QWidget(parent), _controller(controller), _viewController(viewController), _onMenu(std::move(onMenu))
{
    // Has to run before updateScrollBars(), which multiplies rows and columns by the cell size.
    measure();

    _body = new QWidget;
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _row = new QWidget;
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The terminal is looked up when the menu is asked for, not when the pane is built, and
    // nothing happens once the controller is gone.
    auto menuFor = [this](CompareViewSide side) {
        return [this, side](const CompareMenuEvent& event) {
            if (_onMenu && _controller) {
                _onMenu(event, _controller->getTerminal(side));
            }
        };
    };
    _left = new CompareView(controller, viewController, menuFor(CompareViewSide::Left), CompareViewSide::Left);
    _right = new CompareView(controller, viewController, menuFor(CompareViewSide::Right), CompareViewSide::Right);
    auto* strip = new QWidget;
    strip->setFixedWidth(10);
    // A plain QWidget does not paint its palette's window colour unless this is set.
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, QColor::fromRgba(0xFFF4F4F4));
    strip->setPalette(stripPalette);
    _vBar = scrollBar(Qt::Vertical);
    row->addWidget(_left, 1);
    row->addWidget(strip);
    row->addWidget(_right, 1);
    row->addWidget(_vBar);
    column->addWidget(_row, 1);
    if (showHScroll) {
        _hBar = scrollBar(Qt::Horizontal);
        column->addWidget(_hBar);
    }
    _body->installEventFilter(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Without this the layout would impose its own minimum size on the widget and defeat the zero
    // minimumSizeHint().
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->addWidget(UtilWidgets::normalBorder(_body));

    // The one place where vertical scrolling reaches the terminals, whether it began at the bar or
    // at the scroll controller. The bar emits only when its value really changes, so an echoed
    // position ends here.
    connect(_vBar, &QScrollBar::valueChanged, this, [this](int rows) {
        _vOffset = rows * _cellSize.cellHeight;
        if (_controller) {
            _controller->setScrollOffsetFromTop(rows);
        }
    });
    // With cells 20 pixels high, 50 pixels is 2.5 rows and sets the bar to 3. The bar clamps the
    // value to its range.
    connect(&controller->vScrollController, &CompareScrollController::positionChanged, this,
            [this](double pixels) { _vBar->setValue(CompareScrollMath::unitsFor(pixels, _cellSize.cellHeight)); });
    if (_hBar) {
        connect(_hBar, &QScrollBar::valueChanged, this, [this](int cells) {
            _hOffset = cells * _cellSize.cellWidth;
            if (_controller) {
                _controller->setLeftOffset(cells);
            }
        });
        connect(&controller->hScrollController, &CompareScrollController::positionChanged, this,
                [this](double pixels) { _hBar->setValue(CompareScrollMath::unitsFor(pixels, _cellSize.cellWidth)); });
    }
    connect(controller, &CompareController::changed, this, &CompareViews::updateScrollBars);
    // The scroll extents are in pixels of the current font.
    connect(viewController, &termweave::TerminalViewController::changed, this, [this] {
        measure();
        updateScrollBars();
    });

    // The bars need their ranges before the reset, since a bar clamps whatever value it is given.
    updateScrollBars();
    controller->resetScroll();
}

CompareViews::~CompareViews()
{
    // The controller is not owned here and may already have been destroyed, which the QPointer
    // shows as null.
    if (_controller) {
        _controller->vScrollController.detach();
        _controller->hScrollController.detach();
    }
}

void CompareViews::measure()
{
    _cellSize = termweave::measureCellSize(CompareFonts::from(*_viewController).base);
}

void CompareViews::updateScrollBars()
{
    if (!_controller) {
        return;
    }
    const int rows = _controller->height();
    const int shownRows = _controller->viewHeight();
    // Extent and range describe the same distance: 100 rows with 30 shown at 20 pixels give 1400
    // pixels here and a range of 0 to 70 below. When everything fits, both are zero.
    _controller->vScrollController.attach(CompareScrollMath::extent(rows, shownRows, _cellSize.cellHeight));
    _vBar->setPageStep(shownRows);
    _vBar->setRange(0, std::max(0, rows - shownRows));
    if (_hBar) {
        const int columns = _controller->maxColumns;
        const int shownColumns = _controller->viewWidth();
        _controller->hScrollController.attach(CompareScrollMath::extent(columns, shownColumns, _cellSize.cellWidth));
        _hBar->setPageStep(shownColumns);
        _hBar->setRange(0, std::max(0, columns - shownColumns));
    }
}

void CompareViews::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // A tie between the axes scrolls vertically, and so does a sideways wheel when there is no
    // horizontal bar.
    QScrollBar* bar = (_hBar && std::abs(delta.x()) > std::abs(delta.y())) ? _hBar : _vBar;
    QCoreApplication::sendEvent(bar, event);
}

bool CompareViews::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _body && event->type() == QEvent::Resize) {
        // Too low for a row: the bordered box stays empty.
        const bool show = _body->height() >= 5;
        _row->setVisible(show);
        if (_hBar) {
            _hBar->setVisible(show);
        }
    }
    // The resize is only observed; the base class returns false, so the body still receives it.
    return QWidget::eventFilter(watched, event);
}
