/*
 * Keeps a tree of nodes as plain values and draws its open part as a flat list of equally high
 * rows. The controller answers lookups and returns changed copies of the tree, while the view
 * holds one controller and a row list derived from it. Those rows point into the controller's
 * nodes, so refresh() has to follow each replacement of the controller before the rows are read
 * again. Painting, hit tests and tooltips share the same rectangle functions, which turn a node
 * key into viewport coordinates. Mouse events find the row, then its column, and change the tree
 * or the ticks before they call the owner back.
 */
#include "widget/tq/tree_view.h"

#include "widget/widget_look.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

// ---- TQNode ------------------------------------------------------------------

TQNode TQNode::copyWith(std::optional<QList<TQNode>> newChildren, std::optional<QVariant> newData,
                        std::optional<bool> newExpanded, std::optional<QString> newLabel) const
{
    // An argument left out keeps the old value, whereas one that is given replaces it even when
    // empty: an empty list removes the children.
    TQNode copy = *this;
    if (newChildren) {
        copy.children = std::move(*newChildren);
    }
    if (newData) {
        copy.data = std::move(*newData);
    }
    if (newExpanded) {
        copy.expanded = *newExpanded;
    }
    if (newLabel) {
        copy.label = std::move(*newLabel);
    }
    return copy;
}

// ---- TreeController ------------------------------------------------------------

namespace {
// Searches depth first, a node before its children, and returns the first match. The pointer leads
// into the given list and is good only while that list is unchanged.
const TQNode* find(const QList<TQNode>& nodes, const QString& key)
{
    for (const TQNode& n : nodes) {
        if (n.key == key) {
            return &n;
        }
        if (const TQNode* inner = find(n.children, key)) {
            return inner;
        }
    }
    return nullptr;
}

const TQNode* findParent(const QList<TQNode>& nodes, const TQNode* holder, const QString& key)
{
    for (const TQNode& n : nodes) {
        if (n.key == key) {
            // A top-level node has no holder and is returned as its own parent. With A holding B,
            // both "B" and "A" give A; an unknown key gives null.
            return holder ? holder : &n;
        }
        if (const TQNode* inner = findParent(n.children, &n, key)) {
            return inner;
        }
    }
    return nullptr;
}

// Builds a new list in which the node with the key is swapped for the given one, or dropped when
// node is null. A match is not searched further, so the replacement goes in with its own children.
// An unknown key yields an equal copy.
QList<TQNode> replaced(const QList<TQNode>& nodes, const QString& key, const TQNode* node)
{
    QList<TQNode> out;
    out.reserve(nodes.size());
    for (const TQNode& n : nodes) {
        if (n.key == key) {
            if (node) {
                out.append(*node);
            }
        } else if (n.children.isEmpty()) {
            out.append(n);
        } else {
            out.append(n.copyWith(replaced(n.children, key, node)));
        }
    }
    return out;
}

void collectRows(const QList<TQNode>& nodes, int depth, QList<TreeController::Row>& rows)
{
    for (const TQNode& n : nodes) {
        // The row stores the node's address, not a copy. Children of a closed node are skipped
        // however they are marked themselves: with A open, B inside it closed and C inside B, the
        // rows are A at depth 0 and B at depth 1.
        rows.append({&n, depth});
        if (n.expanded) {
            collectRows(n.children, depth + 1, rows);
        }
    }
}
} // namespace

const TQNode* TreeController::getNode(const QString& key) const
{
    return find(_roots, key);
}

const TQNode* TreeController::getParent(const QString& key) const
{
    return findParent(_roots, nullptr, key);
}

QList<TQNode> TreeController::updateNode(const QString& key, const TQNode& node) const
{
    // The controller itself stays as it was; the new root list takes effect once it is passed to
    // copyWith and the result is stored.
    return replaced(_roots, key, &node);
}

QList<TQNode> TreeController::removeNode(const QString& key) const
{
    return replaced(_roots, key, nullptr);
}

TreeController TreeController::copyWith(std::optional<QList<TQNode>> roots, std::optional<QString> selectedKey) const
{
    return TreeController(roots ? std::move(*roots) : _roots, selectedKey ? std::move(*selectedKey) : _selectedKey);
}

bool TreeController::isSelected(const QString& key) const
{
    // An empty selected key stands for no selection, so a node with an empty key is not
    // highlighted.
    return !_selectedKey.isEmpty() && key == _selectedKey;
}

QList<TreeController::Row> TreeController::visibleRows() const
{
    QList<Row> rows;
    collectRows(_roots, 0, rows);
    return rows;
}

// ---- CheckBoxController ----------------------------------------------------------

bool CheckBoxController::setNodeSelected(const QString& key, bool checked)
{
    // The set and the order list change together and hold the same keys. Ticking a, then b, then
    // clearing and ticking a again leaves the order b, a. The return value is the state before the
    // call, and onChange is left to the caller.
    const bool was = _checked.contains(key);
    if (checked && !was) {
        _checked.insert(key);
        _order.append(key);
    } else if (!checked && was) {
        _checked.remove(key);
        _order.removeOne(key);
    }
    return was;
}

// ---- TQTreeView ----------------------------------------------------------------

TQTreeView::TQTreeView(TreeController controller, std::function<void(const QString&, bool)> onExpansionChanged,
                       std::function<void(const QString&)> onNodeTap, TQTreeViewOptions options, QWidget* parent)
    : QAbstractScrollArea(parent),
      _controller(std::move(controller)),
      _onExpansionChanged(std::move(onExpansionChanged)),
      _onNodeTap(std::move(onNodeTap)),
      _options(std::move(options))
{
    setObjectName(QStringLiteral("tqTreeView"));
    setStyleSheet(WidgetSpec::borderDecoration().styleSheetFor(objectName()));
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One step of the scroll bar moves by one row.
    verticalScrollBar()->setSingleStep(rowHeight);
    viewport()->setMouseTracking(false);
    viewport()->setBackgroundRole(QPalette::Base);
    if (_options.shrinkWrap) {
        // The fixed vertical policy makes the layout keep to the height from sizeHint.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    refresh();
}

void TQTreeView::setController(TreeController controller)
{
    // The old nodes are gone after this assignment and _rows still points at them, so the refresh
    // has to come next.
    _controller = std::move(controller);
    refresh();
}

void TQTreeView::refresh()
{
    _rows = _controller.visibleRows();
    verticalScrollBar()->setPageStep(viewport()->height());
    // The range is the height that does not fit: ten rows in a viewport four rows high can scroll
    // by six rows. When all rows fit it is 0.
    verticalScrollBar()->setRange(0, std::max(0, int(_rows.size()) * rowHeight - viewport()->height()));
    if (_options.shrinkWrap) {
        // The size hint depends on the row count, so the layout is told to ask for it again.
        updateGeometry();
    }
    viewport()->update();
}

bool TQTreeView::labelHasTooltip(const QString& label, std::optional<int> maxLabelLen)
{
    // Without a limit every label has a tooltip. With a limit of 20, a label of 20 characters has
    // one and a label of 19 has none.
    return !maxLabelLen || label.size() >= *maxLabelLen;
}

QSize TQTreeView::sizeHint() const
{
    const QSize base = QAbstractScrollArea::sizeHint();
    if (!_options.shrinkWrap) {
        return base;
    }
    return {base.width(), int(_rows.size()) * rowHeight + 2 * frameWidth() + 2};
}

int TQTreeView::indexOf(const QString& key) const
{
    // Looks at visible rows only, so a key inside a closed node gives -1 and the rectangles built
    // on it come out empty.
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows.at(i).node->key == key) {
            return i;
        }
    }
    return -1;
}

int TQTreeView::rowAt(QPoint pos) const
{
    const int y = pos.y() + verticalScrollBar()->value();
    // Integer division rounds towards zero, so a point just above the first row would count as row
    // 0 without this check.
    if (y < 0) {
        return -1;
    }
    const int i = y / rowHeight;
    return i < _rows.size() ? i : -1;
}

int TQTreeView::contentLeft(int row) const
{
    // A level is indented by the width of one icon.
    return _rows.at(row).depth * iconSize;
}

QRect TQTreeView::rowRect(const QString& key) const
{
    const int i = indexOf(key);
    if (i < 0) {
        return {};
    }
    // The row's place in the content minus the scroll offset; for a row scrolled out of view the
    // result lies outside the viewport.
    return QRect(0, i * rowHeight - verticalScrollBar()->value(), viewport()->width(), rowHeight);
}

QRect TQTreeView::caretRect(const QString& key) const
{
    const QRect row = rowRect(key);
    if (row.isNull()) {
        return {};
    }
    return QRect(contentLeft(indexOf(key)), row.top(), caretWidth, rowHeight);
}

QRect TQTreeView::checkRect(const QString& key) const
{
    const QRect caret = caretRect(key);
    if (caret.isNull() || !_options.checkBoxController) {
        return {};
    }
    // QRect::right() is the last pixel inside the rectangle, so adding 1 puts the box directly
    // beside the caret with no shared column.
    return QRect(caret.right() + 1, caret.top(), checkWidth, rowHeight);
}

QRect TQTreeView::labelRect(const QString& key) const
{
    const QRect caret = caretRect(key);
    if (caret.isNull()) {
        return {};
    }
    const int left = caret.right() + 1 + (_options.checkBoxController ? checkWidth : 0);
    // Icon, label and the 10 px gap after it: the rest of the row.
    return QRect(left, caret.top(), std::max(0, viewport()->width() - left), rowHeight);
}

QString TQTreeView::tooltipOf(const QString& key) const
{
    // Searches the whole tree, so it also answers for nodes in closed branches.
    const TQNode* node = _controller.getNode(key);
    if (!node || !labelHasTooltip(node->label, _options.maxLabelLen)) {
        return {};
    }
    return node->label;
}

void TQTreeView::toggle(const TQNode& node)
{
    // Key and state are taken first because the node may belong to the tree that is replaced
    // below. The owner is called last, when the rows are valid again, so it may call setController
    // from its callback.
    const QString key = node.key;
    const bool expanded = !node.expanded;
    // Drawn at once; the owner records the same change in its own copy.
    _controller = _controller.copyWith(_controller.updateNode(key, node.copyWith(std::nullopt, std::nullopt, expanded)));
    refresh();
    if (_onExpansionChanged) {
        _onExpansionChanged(key, expanded);
    }
}

void TQTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int i = rowAt(pos);
    if (i < 0) {
        return;
    }
    // A copy, because toggling or a callback may replace the controller and with it the node the
    // row points to.
    const TQNode node = *_rows.at(i).node;
    if (event->button() == Qt::RightButton) {
        // A right click counts on the label part alone; on the caret or the box it does nothing,
        // and it does not reach onNodeTap.
        if (_options.onNodeRightTabUp && labelRect(node.key).contains(pos)) {
            _options.onNodeRightTabUp(node.key, event->globalPosition().toPoint());
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A leaf has no caret to toggle, so a click in its caret column falls through to the tap
    // below.
    if (node.isParent() && caretRect(node.key).contains(pos)) {
        toggle(node);
        return;
    }
    if (CheckBoxController* boxes = _options.checkBoxController; boxes && checkRect(node.key).contains(pos)) {
        const bool value = !boxes->isNodeSelected(node.key);
        // The new state is stored before onChange runs, so the callback already sees it in the
        // controller.
        boxes->setNodeSelected(node.key, value);
        viewport()->update();
        if (boxes->onChange) {
            boxes->onChange(node.key, value);
        }
        return;
    }
    if (_onNodeTap) {
        _onNodeTap(node.key);
    }
}

void TQTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers a double click as press, release, double click, release. The release handler
    // therefore runs around this one too, and a double click on a label also reports taps.
    const QPoint pos = event->position().toPoint();
    const int i = rowAt(pos);
    if (i < 0 || event->button() != Qt::LeftButton) {
        return;
    }
    const TQNode node = *_rows.at(i).node;
    if (caretRect(node.key).contains(pos) || checkRect(node.key).contains(pos)) {
        return; // each click of the pair already acted on the caret or box
    }
    if (node.isParent()) {
        toggle(node);
    }
    if (_options.onNodeDoubleTap) {
        _options.onNodeDoubleTap(node.key);
    }
}

bool TQTreeView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = rowAt(help->pos());
        const QString key = i >= 0 ? _rows.at(i).node->key : QString();
        // Empty space below the rows and the caret and box columns give no tip, which also hides
        // one still on show.
        const QString tip = i >= 0 && labelRect(key).contains(help->pos()) ? tooltipOf(key) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The tip disappears once the mouse leaves the rectangle passed here.
            QToolTip::showText(help->globalPos(), tip, viewport(), labelRect(key));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TQTreeView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range and page step depend on the viewport height.
    refresh();
}

void TQTreeView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(viewport()->rect(), Qt::white);
    const int offset = verticalScrollBar()->value();
    // Draws only the rows that touch the viewport, partly visible ones included: scrolled by 2.5
    // rows with a height of 4 rows, it paints rows 2 to 6. With no rows last is -1 and the loop
    // does not run.
    const int first = std::max(0, offset / rowHeight);
    const int last = std::min(int(_rows.size()) - 1, (offset + viewport()->height()) / rowHeight);
    QFont font = WidgetSpec::textStyle(14);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    p.setFont(font);
    for (int i = first; i <= last; ++i) {
        const TQNode& node = *_rows.at(i).node;
        const QRect row(0, i * rowHeight - offset, viewport()->width(), rowHeight);
        // The highlight is filled first so that the caret, box, icon and label are drawn on top of
        // it.
        if (_controller.isSelected(node.key)) {
            p.fillRect(row, WidgetSpec::listSelectionBackcolor());
        }
        const QRect caret = caretRect(node.key);
        // A leaf gets no chevron but keeps the empty column, so labels at the same depth line up.
        if (node.isParent()) {
            // A chevron: pointing right while closed, down while open.
            const QPointF c = QRectF(caret).center();
            QPainterPath chevron;
            if (node.expanded) {
                chevron.moveTo(c.x() - 4, c.y() - 2);
                chevron.lineTo(c.x(), c.y() + 2);
                chevron.lineTo(c.x() + 4, c.y() - 2);
            } else {
                chevron.moveTo(c.x() - 2, c.y() - 4);
                chevron.lineTo(c.x() + 2, c.y());
                chevron.lineTo(c.x() - 2, c.y() + 4);
            }
            p.setPen(QPen(QColor(0, 0, 0, 138), 1.6));
            // An unticked box in the row above leaves a white brush behind, which would fill the
            // chevron.
            p.setBrush(Qt::NoBrush);
            p.drawPath(chevron);
        }
        if (CheckBoxController* boxes = _options.checkBoxController) {
            // The cell is narrowed by 3 px at the sides and 6 px at top and bottom; the tick's
            // points are measured from this box.
            const QRectF box = QRectF(checkRect(node.key)).adjusted(3, 6, -3, -6);
            const bool checked = boxes->isNodeSelected(node.key);
            if (checked) {
                p.setPen(Qt::NoPen);
                p.setBrush(WidgetSpec::checkBoxColor());
                p.drawRoundedRect(box, 2, 2);
                QPainterPath tick;
                tick.moveTo(box.left() + 3.5, box.center().y());
                tick.lineTo(box.left() + box.width() * 0.42, box.bottom() - 4);
                tick.lineTo(box.right() - 3, box.top() + 4);
                p.setPen(QPen(Qt::white, 2));
                p.setBrush(Qt::NoBrush);
                p.drawPath(tick);
            } else {
                p.setPen(QPen(WidgetSpec::checkBoxBorderColor(), 1.5));
                p.setBrush(Qt::white);
                p.drawRoundedRect(box, 2, 2);
            }
        }
        const QRect label = labelRect(node.key);
        if (!node.nodeIcon.isNull()) {
            // Centres the icon in its cell, both across the cell and down the row.
            const QRect icon(label.left() + (iconCell - iconSize) / 2, row.top() + (rowHeight - iconSize) / 2,
                             iconSize, iconSize);
            node.nodeIcon.paint(&p, icon);
        }
        // The icon cell is left free even when the node has no icon, so the texts stay aligned.
        // The label is shortened with an ellipsis to the width that remains.
        const QRect text = label.adjusted(iconCell, 0, -10, 0);
        p.setPen(Qt::black);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(node.label, Qt::ElideRight, text.width()));
    }
}
