#pragma once

#include "net/web_rsp.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class DialogRoute;
class QWidget;

// The frame of a credential editor: "Cancel" closes it without a result,
// "OK" runs the editor's submit (which closes it once its checks pass).
QWidget* credentialEditorDialog(DialogRoute* route, QWidget* content, const QString& title,
                                std::function<void()> onSubmit);

// Awaits server work and hands back its WebExeption instead of throwing it
// (a box cannot be awaited inside the handler); other exceptions pass on.
QCoro::Task<std::optional<WebExeption>> webFailureOf(QCoro::Task<> work);

// Awaits work and keeps its value where the caller says; with webFailureOf
// a typed server call hands back its WebExeption too.
template<typename T>
QCoro::Task<> keepResult(QCoro::Task<T> work, T* result)
{
    *result = co_await std::move(work);
}

// Shows a server failure in the error box of the context, while it lives;
// true when there was a failure.
QCoro::Task<bool> showWebFailure(QPointer<QWidget> context, std::optional<WebExeption> failure);
