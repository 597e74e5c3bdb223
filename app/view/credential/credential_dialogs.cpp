/*
 * Frames credential editors and turns a server failure into a value, which webFailureOf() catches
 * and showWebFailure() displays.
 */
#include "view/credential/credential_dialogs.h"

#include "widget/dialog_route.h"
#include "widget/util_widgets.h"

QWidget* credentialEditorDialog(DialogRoute* route, QWidget* content, const QString& title,
                                std::function<void()> onSubmit)
{
    // The buttons hold weak pointers, so a press after the route or the editor is gone does
    // nothing.
    QPointer<DialogRoute> layer(route);
    QPointer<QWidget> page(content);
    const QList<QWidget*> actions = UtilWidgets::okCancelButtons(
        content,
        [layer] {
            if (layer) {
                layer->pop();
            }
        },
        [page, onSubmit] {
            if (page) {
                onSubmit();
            }
        });
    return UtilWidgets::normalDialog(route, content, title, actions);
}

QCoro::Task<std::optional<WebExeption>> webFailureOf(QCoro::Task<> work)
{
    try {
        co_await std::move(work);
    } catch (const WebExeption& e) {
        co_return e;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> showWebFailure(QPointer<QWidget> context, std::optional<WebExeption> failure)
{
    if (!failure) {
        co_return false;
    }
    // Without a context the box is skipped, but the result is still true, so the caller does not
    // take the failed work for a success.
    if (context) {
        auto shown = UtilWidgets::webExeptionMsgbox(context, QString(), *failure);
        co_await std::move(shown);
    }
    co_return true;
}
