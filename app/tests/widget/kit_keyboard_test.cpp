// The kit from the keyboard alone: every box and dialog answers Enter,
// Escape and its buttons' letters, Tab goes round the dialog's own controls
// and shows where it is, the focus comes back when the dialog closes, and
// dropdowns and check boxes work without a pointer.

#include "widget/kit_test_support.h"

#include "widget/focus_ring.h"
#include "widget/message_box.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"

#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using kit_test::waitForRoutes;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Gives each test a window whose one line edit already holds the keyboard focus. That field,
// before, is the reference point: a test opens something, types, and then checks that the focus
// has come back to it. Keys go to whichever widget has the focus rather than to a named one, so a
// wrong focus shows up as a wrong result.
class KitKeyboardTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because everything below uses window.
        WindowTest::SetUp();
        // As the program's root view does when it is made.
        FocusRing::ensureInstalled();
        // MessageBox::confirm is called below without any context widget, so the window it should
        // use is set through this static.
        MessageBox::homeContext = window.get();
        auto* layout = new QVBoxLayout(window.get());
        before = new QLineEdit(window.get());
        before->setObjectName(QStringLiteral("typedBefore"));
        layout->addWidget(before);
        layout->addStretch(1);
        window->activateWindow();
        // Activation arrives through the event loop, and a widget only gains the focus in an
        // active window, so setFocus has to wait for it.
        ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == window.get(); }));
        before->setFocus();
        ASSERT_TRUE(waitUntil([this] { return before->hasFocus(); }));
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The static outlives the fixture. Clearing it keeps a later test from finding a pointer
        // to this test's window.
        MessageBox::homeContext = nullptr;
    }

    // A key as the user types it: to whatever has the keyboard focus.
    static void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The target is looked up again for each key, so the second key of a sequence goes to
        // where the first one moved the focus.
        QWidget* target = QApplication::focusWidget();
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // carries on with its next statement.
        ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    static void typeText(const QString& text)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
        QTest::keyClicks(target, text);
    }
    // Until the layer has faded out and handed the focus back.
    static void waitGone(const QPointer<DialogRoute>& closing)
    {
        // The result is dropped on purpose of form only: after 3 seconds this returns even if the
        // layer is still there, and the checks that follow decide. The QPointer turns null if the
        // route is deleted, which also counts as gone.
        waitUntil([&closing] { return !closing || !closing->isVisible(); }, 3000);
    }

    QLineEdit* before = nullptr;
};

// One row of the table: open starts a box over the given widget, keys are pressed in order, and
// answer is what the box's task must then return.
struct BoxKeys {
    const char* name;
    std::function<QCoro::Task<bool>(QWidget*)> open;
    QList<int> keys;
    bool answer;
};

TEST_F(KitKeyboardTest, BoxesAnswerEnterSpaceLettersAndEscapeAndGiveTheFocusBack)
{
    const auto yesNo = [](QWidget* context) {
        MsgBoxOptions options;
        options.title = QStringLiteral("Confirmation");
        options.yesno = true;
        return UtilWidgets::msgBox(context, QStringLiteral("Go on?"), options);
    };
    const auto confirm = [](QWidget*) { return MessageBox::confirm(QStringLiteral("Go on?")); };
    const auto ok = [](QWidget* context) { return UtilWidgets::msgBox(context, QStringLiteral("Noted.")); };
    // The box opens with Yes focused and has two Tab stops. One step back therefore lands on No,
    // and Enter there returns false although Yes is the default. Two steps forward go Yes, No,
    // Yes, and Enter returns true.
    const QList<BoxKeys> rows{
        {"yes/no: Enter presses Yes", yesNo, {Qt::Key_Return}, true},
        {"yes/no: keypad Enter presses Yes", yesNo, {Qt::Key_Enter}, true},
        {"yes/no: Space presses the focused Yes", yesNo, {Qt::Key_Space}, true},
        {"yes/no: Y answers Yes", yesNo, {Qt::Key_Y}, true},
        {"yes/no: N answers No", yesNo, {Qt::Key_N}, false},
        {"yes/no: Escape answers as the title bar's cross", yesNo, {Qt::Key_Escape}, false},
        {"yes/no: Shift+Tab to No, then Enter", yesNo, {Qt::Key_Backtab, Qt::Key_Return}, false},
        {"yes/no: Tab goes round to No and back to Yes", yesNo, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, true},
        {"confirm: Enter presses Yes", confirm, {Qt::Key_Return}, true},
        {"confirm: Escape answers no", confirm, {Qt::Key_Escape}, false},
        {"confirm: N answers No", confirm, {Qt::Key_N}, false},
        {"OK box: Enter", ok, {Qt::Key_Return}, true},
        {"OK box: O", ok, {Qt::Key_O}, true},
    };
    for (const BoxKeys& row : rows) {
        SCOPED_TRACE(row.name);
        // A QCoro task runs at once up to its first suspension, so the box is opening while the
        // test still holds the unfinished task. The answer is collected by runSync after the keys.
        auto box = row.open(window.get());
        QPointer<DialogRoute> route = waitForRoutes(1);
        ASSERT_FALSE(route.isNull());
        // Without this wait the first key could still go to the field underneath, and the box
        // would never be answered.
        ASSERT_TRUE(waitUntil([&route] { return route && route->isAncestorOf(QApplication::focusWidget()); }))
            << "the box has the keyboard";
        for (int key : row.keys) {
            type(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        }
        EXPECT_EQ(runSync(std::move(box), 5000), row.answer);
        // The next row again waits for a single open route, so the closing one has to be out of
        // the way first.
        waitGone(route);
        EXPECT_TRUE(waitUntil([this] { return before->hasFocus(); }, 3000)) << "the focus is back where it was";
    }
}

TEST_F(KitKeyboardTest, FocusGoesBackThroughNestedBoxes)
{
    // Made outside the builder so that the test can watch its focus while the dialog is open.
    auto* inner = new QLineEdit;
    inner->setObjectName(QStringLiteral("innerField"));
    auto shown = UtilWidgets::normalShowDialog<int>(
        [inner](DialogRoute* route) -> QWidget* {
            return UtilWidgets::normalDialog(route, inner, QStringLiteral("Outer"),
                                             {UtilWidgets::defaultButton(UtilWidgets::closeWith(route, 1))});
        },
        window.get());
    QPointer<DialogRoute> outer = waitForRoutes(1);
    ASSERT_FALSE(outer.isNull());
    ASSERT_TRUE(waitUntil([inner] { return inner->hasFocus(); })) << "a dialog opens on its first field";
    // The second box takes a widget inside the first dialog as its context, giving two open
    // layers. The focus then has to unwind one layer at a time: box, inner, before.
    auto box = UtilWidgets::msgBox(inner, QStringLiteral("Inner"));
    QPointer<DialogRoute> top = waitForRoutes(2);
    ASSERT_FALSE(top.isNull());
    type(Qt::Key_Return);
    EXPECT_TRUE(runSync(std::move(box), 5000));
    waitGone(top);
    EXPECT_TRUE(waitUntil([inner] { return inner->hasFocus(); })) << "back in the dialog beneath";
    // This Enter is typed into the line edit, not on a button. The dialog's default button answers
    // it and closes with 1.
    type(Qt::Key_Return);
    EXPECT_EQ(runSync(std::move(shown), 5000), 1);
    waitGone(outer);
    EXPECT_TRUE(waitUntil([this] { return before->hasFocus(); }));
}

TEST_F(KitKeyboardTest, EnterInAFieldPressesThePrimaryButtonUnlessTheFieldSubmitsItself)
{
    // The first pass has no onSubmitted, so Enter travels on to OK and the dialog returns the
    // typed text. The second pass sets it, so the field consumes Enter and the dialog must stay
    // open.
    for (const bool submits : {false, true}) {
        SCOPED_TRACE(submits ? "field with its own Enter" : "plain field");
        QStringList submitted;
        auto shown = UtilWidgets::normalShowDialog<QString>(
            [&submitted, submits](DialogRoute* route) -> QWidget* {
                TQTextFieldOptions options;
                if (submits) {
                    options.onSubmitted = [&submitted](const QString& text) { submitted.append(text); };
                }
                auto* field = new TQTextField(options);
                // The OK callback holds the field weakly, so it does nothing if it runs after the
                // field has been deleted.
                QPointer<TQTextField> guard(field);
                const auto ok = [route, guard] {
                    if (guard) {
                        route->pop(guard->text());
                    }
                };
                return UtilWidgets::normalDialog(route, field, QStringLiteral("Form"),
                                                 UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}),
                                                                              ok));
            },
            window.get());
        QPointer<DialogRoute> route = waitForRoutes(1);
        ASSERT_FALSE(route.isNull());
        // The field is created inside the builder and not kept by the test, so any focused line
        // edit is accepted here.
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }));
        typeText(QStringLiteral("core-sw1"));
        type(Qt::Key_Return);
        if (submits) {
            EXPECT_EQ(submitted, QStringList{"core-sw1"});
            // Runs the event loop briefly, so that a button press queued by the same Enter would
            // have taken effect before the check that nothing is closing.
            QTest::qWait(20);
            EXPECT_FALSE(route->isClosing()) << "the field's Enter did not also press OK";
            type(Qt::Key_Escape);
            // Escape closes the dialog without a value, which arrives as an empty optional rather
            // than an empty string.
            EXPECT_EQ(runSync(std::move(shown), 5000), std::nullopt);
        } else {
            EXPECT_EQ(runSync(std::move(shown), 5000), QStringLiteral("core-sw1"));
        }
        waitGone(route);
    }
}

TEST_F(KitKeyboardTest, TabGoesRoundTheDialogsControlsAndShowsWhereItIs)
{
    auto* field = new QLineEdit;
    auto shown = UtilWidgets::normalShowDialog<int>(
        [field](DialogRoute* route) -> QWidget* {
            return UtilWidgets::normalDialog(route, field, QStringLiteral("Round"),
                                             UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, 0),
                                                                          UtilWidgets::closeWith(route, 1)));
        },
        window.get());
    QPointer<DialogRoute> route = waitForRoutes(1);
    ASSERT_FALSE(route.isNull());
    ASSERT_TRUE(waitUntil([field] { return field->hasFocus(); }));
    EXPECT_EQ(FocusRing::ringed(), nullptr) << "a field shows its focus with its own border";
    QStringList stops;
    // There are three stops, so four Tabs are needed to see the wrap twice: from OK back to the
    // field, and from the field on to Cancel again.
    for (int i = 0; i < 4; ++i) {
        type(Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(route->isAncestorOf(focused)) << "stop " << i << " stays in the dialog";
        auto* button = qobject_cast<QPushButton*>(focused);
        // A widget that is neither a button nor the field is recorded by its object name, so an
        // unexpected stop is named in the failed comparison below.
        stops.append(button ? button->text() : focused == field ? QStringLiteral("field") : focused->objectName());
        if (button) {
            EXPECT_EQ(FocusRing::ringed(), button) << "the focused button shows a ring";
        }
    }
    EXPECT_EQ(stops, (QStringList{"Cancel", "OK", "field", "Cancel"}));
    // The last Tab left the focus on Cancel. A focused button takes Enter ahead of the primary OK,
    // hence 0 and not 1.
    type(Qt::Key_Return);
    EXPECT_EQ(runSync(std::move(shown), 5000), 0) << "Enter on the focused Cancel presses Cancel";
}

TEST_F(KitKeyboardTest, DropdownTakesTheFocusOpensWithTheKeysAndMovesWithTheArrows)
{
    QStringList chosen;
    PopupDropdown::Options options;
    options.onSelected = [&chosen](const QString& text) { chosen.append(text); };
    auto* dropdown = new PopupDropdown({"SSH", "Telnet", "Serial"}, QStringLiteral("SSH"), options, window.get());
    window->layout()->addWidget(dropdown);
    dropdown->show();
    type(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([dropdown] { return dropdown->hasFocus(); })) << "Tab reaches the dropdown";
    EXPECT_EQ(FocusRing::ringed(), dropdown);

    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    } openers[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                   {"Enter", Qt::Key_Return, Qt::NoModifier},
                   {"Alt+Down", Qt::Key_Down, Qt::AltModifier}};
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.name);
        // Each pass waits for chosen to become non-empty and compares the whole list, so an entry
        // left from the pass before would satisfy the wait too early.
        chosen.clear();
        type(opener.key, opener.modifiers);
        ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); }));
        QMenu* menu = TQPopMenu::shownMenu();
        ASSERT_NE(menu->activeAction(), nullptr);
        EXPECT_EQ(menu->activeAction()->text(), QStringLiteral("SSH")) << "the arrows start at the choice";
        // The keys are sent to the menu itself instead of through type(). From SSH, Down moves to
        // Telnet and Return picks it.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&chosen] { return !chosen.isEmpty(); }));
        EXPECT_EQ(chosen, QStringList{"Telnet"});
        EXPECT_TRUE(waitUntil([] { return !TQPopMenu::shownMenu(); }));
        // The offscreen platform activates a menu as a window of its own and
        // does not hand the activation back when it closes; a desktop does.
        window->activateWindow();
        EXPECT_TRUE(waitUntil([dropdown] { return dropdown->hasFocus(); })) << "the focus is back on the dropdown";
    }
    // Picking an entry only reports it: the dropdown still stands at SSH, as each menu above also
    // opened there. Down therefore reports Telnet, and Up starts from SSH again, has nowhere to go
    // and reports nothing. Had the choice moved, Up would have added SSH to the list.
    chosen.clear();
    type(Qt::Key_Down);
    type(Qt::Key_Up);
    EXPECT_EQ(chosen, QStringList{"Telnet"}) << "Down picks the next entry; Up on the first keeps it";
}

TEST_F(KitKeyboardTest, CheckBoxTogglesWithSpace)
{
    QList<bool> changes;
    // The box starts unchecked, so two presses of Space must report true and then false. The
    // argument after the callback enables it; the second box below passes false there.
    auto* box = new TextCheckBox(QStringLiteral("Remember"), false, [&changes](bool v) { changes.append(v); }, true,
                                 nullptr, window.get());
    window->layout()->addWidget(box);
    box->show();
    type(Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([box] { return box->hasFocus(); })) << "Tab reaches the check box";
    EXPECT_EQ(FocusRing::ringed(), box);
    type(Qt::Key_Space);
    type(Qt::Key_Space);
    EXPECT_EQ(changes, (QList<bool>{true, false}));
    auto* off = new TextCheckBox(QStringLiteral("Off"), false, {}, false, nullptr, window.get());
    EXPECT_EQ(off->focusPolicy(), Qt::NoFocus) << "a disabled box is no stop";
}

} // namespace
