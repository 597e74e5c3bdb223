/*
 * Every box goes through show(), which describes the dialog in a builder, hands it to UtilWidgets
 * and turns the value the layer was closed with into a bool. The other methods just fill in the
 * options and return the task of show().
 */
#include "widget/message_box.h"

#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>

QPointer<QWidget> MessageBox::homeContext;

// The parameters are taken by value so that the coroutine frame owns them: info() and the others
// return while the box is open, and their local options end there.
QCoro::Task<bool> MessageBox::show(QString text, QString title, MessageBoxOptions options)
{
    // With no home widget, or once it has been destroyed, no box appears and the caller gets the
    // same false as for a refusal.
    if (!homeContext) {
        co_return false;
    }
    // The builder copies the text, title and options, so it does not depend on this frame's
    // variables.
    DialogBuilder builder = [text, title, options](DialogRoute* route) -> QWidget* {
        auto answer = [route](bool value) { return UtilWidgets::closeWith(route, value); };
        QWidget* icon = nullptr;
        if (!options.icon.isEmpty()) {
            auto* svg = new QSvgWidget(assetImage(options.icon));
            svg->setObjectName(QStringLiteral("msgBoxIcon"));
            svg->setFixedSize(svg->renderer()->defaultSize());
            icon = svg;
        }
        QWidget* content = UtilWidgets::messageContent(icon, text);

        QList<QWidget*> buttons;
        // yesno overrides showCancel: confirm() leaves showCancel at its default and still gets
        // just No and Yes. Without yesno, a false showCancel leaves OK alone, as in info().
        if (options.showCancel && !options.yesno) {
            buttons.append(UtilWidgets::nonDefaultButton(route, answer(false)));
        }
        if (options.yesno) {
            buttons.append(UtilWidgets::defaultButton(answer(false), QStringLiteral("No")));
        }
        buttons.append(UtilWidgets::defaultButton(answer(true), options.yesno ? QStringLiteral("Yes")
                                                                                : QStringLiteral("OK")));
        auto* frame = UtilWidgets::normalDialog(route, content, title, buttons, answer(false));
        frame->setObjectName(QStringLiteral("messageBox"));
        return frame;
    };
    auto shown = UtilWidgets::showDialogValue(std::move(builder), homeContext.data(), DialogRoute::Options{});
    const QVariant value = co_await std::move(shown);
    // A layer closed without a value holds an invalid QVariant, which counts as false; true needs
    // the OK or Yes answer.
    co_return value.isValid() && value.toBool();
}

QCoro::Task<bool> MessageBox::info(QString text)
{
    MessageBoxOptions options;
    options.showCancel = false;
    return show(std::move(text), QStringLiteral("Information"), options);
}

// With OK as the sole button, true means the user pressed it, and false that the box closed
// another way or could not be shown.
QCoro::Task<bool> MessageBox::warn(QString text, QString title)
{
    MessageBoxOptions options;
    options.icon = QStringLiteral("warning.svg");
    options.showCancel = false;
    return show(std::move(text), std::move(title), options);
}

QCoro::Task<bool> MessageBox::error(QString text)
{
    MessageBoxOptions options;
    options.icon = QStringLiteral("error.svg");
    options.showCancel = false;
    return show(std::move(text), QStringLiteral("Error"), options);
}

QCoro::Task<bool> MessageBox::confirm(QString text)
{
    MessageBoxOptions options;
    options.yesno = true;
    return show(std::move(text), QStringLiteral("Confirmation"), options);
}

QCoro::Task<bool> MessageBox::notify()
{
    MessageBoxOptions options;
    options.showCancel = false;
    return show(QStringLiteral("Successfully applied to the Device Groups"), QStringLiteral("Notification"), options);
}
