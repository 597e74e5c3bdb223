#include "widget/util_widgets.h"

#include "net/web_client.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

QCoro::Task<int> UtilWidgets::normalShowDialog(QDialog* dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    auto finished = qCoro(dialog, &QDialog::finished);
    const int code = co_await std::move(finished);
    co_return guard ? code : int(QDialog::Rejected);
}

QCoro::Task<bool> UtilWidgets::webExeptionMsgbox(QWidget* context, QString text, QString error)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text.isEmpty() ? error : text,
                                QMessageBox::Ok, context ? context->window() : nullptr);
    box->setObjectName(QStringLiteral("webExeptionMsgbox"));
    // Deleted only after the wait: a box deleted on close would take the
    // pending resumption of this coroutine with it.
    QPointer<QMessageBox> guard(box);
    const int code = co_await normalShowDialog(box);
    if (guard) {
        guard->deleteLater();
    }
    co_return code == QMessageBox::Ok;
}

QCoro::Task<bool> UtilWidgets::webExeptionMsgbox(QWidget* context, QString text, const WebExeption& exception)
{
    return webExeptionMsgbox(context, std::move(text), exception.error);
}
