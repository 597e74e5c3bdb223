/*
 * Shows a success title with one row per link, wrapped in a dialog with a single closing button.
 * Each link remembers just its position, and a press goes through onUrlPress, which looks the
 * address up in the item list, prints it and asks the web client to open it.
 */
#include "view/result_notifycation.h"

#include "app.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "widget/dialog_route.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdio>

ResultNotifycation::ResultNotifycation(QString title, ResultType type, QList<ItemData> items, QWidget* parent)
    : QWidget(parent), _items(std::move(items))
{
    Q_UNUSED(type); // success is the only kind there is
    setObjectName(QStringLiteral("ResultNotifycation"));
    setFixedWidth(540);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(UtilWidgets::successfulIcon(), 0, Qt::AlignTop);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("resultTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    titleLabel->setFont(WidgetSpec::textStyle(14, 700));
    head->addWidget(titleLabel, 1, Qt::AlignVCenter);
    column->addLayout(head);

    for (int i = 0; i < _items.size(); ++i) {
        const QString& label = _items.at(i).label;
        // The press handler captures the index and not the address. That holds because the list
        // keeps its order and size after construction; code that reorders it later would make
        // links open the wrong item.
        QPointer<ResultNotifycation> guard(this);
        // The link gets labelLength, 50, as its length limit, while the tooltip below carries the
        // whole label.
        auto* link = new Link(label, std::nullopt, labelLength, [guard, i] {
            if (guard) {
                guard->onUrlPress(i);
            }
        });
        link->setObjectName(QStringLiteral("resultLink"));
        WidgetSpec::normalTooltip(link, label);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(50, 0, 0, 0);
        row->addWidget(link, 0, Qt::AlignLeft);
        column->addLayout(row);
    }
}

QCoro::Task<> ResultNotifycation::show(QWidget* context, QString title, ResultType type, QList<ItemData> items)
{
    DialogBuilder builder = [title, type, items](DialogRoute* route) -> QWidget* {
        auto* page = new ResultNotifycation(title, type, items);
        const QList<QWidget*> buttons{UtilWidgets::defaultButton(UtilWidgets::closeWith(route, {}))};
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Successful"), buttons);
    };
    auto shown = UtilWidgets::showDialogValue(std::move(builder), context, DialogRoute::Options{});
    co_await std::move(shown);
}

void ResultNotifycation::onUrlPress(int index)
{
    // With two items, 0 and 1 pass, while -1 and 2 are ignored.
    if (index < 0 || index >= _items.size()) {
        return;
    }
    const QString url = _items.at(index).url;
    // Printed before the client check, so the address reaches standard output even when there is
    // no web client. The flush makes it appear at once when the output is a pipe.
    std::printf("%s\n", url.toUtf8().constData());
    std::fflush(stdout);
    if (app.web) {
        detach(app.web->openUrl(this, url));
    }
}
