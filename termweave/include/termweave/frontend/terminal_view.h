#pragma once

#include <termweave/frontend/cell_size.h>
#include <termweave/frontend/terminal_view_controller.h>
#include <termweave/input/input_behavior.h>
#include <termweave/terminal/selection.h>
#include <termweave/terminal/terminal.h>

#include <QAbstractScrollArea>
#include <QCache>
#include <QFont>
#include <QPointer>
#include <QRawFont>
#include <QStaticText>

#include <array>
#include <functional>

namespace termweave {

// Shows one Terminal: columns and rows from the widget's size, cells,
// cursor, selection and an optional line-number gutter; keys and typed text
// go to the terminal, pointer drags select. Repaints at most once per frame,
// only after the terminal changed.
class TerminalView : public QAbstractScrollArea, private TerminalListener {
    Q_OBJECT
public:
    TerminalView(TerminalViewController *controller, Terminal *terminal,
                 std::function<void(int columns, int rows)> onResize = {}, QWidget *parent = nullptr);

    Terminal *terminal() const { return _terminal; }
    TerminalViewController *controller() const { return _controller; }
    const CellSize &cellSize() const { return _cellSize; }
    CellSize measureCellSize() const;
    // Pixels left of column 0.
    int gutterWidth() const;
    Position getMouseOffset(double x, double y) const;
    // Whether the first layout has happened (sizes are known).
    bool isLaidOut() const { return _lastColumns >= 0; }
    // Paint events so far (for checking that output does not repaint per write).
    int paintCount() const { return _paintCount; }
    QFont cellFont() const { return _fonts[0]; }

    // Scrolls so that raw line `line` is the top line of the view.
    void scrollToTopLine(int line);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    void terminalChanged() override;
    void applyController();
    void checkSize();
    void updateScrollRange();
    void scrollToBottom();
    const QFont &fontFor(const CellAttr &attr) const;
    const QStaticText &layoutFor(quint64 key, const QString &text, const QFont &font);

    TerminalViewController *_controller;
    Terminal *_terminal;
    std::function<void(int, int)> _onResize;
    InputBehaviorDesktop _input;
    CellSize _cellSize;
    std::array<QFont, 8> _fonts; // by bold/italic/underline
    // Plain ASCII is drawn as positioned glyphs of the primary font, without
    // shaping: one glyph per cell, exactly on the cell grid.
    std::array<QRawFont, 8> _rawFonts;
    std::array<std::array<quint32, 95>, 8> _asciiGlyphs{};
    std::array<bool, 8> _asciiReady{};
    qreal _ascent = 0;
    int _lastColumns = -1;
    int _lastRows = -1;
    int _lastLineCount = 0;
    bool _scrollToBottomPending = false;
    bool _dragging = false;
    QPointF _pressPos;
    int _paintCount = 0;
    QCache<quint64, QStaticText> _layouts{1024};
};

// Which view a controller scrolls: the view that shows a terminal attaches
// itself when it is built and is forgotten when it goes, so the owner of the
// controller can outlive any number of views.
class TerminalScrollController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void attach(TerminalView *view) { _view = view; }
    // Only the view that is attached can detach itself.
    void detach(TerminalView *view)
    {
        if (_view == view)
            _view = nullptr;
    }
    TerminalView *view() const { return _view; }

private:
    QPointer<TerminalView> _view;
};

// Scrolls a terminal's view to a line: the given view, or whichever view is
// attached to the scroll controller at the time.
class XtermController {
public:
    XtermController(Terminal *terminal, TerminalView *view) : _terminal(terminal), _view(view) {}
    XtermController(Terminal *terminal, TerminalScrollController *scrollController)
        : _terminal(terminal), _scrollController(scrollController)
    {
    }

    Terminal *terminal() const { return _terminal; }
    // The owner swapped the emulator (a session that was released gets a new, empty one).
    void setTerminal(Terminal *terminal) { _terminal = terminal; }
    TerminalScrollController *scrollController() const { return _scrollController; }

    void scrollToLine(int line);
    void ensureVisible(int line);

private:
    TerminalView *view() const;

    Terminal *_terminal;
    QPointer<TerminalView> _view;
    QPointer<TerminalScrollController> _scrollController;
};

} // namespace termweave
