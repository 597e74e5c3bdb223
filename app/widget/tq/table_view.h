#pragma once

#include "widget/tq/tq_pop_menu.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class QHBoxLayout;
class ListItem;

// A cell value that is a control rather than a text: built afresh each time
// its row is drawn (rows are drawn only while they are in view).
struct TableCellControl {
    std::function<QWidget*()> build;
};
Q_DECLARE_METATYPE(TableCellControl)

// One column of a table.
struct TableHader {
    QString title;
    QString key;  // the key of this column's value in every row map
    int flex = 0; // share of the width; 0 or less = the cell's natural width
};

// One row: values by column key, shown as text, or a TableCellControl.
using TableRow = QVariantMap;

// The rows and the selection of one table, owned by the dialog that shows
// it; the view only draws this state and turns clicks into calls here.
class TableViewController : public QObject {
    Q_OBJECT
public:
    TableViewController(QList<TableHader> headers, QList<TableRow> rows = {}, QObject* parent = nullptr);

    const QList<TableHader>& headers() const { return _headers; }
    const QList<TableRow>& rows() const { return _rows; }
    int rowCount() const { return int(_rows.size()); }

    // Replaces every row; the selection is emptied.
    void updateRows(QList<TableRow> rows);
    // Appends one row and returns its index; the selection stays.
    int addRows(TableRow row);
    // Adds a valid index (an index outside the rows adds nothing) or removes
    // one. Listeners are told in every case, also when nothing changed.
    void setSelected(int index, bool selected);
    void clearSelect();
    bool isSelected(int index) const;
    // The selected indexes in the order they were selected.
    QList<int> getAllSelected() const { return _selected; }
    // The earliest-selected index still selected, or -1.
    int getFirstSelected() const { return _selected.isEmpty() ? -1 : _selected.first(); }

    // A click on a row: toggles it when `toggle` (Ctrl held with multiple
    // selection), else makes it the only selected row.
    void clickRow(int index, bool toggle);
    // A right click: a selected row keeps the whole selection (the menu acts
    // on all of it), an unselected one becomes the only selected row.
    void secondaryClickRow(int index);

signals:
    void changed();

private:
    QList<TableHader> _headers;
    QList<TableRow> _rows;
    QList<int> _selected; // selection order
    QSet<int> _selectedSet;
};

struct TableViewOptions {
    // Items of the context menu of a right-clicked row; none = a right click only selects.
    std::function<QList<TQMenuItem>(int)> contextMenuBuilder;
    // Ctrl+click toggles rows (the table then takes the keyboard focus to see Ctrl).
    bool enableMultiSelect = false;
    std::function<void(int)> onDoubleTap;
    bool showTitle = true;
};

class TableRowArea;

// The kit's multi-column list over a TableViewController: a header row, one
// shaded row per record, built only while in view, and an always-visible
// vertical scroll bar. No sorting, no keyboard moves, no range selection.
class TableView : public QFrame {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;

    explicit TableView(TableViewController* controller, TableViewOptions options = {}, QWidget* parent = nullptr);

    TableViewController* controller() const { return _controller; }
    // The area that scrolls the rows.
    QAbstractScrollArea* rowArea() const;
    // The row's control while it is in view, else null.
    ListItem* rowWidget(int index) const;
    bool ctrlHeld() const { return _ctrl; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TableRowArea;
    ListItem* buildRow(int index);
    void onRowTap(int index);
    void onRowRightTap(QPoint globalPos, int index);

    TableViewController* _controller;
    TableViewOptions _options;
    TableRowArea* _area;
    QHBoxLayout* _headerRow = nullptr; // the titles and room for the rows' scroll bar
    bool _ctrl = false;
    Qt::KeyboardModifiers _clickModifiers;
};
