/*
 * Lets the user gather commands for one device and schedules them on the server. show() opens the
 * page and starts load(), which fetches the frequencies, adds the command the page was opened with
 * and then fetches the task count. Add, edit and delete change _rows and redraw the table through
 * rebuild(), without a request. onSubmit() works on a copy: it fills in full commands, asks about
 * the replacements, has the server check for conflicts, lets the user resolve them and stores what
 * remains. Each wait can outlast the page, so the coroutines test a QPointer before they touch
 * members again.
 */
#include "view/schedule_page.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/device_icon_mgr.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "util/loger.h"
#include "util/string_helper.h"
#include "view/schedule_dialogs.h"
#include "widget/dialog_route.h"
#include "widget/toast_notification.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSvgWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These keys tie the table's columns to the cells that rebuild() fills, so both sides use the same
// constants.
const QString keyCommand = QStringLiteral("command");
const QString keyDescription = QStringLiteral("description");
const QString keyFrequency = QStringLiteral("frequency");

// Each row's command: the tenant's full command for the device type when one
// is defined, else the command as typed.
void fillFullCommands(QList<ScheduleCmdInfo>& rows, const ConnectionData& data)
{
    for (ScheduleCmdInfo& row : rows) {
        std::optional<FullCmdInfo> full;
        if (app.fullCmdMgr) {
            full = app.fullCmdMgr->getFullCmd(data.tenantId, row.inputCommand, data.subType);
        }
        // The typed command stays in inputCommand, so that onSubmit() can compare the two forms
        // and go back to the typed one.
        row.command = full ? full->cmd : row.inputCommand;
    }
}

// The rows to store: a row without a conflict on its exact command, or one
// whose first such conflict was decided Overwrite.
QList<ScheduleCmdInfo> rowsToSubmit(const QList<ScheduleCmdInfo>& rows, const QList<ScheduleConflict>& conflicts,
                                    const QList<bool>& overwrite)
{
    QList<ScheduleCmdInfo> kept;
    for (const ScheduleCmdInfo& row : rows) {
        qsizetype first = -1;
        for (qsizetype i = 0; i < conflicts.size(); ++i) {
            if (conflicts.at(i).command == row.command) {
                first = i;
                break;
            }
        }
        // With rows A, B, C, conflicts on B and C and the decisions true, false, the result is A
        // and B. A conflict without a decision counts as Skip, because value() falls back to
        // false.
        if (first < 0 || overwrite.value(first, false)) {
            kept.append(row);
        }
    }
    return kept;
}

// Waits until the user closes the notification. The path is taken by value and copied into the
// link's callback, so it stays valid while the dialog is open.
QCoro::Task<> showScheduledNotification(QWidget* context, QString webPath)
{
    DialogBuilder builder = [webPath](DialogRoute* route) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("scheduleSuccessContent"));
        content->setFixedSize(480, 100);
        QVBoxLayout* texts = UtilWidgets::successColumn(content, QStringLiteral("CLI commands are scheduled successfully."),
                                                        16, QStringLiteral("scheduleSuccessTitle"), 4);
        auto* line = new QLabel(QStringLiteral("To see the details, go to Tessaro by clicking the link:"));
        line->setFont(Themes::defaultTextStyle());
        texts->addWidget(line);
        QPointer<DialogRoute> layer(route);
        auto* link = new Link(QStringLiteral("Preventive Automation Manager/Schedule CLI Commands"), std::nullopt,
                              std::nullopt, [layer, webPath] {
                                  // The link opens the web page on top of this notification and
                                  // leaves it open. The guard covers a click that arrives when the
                                  // layer is already gone.
                                  if (layer && app.web) {
                                      detach(app.web->openUrl(layer, webPath));
                                  }
                              });
        link->setObjectName(QStringLiteral("scheduleSuccessLink"));
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
        texts->addWidget(link, 0, Qt::AlignLeft);
        texts->addStretch(1);
        const QList<QWidget*> buttons{UtilWidgets::defaultButton(UtilWidgets::closeWith(route, {}))};
        return UtilWidgets::normalDialog(route, content, QStringLiteral("Notification"), buttons);
    };
    auto shown = UtilWidgets::showDialogValue(std::move(builder), context, DialogRoute::Options{});
    co_await std::move(shown);
}

} // namespace

SchedulePage::SchedulePage(DialogRoute* route, QString connId, QString command, QWidget* parent)
    : QWidget(parent), _route(route), _connId(std::move(connId)), _command(std::move(command))
{
    setObjectName(QStringLiteral("SchedulePage"));
    setFixedSize(700, 450);
    // The host name is copied once, so the title and the hint keep it even if the session ends
    // later. Without a connection it stays empty.
    if (Connection* connection = findConnection(_connId)) {
        _deviceName = connection->connectionData.stDeviceSetting.hostname;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    auto* icon = new QSvgWidget(assetImage(QStringLiteral("info.svg")));
    icon->setObjectName(QStringLiteral("scheduleInfoIcon"));
    icon->setFixedSize(20, 20);
    hintRow->addWidget(icon);
    _hint = new QLabel;
    _hint->setObjectName(QStringLiteral("scheduleHint"));
    _hint->setTextFormat(Qt::PlainText);
    _hint->setFont(Themes::defaultTextStyle());
    hintRow->addWidget(_hint);
    // The callbacks below hold this guarded pointer and not the page itself, as they may run after
    // the page is deleted.
    QPointer<SchedulePage> guard(this);
    auto* manager = new Link(QStringLiteral("Schedule CLI Manager"), std::nullopt, std::nullopt, [guard] {
        if (guard) {
            guard->openWebPage();
        }
    });
    manager->setObjectName(QStringLiteral("scheduleManagerLink"));
    hintRow->addWidget(manager);
    hintRow->addStretch(1);
    column->addLayout(hintRow);

    QWidget* add = UtilWidgets::normalAddButton(this, [guard] {
        if (guard) {
            detach(guard->onPressedAdd());
        }
    });
    column->addWidget(add, 0, Qt::AlignLeft);

    _table = new TableViewController({{QStringLiteral("Command"), keyCommand, 30},
                                      {QStringLiteral("Description"), keyDescription, 40},
                                      {QStringLiteral("Frequency"), keyFrequency, 30}},
                                     {}, this);
    TableViewOptions options;
    // The tapped row's index is not used here or in the menu: onEdit() and onDelete() read the
    // table's selection instead.
    options.onDoubleTap = [guard](int) {
        if (guard) {
            detach(guard->onEdit());
        }
    };
    options.contextMenuBuilder = [guard](int) {
        return QList<TQMenuItem>{
            {QStringLiteral("Edit"), nullptr, [guard] {
                 if (guard) {
                     detach(guard->onEdit());
                 }
             }},
            {QStringLiteral("Delete"), nullptr, [guard] {
                 if (guard) {
                     detach(guard->onDelete());
                 }
             }},
        };
    };
    column->addWidget(new TableView(_table, options), 1);
    // The first call needs both _hint and _table, so it stands after the two are made.
    rebuild();
}

// The page keeps the session's id and looks the connection up when it needs it, as a session can
// end while the page is open. Null means that there is no manager, no id or no such session.
Connection* SchedulePage::findConnection(const QString& connId)
{
    if (!app.connectionMgr || connId.isEmpty()) {
        return nullptr;
    }
    return app.connectionMgr->find(connId);
}

QString SchedulePage::webPath(const ConnectionData& data)
{
    // The device id stands behind the "#", in the part of the address that a browser does not send
    // to the server but leaves to the page's own script.
    return QStringLiteral("/preventiveAutomationManager.html?t=") + data.tenantId + QStringLiteral("&d=")
           + data.domainId + QStringLiteral("&ac=refresh-cli-list&ap=null#/schedule-cli-commands?deviceId=")
           + data.stDeviceSetting.devId;
}

QCoro::Task<> SchedulePage::show(QWidget* context, QString connId, QString command)
{
    DialogBuilder builder = [connId, command](DialogRoute* route) -> QWidget* {
        auto* page = new SchedulePage(route, connId, command);
        QPointer<SchedulePage> guard(page);
        // Submit does not close the page by itself. onSubmit() pops the route after a successful
        // run, and a cancelled or failed one leaves the page open for another try.
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(
            route, UtilWidgets::closeWith(route, {}),
            [guard] {
                if (guard) {
                    detach(guard->onSubmit());
                }
            },
            QStringLiteral("Submit"));
        QWidget* frame = UtilWidgets::normalDialog(
            route, page, QStringLiteral("Schedule Command Execution for ") + page->deviceName(), buttons);
        // Loading starts after the frame is built, and the page is shown without waiting for the
        // replies. The task runs at once up to its first wait, so without a connection it has
        // already finished when this call returns.
        detach(page->load());
        return frame;
    };
    auto shown = UtilWidgets::showDialogValue(std::move(builder), context, DialogRoute::Options{});
    co_await std::move(shown);
}

QString SchedulePage::hintText() const
{
    return QString::number(_taskCount) + QStringLiteral(" Command Execution Schedulers for ") + _deviceName;
}

// Gives -1 when nothing is selected and also when the table's index lies beyond the rows, so
// callers can use any other result to index _rows.
int SchedulePage::selectedRow() const
{
    const int index = _table->getFirstSelected();
    return index >= 0 && index < _rows.size() ? index : -1;
}

void SchedulePage::rebuild()
{
    _hint->setText(hintText());
    // The selection is restored by position, not by command: after a change the same index may
    // hold another row. Code that removes a row therefore clears the selection first.
    const int selected = _table->getFirstSelected();
    QList<TableRow> tableRows;
    for (const ScheduleCmdInfo& row : std::as_const(_rows)) {
        // The table shows the command as typed. The full command is worked out on a copy during
        // the submit and does not appear here.
        tableRows.append(TableRow{{keyCommand, row.inputCommand},
                                  {keyDescription, row.description},
                                  {keyFrequency, row.frequency.name}});
    }
    _table->updateRows(tableRows);
    if (selected >= 0 && selected < _rows.size()) {
        _table->setSelected(selected, true);
    }
}

// Sends two requests in turn, the frequencies first because the initial row needs the default one.
// While the page lives, each way out sets _loaded and emits loadFinished(), also after an error.
QCoro::Task<> SchedulePage::load()
{
    QPointer<SchedulePage> self(this);
    Connection* connection = findConnection(_connId);
    if (!connection) {
        _loaded = true;
        emit loadFinished();
        co_return;
    }
    // The data is copied because the connection may be gone after a wait; from here on the pointer
    // is not used again.
    const ConnectionData data = connection->connectionData;
    const QString devId = data.stDeviceSetting.devId;

    app.web->setTenantDomain(data.tenantId, data.domainId);
    auto asking = app.web->getScheduleFrequencys(devId);
    const ScheduleFrequencyRsp frequencies = co_await std::move(asking);
    if (!self) {
        co_return; // the page was closed meanwhile: the reply has nobody to go to
    }
    // Without frequencies the rest of the load is dropped: the initial command is not added, the
    // count is not asked for, and adding or editing stays disabled because _frequencies is empty.
    if (frequencies.hasError()) {
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to get the frequency information."),
                                          frequencies);
        co_await std::move(box);
        if (self) {
            _loaded = true;
            emit loadFinished();
        }
        co_return;
    }
    _frequencies = frequencies.list;
    // A blank command would make a row that can never be scheduled.
    const QString initial = StringHelper::cleanCommand(_command);
    if (!initial.isEmpty()) {
        ScheduleCmdInfo row;
        row.inputCommand = initial;
        // The first default frequency is used. When none is marked, the row keeps a default-made
        // frequency until the user edits it.
        for (const ScheduleFrequency& f : std::as_const(_frequencies)) {
            if (f.isDefault) {
                row.frequency = f;
                break;
            }
        }
        _rows.append(row);
        // The row is shown now and does not wait for the count; the hint gets its new number from
        // the second call below.
        rebuild();
    }

    app.web->setTenantDomain(data.tenantId, data.domainId);
    auto counting = app.web->getScheduleTaskCount(devId);
    const ScheculeTaskCountRsp count = co_await std::move(counting);
    if (!self) {
        co_return;
    }
    // A failed count is reported but does not stop the load, since only the hint depends on it.
    // The rows can still be edited and submitted.
    if (count.hasError()) {
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to get the schedule task count information."),
                                          count);
        co_await std::move(box);
        if (!self) {
            co_return;
        }
    } else {
        _taskCount = count.count;
    }
    rebuild();
    _loaded = true;
    emit loadFinished();
}

QCoro::Task<> SchedulePage::onPressedAdd()
{
    // No frequency is there to choose from before the first reply or after a failed one, so the
    // editor is not opened.
    if (_frequencies.isEmpty()) {
        co_return;
    }
    QPointer<SchedulePage> self(this);
    auto editing = ScheduleEditPage::show(this, _deviceName, true, _frequencies);
    const std::optional<QList<ScheduleCmdInfo>> added = co_await std::move(editing);
    if (!self || !added) {
        co_return;
    }
    // A command that is already listed is replaced in its place, so commands stay unique by their
    // exact text. Adding B and C to the list A, B gives A, the new B, C.
    for (const ScheduleCmdInfo& row : *added) {
        auto same = std::find_if(_rows.begin(), _rows.end(),
                                 [&row](const ScheduleCmdInfo& r) { return r.inputCommand == row.inputCommand; });
        if (same != _rows.end()) {
            *same = row;
        } else {
            _rows.append(row);
        }
    }
    rebuild();
}

QCoro::Task<> SchedulePage::onEdit()
{
    const int index = selectedRow();
    if (index < 0 || _frequencies.isEmpty()) {
        co_return;
    }
    QPointer<SchedulePage> self(this);
    // The editor gets a copy of the row, so Cancel needs no undoing.
    auto editing = ScheduleEditPage::show(this, _deviceName, false, _frequencies, _rows.at(index));
    const std::optional<QList<ScheduleCmdInfo>> edited = co_await std::move(editing);
    if (!self || !edited || edited->isEmpty()) {
        co_return;
    }
    const ScheduleCmdInfo& row = edited->first();
    // The row is searched by its command and not by the index taken above, because the list may
    // have changed while the editor was open. If the command is no longer listed, the edit is
    // dropped.
    for (ScheduleCmdInfo& existing : _rows) {
        if (existing.inputCommand == row.inputCommand) {
            existing = row;
            break;
        }
    }
    rebuild();
}

QCoro::Task<> SchedulePage::onDelete()
{
    // This first test only avoids asking about a deletion when nothing is selected; the index to
    // delete is read after the answer.
    if (selectedRow() < 0) {
        co_return;
    }
    QPointer<SchedulePage> self(this);
    MsgBoxOptions options;
    options.yesno = true;
    auto asking = UtilWidgets::msgBox(this, QStringLiteral("Are you sure you want to delete the selected item?"),
                                      options);
    const bool yes = co_await std::move(asking);
    if (!self || !yes) {
        co_return;
    }
    // The selection may have changed while the box was open; the row
    // selected now is the one removed.
    const int index = selectedRow();
    if (index < 0) {
        co_return;
    }
    _rows.removeAt(index);
    // Without this, rebuild() would select the old index again: after removing row 1 of three, the
    // row that moved up into its place would appear selected.
    _table->clearSelect();
    rebuild();
}

void SchedulePage::openWebPage()
{
    Connection* connection = findConnection(_connId);
    if (!connection || !app.web) {
        return;
    }
    detach(app.web->openUrl(this, webPath(connection->connectionData)));
}

// Runs the whole submit as one sequence of dialogs and requests. Every end that leaves the page
// alive goes through finish(), apart from the early return for a second press.
QCoro::Task<> SchedulePage::onSubmit()
{
    // The page still takes clicks while a request is under way, so a second press is ignored. It
    // must not call finish(), which would clear the flag of the run in progress.
    if (_submitting) {
        co_return;
    }
    QPointer<SchedulePage> self(this);
    _submitting = true;
    // Every step below works on a copy of the rows: a cancelled or failed
    // submit leaves the page as it was, and the next one starts afresh.
    auto finish = [&self] {
        // The guard is captured by reference and lives in the coroutine, so the lambda sees its
        // current state. If the page was deleted, there is no flag to reset and no signal to send.
        if (self) {
            self->_submitting = false;
            emit self->submitFinished();
        }
    };

    if (_rows.isEmpty()) {
        if (app.toastNotification) {
            app.toastNotification->show(this, QStringLiteral("Please add at least one command."));
        }
        finish();
        co_return;
    }
    Connection* connection = findConnection(_connId);
    if (!connection) {
        finish();
        co_return;
    }
    // Copied for the same reason as in load(): the steps below wait several times, and the session
    // may end meanwhile.
    const ConnectionData data = connection->connectionData;
    QList<ScheduleCmdInfo> rows = _rows;
    fillFullCommands(rows, data);
    QList<int> changed;
    for (int i = 0; i < rows.size(); ++i) {
        // Letter case does not count as a change. "sh ver" with the full command "show version" is
        // put to the user, while "Show Version" takes the full form without a question.
        if (rows.at(i).inputCommand.toLower() != rows.at(i).command.toLower()) {
            changed.append(i);
        }
    }
    const std::optional<DeviceType> deviceType =
        app.deviceIconMgr ? app.deviceIconMgr->find(data.subType) : std::nullopt;
    // The type's name is needed for the check dialog. When the type is unknown, the submit ends
    // here with a log entry and no message on the page.
    if (!deviceType) {
        app.log->warn(Logs::main, QStringLiteral("get device type fail"));
        finish();
        co_return;
    }

    if (!changed.isEmpty()) {
        QList<ScheduleCmdInfo> changedRows;
        for (int i : std::as_const(changed)) {
            changedRows.append(rows.at(i));
        }
        auto checking = ScheduleCheckPage::show(this, changedRows, deviceType->typeName);
        const std::optional<bool> useFull = co_await std::move(checking);
        if (!self) {
            co_return;
        }
        // None means that the user cancelled, so the submit ends before anything was sent. This is
        // tested before the value is read, because No also gives false.
        if (!useFull) {
            finish();
            co_return;
        }
        if (!*useFull) {
            // The stored indexes are used to put back the typed command in the replaced rows only;
            // the other rows keep what fillFullCommands() gave them.
            for (int i : std::as_const(changed)) {
                rows[i].command = rows.at(i).inputCommand;
            }
        }
    }

    SubmitScheduleReq req;
    // The same request object serves both calls: the check gets all rows, and the items are
    // narrowed to the accepted ones before the store.
    req.deviceId = data.stDeviceSetting.devId;
    req.items = rows;
    // Other flows select other tenants while dialogs are open: select the
    // session's own right before each request.
    app.web->setTenantDomain(data.tenantId, data.domainId);
    auto checkingConflicts = app.web->checkScheduleCmdConlict(req);
    const SubmitScheduleRsp conflicts = co_await std::move(checkingConflicts);
    if (!self) {
        co_return;
    }
    if (conflicts.hasError()) {
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to schedule the command."), conflicts);
        co_await std::move(box);
        finish();
        co_return;
    }

    QList<ScheduleCmdInfo> submitted = rows;
    // Without conflicts no dialog is shown and all rows are stored. Otherwise the decisions come
    // back in the order of the conflict list, which rowsToSubmit() relies on.
    if (!conflicts.list.isEmpty()) {
        auto resolving = ScheduleConflictPage::show(this, conflicts.list);
        const std::optional<QList<bool>> decisions = co_await std::move(resolving);
        if (!self) {
            co_return;
        }
        if (!decisions) {
            finish();
            co_return;
        }
        submitted = rowsToSubmit(rows, conflicts.list, *decisions);
    }

    // When every row was skipped, there is nothing to store and no request is sent.
    if (!submitted.isEmpty()) {
        req.items = submitted;
        app.web->setTenantDomain(data.tenantId, data.domainId);
        auto storing = app.web->submitScheduleCmd(req);
        const WebRsp stored = co_await std::move(storing);
        if (!self) {
            co_return;
        }
        if (stored.hasError()) {
            auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to schedule the command."), stored);
            co_await std::move(box);
            finish();
            co_return;
        }
    }

    auto notifying = showScheduledNotification(this, webPath(data));
    co_await std::move(notifying);
    // The flag is reset and submitFinished() is sent before the pop, while the page still exists
    // to send it.
    finish();
    // The page may have been closed while the notification was open. _route is a member, so it can
    // be read only if the page is still there.
    if (self) {
        _route->pop();
    }
}
