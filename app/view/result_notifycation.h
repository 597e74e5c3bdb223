#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class DialogRoute;

// The kind of result a notification reports; only success exists.
enum class ResultType { success };

// One link of a notification: the address inside the server's web pages and
// the text shown for it.
struct ItemData {
    QString url;
    QString label;
};

// The "Successful" dialog: something was created on the server, and links
// lead to it in the browser. Following a link keeps the dialog open, so the
// user may follow the others too.
class ResultNotifycation : public QWidget {
    Q_OBJECT
public:
    static constexpr int labelLength = 50;

    ResultNotifycation(QString title, ResultType type, QList<ItemData> items, QWidget* parent = nullptr);

    // Opens the dialog over the context and completes when it is closed.
    static QCoro::Task<> show(QWidget* context, QString title, ResultType type, QList<ItemData> items);

    // Opens the link of item `index` in the browser, signed in by a one-time ticket.
    void onUrlPress(int index);

    const QList<ItemData>& items() const { return _items; }

private:
    QList<ItemData> _items;
};
