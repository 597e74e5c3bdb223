/*
 * Checks the small widgets: input validators and their messages, text fields, tooltips, links,
 * check boxes, the group box and the pop-up menu. The ControlsTest cases drive widgets with
 * simulated keys, clicks and sent events, then compare the widget's state with what its callbacks
 * recorded in local variables. The menu and page cases depend on their order: opening gives a
 * task, the test waits until the layer is shown, acts on it, and only then runs the task to its
 * end for the result. Running the task first would leave it waiting for a choice that nobody
 * makes.
 */
#include "widget/kit_test_support.h"

#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"
#include "widget/wording/wording.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// ---- validators -------------------------------------------------------------

TEST(WordingTest, IpAddresses)
{
    // Each row pairs an input with its expected message, empty when the address is accepted. The
    // rows sit at the limits: 255 passes and 256 fails, 0 passes but 01 does not, and three or
    // five parts are refused. Spaces are not trimmed. The row ending in a line break matters
    // because the end anchor of a regular expression can match just before one.
    const std::pair<const char*, const char*> rows[] = {
        {"", "IP address is required."},
        {"192.0.2.1", ""},
        {"0.0.0.0", ""},
        {"255.255.255.255", ""},
        {"10.199.249.9", ""},
        {"256.1.1.1", "Invalid IP address"},
        {"01.2.3.4", "Invalid IP address"},
        {"1.2.3", "Invalid IP address"},
        {"192.0.2.1 ", "Invalid IP address"},
        {" 192.0.2.1", "Invalid IP address"},
        {"192.0.2.1\n", "Invalid IP address"},
        {"a.b.c.d", "Invalid IP address"},
        {"1.2.3.4.5", "Invalid IP address"},
        {"１.2.3.4", "Invalid IP address"}, // a full-width digit is no digit here
    };
    // Decoding as UTF-8 makes the full-width digit arrive as one character, which a plain byte
    // conversion would split into several.
    for (const auto& [input, expected] : rows) {
        EXPECT_EQ(verifyIpAddress(QString::fromUtf8(input)), QString::fromUtf8(expected)) << "input '" << input << "'";
    }
}

// Puts each forbidden character in turn between two harmless parts, so that only this character
// can cause the refusal. The message starts with the field's name, which is Name unless the caller
// passes another, such as Alias here.
TEST(WordingTest, EachOfTheNineCharactersIsRejected)
{
    const QString message = QStringLiteral(" should not contain any char of \\/:*?\"<>|");
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) {
        const QString text = QStringLiteral("core") + c + QStringLiteral("sw1");
        EXPECT_EQ(verifySpecilChar(text), QStringLiteral("Name") + message) << text.toStdString();
        EXPECT_EQ(verifySpecilChar(text, QStringLiteral("Alias")), QStringLiteral("Alias") + message)
            << text.toStdString();
    }
    // Written out in full, so that the wording is also checked without the parts joined above.
    EXPECT_EQ(verifySpecilChar(QStringLiteral("core/sw1")),
              QStringLiteral("Name should not contain any char of \\/:*?\"<>|"));
    // An empty name passes, because this check looks only at the characters that are there.
    // Spaces, dots, brackets and # are allowed.
    for (const char* fine : {"core-sw1", "", "a b_c.d(e)#1"}) {
        EXPECT_EQ(verifySpecilChar(QString::fromUtf8(fine)), QString()) << fine;
    }
}

// ---- text fields --------------------------------------------------------------

using ControlsTest = kit_test::WindowTest;

// The handler gets a number when the text can be read as one and nullopt when it cannot, as for an
// empty field. The text itself stays as typed: 0042 is reported as 42 but is not rewritten.
TEST_F(ControlsTest, IntTextFieldReportsNumbersOrNone)
{
    std::vector<std::optional<int>> reported;
    auto* field = new IntTextField(7, [&](std::optional<int> v) { reported.push_back(v); }, window.get());
    field->show();
    QLineEdit* edit = field->lineEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Exactly one report, for the Backspace: building the field with 7 did not call the handler.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.back(), std::nullopt);
    QTest::keyClicks(edit, QStringLiteral("0042"));
    EXPECT_EQ(reported.back(), 42);
    // Letters are refused before they reach the handler.
    const size_t before = reported.size();
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), QStringLiteral("0042"));
    EXPECT_EQ(reported.size(), before);
    // Eleven digits exceed the largest 32-bit int, 2147483647, so parsing gives none instead of a
    // wrapped number.
    EXPECT_EQ(IntTextField::parse(QStringLiteral("99999999999")), std::nullopt);
    EXPECT_TRUE(edit->inputMethodHints().testFlag(Qt::ImhDigitsOnly));
}

TEST_F(ControlsTest, DisabledFieldIsGreyAndTakesNoKeys)
{
    TQTextFieldOptions options;
    options.text = QStringLiteral("fixed");
    options.enabled = false;
    auto* field = new TQTextField(options, window.get());
    field->show();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("more"));
    EXPECT_EQ(field->text(), QStringLiteral("fixed"));
    // The pixel read below is 12 in from the right edge at half height, clear of the border and of
    // the short text, so its colour is the fill.
    const QImage image = field->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 12, image.height() / 2).rgb(), WidgetSpec::disabledFillColor().rgb());
}

// Tries both usual ways to select, since the mouse and the keyboard reach the line edit by
// separate paths: a double click, which would select a word, and Ctrl+A.
TEST_F(ControlsTest, ReadOnlyObscuredFieldCannotBeSelected)
{
    TQTextFieldOptions options;
    options.text = QStringLiteral("secret");
    options.readOnly = true;
    options.obscureText = true;
    auto* field = new TQTextField(options, window.get());
    field->resize(200, 25);
    field->show();
    QLineEdit* edit = field->lineEdit();
    QTest::mouseDClick(edit, Qt::LeftButton, {}, QPoint(20, 12));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    // A read-only field that is not obscured can be selected.
    options.obscureText = false;
    // Built from the same options with one flag changed, so the different outcome comes from
    // obscureText alone.
    auto* visible = new TQTextField(options, window.get());
    visible->show();
    QTest::keyClick(visible->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(visible->lineEdit()->hasSelectedText());
}

// The constructor sets the height, so it can be read from fields that are not shown: one line
// gives 25 pixels, two give 50 and four give 100. Only the one-line form has a QLineEdit; with
// more lines lineEdit() is null.
TEST_F(ControlsTest, FieldIs25PixelsPerLine)
{
    for (int lines : {1, 2, 4}) {
        TQTextFieldOptions options;
        options.lines = lines;
        TQTextField field(options);
        EXPECT_EQ(field.height(), 25 * lines) << lines;
        EXPECT_EQ(field.lineEdit() != nullptr, lines == 1);
    }
    TQTextFieldOptions limited;
    limited.maxLength = 3;
    TQTextField field(limited, window.get());
    field.show();
    // The keys arrive one by one: the first three fill the limit and the other three are dropped.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("abcdef"));
    EXPECT_EQ(field.text(), QStringLiteral("abc"));
}

TEST_F(ControlsTest, SearchFieldRunsItsActions)
{
    QStringList changes;
    QStringList submits;
    int clears = 0;
    auto* field = new SearchTextField(
        QString(), [&](const QString& t) { changes.append(t); }, [&](const QString& t) { submits.append(t); },
        [&] { ++clears; }, QStringLiteral("Search"), true, window.get());
    field->show();
    EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Search"));
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    // Each key reports the whole text so far, not the added letter, and Return adds a submit but
    // no further change.
    EXPECT_EQ(changes, (QStringList{"a", "ab"}));
    EXPECT_EQ(submits, QStringList{"ab"});
    // The clear button is an action looked up by its object name, so renaming it in the field
    // breaks this lookup.
    field->findChild<QAction*>(QStringLiteral("searchClear"))->trigger();
    EXPECT_EQ(clears, 1);
}

// ---- labels and links -----------------------------------------------------------

bool hasTooltip(QWidget* w)
{
    // Looks at direct children only, so a tooltip on an inner widget does not count for the outer
    // one. That is why the link tests pass link() and not the whole LinkWithDelete.
    return w->findChild<NormalTooltip*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

// A tooltip that would pass the right edge is moved left until it ends there: 1400 - 300 = 1100.
// One that would pass the bottom goes above the pointer with a gap of 4: for a pointer at 960, 960
// - 40 - 4 = 916. The corner row needs both moves at once.
TEST(TooltipPlacementTest, KeptOnTheScreen)
{
    const QRect screen(0, 0, 1400, 1000);
    const QSize size(300, 40);
    const struct {
        const char* name;
        QPoint wanted;
        int pointerY;
        QPoint expected;
    } rows[] = {
        {"room everywhere", {100, 120}, 100, {100, 120}},
        {"near the right edge: moved left to end at it", {1300, 120}, 100, {1100, 120}},
        {"exactly at the right edge", {1100, 120}, 100, {1100, 120}},
        {"near the bottom: above the pointer", {100, 980}, 960, {100, 916}},
        {"bottom-right corner", {1390, 990}, 970, {1100, 926}},
        {"left of the screen", {-20, 120}, 100, {0, 120}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(NormalTooltip::keptOnScreen(row.wanted, size, screen, row.pointerY), row.expected) << row.name;
    }
}

// A text gets a tooltip once its length reaches maxLength, so 19 of 20 has none and 20 of 20 has
// one. Without a maxLength it has one at any length, as the row with 12 shows.
TEST_F(ControlsTest, WrappedTextTooltipRule)
{
    const struct {
        int length;
        std::optional<int> maxLength;
        bool tooltip;
    } rows[] = {{12, 20, false}, {19, 20, false}, {20, 20, true}, {25, 20, true}, {12, std::nullopt, true}};
    for (const auto& row : rows) {
        WrappedText text(QString(row.length, QLatin1Char('x')), row.maxLength);
        EXPECT_EQ(hasTooltip(&text), row.tooltip) << row.length << " of " << row.maxLength.value_or(-1);
        if (row.tooltip) {
            EXPECT_EQ(text.findChild<NormalTooltip*>()->waitMilliseconds(), 500);
        }
    }
    // Here the width does the cutting: 29 characters cannot fit into 60 pixels. text() is then the
    // shortened form ending in the ellipsis character, while fullText() still gives the original.
    auto* cut = new WrappedText(QStringLiteral("a long text that will not fit"), std::nullopt, std::nullopt,
                                window.get());
    cut->setGeometry(0, 0, 60, 20);
    cut->show();
    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << cut->text().toStdString();
    EXPECT_EQ(cut->fullText(), QStringLiteral("a long text that will not fit"));
}

// A label of exactly 25 characters stays whole and needs no tooltip. With 26 it is cut to 25 plus
// three dots, and the tooltip on the link carries the full label. The delete button exists only
// when a delete callback is given, so deleteButton() can be null.
TEST_F(ControlsTest, LinkWithDeleteCutsAt25AndShowsDeleteOnHover)
{
    const QString label25(25, QLatin1Char('n'));
    LinkWithDelete whole(label25, [] {});
    EXPECT_EQ(whole.link()->text(), label25);
    EXPECT_FALSE(hasTooltip(whole.link()));
    EXPECT_EQ(whole.deleteButton(), nullptr);

    int deletes = 0;
    auto* cut = new LinkWithDelete(label25 + QLatin1Char('z'), [] {}, [&deletes] { ++deletes; }, window.get());
    cut->move(10, 10);
    cut->show();
    EXPECT_EQ(cut->link()->text(), label25 + QStringLiteral("..."));
    ASSERT_TRUE(hasTooltip(cut->link()));
    EXPECT_EQ(cut->link()->findChild<NormalTooltip*>()->message(), label25 + QLatin1Char('z'));
    ASSERT_NE(cut->deleteButton(), nullptr);
    EXPECT_FALSE(cut->deleteButton()->isVisible());
    // Hovering is imitated by sending the enter and leave events directly, so the result does not
    // depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), cut->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(cut, &enter);
    EXPECT_TRUE(cut->deleteButton()->isVisible());
    kit_test::click(cut->deleteButton());
    EXPECT_EQ(deletes, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(cut, &leave);
    EXPECT_FALSE(cut->deleteButton()->isVisible());
}

// A link is enabled when it has something to do, a tap callback or a URL; with neither it is
// disabled. The limit of 4 turns 0123456789 into 0123 plus three dots.
TEST_F(ControlsTest, LinkIsActiveWithATapOrAUrl)
{
    int taps = 0;
    Link tap(QStringLiteral("0123456789"), std::nullopt, 4, [&taps] { ++taps; });
    EXPECT_EQ(tap.text(), QStringLiteral("0123..."));
    EXPECT_TRUE(tap.isEnabled());
    tap.click();
    EXPECT_EQ(taps, 1);
    Link inert(QStringLiteral("text"));
    EXPECT_FALSE(inert.isEnabled());
    Link url(QStringLiteral("docs"), QUrl(QStringLiteral("https://example.invalid/")));
    EXPECT_TRUE(url.isEnabled());
}

TEST_F(ControlsTest, TextCheckBoxKeepsItsFirstValueUntilClicked)
{
    QList<bool> changes;
    auto* box = new TextCheckBox(QStringLiteral("Remember"), true, [&](bool v) { changes.append(v); }, true,
                                 nullptr, window.get());
    box->resize(200, 24);
    box->show();
    // A later value from the parent is ignored: the box keeps the true it was built with, and the
    // change callback is not called, as the list checked below shows.
    box->setParentValue(false);
    EXPECT_TRUE(box->value());
    EXPECT_TRUE(box->checkBox()->isChecked());
    // The text toggles like the box.
    auto* text = box->findChild<QLabel*>(QStringLiteral("textCheckBoxText"));
    QTest::mouseClick(box, Qt::LeftButton, {}, text->geometry().center());
    EXPECT_FALSE(box->value());
    QTest::mouseClick(box, Qt::LeftButton, {}, box->checkBox()->geometry().center());
    EXPECT_EQ(changes, (QList<bool>{false, true}));

    auto* disabled = new TextCheckBox(QStringLiteral("Off"), false, [&](bool v) { changes.append(v); }, false,
                                      nullptr, window.get());
    disabled->show();
    QTest::mouseClick(disabled, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(disabled->value());
    // Still the two changes of the first box, so the click on the disabled one reported nothing.
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(ControlsTest, GroupBoxHoldsItsChildInsideTheBorder)
{
    auto* child = new QLabel(QStringLiteral("inside"));
    GroupBox box(QStringLiteral("Options"), child);
    box.resize(300, 100);
    // Shown before measuring, so that the layout has placed the child.
    box.show();
    EXPECT_EQ(box.title(), QStringLiteral("Options"));
    EXPECT_GE(child->geometry().left(), 10);
    EXPECT_GE(child->geometry().top(), 20);
}

// ---- pop-up menu ----------------------------------------------------------------

QMenu* waitForMenu()
{
    // The menu appears only while events are processed, so this polls for it. The result is null
    // if no menu came up in time, which is why the callers assert on it.
    waitUntil([] { return TQPopMenu::shownMenu() && TQPopMenu::shownMenu()->isVisible(); });
    return TQPopMenu::shownMenu();
}

// Gives null for an index outside the menu, as QList::value returns a default-built pointer there.
QAction* actionAt(QMenu* menu, int index)
{
    return menu->actions().value(index);
}

// Pops up the same TQPopMenu twice, choosing once by mouse and once by keyboard. An entry with an
// empty callback is disabled but still counts in the numbering, so the row after it returns 2. By
// the time the task gives its index, the callback has run.
TEST_F(ControlsTest, PopMenuRunsTheChosenCallbackThenReturnsItsIndex)
{
    QStringList ran;
    TQPopMenu menu;
    menu.addMenu(QStringLiteral("Copy"), [&ran] { ran.append(QStringLiteral("copy")); });
    menu.addMenu(QStringLiteral("Disabled"), {});
    menu.addWidgetItem(new QLabel(QStringLiteral("row")), [&ran] { ran.append(QStringLiteral("row")); });
    auto chosen = menu.popUp(window.get(), QPoint(20, 20));
    QMenu* shown = waitForMenu();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(actionAt(shown, 0)->isEnabled());
    EXPECT_FALSE(actionAt(shown, 1)->isEnabled());
    EXPECT_EQ(shown->actionGeometry(actionAt(shown, 0)).height(), 30);
    // A click on the disabled entry does nothing and the menu stays.
    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(actionAt(shown, 1)).center());
    // Gives a wrongly started close the time to take effect before the menu is checked.
    QTest::qWait(20);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(ran.isEmpty());
    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(actionAt(shown, 0)).center());
    EXPECT_EQ(runSync(std::move(chosen)), 0);
    EXPECT_EQ(ran, QStringList{"copy"});

    auto row = menu.popUp(window.get(), QPoint(20, 20));
    shown = waitForMenu();
    ASSERT_NE(shown, nullptr);
    // Return triggers the active entry, so the widget row has to be made active first.
    shown->setActiveAction(actionAt(shown, 2));
    QTest::keyClick(shown, Qt::Key_Return);
    EXPECT_EQ(runSync(std::move(row)), 2);
    EXPECT_EQ(ran, (QStringList{"copy", "row"}));
}

// Closing without a choice still ends the task, with nullopt instead of an index, and runs no
// callback.
TEST_F(ControlsTest, PopMenuClosedWithEscapeGivesNone)
{
    bool ran = false;
    TQPopMenu menu;
    menu.addItems({TQMenuItem{QStringLiteral("One"), nullptr, [&ran] { ran = true; }}});
    auto chosen = menu.popUp(window.get(), QPoint(10, 10));
    QMenu* shown = waitForMenu();
    ASSERT_NE(shown, nullptr);
    QTest::keyClick(shown, Qt::Key_Escape);
    EXPECT_EQ(runSync(std::move(chosen)), std::nullopt);
    EXPECT_FALSE(ran);
}

// The builder receives its route, and the page closes itself by popping a value on it, which
// becomes the result of the task. The route covers the whole window, not just the area of the
// button.
TEST_F(ControlsTest, PopupPageRouteShowsThePageAtOnceAndReturnsItsResult)
{
    auto page = [](DialogRoute* route) -> QWidget* {
        auto* button = new QPushButton(QStringLiteral("pick"));
        // The route is the context object of the connection, so the connection ends with the route
        // and the lambda cannot use a deleted one.
        QObject::connect(button, &QPushButton::clicked, route, [route] { route->pop(QStringLiteral("picked")); });
        return button;
    };
    auto result = PopupPageRoute::push(window.get(), page);
    DialogRoute* route = kit_test::waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->geometry(), window->rect());
    kit_test::click(kit_test::buttonOf(route, QStringLiteral("pick")));
    EXPECT_EQ(runSync(std::move(result)).toString(), QStringLiteral("picked"));
}

} // namespace
