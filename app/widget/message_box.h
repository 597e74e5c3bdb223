#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

class QWidget;

// The named arguments of MessageBox::show.
struct MessageBoxOptions {
    QString icon;           // an image file of the assets' images/, shown at its own size
    bool showCancel = true;
    bool yesno = false;
};

// Message boxes for code without a screen of its own (managers, databases):
// shown over the home page. Every operation answers false, showing nothing,
// until the home page has been built once.
class MessageBox {
public:
    // The home page's context; set by the home page at every build.
    static QPointer<QWidget> homeContext;

    static QCoro::Task<bool> show(QString text, QString title, MessageBoxOptions options = {});
    static QCoro::Task<bool> info(QString text);
    static QCoro::Task<bool> warn(QString text, QString title = QStringLiteral("Warning"));
    static QCoro::Task<bool> error(QString text);
    static QCoro::Task<bool> confirm(QString text);
    static QCoro::Task<bool> notify();
};
