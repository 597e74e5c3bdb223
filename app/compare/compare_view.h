#pragma once

#include "compare/compare_controller.h"
#include "compare/compare_view_geometry.h"
#include "compare/view_painter.h"

#include <termweave/terminal/terminal.h>

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace termweave {
class TerminalViewController;
}

// Where a secondary click happened, for the owner's context menu.
struct CompareMenuEvent {
    QPointF position;       // in the pane
    QPointF globalPosition; // on the screen
};

// One side of a comparison: paints the rows the controller put into that
// side's terminal and turns drags into a selection of its cells. The
// terminal follows the pane's size one event later, never while painting.
class CompareView : public QWidget, private termweave::TerminalListener {
    Q_OBJECT
public:
    CompareView(CompareController* controller, termweave::TerminalViewController* viewController,
                std::function<void(const CompareMenuEvent&)> onMenu, CompareViewSide side, QWidget* parent = nullptr);

    termweave::CellSize measureCellSize() const;
    termweave::CellSize cellSize() const { return _geometry.cell; }
    // The x at which the first cell column starts.
    double gutterWidth() const { return _geometry.gutterWidth; }
    termweave::Terminal& terminal() { return _terminal; }
    CompareViewSide side() const { return _side; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void terminalChanged() override;
    void rebuild();
    void fontChanged();
    void updateGutter();
    void checkSize();
    termweave::Position cellAt(QPointF point) const;

    CompareController* _controller;
    termweave::TerminalViewController* _viewController;
    std::function<void(const CompareMenuEvent&)> _onMenu;
    CompareViewSide _side;
    termweave::Terminal& _terminal;
    CompareFonts _fonts;
    ComparePaneGeometry _geometry;
    ViewPainter _painter;
    std::optional<ComparePaneGeometry::Grid> _lastGrid;
    std::optional<termweave::Position> _pressedCell;
    bool _dragging = false;
};
