/*
 * Checks the modal boxes of UtilWidgets and MessageBox, then the building blocks of dialogs: title
 * bars, button rows, labelled items, list headers, row colours and tooltips. Opening a box gives a
 * task that stays pending until the box is answered, so a test first waits for its route, inspects
 * and clicks it, and only then runs the task for the answer. UtilWidgets takes the window as an
 * argument, while MessageBox finds it through the static homeContext, which the fixture sets
 * before each test and clears afterwards.
 */
#include "widget/kit_test_support.h"

#include "widget/message_box.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QFrame>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

using kit_test::buttonOf;
using kit_test::buttonTexts;
using kit_test::click;
using kit_test::textOf;
using kit_test::titleOf;
using kit_test::waitForRoutes;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Makes the test window the home context, so that MessageBox calls, which take no window, have a
// place to open. The base set-up runs first because the pointer is taken from the fixture's
// window.
class KitDialogsTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        MessageBox::homeContext = window.get();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // homeContext is static and outlives the fixture, so it must not keep pointing at the
        // window of a finished test.
        MessageBox::homeContext = nullptr;
    }
};

// Gives an invalid QSize when the route has no icon, so one comparison covers both the presence of
// the icon and its size.
QSize iconSize(QWidget* route)
{
    auto* icon = route->findChild<QWidget*>(QStringLiteral("msgBoxIcon"));
    return icon ? icon->size() : QSize();
}

// One msgBox call and what must come of it: press is the text of the button to click, and answer
// is what the task gives after that click.
struct MsgBoxRow {
    const char* name;
    QString title;
    bool yesno;
    QStringList buttons; // "text:kind" in their order
    QSize icon;          // invalid: no icon
    QString press;
    bool answer;
};

// The icon follows from the title: Warning, Information and Error have one, while another title
// such as Notice has none. With yesno the single OK gives way to No and Yes, in that order, and
// only Yes is drawn as the default button.
TEST_F(KitDialogsTest, MsgBoxButtonsIconsAndAnswers)
{
    const QList<MsgBoxRow> rows{
        {"warning default", QStringLiteral("Warning"), false, {"OK:default"}, QSize(36, 36), "OK", true},
        {"information", QStringLiteral("Information"), false, {"OK:default"}, QSize(36, 36), "OK", true},
        {"error", QStringLiteral("Error"), false, {"OK:default"}, QSize(36, 36), "OK", true},
        {"other title", QStringLiteral("Notice"), false, {"OK:default"}, QSize(), "OK", true},
        {"yesno no", QStringLiteral("Warning"), true, {"No:nonDefault", "Yes:default"}, QSize(36, 36), "No", false},
        {"yesno yes", QStringLiteral("Warning"), true, {"No:nonDefault", "Yes:default"}, QSize(36, 36), "Yes", true},
    };
    for (const MsgBoxRow& row : rows) {
        SCOPED_TRACE(row.name);
        MsgBoxOptions options;
        options.title = row.title;
        options.yesno = row.yesno;
        auto box = UtilWidgets::msgBox(window.get(), QStringLiteral("Some text"), options);
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(titleOf(route), row.title);
        EXPECT_EQ(textOf(route), QStringLiteral("Some text"));
        EXPECT_EQ(buttonTexts(route), row.buttons);
        EXPECT_EQ(iconSize(route), row.icon);
        // The click has to come before the task is run, which would otherwise wait for an answer.
        click(buttonOf(route, row.press));
        EXPECT_EQ(runSync(std::move(box)), row.answer);
    }
}

TEST_F(KitDialogsTest, MsgBoxDefaultsAreWarningWithOneOk)
{
    auto box = UtilWidgets::msgBox(window.get(), QStringLiteral("x"));
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(titleOf(route), QStringLiteral("Warning"));
    EXPECT_EQ(buttonTexts(route), QStringList{"OK:default"});
    EXPECT_EQ(iconSize(route), QSize(36, 36));
    // No icon means no gap either: the text starts at the content's left.
    click(buttonOf(route, QStringLiteral("OK")));
    EXPECT_TRUE(runSync(std::move(box)));
}

// The cross counts as a refusal for both kinds of box, so a caller cannot tell it from No.
TEST_F(KitDialogsTest, TitleBarCrossAnswersFalse)
{
    MsgBoxOptions options;
    options.yesno = true;
    auto box = UtilWidgets::msgBox(window.get(), QStringLiteral("x"), options);
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    click(route->findChild<QPushButton*>(QStringLiteral("dialogClose")));
    EXPECT_FALSE(runSync(std::move(box)));

    auto confirm = MessageBox::confirm(QStringLiteral("y"));
    route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    click(route->findChild<QPushButton*>(QStringLiteral("dialogClose")));
    EXPECT_FALSE(runSync(std::move(confirm)));
}

TEST_F(KitDialogsTest, BarrierLeavesBoxesOpenAndEscapeAnswersAsTheCross)
{
    // The boxes are kept as functions and not as tasks, so that each one opens only when its turn
    // in the loop comes and a single route is on screen.
    auto boxes = std::vector<std::pair<const char*, std::function<QCoro::Task<bool>()>>>{
        {"msgBox", [this] { return UtilWidgets::msgBox(window.get(), QStringLiteral("x")); }},
        {"MessageBox", [] { return MessageBox::warn(QStringLiteral("x")); }},
    };
    for (auto& [name, open] : boxes) {
        SCOPED_TRACE(name);
        auto box = open();
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        // A point near the corner lies on the barrier, outside the box in the middle.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(route->isClosing());
        EXPECT_TRUE(route->isVisible());
        // The desktop's way out of a box: Escape, which answers as the title bar's cross.
        QTest::keyClick(route, Qt::Key_Escape);
        // False even though these boxes have only an OK button, which would answer true. A caller
        // that reads the result can thus tell a dismissed message from a confirmed one.
        EXPECT_FALSE(runSync(std::move(box)));
    }
}

// With the last argument true, a click on the barrier or Escape closes the dialog. The typed
// result is an optional: nullopt when it was dismissed this way, and the value given to closeWith,
// here 7, when the button was pressed.
TEST_F(KitDialogsTest, CloseByOutsideClosesWithNothing)
{
    // Called anew for each dialog opened below, so each gets its own content and a button bound to
    // its own route.
    auto builder = [](DialogRoute* route) -> QWidget* {
        return UtilWidgets::normalDialog(route, new QLabel(QStringLiteral("content")), QStringLiteral("Pick"),
                                         {UtilWidgets::defaultButton(UtilWidgets::closeWith(route, 7))});
    };
    for (const char* way : {"barrier", "escape"}) {
        SCOPED_TRACE(way);
        auto shown = UtilWidgets::normalShowDialog<int>(builder, window.get(), true);
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        if (QLatin1String(way) == QLatin1String("barrier")) {
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::keyClick(route, Qt::Key_Escape);
        }
        EXPECT_EQ(runSync(std::move(shown)), std::nullopt);
    }
    auto chosen = UtilWidgets::normalShowDialog<int>(builder, window.get(), true);
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    click(buttonOf(route, QStringLiteral("OK")));
    EXPECT_EQ(runSync(std::move(chosen)), 7);
}

// Sends the click and the key straight to the button beneath, so it is not enough that the layer
// merely covers it: the input itself has to be held back.
TEST_F(KitDialogsTest, InputBeneathAnOpenLayerIsHeldBack)
{
    auto* below = new QPushButton(QStringLiteral("below"), window.get());
    below->setGeometry(10, 10, 100, 30);
    below->show();
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&clicks] { ++clicks; });
    auto box = UtilWidgets::msgBox(window.get(), QStringLiteral("x"));
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    QTest::mouseClick(below, Qt::LeftButton, {}, below->rect().center());
    QTest::keyClick(below, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);
    click(buttonOf(route, QStringLiteral("OK")));
    // Once the task has ended the window must take input again, since the next click follows
    // without a further wait.
    runSync(std::move(box));
    QTest::mouseClick(below, Qt::LeftButton, {}, below->rect().center());
    EXPECT_EQ(clicks, 1);
}

// One MessageBox call and its expected box. A flag is enough for the icon, because all icons here
// have the same size, unlike in MsgBoxRow.
struct MessageBoxRow {
    const char* name;
    std::function<QCoro::Task<bool>()> open;
    QString title;
    QString text;
    QStringList buttons;
    bool icon;
    QString press;
    bool answer;
};

// Unlike msgBox, No is drawn as a default button here just like Yes, and Information has no icon.
// Plain show offers Cancel and OK, which yesno turns into No and Yes; confirm has No and Yes
// without being asked.
TEST_F(KitDialogsTest, MessageBoxOperations)
{
    MessageBoxOptions withYesNo;
    withYesNo.yesno = true;
    const QList<MessageBoxRow> rows{
        {"show defaults", [] { return MessageBox::show(QStringLiteral("t"), QStringLiteral("Title")); },
         QStringLiteral("Title"), QStringLiteral("t"), {"Cancel:nonDefault", "OK:default"}, false, "Cancel", false},
        {"show yesno", [withYesNo] { return MessageBox::show(QStringLiteral("t"), QStringLiteral("T"), withYesNo); },
         QStringLiteral("T"), QStringLiteral("t"), {"No:default", "Yes:default"}, false, "No", false},
        {"info", [] { return MessageBox::info(QStringLiteral("i")); }, QStringLiteral("Information"),
         QStringLiteral("i"), {"OK:default"}, false, "OK", true},
        {"warn", [] { return MessageBox::warn(QStringLiteral("w")); }, QStringLiteral("Warning"), QStringLiteral("w"),
         {"OK:default"}, true, "OK", true},
        {"error", [] { return MessageBox::error(QStringLiteral("e")); }, QStringLiteral("Error"), QStringLiteral("e"),
         {"OK:default"}, true, "OK", true},
        {"confirm yes", [] { return MessageBox::confirm(QStringLiteral("c")); }, QStringLiteral("Confirmation"),
         QStringLiteral("c"), {"No:default", "Yes:default"}, false, "Yes", true},
        {"confirm no", [] { return MessageBox::confirm(QStringLiteral("c")); }, QStringLiteral("Confirmation"),
         QStringLiteral("c"), {"No:default", "Yes:default"}, false, "No", false},
        {"notify", [] { return MessageBox::notify(); }, QStringLiteral("Notification"),
         QStringLiteral("Successfully applied to the Device Groups"), {"OK:default"}, false, "OK", true},
    };
    for (const MessageBoxRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto box = row.open();
        DialogRoute* route = waitForRoutes(1);
        ASSERT_NE(route, nullptr);
        // No window was passed to the call, so this shows that the box took it from homeContext.
        EXPECT_EQ(route->host(), window.get());
        EXPECT_EQ(titleOf(route), row.title);
        EXPECT_EQ(textOf(route), row.text);
        EXPECT_EQ(buttonTexts(route), row.buttons);
        // A MessageBox icon keeps the picture's own size.
        EXPECT_EQ(iconSize(route), row.icon ? QSize(32, 32) : QSize());
        click(buttonOf(route, row.press));
        EXPECT_EQ(runSync(std::move(box)), row.answer);
    }
}

// Without a home context there is nowhere to open a box, so each operation ends at once with
// false. This holds for info, warn, error and notify too, whose OK would answer true, so false
// alone does not mean that a user declined.
TEST_F(KitDialogsTest, MessageBoxBeforeTheHomeContextAnswersFalseWithoutABox)
{
    MessageBox::homeContext = nullptr;
    const std::vector<std::pair<const char*, std::function<QCoro::Task<bool>()>>> operations{
        {"show", [] { return MessageBox::show(QStringLiteral("t"), QStringLiteral("T")); }},
        {"info", [] { return MessageBox::info(QStringLiteral("t")); }},
        {"warn", [] { return MessageBox::warn(QStringLiteral("t")); }},
        {"error", [] { return MessageBox::error(QStringLiteral("t")); }},
        {"confirm", [] { return MessageBox::confirm(QStringLiteral("t")); }},
        {"notify", [] { return MessageBox::notify(); }},
    };
    for (const auto& [name, open] : operations) {
        SCOPED_TRACE(name);
        // Nobody answers here, so the task must finish by itself within the second allowed.
        EXPECT_FALSE(runSync(open(), 1000));
        EXPECT_TRUE(kit_test::openRoutes().isEmpty());
    }
}

TEST_F(KitDialogsTest, NormalDialogShowsActionsOnlyWhenGiven)
{
    // Both dialogs are built without a route or a parent, so the test owns them and deletes them
    // at the end. The QPointers turn null if a dialog goes earlier, and deleting null does
    // nothing.
    QPointer<QWidget> without = UtilWidgets::normalDialog(nullptr, new QLabel(QStringLiteral("c")), QStringLiteral("T"));
    EXPECT_TRUE(without->findChildren<QPushButton*>().size() == 1); // the close button only
    int closes = 0;
    QPointer<QWidget> with = UtilWidgets::normalDialog(
        nullptr, new QLabel(QStringLiteral("c")), QStringLiteral("T"),
        UtilWidgets::okCancelButtons(nullptr, [] {}, [] {}, QStringLiteral("Save")), [&closes] { ++closes; });
    EXPECT_EQ(buttonTexts(with), (QStringList{"Cancel:nonDefault", "Save:default"}));
    // Uses the button's own click(), which needs no visible widget, as the dialog is shown only
    // further down. The callback just counts, so the dialog is still there afterwards.
    with->findChild<QPushButton*>(QStringLiteral("dialogClose"))->click();
    EXPECT_EQ(closes, 1);
    auto* bar = with->findChild<QWidget*>(QStringLiteral("dialogTitleBar"));
    ASSERT_NE(bar, nullptr);
    with->resize(300, 200);
    with->show();
    // The title bar keeps its 36 pixels although the dialog is 200 high; the rest goes to the
    // content.
    EXPECT_EQ(bar->height(), 36);
    // The secondary button without a handler is disabled.
    std::unique_ptr<QPushButton> inert(UtilWidgets::nonDefaultButton(nullptr, {}));
    EXPECT_FALSE(inert->isEnabled());
    EXPECT_GE(inert->minimumWidth(), 80);
    EXPECT_GE(inert->minimumHeight(), 35);
    delete without.data();
    delete with.data();
}

// When an item has a label control, it takes the place of the text, which then appears nowhere.
// The control sits in a cell of the given size, so the 30 and 120 passed to DialogItems are read
// from its parent widget as height and width.
TEST_F(KitDialogsTest, DialogItemLabelControlReplacesItsText)
{
    auto* control = new QLabel(QStringLiteral("custom label"));
    auto* value = new QLabel(QStringLiteral("value"));
    DialogItems items({DialogItem{QStringLiteral("Host"), nullptr, new QLabel(QStringLiteral("h"))},
                       DialogItem{QStringLiteral("Ignored"), control, value}},
                      30, 120);
    items.resize(400, 60);
    items.show();
    QStringList texts;
    for (QLabel* label : items.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Host")));
    EXPECT_TRUE(texts.contains(QStringLiteral("custom label")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Ignored")));
    EXPECT_EQ(control->parentWidget()->width(), 120);
    EXPECT_EQ(control->parentWidget()->height(), 30);
}

// Separators stand between titles only, so n titles have n - 1 of them: none for one title and two
// for three. The flexes list is built alongside the titles, with one entry for each.
TEST_F(KitDialogsTest, ListTitleDrawsASeparatorBetweenTitles)
{
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        QStringList titles;
        QList<int> flexes;
        for (int i = 0; i < n; ++i) {
            titles.append(QStringLiteral("T%1").arg(i));
            flexes.append(i + 1);
        }
        std::unique_ptr<QWidget> header(UtilWidgets::normalListTitle(titles, flexes));
        const auto separators = header->findChildren<QFrame*>(QStringLiteral("listTitleSeparator"));
        EXPECT_EQ(separators.size(), n - 1);
        for (QFrame* line : separators) {
            EXPECT_EQ(line->size(), QSize(1, 28));
        }
        EXPECT_EQ(header->findChildren<QLabel*>(QStringLiteral("listTitleText")).size(), n);
    }
}

// Even rows, counted from 0, are white and odd ones light grey. Comparing rgba() includes the
// alpha byte, so the colours must be fully opaque as well.
TEST(WidgetSpecTest, ListRowBackgroundsAlternateFromWhite)
{
    const QRgb expected[] = {0xffffffff, 0xfff4f5f5, 0xffffffff, 0xfff4f5f5, 0xffffffff, 0xfff4f5f5};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(WidgetSpec::listItemBackcolor(row).rgba(), expected[row]) << "row " << row;
    }
    EXPECT_EQ(WidgetSpec::borderDecoration().radius, 4);
    EXPECT_EQ(WidgetSpec::borderDecoration().color.rgba(), 0xffdedede);
    EXPECT_EQ(WidgetSpec::normalBorderRadius(), 7);
}

TEST_F(KitDialogsTest, NoToolkitTooltipInsideRemoveChildTooltip)
{
    // Asks for a tooltip as Qt does, with a help event, and tells whether one came up. An earlier
    // tip is hidden first and waited for, because hideText() may leave it up for a moment and it
    // would then be taken for the new one.
    auto showsTooltip = [](QWidget* target) {
        QToolTip::hideText();
        waitUntil([] { return !QToolTip::isVisible(); }, 1000);
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(target, &help);
        return QToolTip::isVisible();
    };
    auto* plain = new QPushButton(QStringLiteral("plain"), window.get());
    plain->setToolTip(QStringLiteral("plain tip"));
    plain->setGeometry(0, 0, 80, 30);
    plain->show();
    auto* wrapper = new QWidget(window.get());
    auto* inner = new QPushButton(QStringLiteral("inner"), wrapper);
    inner->setToolTip(QStringLiteral("inner tip"));
    // Called while the wrapper holds only the inner button, so that the one added next tests
    // whether later children are covered.
    WidgetSpec::removeChildTooltip(window.get(), wrapper);
    // A control added later is covered too.
    auto* later = new QPushButton(QStringLiteral("later"), wrapper);
    later->setToolTip(QStringLiteral("later tip"));
    wrapper->setGeometry(100, 0, 200, 30);
    later->move(100, 0);
    wrapper->show();
    // The button outside the wrapper is the counter-check: it proves that the sent event can bring
    // up a tip at all, which gives the two negative results their meaning.
    EXPECT_TRUE(showsTooltip(plain));
    EXPECT_FALSE(showsTooltip(inner));
    EXPECT_FALSE(showsTooltip(later));
    QToolTip::hideText();
}

// The popup is created only after the wait, here 20 milliseconds, so popup() is null until then.
// The check right after the enter event is not a race, as no events are processed in between and
// the timer cannot fire. Leaving hides the popup at once but keeps the object, which is why it can
// still be asked for its visibility.
TEST_F(KitDialogsTest, NormalTooltipShowsAfterItsWaitAndHidesOnLeave)
{
    auto* target = new QLabel(QStringLiteral("target"), window.get());
    target->setGeometry(10, 10, 100, 30);
    target->show();
    WidgetSpec::normalTooltip(target, QStringLiteral("the message"), 20);
    auto* tooltip = target->findChild<NormalTooltip*>();
    ASSERT_NE(tooltip, nullptr);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(target, &enter);
    EXPECT_EQ(tooltip->popup(), nullptr); // not before the wait
    ASSERT_TRUE(waitUntil([&] { return tooltip->popup() && tooltip->popup()->isVisible(); }));
    EXPECT_EQ(static_cast<QLabel*>(tooltip->popup())->text(), QStringLiteral("the message"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(target, &leave);
    EXPECT_FALSE(tooltip->popup()->isVisible());
}

} // namespace
