/*
 * Tests a table in two layers: first the controller, which holds the rows and the ordered
 * selection, through direct calls, then the view through mouse and key events. The view works on a
 * controller passed by pointer, so the tests declare the controller first, let it outlive the
 * view, and read the selection back from it. The view tests also check cell contents, the
 * alignment of titles with their columns, and that row widgets exist only around the visible part.
 */
#include "widget/kit_test_support.h"

#include "widget/tq/table_view.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"

#include <QScrollBar>
#include <QSignalSpy>

#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Row i holds the value "r" plus i under "device", the same key that the column in fiveRows()
// reads. With n = 0 the list is empty.
QList<TableRow> rowsOf(int n)
{
    QList<TableRow> rows;
    for (int i = 0; i < n; ++i) {
        rows.append(TableRow{{QStringLiteral("device"), QStringLiteral("r%1").arg(i)}});
    }
    return rows;
}

// Valid indexes are 0 to 4, so 5 is the first one past the end. Nothing is selected at the start.
TableViewController fiveRows()
{
    return TableViewController({{QStringLiteral("Device"), QStringLiteral("device"), 50}}, rowsOf(5));
}

// Each case starts from a new controller with row 2 selected and makes one more call. The signal
// must come exactly once even if the selection stays the same, so a listener cannot take it as
// proof of a change.
TEST(TableViewControllerTest, SetSelectedNotifiesAlsoWhenNothingChanges)
{
    struct Case {
        const char* name;
        int index;
        bool selected;
        QList<int> expected;
    };
    const Case cases[] = {
        {"negative index adds nothing", -1, true, {2}},
        {"index past the rows adds nothing", 5, true, {2}},
        {"valid index is added", 4, true, {2, 4}},
        {"selecting a selected index keeps its place", 2, true, {2}},
        {"removing an unselected index", 3, false, {2}},
        {"removing the selected index", 2, false, {}},
    };
    for (const Case& c : cases) {
        TableViewController controller = fiveRows();
        controller.setSelected(2, true);
        // Created after the first setSelected, so that only the signal of the call under test is
        // counted.
        QSignalSpy spy(&controller, &TableViewController::changed);
        controller.setSelected(c.index, c.selected);
        EXPECT_EQ(spy.count(), 1) << c.name;
        // As vectors: Qt's own comparison of two empty lists hands memcmp a null pointer.
        const QList<int> selected = controller.getAllSelected();
        EXPECT_EQ(std::vector<int>(selected.cbegin(), selected.cend()),
                  std::vector<int>(c.expected.cbegin(), c.expected.cend()))
            << c.name;
    }
}

// The selection keeps click order, not row order: 3 gives {3}, Ctrl on 1 gives {3, 1}, Ctrl on 3
// removes it and leaves {1}, and a plain click on 4 replaces what is left. The first selected row
// is thus the one selected earliest, here 3 and later 1.
TEST(TableViewControllerTest, CtrlClicksKeepSelectionOrder)
{
    TableViewController controller = fiveRows();
    controller.clickRow(3, false);
    controller.clickRow(1, true);
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{3, 1}));
    EXPECT_EQ(controller.getFirstSelected(), 3);
    controller.clickRow(3, true);
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{1}));
    EXPECT_EQ(controller.getFirstSelected(), 1);
    controller.clickRow(4, false);
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{4}));
}

TEST(TableViewControllerTest, RowsReplacedOrAppended)
{
    TableViewController controller = fiveRows();
    EXPECT_EQ(controller.getFirstSelected(), -1);
    controller.setSelected(1, true);
    QSignalSpy spy(&controller, &TableViewController::changed);
    // The result is the index of the new row: 5, after rows 0 to 4. Appending leaves the selection
    // as it is.
    EXPECT_EQ(controller.addRows(TableRow{}), 5);
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{1}));
    // Index 1 would still be valid among the two new rows, so the selection is cleared because the
    // rows were replaced, not because the index fell out of range.
    controller.updateRows(rowsOf(2));
    EXPECT_EQ(controller.rowCount(), 2);
    EXPECT_TRUE(controller.getAllSelected().isEmpty());
    EXPECT_EQ(controller.getFirstSelected(), -1);
    // One signal for the append and one for the replacement; clearing the selection sends none of
    // its own.
    EXPECT_EQ(spy.count(), 2);
}

TEST(TableViewControllerTest, RightClickKeepsMultipleSelectionAndReplacesOther)
{
    TableViewController controller = fiveRows();
    controller.clickRow(0, false);
    controller.clickRow(2, true);
    // Row 2 belongs to a selection of two rows, so a right click on it keeps both. Row 4 lies
    // outside the selection, so the next right click selects it alone.
    controller.secondaryClickRow(2);
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{0, 2}));
    controller.secondaryClickRow(4);
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{4}));
}

class TableViewWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::ensureAppCreated(); }

    // Waits until the window is exposed, so that the rows are laid out before a test looks them
    // up. EXPECT is used here because ASSERT works only in functions that return void. The
    // controller must outlive the returned view.
    std::unique_ptr<TableView> shown(TableViewController* controller, TableViewOptions options)
    {
        auto view = std::make_unique<TableView>(controller, std::move(options));
        view->resize(400, 300);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Clicks the middle of the row's own widget, which exists only while the row is in or near
    // view. A failed ASSERT leaves this helper but not the calling test.
    static void click(TableView* view, int row, Qt::KeyboardModifiers modifiers = {})
    {
        ListItem* item = view->rowWidget(row);
        ASSERT_NE(item, nullptr) << "row " << row;
        QTest::mouseClick(item, Qt::LeftButton, modifiers, item->rect().center());
        // Lets events posted by the click run before the caller checks the result.
        QCoreApplication::processEvents();
    }
};

// With multi-select off the Ctrl modifier has no effect: the click on row 1 replaces row 3 and
// leaves {1}.
TEST_F(TableViewWidgetTest, CtrlClickTogglesOnlyWithMultiSelect)
{
    for (bool multi : {true, false}) {
        TableViewController controller = fiveRows();
        TableViewOptions options;
        options.enableMultiSelect = multi;
        auto view = shown(&controller, options);
        click(view.get(), 3);
        click(view.get(), 1, Qt::ControlModifier);
        EXPECT_EQ(controller.getAllSelected(), (multi ? QList<int>{3, 1} : QList<int>{1})) << "multi " << multi;
    }
}

// These clicks carry no modifier. The table has to learn from its own key press and release events
// that Ctrl is held, and then treat a plain click like a Ctrl click.
TEST_F(TableViewWidgetTest, CtrlKeyHeldInTheFocusedTableToggles)
{
    TableViewController controller = fiveRows();
    TableViewOptions options;
    options.enableMultiSelect = true;
    auto view = shown(&controller, options);
    view->setFocus();
    click(view.get(), 0);
    QTest::keyPress(view.get(), Qt::Key_Control);
    EXPECT_TRUE(view->ctrlHeld());
    click(view.get(), 2);
    QTest::keyRelease(view.get(), Qt::Key_Control);
    EXPECT_FALSE(view->ctrlHeld());
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{0, 2}));
    click(view.get(), 4);
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{4}));
}

TEST_F(TableViewWidgetTest, DoubleClickReportsRowAndCellsShowValuesOrControls)
{
    TableViewController controller({{QStringLiteral("Name"), QStringLiteral("name"), 1},
                                    {QStringLiteral("Action"), QStringLiteral("action"), 0}},
                                   {});
    TableRow row{{QStringLiteral("name"), QStringLiteral("core-sw1")}};
    // A cell value may be a TableCellControl, which wraps a function that makes the widget. The
    // object name lets the test find the button inside the built row.
    row.insert(QStringLiteral("action"), QVariant::fromValue(TableCellControl{[] {
                   auto* b = new QPushButton(QStringLiteral("Edit"));
                   b->setObjectName(QStringLiteral("cellButton"));
                   return static_cast<QWidget*>(b);
               }}));
    controller.updateRows({row, TableRow{}});
    // Starts at -1, which is no row, so a callback that never ran cannot pass for row 1.
    int doubled = -1;
    TableViewOptions options;
    options.onDoubleTap = [&doubled](int i) { doubled = i; };
    auto view = shown(&controller, options);
    ASSERT_NE(view->rowWidget(0), nullptr);
    EXPECT_NE(view->rowWidget(0)->findChild<QPushButton*>(QStringLiteral("cellButton")), nullptr);
    auto* text = view->rowWidget(0)->findChild<ElidedLabel*>(QStringLiteral("listItemText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fullText(), QStringLiteral("core-sw1"));
    // The second row has no values: two empty cells.
    for (ElidedLabel* empty : view->rowWidget(1)->findChildren<ElidedLabel*>(QStringLiteral("listItemText"))) {
        EXPECT_TRUE(empty->fullText().isEmpty());
    }
    // A user's double click: the first click selects, then the double click.
    click(view.get(), 1);
    ListItem* item = view->rowWidget(1);
    QTest::mouseDClick(item, Qt::LeftButton, {}, item->rect().center());
    EXPECT_EQ(doubled, 1);
    // The double click does not toggle the row that the first click selected.
    EXPECT_EQ(controller.getAllSelected(), (QList<int>{1}));
}

// The columns have unequal shares, 2, 3 and 1, so a title row that divides the width differently
// from the data rows shows up as an offset.
TEST_F(TableViewWidgetTest, TitlesStartWhereTheirColumnsTextStarts)
{
    TableViewController controller({{QStringLiteral("Name"), QStringLiteral("name"), 2},
                                    {QStringLiteral("Address"), QStringLiteral("address"), 3},
                                    {QStringLiteral("Protocol"), QStringLiteral("protocol"), 1}},
                                   {});
    controller.updateRows({TableRow{{QStringLiteral("name"), QStringLiteral("core-sw1")},
                                    {QStringLiteral("address"), QStringLiteral("192.0.2.1")},
                                    {QStringLiteral("protocol"), QStringLiteral("SSH")}}});
    TableViewOptions options;
    options.showTitle = true;
    auto view = shown(&controller, options);
    ASSERT_NE(view->rowWidget(0), nullptr);
    QList<int> titles;
    for (QLabel* title : view->findChildren<QLabel*>(QStringLiteral("listTitleText"))) {
        // Titles and cells have different parents, so both are mapped to the view's coordinates
        // before they are compared.
        titles.append(title->mapTo(view.get(), QPoint(0, 0)).x());
    }
    QList<int> cells;
    for (ElidedLabel* cell : view->rowWidget(0)->findChildren<ElidedLabel*>(QStringLiteral("listItemText"))) {
        cells.append(cell->mapTo(view.get(), QPoint(0, 0)).x());
    }
    ASSERT_EQ(titles.size(), 3);
    ASSERT_EQ(cells.size(), 3);
    // Pairs titles and cells by index, which relies on findChildren returning both in column
    // order.
    for (int i = 0; i < 3; ++i) {
        // Within the box layout's rounding of each column's share.
        EXPECT_LE(std::abs(titles.at(i) - cells.at(i)), 5) << "column " << i << ": title at " << titles.at(i)
                                                           << ", text at " << cells.at(i);
    }
}

TEST_F(TableViewWidgetTest, OnlyRowsInViewAreBuilt)
{
    TableViewController controller({{QStringLiteral("Device"), QStringLiteral("device"), 1}}, rowsOf(100000));
    TableViewOptions options;
    options.showTitle = false;
    auto view = shown(&controller, options);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("normalListTitle")), nullptr);
    EXPECT_NE(view->rowWidget(0), nullptr);
    EXPECT_EQ(view->rowWidget(50), nullptr);
    // The scroll bar counts pixels, so the top of row 99990 is at 99990 times the row height.
    view->rowArea()->verticalScrollBar()->setValue(99990 * TableView::rowHeight);
    EXPECT_NE(view->rowWidget(99990), nullptr);
    EXPECT_EQ(view->rowWidget(0), nullptr);
    // Rows that left the view may still be waiting for their deferred deletion; without this they
    // could be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(view->findChildren<ListItem*>().size(), 40);
}

} // namespace
