#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QDialog;
class QWidget;
class WebExeption;

// The shared ways of showing dialogs and server errors.
class UtilWidgets {
public:
    // Shows the dialog modally and completes with its result code once it
    // has closed; the caller reads the dialog's own result and deletes it
    // (never on close: see webExeptionMsgbox).
    static QCoro::Task<int> normalShowDialog(QDialog* dialog);
    // Shows a failed server call over the context; an empty text shows the
    // exception's own description. Completes when the box is closed.
    static QCoro::Task<bool> webExeptionMsgbox(QWidget* context, QString text, QString error);
    static QCoro::Task<bool> webExeptionMsgbox(QWidget* context, QString text, const WebExeption& exception);
};
