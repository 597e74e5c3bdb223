/*
 * Lists the full commands of one tenant and lets the user search, add, edit and delete them.
 * refresh() loads the device types and then the definitions; search() picks the matching ones into
 * _shown, and rebuild() turns those into table rows. _shown holds indexes into _definitions, so
 * whenever the definitions are replaced or cleared it must be renewed before the table is read or
 * drawn. Adding, editing and deleting all go through commit(), which sends the change and then
 * reloads the list from the server. Dialogs and requests are awaited, so the page checks that it
 * still exists before it goes on.
 */
#include "view/full_cmd_page.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "util/loger.h"
#include "view/full_cmd_edit_page.h"
#include "widget/dialog_route.h"
#include "widget/highlight_text.h"
#include "widget/search_box.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/table_view.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The tenant of the session selected in the tab bar, if any.
QString selectedSessionTenant()
{
    // Without a connection manager or a selected session the tenant id is empty.
    const Connection* selected = app.connectionMgr ? app.connectionMgr->getSelectedConnection() : nullptr;
    return selected ? selected->connectionData.tenantId : QString();
}

} // namespace

FullCmdPage::FullCmdPage(DialogRoute* route, QWidget* parent)
    : QWidget(parent), _route(route), _deviceTypes(std::make_shared<const DeviceTypeMgr>()),
      _search(new TextEditingController({}, this)),
      _table(new TableViewController({{QStringLiteral("Command"), QStringLiteral("cmd"), 35},
                                      {QStringLiteral("Mode"), QStringLiteral("mode"), 20},
                                      {QStringLiteral("Device Type"), QStringLiteral("types"), 45}},
                                     {}, this))
{
    setObjectName(QStringLiteral("fullCmdPage"));
    setFixedSize(760, 520);
    if (app.domainMgr) {
        // The tenants are copied once. The dropdown is filled in the same order, so its index is
        // also the index into _tenants.
        _tenants = app.domainMgr->tenantList().tenants;
        // Starts on the tenant of the current session when it is in the list; otherwise the index
        // keeps its initial value.
        if (const std::optional<int> index = app.domainMgr->findTenantIndex(selectedSessionTenant())) {
            _tenantIndex = *index;
        }
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* hint = new QLabel(QStringLiteral("Map full CLI commands to auto-complete the abbreviated commands."));
    hint->setFont(WidgetSpec::textStyle(13));
    column->addWidget(hint);

    auto* tenantRow = new QHBoxLayout;
    auto* tenantLabel = new QLabel(QStringLiteral("Tenant:"));
    tenantLabel->setFont(WidgetSpec::textStyle(13));
    tenantRow->addWidget(tenantLabel);
    QStringList names;
    for (const TenantInfo& tenant : std::as_const(_tenants)) {
        names.append(tenant.name);
    }
    PopupDropdown::Options tenantOptions;
    tenantOptions.onSelectedIndex = [this](int index) { changeTenant(index); };
    _tenantDropdown = new PopupDropdown(names, QString(), tenantOptions);
    _tenantDropdown->setObjectName(QStringLiteral("fullCmdTenant"));
    tenantRow->addWidget(_tenantDropdown);
    tenantRow->addStretch(1);
    column->addLayout(tenantRow);

    auto* toolRow = new QHBoxLayout;
    _counter = new QLabel;
    _counter->setObjectName(QStringLiteral("fullCmdCounter"));
    _counter->setFont(WidgetSpec::textStyle(13));
    toolRow->addWidget(_counter);
    // The callbacks below capture this guarded pointer and not the page, so one that runs late
    // finds null and does nothing.
    QPointer<FullCmdPage> self(this);
    toolRow->addWidget(UtilWidgets::normalAddButton(this, [self] {
        if (self) {
            detach(self->addNew());
        }
    }));
    toolRow->addStretch(1);
    auto* searchBox = new SearchBox(_search, {}, QStringLiteral("Search Command"));
    searchBox->setFixedWidth(260);
    toolRow->addWidget(searchBox);
    column->addLayout(toolRow);
    connect(_search, &TextEditingController::changed, this, [this] { search(); });

    TableViewOptions tableOptions;
    tableOptions.onDoubleTap = [self](int row) {
        if (self) {
            // editSelected() works on the table's selection, so the tapped row has to be selected
            // first.
            self->_table->clickRow(row, false);
            detach(self->editSelected());
        }
    };
    // Both entries act on the table's selection; the argument of the builder is not used.
    tableOptions.contextMenuBuilder = [self](int) {
        return QList<TQMenuItem>{
            {QStringLiteral("Edit"), nullptr,
             [self] {
                 if (self) {
                     detach(self->editSelected());
                 }
             }},
            {QStringLiteral("Delete"), nullptr,
             [self] {
                 if (self) {
                     detach(self->deleteSelected());
                 }
             }},
        };
    };
    _tableView = new TableView(_table, tableOptions);
    column->addWidget(_tableView, 1);

    // Shows the empty table and the tenant name at once, before the first reply arrives.
    rebuild();
    // Without tenants there is nothing to ask the server for.
    if (!_tenants.isEmpty()) {
        detach(refresh());
    }
}

// The page returns nothing to the caller, because each change is sent to the server as it is made.
QCoro::Task<> FullCmdPage::open(QWidget* context)
{
    DialogRoute::Options options;
    auto shown = UtilWidgets::showDialogValue(
        [](DialogRoute* route) -> QWidget* {
            auto* page = new FullCmdPage(route);
            return UtilWidgets::normalDialog(route, page, QStringLiteral("Full Command Defintion"));
        },
        context, options);
    co_await std::move(shown);
}

std::optional<QString> FullCmdPage::selectedTenantId() const
{
    if (_tenantIndex < 0 || _tenantIndex >= _tenants.size()) {
        return std::nullopt;
    }
    return _tenants.at(_tenantIndex).id;
}

// Goes from the table row through _shown to the definition: with _shown holding 2 and 5, row 1 is
// definition 5. The result is a copy, so it stays valid across a wait in which the list is
// reloaded.
std::optional<FullCmdInfo> FullCmdPage::selectedDefinition() const
{
    const int row = _table->getFirstSelected();
    if (row < 0 || row >= _shown.size()) {
        return std::nullopt;
    }
    return _definitions.at(_shown.at(row));
}

QCoro::Task<> FullCmdPage::refresh()
{
    const std::optional<QString> tenantId = selectedTenantId();
    if (!tenantId) {
        app.log->info(Logs::main, QStringLiteral("no select tenant"));
        co_return;
    }
    // Loads overlap (a quick second tenant change, a submit while a load
    // runs): only the latest may show its replies, and none once the page
    // has closed.
    const quint64 generation = ++_loadGeneration;
    QPointer<FullCmdPage> self(this);

    // Loaded into a new object and swapped in only when complete. Cells drawn meanwhile, and an
    // editor already open, go on using the old set.
    auto types = std::make_shared<DeviceTypeMgr>();
    auto typesLoading = types->querySort(*tenantId);
    co_await std::move(typesLoading);
    if (!self || self->_loadGeneration != generation) {
        co_return;
    }
    _deviceTypes = types;

    app.log->info(Logs::main, QStringLiteral("query full cmd"));
    auto listing = app.web->getFullCmdList(*tenantId);
    FullCmdInfoRsp rsp = co_await std::move(listing);
    // The second wait needs its own check, as a newer load may have started since the first.
    if (!self || self->_loadGeneration != generation) {
        co_return;
    }
    if (rsp.hasError()) {
        // The definitions held so far stay, but the rows are drawn again because the device types,
        // and with them the names in the cells, have just changed.
        search();
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to get the full command list."), rsp);
        co_await std::move(box);
        co_return;
    }
    QList<FullCmdInfo> list = rsp.list;
    // Orders by the cmd text, not by the spelling shown in the table.
    std::stable_sort(list.begin(), list.end(),
                     [](const FullCmdInfo& a, const FullCmdInfo& b) { return a.cmd < b.cmd; });
    _definitions = list;
    // The manager shared by the program gets the new list too, so it matches what this page shows.
    app.fullCmdMgr->setFullCmdList(*tenantId, _definitions);
    // Renews _shown right after the list was replaced. No wait may be put in between, or a redraw
    // could use old indexes on the new list.
    search();
}

// The search text is lowered to match cmd, which the editor stores in lower case: "IP" finds "show
// ip route". An empty text keeps every definition.
void FullCmdPage::search()
{
    _shown.clear();
    const QString text = _search->text().toLower();
    for (int i = 0; i < _definitions.size(); ++i) {
        if (text.isEmpty() || _definitions.at(i).cmd.contains(text)) {
            _shown.append(i);
        }
    }
    rebuild();
}

void FullCmdPage::changeTenant(int index)
{
    // Choosing the tenant already shown is ignored, so it causes no second load.
    if (index == _tenantIndex || index < 0 || index >= _tenants.size()) {
        return;
    }
    _tenantIndex = index;
    // The old tenant's rows are removed before the load begins. Otherwise they could be edited or
    // deleted while the new tenant is already selected, and the change would be sent under the
    // wrong tenant.
    _definitions.clear();
    _shown.clear();
    rebuild();
    detach(refresh());
}

// Returns HTML for the rich text label made in rebuild(). shownRow must be a valid position in
// _shown.
QString FullCmdPage::commandCellText(int shownRow) const
{
    const FullCmdInfo& info = _definitions.at(_shown.at(shownRow));
    const QString text = _search->text();
    if (!text.isEmpty() && info.cmd.contains(text.toLower())) {
        // The match was found in the lower-case cmd, so that is the text displayed while a search
        // is active; otherwise the command appears as it was typed.
        return highlightFirstMatch(info.cmd, text.toLower());
    }
    // Escaped so that a command containing "<" or "&" is shown literally and not read as markup.
    return info.cmdRaw.toHtmlEscaped();
}

QString FullCmdPage::modeCellText(int shownRow) const
{
    return _definitions.at(_shown.at(shownRow)).getMyModeName();
}

// Turns the type ids into names, sorted without regard to case. An id that the loaded types do not
// contain is left out, so before the types have arrived the cell is empty unless the definition
// covers all types.
QString FullCmdPage::deviceTypeCellText(int shownRow) const
{
    const FullCmdInfo& info = _definitions.at(_shown.at(shownRow));
    if (info.isAllDevcieType) {
        return QStringLiteral("All Device Type");
    }
    QStringList names;
    for (int id : info.deviceTypes) {
        for (const DeviceType& type : _deviceTypes->types) {
            if (type.id == id) {
                names.append(type.typeName);
                break;
            }
        }
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return names.join(QStringLiteral(", "));
}

void FullCmdPage::rebuild()
{
    // Matches against all definitions of the tenant, for example "Items: 3/20".
    _counter->setText(QStringLiteral("Items: ") + QString::number(_shown.size()) + QLatin1Char('/')
                      + QString::number(_definitions.size()));
    _tenantDropdown->setShownText(selectedTenantId() ? _tenants.at(_tenantIndex).name : QString());
    QList<TableRow> rows;
    rows.reserve(_shown.size());
    for (int row = 0; row < _shown.size(); ++row) {
        const QString command = commandCellText(row);
        // The cell is a function that makes the label when called. It holds its own copy of the
        // text, so it does not depend on _definitions staying the same.
        TableCellControl cell{[command] {
            // The pre style keeps runs of spaces in a command, which rich text would otherwise
            // fold into one.
            auto* label = new QLabel(QStringLiteral("<span style=\"white-space:pre;\">%1</span>").arg(command));
            label->setTextFormat(Qt::RichText);
            label->setFont(WidgetSpec::listItemTextStyle());
            label->setContentsMargins(4, 0, 4, 0);
            return label;
        }};
        // The keys must be the same as those of the columns set up in the constructor.
        rows.append(TableRow{{QStringLiteral("cmd"), QVariant::fromValue(cell)},
                             {QStringLiteral("mode"), modeCellText(row)},
                             {QStringLiteral("types"), deviceTypeCellText(row)}});
    }
    _table->updateRows(rows);
}

// One pass through the editor can yield several definitions, which are sent in a single call. An
// empty list means that the editor was cancelled.
QCoro::Task<> FullCmdPage::addNew()
{
    QPointer<FullCmdPage> self(this);
    auto editing = FullCmdEditPage::open(this, true, FullCmdInfo(), _deviceTypes);
    const QList<FullCmdInfo> built = co_await std::move(editing);
    if (!self || built.isEmpty()) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("commit new full cmd"));
    const std::optional<QString> tenantId = selectedTenantId();
    if (!tenantId) {
        co_return;
    }
    auto committing = commit(*tenantId, built, {}, QStringLiteral("Failed to submit the full command."));
    co_await std::move(committing);
}

QCoro::Task<> FullCmdPage::editSelected()
{
    // This copy is the state before the edit; it is needed after the wait to tell what has
    // changed.
    const std::optional<FullCmdInfo> selected = selectedDefinition();
    if (!selected) {
        co_return;
    }
    QPointer<FullCmdPage> self(this);
    auto editing = FullCmdEditPage::open(this, false, *selected, _deviceTypes);
    const QList<FullCmdInfo> edited = co_await std::move(editing);
    // An edit saved without a change sends nothing.
    if (!self || edited.isEmpty() || !edited.first().isDifferent(*selected)) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("commit edit full cmd"));
    const std::optional<QString> tenantId = selectedTenantId();
    if (!tenantId) {
        co_return;
    }
    // A changed command text is a new definition: the old one goes in the same call.
    QStringList remove;
    // Turning "show ver" into "show version" sends the new text and removes "show ver". Changing
    // only capitals leaves cmd equal, so nothing is removed and only the definition itself is
    // sent.
    if (edited.first().cmd != selected->cmd) {
        remove.append(selected->cmd);
    }
    auto committing = commit(*tenantId, edited.mid(0, 1), remove, QStringLiteral("Failed to submit the full command."));
    co_await std::move(committing);
}

QCoro::Task<> FullCmdPage::deleteSelected()
{
    QPointer<FullCmdPage> self(this);
    MsgBoxOptions options;
    options.yesno = true;
    auto asking = UtilWidgets::msgBox(this, QStringLiteral("Are you sure you want to delete the selected item?"), options);
    const bool yes = co_await std::move(asking);
    if (!self || !yes) {
        co_return;
    }
    // Tenant and selection are read after the answer; if either is missing, a Yes has nothing to
    // act on.
    const std::optional<QString> tenantId = selectedTenantId();
    const std::optional<FullCmdInfo> selected = selectedDefinition();
    if (!tenantId || !selected) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("commit delete cmd"));
    auto committing = commit(*tenantId, {}, {selected->cmd}, QStringLiteral("Failed to delete the full command."));
    co_await std::move(committing);
}

// The arguments are taken by value because a coroutine outlives the statement that called it:
// references to the caller's temporaries, such as the lists built in the calls above, could dangle
// after the first wait.
QCoro::Task<> FullCmdPage::commit(QString tenantId, QList<FullCmdInfo> upsert, QStringList remove, QString failure)
{
    QPointer<FullCmdPage> self(this);
    auto submitting = app.web->commitFullCmd(tenantId, upsert, remove);
    const WebRsp rsp = co_await std::move(submitting);
    if (!self) {
        co_return;
    }
    if (rsp.hasError()) {
        // After a failure the table is left as it was, since the page changes its own list only
        // through a reload.
        auto box = UtilWidgets::webMsgbox(this, failure, rsp);
        co_await std::move(box);
        co_return;
    }
    // Starting a new load also makes one that is still running give way, so a list fetched before
    // the change cannot overwrite the newer one.
    auto reloading = refresh();
    co_await std::move(reloading);
}
