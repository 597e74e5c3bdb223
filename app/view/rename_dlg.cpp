/*
 * Builds a one-field dialog inside a builder callback, hands it to the shared dialog helper and
 * returns the string the route was closed with. The OK handler is the single place that pops text;
 * Cancel closes with an empty value, which reaches the caller as no result.
 */
#include "view/rename_dlg.h"

#include "util/coro.h"
#include "widget/message_box.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"

#include <QPointer>

QCoro::Task<std::optional<QString>> RenameDlg::show(QWidget* context, QString name, RenameDlgOptions options)
{
    DialogBuilder builder = [name, options](DialogRoute* route) -> QWidget* {
        TQTextFieldOptions fieldOptions;
        fieldOptions.text = name;
        fieldOptions.maxLength = maxLength;
        fieldOptions.autofocus = true;
        auto* field = new TQTextField(fieldOptions);
        field->setObjectName(QStringLiteral("renameField"));
        field->setMinimumWidth(260);
        // The OK handler outlives this builder call, so it holds guarded pointers and does nothing
        // once the field or the route is deleted.
        QPointer<TQTextField> fieldGuard(field);
        QPointer<DialogRoute> routeGuard(route);
        const QString warning = options.warningMsg;
        auto onOk = [fieldGuard, routeGuard, warning] {
            if (!fieldGuard || !routeGuard) {
                return;
            }
            const QString text = fieldGuard->text();
            // Nothing is popped on this path, so the dialog stays open. A single space is not
            // empty and passes.
            if (text.isEmpty()) {
                detach(MessageBox::warn(warning));
                return;
            }
            routeGuard->pop(text);
        };
        auto* items = new DialogItems({DialogItem{options.label, nullptr, field}}, 40, 150);
        items->setMinimumWidth(420);
        return UtilWidgets::normalDialog(
            route, items, options.title,
            UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, QVariant()), std::move(onOk)));
    };
    auto shown = UtilWidgets::normalShowDialog<QString>(std::move(builder), context);
    std::optional<QString> result = co_await std::move(shown);
    co_return result;
}
