#include "view/connection_mgr_dlg.h"

#include "widget/util_widgets.h"

#include <QLabel>
#include <QPushButton>

QCoro::Task<std::optional<ConnectionDbData>> ConnectionMgrDlg::show(QWidget* context)
{
    DialogBuilder builder = [](DialogRoute* route) -> QWidget* {
        auto* empty = new QLabel(QStringLiteral("No stored connections."));
        empty->setObjectName(QStringLiteral("connectionMgrEmpty"));
        empty->setMinimumSize(360, 120);
        empty->setAlignment(Qt::AlignCenter);
        QList<QWidget*> actions;
        actions.append(UtilWidgets::nonDefaultButton(route, UtilWidgets::closeWith(route, QVariant())));
        return UtilWidgets::normalDialog(route, empty, QStringLiteral("Connection Manager"), actions);
    };
    auto shown = UtilWidgets::normalShowDialog<ConnectionDbData>(std::move(builder), context);
    std::optional<ConnectionDbData> chosen = co_await std::move(shown);
    co_return chosen;
}
