// The one-line name dialog: defaults, the empty-name warning that keeps it
// open, and what it answers.

#include "view/rename_dlg.h"

#include "widget/kit_test_support.h"
#include "widget/message_box.h"
#include "widget/tq/tq_text_field.h"

#include <QLineEdit>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::textOf;
using kit_test::titleOf;
using kit_test::waitForRoutes;
using testing_support::runSync;

namespace {

// Each test holds the pending answer of RenameDlg::show() while it works on the open dialog, then
// collects it with runSync after a button has closed it. The answer is the typed name, or nothing
// after Cancel or the close button.
class RenameDlgTest : public kit_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The empty-name warning is a message box and opens over this window, which exists only
        // after the base SetUp.
        MessageBox::homeContext = window.get();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The pointer is static, so it is cleared to keep it from outliving this test's window.
        MessageBox::homeContext = nullptr;
    }

    // The route has to be the name dialog itself, not the warning on top of it, as the field is
    // searched for among the route's children.
    QLineEdit* field(QWidget* route) { return route->findChild<TQTextField*>(QStringLiteral("renameField"))->lineEdit(); }
};

TEST_F(RenameDlgTest, DefaultsAndTheTypedName)
{
    auto shown = RenameDlg::show(window.get(), QStringLiteral("R1"));
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(titleOf(route), QStringLiteral("Rename"));
    EXPECT_NE(route->findChild<QLabel*>(), nullptr);
    QStringList labels;
    for (QLabel* label : route->findChildren<QLabel*>()) {
        labels.append(label->text());
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Connection Name:"))) << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(field(route)->text(), QStringLiteral("R1"));
    EXPECT_EQ(field(route)->maxLength(), 48);
    // Not trimmed.
    field(route)->setText(QStringLiteral("  core sw "));
    click(buttonOf(route, QStringLiteral("OK")));
    EXPECT_EQ(runSync(std::move(shown)), std::optional<QString>(QStringLiteral("  core sw ")));
}

TEST_F(RenameDlgTest, TheLabelIsShownWhole)
{
    auto shown = RenameDlg::show(window.get(), QStringLiteral("R1"));
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    QLabel* label = nullptr;
    for (QLabel* candidate : route->findChildren<QLabel*>()) {
        if (candidate->text() == QLatin1String("Connection Name:")) {
            label = candidate;
        }
    }
    ASSERT_NE(label, nullptr) << "the label's text is not cut";
    // Works out where the text is drawn under the label's own alignment. Text wider than the label
    // can start left of the contents area, which the comparison below would catch even though the
    // label still holds its full text.
    const QRect drawn = label->fontMetrics().boundingRect(label->contentsRect(), int(label->alignment()), label->text());
    EXPECT_GE(drawn.left(), label->contentsRect().left()) << "its first letter is inside the label";
    click(buttonOf(route, QStringLiteral("Cancel")));
    EXPECT_EQ(runSync(std::move(shown)), std::nullopt);
}

TEST_F(RenameDlgTest, EmptyNameWarnsAndStaysOpen)
{
    RenameDlgOptions options;
    options.title = QStringLiteral("Save as Favorite Connection");
    auto shown = RenameDlg::show(window.get(), QStringLiteral("R1"), options);
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(titleOf(route), QStringLiteral("Save as Favorite Connection"));
    field(route)->clear();
    click(buttonOf(route, QStringLiteral("OK")));
    // Two routes are expected because the name dialog stays under the warning.
    DialogRoute* warning = waitForRoutes(2);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(textOf(warning), QStringLiteral("The connection name can't be empty."));
    click(buttonOf(warning, QStringLiteral("OK")));
    // A closing route may be hidden first or already deleted; the guarded pointer turns null on
    // deletion, so the wait accepts either. Only then can the list of open routes be compared.
    QPointer<DialogRoute> closing(warning);
    ASSERT_TRUE(testing_support::waitUntil([&closing] { return !closing || !closing->isVisible(); }));
    EXPECT_EQ(kit_test::openRoutes(), QList<DialogRoute*>{route}) << "the name dialog stays open";
    click(buttonOf(route, QStringLiteral("Cancel")));
    EXPECT_EQ(runSync(std::move(shown)), std::nullopt);
}

TEST_F(RenameDlgTest, CloseButtonAnswersNothing)
{
    auto shown = RenameDlg::show(window.get(), QStringLiteral("R1"));
    DialogRoute* route = waitForRoutes(1);
    ASSERT_NE(route, nullptr);
    click(route->findChild<QPushButton*>(QStringLiteral("dialogClose")));
    EXPECT_EQ(runSync(std::move(shown)), std::nullopt);
}

} // namespace
