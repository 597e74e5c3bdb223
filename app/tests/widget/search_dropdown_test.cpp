/*
 * Tests the search dropdown from its parts up to the whole widget, then two smaller controls, a
 * search box and a pop-up choice. Typing goes to the text controller and restarts a delay; when
 * that runs out, the search coroutine runs and the list is drawn again. Building a list numbers
 * its selectable rows in the model, the arrow keys move the model's index, and Enter calls the
 * highlighted row's onTap. The delay runs on a ManualClock in most tests, so a search starts only
 * when the test calls fire(). Tests that need the floating list first make the window active and
 * then focus the field.
 */
#include "widget/kit_test_support.h"
#include "widget/manual_timer.h"

#include "widget/search_box.h"
#include "widget/search_dropdown.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/tq/tq_text_field.h"

#include <QCoro/QCoroSignal>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// For tests that only count searches: the task is complete as soon as it is returned.
QCoro::Task<> finished()
{
    co_return;
}

// A search that completes when the gate emits.
QCoro::Task<> waitsFor(QObject* gate)
{
    // A plain QObject has this signal already, so the gate needs no class of its own. It is
    // emitted only when the name really changes, so a test must set a new name to open the gate.
    auto signal = qCoro(gate, &QObject::objectNameChanged);
    co_await std::move(signal);
}

// Rows "Results" (a caption), A, B, caption, C: three selectable rows.
QList<QWidget*> abcRows(QStringList* picked)
{
    // The text is copied into onTap, but picked is kept as a pointer, so the caller's list must
    // outlive the rows.
    auto row = [picked](const QString& text, bool selectable) -> QWidget* {
        SearchDropdownItemOptions o;
        o.content = new QLabel(text);
        if (selectable) {
            o.onTap = [picked, text] { picked->append(text); };
        }
        return new SearchDropdownItem(o);
    };
    // Six widgets, of which five are dropdown items. Their indexes in the model are -1, 0, 1, -1
    // and 2; the plain label between them gets none.
    return {row(QStringLiteral("Results"), false), row(QStringLiteral("A"), true), row(QStringLiteral("B"), true),
            new QLabel(QStringLiteral("not a row")), row(QStringLiteral("---"), false), row(QStringLiteral("C"), true)};
}

TEST(SearchDropdownModelTest, MovesOverSelectableRowsWithoutWrapping)
{
    testing_support::ensureAppCreated();
    SearchDropdownModel model;
    QStringList picked;
    // Building the list is what sets model.count and the rows' indexes. The model and picked are
    // declared before it, so they are still there when the list and its rows are destroyed.
    SearchDropdownListView list(abcRows(&picked), &model);
    ASSERT_EQ(model.count, 3);
    ASSERT_EQ(list.items().size(), 5); // the plain label is dropped
    EXPECT_EQ(list.items().at(0)->index(), -1);
    EXPECT_EQ(list.items().at(3)->index(), -1);
    EXPECT_EQ(list.items().at(4)->index(), 2);

    model.enterSelection(); // no highlight: nothing is picked
    EXPECT_TRUE(picked.isEmpty());
    // Up without a highlight does not jump to the last row.
    model.selectPrevois();
    EXPECT_EQ(model.index, -1);
    struct Step {
        const char* name;
        void (SearchDropdownModel::*move)();
        int expected;
    };
    // The steps build on each other: each starts at the row where the one before it stopped, so
    // their order matters.
    const Step steps[] = {
        {"Down highlights A", &SearchDropdownModel::selectNext, 0},
        {"Up from A keeps A", &SearchDropdownModel::selectPrevois, 0},
        {"Down to B", &SearchDropdownModel::selectNext, 1},
        {"Down to C over the caption", &SearchDropdownModel::selectNext, 2},
        {"Down on C keeps C", &SearchDropdownModel::selectNext, 2},
    };
    for (const Step& s : steps) {
        (model.*s.move)();
        EXPECT_EQ(model.index, s.expected) << s.name;
    }
    model.enterSelection();
    EXPECT_EQ(picked, QStringList{QStringLiteral("C")});
    EXPECT_EQ(model.action, SearchDropdownModel::entered);
    // The spy starts after the moves above, so it sees resetIndex() alone. That call clears the
    // highlight without emitting changed, and whoever calls it must see to the redraw.
    QSignalSpy spy(&model, &SearchDropdownModel::changed);
    model.resetIndex();
    EXPECT_EQ(model.index, -1);
    EXPECT_EQ(spy.count(), 0);
}

TEST(SearchDelayTest, KeystrokesWithinTheDelaySearchOnceAndClearTheHighlight)
{
    testing_support::ensureAppCreated();
    kit_test::ManualClock clock;
    SearchDropdownModel model;
    // No list is built here to number its rows, so the count is set by hand to make room for a
    // highlight.
    model.count = 3;
    int searches = 0;
    int redraws = 0;
    QObject gate;
    // The search stays open until the gate emits, which lets the test look at the state between
    // its start and its end. The counters, the gate and the model are declared first because the
    // delay's callbacks refer to them.
    SearchDelay delay([&] { ++searches; return waitsFor(&gate); }, [&] { ++redraws; }, &model, clock.factory());
    delay.input();
    delay.input();
    delay.input();
    // Each keystroke redraws at once, but the three together leave one running timer, so there is
    // one search. Its start makes the fourth redraw and its end the fifth.
    EXPECT_EQ(redraws, 3);
    EXPECT_EQ(clock.active(SearchDelay::delay), 1);
    EXPECT_EQ(clock.fire(), 1);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(redraws, 4); // at once, while the search runs
    // A highlight set while the search is running must be gone once it ends, since the new rows
    // need not match the old index.
    model.setIndex(1);
    gate.setObjectName(QStringLiteral("done"));
    EXPECT_TRUE(testing_support::waitUntil([&] { return redraws == 5; }));
    EXPECT_EQ(model.index, -1);
    // The end of a search starts no new timer.
    EXPECT_EQ(clock.fire(), 0);
    EXPECT_EQ(searches, 1);
}

// Gives each test a shown window with a line edit in it, which is there to take the focus away
// from the dropdown's field.
class SearchDropdownWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureAppCreated();
        window = kit_test::shownWindow();
        layout = new QVBoxLayout(window.get());
        other = new QLineEdit;
        layout->addWidget(other);
    }
    // The dropdown holds the controller, the clock's timers and the rows'
    // callbacks into this fixture: it must go before they do.
    void TearDown() override { window.reset(); }

    // The model may be null, for tests that do not look at the highlight. Call this once in a
    // test: a second call would replace the controller that the first dropdown still uses.
    SearchDropdown* make(const QString& prefilled, SearchDropdownModel* model)
    {
        controller = std::make_unique<TextEditingController>(prefilled);
        SearchDropdownOptions options;
        options.model = model;
        // With the clock's factory the delay never runs out by itself, only through clock.fire().
        options.timerFactory = clock.factory();
        // The rows are built anew each time the dropdown asks for its list, and all of them append
        // to the same picked.
        auto* dropdown = new SearchDropdown([this, model] { return new SearchDropdownListView(abcRows(&picked), model); },
                                            controller.get(), [this] { ++clears; },
                                            [this] { ++searches; return finished(); }, QStringLiteral("Enter Command..."),
                                            options);
        layout->addWidget(dropdown);
        layout->addStretch(1);
        // The window is already on screen, and a child added to it later has to be shown itself.
        // Processing events then lets the layout give it its place, which the geometry checks rely
        // on.
        dropdown->show();
        QCoreApplication::processEvents();
        return dropdown;
    }

    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
    QLineEdit* other = nullptr;
    std::unique_ptr<TextEditingController> controller;
    kit_test::ManualClock clock;
    QStringList picked;
    int searches = 0;
    int clears = 0;
};

TEST_F(SearchDropdownWidgetTest, PrefilledFieldSearchesOnceAfterShowing)
{
    make(QStringLiteral("show ver"), nullptr);
    // Showing the prefilled field only starts the delay. The search comes when it runs out, and
    // the last fire() finds no timer that was started again.
    EXPECT_EQ(searches, 0);
    EXPECT_EQ(clock.fire(SearchDelay::delay), 1);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(clock.fire(), 0);
}

TEST_F(SearchDropdownWidgetTest, ListShowsExactlyWhileTheFieldHasFocus)
{
    SearchDropdown* dropdown = make(QString(), nullptr);
    window->activateWindow();
    // Focus given before the window is active is taken and given again when
    // the activation arrives, which replaces the floating list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // An active window is not enough for a list; the field must have the focus.
    EXPECT_EQ(dropdown->floatingList(), nullptr);
    dropdown->editor()->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return dropdown->floatingList() != nullptr; }));
    QFrame* list = dropdown->floatingList();
    EXPECT_EQ(list->parentWidget(), window.get()); // inside the window, not a window of its own
    const QPoint fieldBottomLeft = dropdown->field()->mapTo(window.get(), QPoint(0, dropdown->field()->height()));
    // The list is 2 pixels in from the field on both sides and 5 below it. A field 300 wide at x =
    // 10 would get a list 296 wide at x = 12.
    EXPECT_EQ(list->geometry().left(), fieldBottomLeft.x() + 2);
    EXPECT_EQ(list->geometry().top(), fieldBottomLeft.y() + 5);
    EXPECT_EQ(list->width(), dropdown->field()->width() - 4);
    // A press on a row picks it without taking the focus from the field.
    const QList<SearchDropdownItem*> rows = list->findChildren<SearchDropdownItem*>();
    ASSERT_GE(rows.size(), 2);
    // Row 0 is the caption "Results", so A is the second item.
    auto* rowA = rows.at(1);
    // Only a press, with no release: the pick must happen on the press itself.
    QTest::mousePress(rowA, Qt::LeftButton, {}, rowA->rect().center());
    EXPECT_EQ(picked, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(dropdown->editor()->hasFocus());
    // Moving the focus to the other field must close the list.
    other->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return dropdown->floatingList() == nullptr; }));
}

TEST_F(SearchDropdownWidgetTest, ArrowsAndEnterActOnKeyPressOnly)
{
    SearchDropdownModel model;
    SearchDropdown* dropdown = make(QString(), &model);
    window->activateWindow();
    // Focus given before the window is active is taken and given again when
    // the activation arrives, which replaces the floating list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    dropdown->editor()->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return dropdown->floatingList() != nullptr; }));
    // A release alone must not move the highlight. The two presses after it go from -1 to 0 and 1,
    // and Up goes back to 0, which is A.
    QTest::keyRelease(dropdown->editor(), Qt::Key_Down);
    EXPECT_EQ(model.index, -1);
    QTest::keyPress(dropdown->editor(), Qt::Key_Down);
    QTest::keyPress(dropdown->editor(), Qt::Key_Down);
    EXPECT_EQ(model.index, 1);
    QTest::keyPress(dropdown->editor(), Qt::Key_Up);
    EXPECT_EQ(model.index, 0);
    // The same for Enter: the release picks nothing, the press picks the highlighted A.
    QTest::keyRelease(dropdown->editor(), Qt::Key_Return);
    EXPECT_TRUE(picked.isEmpty());
    QTest::keyPress(dropdown->editor(), Qt::Key_Return);
    EXPECT_EQ(picked, QStringList{QStringLiteral("A")});
}

TEST_F(SearchDropdownWidgetTest, TypingRestartsTheDelay)
{
    SearchDropdown* dropdown = make(QString(), nullptr);
    window->activateWindow();
    // Focus given before the window is active is taken and given again when
    // the activation arrives, which replaces the floating list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    dropdown->editor()->setFocus();
    QTest::keyClicks(dropdown->editor(), QStringLiteral("sho"));
    // The controller has the text at once; only the search waits for the delay.
    EXPECT_EQ(controller->text(), QStringLiteral("sho"));
    // fire() counts every active timer of this delay, so 1 means that the three keys share a
    // single one.
    EXPECT_EQ(clock.fire(SearchDelay::delay), 1);
    EXPECT_EQ(searches, 1);
}

// The floating list is as high as its rows (up to its limit), every row of a
// short list is whole, the last row of a long one is whole once scrolled to
// the end, and the always-shown scroll bar has room for a thumb.
TEST_F(SearchDropdownWidgetTest, ListFitsItsRowsAndItsBarHasRoomForAThumb)
{
    struct Case {
        const char* name;
        QList<int> heights; // the rows', in order
    };
    // 20 rows of 30 make 600 pixels. The last case tests scrolling only while
    // SearchDropdown::maxListHeight is below that; the other two add up to 39 and 129.
    const QList<int> longList(20, 30);
    const Case cases[] = {
        {"a divider and one row", {9, 30}},
        {"captions, rows, a divider and one row", {30, 30, 30, 9, 30}},
        {"more rows than the list's height", longList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<int> heights = c.heights;
        // The controller of the pass before can be replaced here because the dropdown that used it
        // was destroyed at the end of that pass.
        controller = std::make_unique<TextEditingController>(QString());
        // The dropdown is a local object although the window is its parent. It is destroyed at the
        // end of each pass, before the window, and takes itself out of the window's children, so
        // it is not deleted twice.
        SearchDropdown dropdown(
            [heights] {
                QList<QWidget*> rows;
                for (int h : heights) {
                    SearchDropdownItemOptions o;
                    o.content = new QLabel(QStringLiteral("Direct Connect"));
                    o.height = h;
                    o.onTap = [] {};
                    rows.append(new SearchDropdownItem(o));
                }
                // A null model is allowed; the rows then have no highlight.
                return new SearchDropdownListView(rows, nullptr);
            },
            controller.get(), {}, [] { return finished(); }, QString(), {}, window.get());
        layout->insertWidget(0, &dropdown);
        dropdown.show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        dropdown.editor()->setFocus();
        ASSERT_TRUE(testing_support::waitUntil([&] { return dropdown.floatingList() != nullptr; }));
        QCoreApplication::processEvents();
        auto* view = dropdown.floatingList()->findChild<SearchDropdownListView*>();
        ASSERT_NE(view, nullptr);
        int total = 0;
        for (int h : heights) {
            total += h;
        }
        const int shown = std::min(total, SearchDropdown::maxListHeight);
        EXPECT_EQ(dropdown.floatingList()->height(), shown);
        // The viewport must have the full height too. A frame or a horizontal bar taking a few
        // pixels would cut the last row of a list that should just fit.
        EXPECT_EQ(view->viewport()->height(), shown);
        QScrollBar* bar = view->verticalScrollBar();
        EXPECT_TRUE(bar->isVisible());
        // Goes to the end of the list, where the last row's lower edge must meet the viewport's. A
        // short list has its last row there anyway: 9 + 30 = 39 for both.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        SearchDropdownItem* last = view->items().last();
        EXPECT_EQ(last->mapTo(view->viewport(), QPoint(0, last->height())).y(), view->viewport()->height());
        // With the first row's top at 0 and the last row's bottom at the lower edge, the whole
        // short list is in view without scrolling.
        if (total <= SearchDropdown::maxListHeight) {
            EXPECT_EQ(view->items().first()->mapTo(view->viewport(), QPoint(0, 0)).y(), 0);
        }
        // The thumb: at least a finger's width long, inside the bar.
        QStyleOptionSlider option;
        // QScrollBar keeps its own way of filling this option protected, so the values are copied
        // by hand. initFrom() sets only what all widgets share, such as rectangle and state; the
        // range, page step and position decide the thumb's length and place.
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.subControls = QStyle::SC_All;
        // The rectangle is in the bar's own coordinates, so it can be compared with bar->rect()
        // directly.
        const QRect thumb =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        EXPECT_GE(thumb.height(), 16) << "bar " << bar->height() << ", thumb " << thumb.height();
        EXPECT_TRUE(bar->rect().contains(thumb));
        // A list that scrolls must also show it: the thumb may not fill the whole bar.
        if (total > SearchDropdown::maxListHeight) {
            EXPECT_LT(thumb.height(), bar->height());
        }
        // The list has to be closed before the dropdown leaves the layout, so that the next pass
        // starts without a floating list.
        dropdown.editor()->clearFocus();
        other->setFocus();
        ASSERT_TRUE(testing_support::waitUntil([&] { return dropdown.floatingList() == nullptr; }));
        layout->removeWidget(&dropdown);
    }
}

TEST(SearchBoxTest, ReportsOnEnterAndClearOnly)
{
    testing_support::ensureAppCreated();
    TextEditingController controller;
    QStringList reported;
    SearchBox box(&controller, [&](const QString& t) { reported << t; }, QStringLiteral("Search Command"));
    box.show();
    // isHidden() tells whether the button itself was hidden, whatever the state of the box around
    // it.
    EXPECT_TRUE(box.clearButton()->isHidden());
    QTest::keyClicks(box.lineEdit(), QStringLiteral("ab"));
    // Typing reaches the controller and brings up the clear button, but nothing is reported before
    // Enter.
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_FALSE(box.clearButton()->isHidden());
    EXPECT_EQ(controller.text(), QStringLiteral("ab"));
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(reported, QStringList{QStringLiteral("ab")});
    QTest::mouseClick(box.clearButton(), Qt::LeftButton);
    // Clearing reports an empty text, so the receiver can drop its filter without a further Enter.
    EXPECT_EQ(reported, (QStringList{QStringLiteral("ab"), QString()}));
    EXPECT_TRUE(box.clearButton()->isHidden());
    EXPECT_TRUE(controller.text().isEmpty());
}

TEST(PopupDropdownTest, ChoiceCallsIndexThenTextAndDisabledOpensNothing)
{
    testing_support::ensureAppCreated();
    QStringList calls;
    PopupDropdown::Options options;
    options.onSelectedIndex = [&](int i) { calls << QString::number(i); };
    options.onSelected = [&](const QString& t) { calls << t; };
    PopupDropdown dropdown({QStringLiteral("SSH"), QStringLiteral("Telnet"), QStringLiteral("Auto")},
                           QStringLiteral("SSH"), options);
    dropdown.choose(2);
    // Index 7 is past the three entries: the index callback still gets it, but there is no text to
    // report, so "7" stands alone. A handler of onSelectedIndex has to check the range itself.
    dropdown.choose(7);
    EXPECT_EQ(calls, (QStringList{"2", "Auto", "7"}));
    // The callbacks stay set and only enabled changes, for the second dropdown built from these
    // options.
    options.enabled = false;
    PopupDropdown disabled({QStringLiteral("SSH")}, QStringLiteral("SSH"), options);
    disabled.show();
    QTest::mouseClick(&disabled, Qt::LeftButton);
    // Gives a menu the chance to open, so that finding none means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(TQPopMenu::shownMenu(), nullptr);
    // The text colour is set through the label's style sheet, so the test looks for the colour's
    // name in there.
    EXPECT_TRUE(disabled.textLabel()->styleSheet().contains(QColor(Qt::gray).name()));
}

} // namespace
