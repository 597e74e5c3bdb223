/*
 * Shows a controller's rows as a scrolling table. The controller holds the rows and the selection
 * and emits changed(); the view answers by letting its row area throw away the built rows and ask
 * buildRow for the visible ones again. A click travels the other way, from the row control through
 * onRowTap or onRowRightTap into the controller, whose signal may then replace the very row that
 * was clicked. Row controls therefore hold no lasting state, and their selection mark is set as
 * they are built.
 */
#include "widget/tq/table_view.h"

#include "util/coro.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

// ---- TableViewController ---------------------------------------------------

TableViewController::TableViewController(QList<TableHader> headers, QList<TableRow> rows, QObject* parent)
    : QObject(parent), _headers(std::move(headers)), _rows(std::move(rows))
{
}

void TableViewController::updateRows(QList<TableRow> rows)
{
    _rows = std::move(rows);
    // The selection consists of row indexes, which could point at other records or past the end of
    // the new list, so it is emptied before changed() makes the view read it.
    _selected.clear();
    _selectedSet.clear();
    emit changed();
}

int TableViewController::addRows(TableRow row)
{
    // Appending leaves the existing indexes valid, which is why the selection can stay; inserting
    // elsewhere would require shifting it.
    _rows.append(std::move(row));
    emit changed();
    return rowCount() - 1;
}

void TableViewController::setSelected(int index, bool selected)
{
    if (selected) {
        // The list keeps the order and the set answers lookups, so both must hold the same
        // indexes. Selecting 4, 1 and 4 again leaves the list at 4, 1; deselecting 4 then makes 1
        // the first selected.
        if (index >= 0 && index < rowCount() && !_selectedSet.contains(index)) {
            _selected.append(index);
            _selectedSet.insert(index);
        }
    } else if (_selectedSet.remove(index)) {
        _selected.removeOne(index);
    }
    emit changed();
}

void TableViewController::clearSelect()
{
    _selected.clear();
    _selectedSet.clear();
    emit changed();
}

bool TableViewController::isSelected(int index) const
{
    return _selectedSet.contains(index);
}

void TableViewController::clickRow(int index, bool toggle)
{
    if (toggle) {
        setSelected(index, !isSelected(index));
        return;
    }
    // Both calls emit changed(), so listeners first see an empty selection and then the new one.
    clearSelect();
    setSelected(index, true);
}

void TableViewController::secondaryClickRow(int index)
{
    if (!isSelected(index)) {
        clearSelect();
        setSelected(index, true);
    }
}

// ---- TableRowArea ----------------------------------------------------------

// Scrolls the rows of a table. Only the rows in view exist as controls; a
// scroll step builds the rows that come into view and drops the others, so a
// table of any length costs its visible rows.
class TableRowArea : public QAbstractScrollArea {
public:
    explicit TableRowArea(TableView* table) : QAbstractScrollArea(table), _table(table)
    {
        setObjectName(QStringLiteral("tableRowArea"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        // A bar that is always present keeps the viewport's width independent of the number of
        // rows, and the header reserves its room on that basis.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(TableView::rowHeight);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
    }

    // Drops every built row (their content may have changed) and rebuilds the visible ones.
    void rebuild()
    {
        // A rebuild can be set off by a click that one of these rows is still handling, so
        // deletion waits for the event loop; hiding takes the old row off the screen at once.
        for (ListItem* row : std::as_const(_rows)) {
            row->deleteLater();
            row->hide();
        }
        _rows.clear();
        // The range comes first because it clamps the scroll position: going from 100 rows to 5 in
        // a 300 px viewport lowers the maximum from 2700 to 0, and placeRows must read the clamped
        // value.
        updateRange();
        placeRows();
    }

    ListItem* row(int index) const { return _rows.value(index); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        updateRange();
        placeRows();
    }

private:
    void updateRange()
    {
        const int total = _table->controller()->rowCount() * TableView::rowHeight;
        const int page = viewport()->height();
        verticalScrollBar()->setPageStep(page);
        verticalScrollBar()->setRange(0, std::max(0, total - page));
    }

    void placeRows()
    {
        const int offset = verticalScrollBar()->value();
        const int count = _table->controller()->rowCount();
        const int first = std::max(0, offset / TableView::rowHeight);
        // Partly visible rows count as well. With 30 px rows, offset 45 and a viewport of 100 px,
        // first is 1 and last is 145 / 30 = 4, and row 1 is placed at y = -15. An empty table
        // gives last = -1, so nothing is built and leftovers are dropped.
        const int last = std::min(count - 1, (offset + viewport()->height()) / TableView::rowHeight);
        for (auto it = _rows.begin(); it != _rows.end();) {
            if (it.key() < first || it.key() > last) {
                it.value()->hide();
                it.value()->deleteLater();
                it = _rows.erase(it);
            } else {
                ++it;
            }
        }
        const int width = viewport()->width();
        for (int i = first; i <= last; ++i) {
            // operator[] inserts a null pointer for a row not yet built, and the reference lets
            // the new control be stored in place. It holds only as long as nothing else is
            // inserted into the hash.
            ListItem*& row = _rows[i];
            if (!row) {
                row = _table->buildRow(i);
                // The viewport clips the row and owns it from here on. Changing the parent hides a
                // widget, so the show() below is needed for new rows too.
                row->setParent(viewport());
            }
            row->setGeometry(0, i * TableView::rowHeight - offset, width, TableView::rowHeight);
            row->show();
        }
    }

    TableView* _table;
    // Built rows by row index; placeRows trims it to the range in view.
    QHash<int, ListItem*> _rows;
};

// ---- TableView ---------------------------------------------------------------

TableView::TableView(TableViewController* controller, TableViewOptions options, QWidget* parent)
    : QFrame(parent), _controller(controller), _options(std::move(options))
{
    setObjectName(QStringLiteral("tableView"));
    setStyleSheet(WidgetSpec::borderDecoration().styleSheetFor(objectName()));
    // Without multiple selection the table never takes the focus: a
    // Ctrl+click is then a plain click.
    setFocusPolicy(_options.enableMultiSelect ? Qt::StrongFocus : Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    if (_options.showTitle) {
        QStringList titles;
        QList<int> flexes;
        for (const TableHader& h : _controller->headers()) {
            titles.append(h.title);
            flexes.append(std::max(0, h.flex));
        }
        // The titles share the width the rows' cells share: the rows lose
        // the scroll bar's width, so the header leaves it out too.
        auto* header = new QWidget;
        header->setObjectName(QStringLiteral("tableHeader"));
        _headerRow = new QHBoxLayout(header);
        _headerRow->setContentsMargins(0, 0, 0, 0);
        _headerRow->setSpacing(0);
        _headerRow->addWidget(UtilWidgets::normalListTitle(titles, flexes), 1);
        column->addWidget(header);
    }
    _area = new TableRowArea(this);
    column->addWidget(_area, 1);
    if (_headerRow) {
        // A row gives each of its n cells a 10 px gap; the header gives 11 px
        // (rule and space) between titles and 5 px after the last: the
        // difference, 6 - n, goes with the scroll bar's width so that both
        // share out the same width among their columns.
        const int columns = static_cast<int>(_controller->headers().size());
        // For 3 columns the rows lose 30 px to gaps and the header 2 * 11 + 5 = 27, so 3 px are
        // added to the bar's width. The spacing can be added only now because it needs the area's
        // scroll bar.
        _headerRow->addSpacing(std::max(0, _area->verticalScrollBar()->sizeHint().width() + 6 - columns));
    }
    // The controller is not owned here, yet scrolling and resizing read it as well as this signal,
    // so it must stay alive as long as the view is in use.
    connect(_controller, &TableViewController::changed, this, [this] { _area->rebuild(); });
    _area->rebuild();
}

QAbstractScrollArea* TableView::rowArea() const
{
    return _area;
}

ListItem* TableView::rowWidget(int index) const
{
    return _area->row(index);
}

ListItem* TableView::buildRow(int index)
{
    auto* cells = new QWidget;
    cells->setObjectName(QStringLiteral("tableRowCells"));
    auto* line = new QHBoxLayout(cells);
    // The first cell starts at the row's left edge, as its title does.
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    const TableRow& row = _controller->rows().at(index);
    for (const TableHader& h : _controller->headers()) {
        const QVariant value = row.value(h.key);
        QWidget* cell = nullptr;
        if (value.canConvert<TableCellControl>() && value.metaType() == QMetaType::fromType<TableCellControl>()) {
            const auto control = value.value<TableCellControl>();
            cell = control.build ? control.build() : nullptr;
        }
        // Reached for plain values and also for a control whose build function is empty or returns
        // null. A key missing from the row gives a null value and so an empty text.
        if (!cell) {
            cell = UtilWidgets::listItemText(value.isNull() ? QString() : value.toString());
        }
        line->addWidget(cell, h.flex > 0 ? h.flex : 0);
        line->addSpacing(10);
    }
    ListItem* item = UtilWidgets::menuListItem(
        index, [this](int i) {
            if (_options.onDoubleTap) {
                _options.onDoubleTap(i);
            }
        },
        [this](QPoint pos, int i) { onRowRightTap(pos, i); }, [this](int i) { onRowTap(i); },
        _controller->isSelected(index), cells);
    item->installEventFilter(this);
    // An event filter sees only the objects it is installed on, and a click goes first to the
    // child under the pointer, so the widgets inside the cells need it too.
    for (QWidget* child : cells->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    return item;
}

bool TableView::eventFilter(QObject* watched, QEvent* event)
{
    // The modifiers of the click that is about to become a tap.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        // The tap callback carries only a row index, so the modifiers are kept here for onRowTap.
        // The event itself is passed on untouched.
        _clickModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    }
    return QFrame::eventFilter(watched, event);
}

void TableView::onRowTap(int index)
{
    const bool toggle = _options.enableMultiSelect && (_ctrl || (_clickModifiers & Qt::ControlModifier));
    _controller->clickRow(index, toggle);
}

void TableView::onRowRightTap(QPoint globalPos, int index)
{
    // The selection is settled before the builder runs, so a builder that reads the controller
    // sees the rows its menu will act on.
    _controller->secondaryClickRow(index);
    if (!_options.contextMenuBuilder) {
        return;
    }
    const QList<TQMenuItem> items = _options.contextMenuBuilder(index);
    auto menu = std::make_shared<TQPopMenu>();
    menu->addItems(items);
    QWidget* host = window();
    const QPoint at = host->mapFromGlobal(globalPos);
    detach([](std::shared_ptr<TQPopMenu> shown, QPointer<QWidget> context, QPoint position) -> QCoro::Task<> {
        if (!context) {
            co_return;
        }
        auto popped = shown->popUp(context.data(), position);
        co_await std::move(popped);
    }(menu, QPointer<QWidget>(host), at));
}

void TableView::keyPressEvent(QKeyEvent* event)
{
    // Some platforms report a held key as repeated releases and presses; skipping those keeps
    // _ctrl steady. Returning without the base call leaves the event accepted, so it does not
    // travel on to the parent.
    if (_options.enableMultiSelect && !event->isAutoRepeat() && event->key() == Qt::Key_Control) {
        _ctrl = true;
        qDebug().noquote() << "key down ctrl";
        return;
    }
    QFrame::keyPressEvent(event);
}

void TableView::keyReleaseEvent(QKeyEvent* event)
{
    if (_options.enableMultiSelect && !event->isAutoRepeat() && event->key() == Qt::Key_Control) {
        _ctrl = false;
        qDebug().noquote() << "key up:ctrl";
        return;
    }
    QFrame::keyReleaseEvent(event);
}

void TableView::focusOutEvent(QFocusEvent* event)
{
    // A Ctrl released while another control had the keys would stay held.
    _ctrl = false;
    QFrame::focusOutEvent(event);
}

void TableView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Key events arrive only with the focus, but it is taken only when no other widget has it, so
    // a text field in use keeps its cursor.
    if (_options.enableMultiSelect && !QApplication::focusWidget()) {
        setFocus(Qt::OtherFocusReason);
    }
}
