// Pictures of the kit's boxes for a person to look at: written only when
// PALLASTRO_SHOTS_DIR names a folder (run under a real display server, e.g.
// xvfb-run with QT_QPA_PLATFORM=xcb); skipped otherwise.
#include "widget/kit_test_support.h"

#include "widget/loading.h"
#include "widget/toast_notification.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using testing_support::runSync;

namespace {

// Builds a window with a list title and three rows as the background for each picture. The window
// is made only when a folder is given, so it stays null in a skipped test.
class KitScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kit_test::shotsFolder();
        if (dir.isEmpty()) {
            // Skipping in SetUp returns from it at once and keeps the test body from running, so
            // the body can rely on window being set.
            GTEST_SKIP() << "PALLASTRO_SHOTS_DIR is not set";
        }
        window = kit_test::shotWindow(QSize(900, 560));
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(UtilWidgets::normalListTitle({QStringLiteral("Name"), QStringLiteral("Address"),
                                                        QStringLiteral("Protocol")},
                                                       {3, 2, 1}));
        const QStringList rows{QStringLiteral("core-sw1"), QStringLiteral("edge-r2"), QStringLiteral("dc-fw3")};
        for (int i = 0; i < rows.size(); ++i) {
            layout->addWidget(UtilWidgets::normalListItem(i, {}, i == 1, UtilWidgets::listItemText(rows.at(i))));
        }
        layout->addStretch(1);
        window->show();
        // Gives the window time to be laid out and painted before anything is opened over it.
        QTest::qWait(200);
    }

    // Past the 200 ms fade-in.
    void shoot(const QString& name) { kit_test::saveWindowShot(window.get(), dir, name, 400); }

    void closeAll()
    {
        // Answers each open route with false. The task behind a box finishes only when its route
        // is popped, so this has to come before the runSync that collects it; the other way round,
        // runSync would be waiting for a box that nobody answers.
        for (DialogRoute* route : kit_test::openRoutes()) {
            route->pop(false);
        }
    }

    QString dir;
    std::unique_ptr<QWidget> window;
};

TEST_F(KitScreenshots, Boxes)
{
    MsgBoxOptions options;
    options.yesno = true;
    // The task is held, not awaited, so the box stays open while its picture is taken.
    auto box = UtilWidgets::msgBox(window.get(),
                                   QStringLiteral("This connection name \"core-sw1\" already exists. Do you still want "
                                                  "to save this connection and replace the existing one?"),
                                   options);
    shoot(QStringLiteral("msgbox"));
    closeAll();
    runSync(std::move(box));

    // Puts the different field states into one picture: plain, numeric, obscured and disabled
    // text, a ticked check box and a link. The builder receives the route because the buttons need
    // it to close the dialog with their value.
    auto form = [](DialogRoute* route) -> QWidget* {
        TQTextFieldOptions name;
        name.text = QStringLiteral("core-sw1");
        TQTextFieldOptions password;
        password.text = QStringLiteral("secret");
        password.obscureText = true;
        TQTextFieldOptions disabled;
        disabled.text = QStringLiteral("Acme / East DC");
        disabled.enabled = false;
        auto* items = new DialogItems(
            {DialogItem{QStringLiteral("Name"), nullptr, new TQTextField(name)},
             DialogItem{QStringLiteral("Port"), nullptr, new IntTextField(22, {})},
             DialogItem{QStringLiteral("Password"), nullptr, new TQTextField(password)},
             DialogItem{QStringLiteral("Domain"), nullptr, new TQTextField(disabled)},
             DialogItem{QString(), nullptr, new TextCheckBox(QStringLiteral("Save password"), true, {})},
             DialogItem{QStringLiteral("Help"), nullptr,
                        new Link(QStringLiteral("Open the user guide"), QUrl(QStringLiteral("https://example.invalid")))}},
            36, 110);
        items->setMinimumWidth(420);
        return UtilWidgets::normalDialog(route, items, QStringLiteral("Edit Connection"),
                                         UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, false),
                                                                      UtilWidgets::closeWith(route, true),
                                                                      QStringLiteral("Save")));
    };
    auto dialog = UtilWidgets::normalShowDialog<bool>(form, window.get());
    shoot(QStringLiteral("dialog"));
    closeAll();
    runSync(std::move(dialog));

    // The spinner is closed through its own end() and not by closeAll(), so that the Loading
    // object knows it is over. It has to be gone before the toast is shown, or it would be in that
    // picture as well.
    Loading loading;
    runSync(loading.start(window.get(), true, 50));
    shoot(QStringLiteral("spinner"));
    runSync(loading.end(window.get()));

    // Shown last and never waited for: the toast object goes out of scope at the end of the test.
    ToastNotification toast(nullptr);
    toast.show(window.get(), QStringLiteral("The command history was saved. This text is longer than sixty-four "
                                            "characters, so it is cut."));
    // The 400 ms that shoot() passes on come on top of this wait, which brings the total to about
    // 800 ms, beyond the fade-in.
    QTest::qWait(400); // the 500 ms fade-in
    shoot(QStringLiteral("toast"));
}

} // namespace
