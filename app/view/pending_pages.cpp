#include "view/pending_pages.h"

#include "widget/util_widgets.h"

QCoro::Task<> pending::showUnavailable(QWidget* context, QString title)
{
    MsgBoxOptions options;
    options.title = title;
    auto box = UtilWidgets::msgBox(context, title + QStringLiteral(" is not available in this version."), options);
    co_await std::move(box);
}

IncidentBar::IncidentBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IncidentBar"));
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}
