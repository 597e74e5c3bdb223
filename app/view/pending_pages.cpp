/*
 * Each show call ends in one shared notice box that differs only in its title; the returned task
 * finishes after the box is closed.
 */
#include "view/pending_pages.h"

#include "widget/util_widgets.h"

QCoro::Task<> pending::showUnavailable(QWidget* context, QString title)
{
    MsgBoxOptions options;
    options.title = title;
    auto box = UtilWidgets::msgBox(context, title + QStringLiteral(" is not available in this version."), options);
    co_await std::move(box);
}

// Needs a coroutine of its own because showUnavailable carries no value: it waits for the notice,
// then yields nullopt.
QCoro::Task<std::optional<ExecutionLogSetting>> ExecutionLogDialog::show(QWidget* context, ExecutionLogSetting)
{
    auto box = pending::showUnavailable(context, QStringLiteral("Automatic Execution Log"));
    co_await std::move(box);
    co_return std::nullopt;
}

QCoro::Task<> LoginTemplateMangerPage::show(QWidget* context)
{
    return pending::showUnavailable(context, QStringLiteral("Login Template Manager"));
}

QCoro::Task<> AutomationCommandDialog::show(QWidget* context, Connection*, QStringList)
{
    return pending::showUnavailable(context, QStringLiteral("Automation"));
}
