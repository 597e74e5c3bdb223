/*
 * Gathers what a new server incident needs and sends it. show() builds the page and starts setUp()
 * without waiting for it, so session devices and the folder tree arrive while the form exists. The
 * selection lives in _selectedDevices, with _selectedIntfs and _interfaces keyed by device id
 * beside it, and the methods that change it end in refreshRows(), which redraws the table and the
 * location from that state. OK leads through checkSubject() and buildRequest() to the server call,
 * and the route closes with the id it returns. Since the dialog can be destroyed during a wait,
 * the coroutines test a QPointer before they touch members again.
 */
#include "view/create_incident_dlg.h"

#include "app.h"
#include "mgr/connection_mgr.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "view/incident_common.h"
#include "view/search_device_drop_down.h"
#include "view/select_incident_tree.h"
#include "widget/dialog_route.h"
#include "widget/loading.h"
#include "widget/message_box.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using incident_view::consoleLine;
using incident_view::requestForDomain;

// checkSubject() takes both the test and its warning text from this string, so a character added
// here is refused and named at once.
const QString CreateIncidentDlg::forbiddenSubjectChars = QStringLiteral("\\/:*?\"<>|#%&$.");

namespace {

QLabel* formLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// _tree starts as an empty object, not null, because refreshRows() at the end already reaches
// locationTitle(), which dereferences it long before setUp() has an answer from the server.
CreateIncidentDlg::CreateIncidentDlg(DialogRoute* route, ConnectionData data, QWidget* parent)
    : QWidget(parent), _route(route), _data(std::move(data)), _tree(std::make_shared<IncidentTreeInfo>())
{
    setObjectName(QStringLiteral("CreateIncidentDlg"));
    setFixedSize(500, 520);
    // The second string of each header is the key under which refreshRows() stores the cell, so
    // the two places must change together.
    _tableController = new TableViewController(
        {TableHader{QStringLiteral("Device"), QStringLiteral("device"), 50},
         TableHader{QStringLiteral("Interface"), QStringLiteral("interface"), 50}},
        {}, this);

    TQTextFieldOptions subject;
    subject.maxLength = maxSubjectLength;
    subject.autofocus = true;
    _subject = new TQTextField(subject);
    _subject->setObjectName(QStringLiteral("incidentSubject"));
    TQTextFieldOptions description;
    description.lines = 2;
    description.maxLength = maxDescriptionLength;
    _description = new TQTextField(description);
    _description->setObjectName(QStringLiteral("incidentDescription"));

    // Copied into the callbacks below. It turns null when the dialog is destroyed, so a callback
    // that comes late does nothing.
    QPointer<CreateIncidentDlg> guard(this);
    _locationButton = new QPushButton;
    _locationButton->setObjectName(QStringLiteral("incidentLocation"));
    _locationButton->setFlat(true);
    _locationButton->setCursor(Qt::PointingHandCursor);
    _locationButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; }")
                                       .arg(WidgetSpec::primaryColor().name()));
    connect(_locationButton, &QPushButton::clicked, this, [guard] {
        if (guard) {
            detach(guard->onSelectLocation());
        }
    });

    // The open sessions' devices are offered while the field is empty; they
    // are known once set up.
    SearchDeviceDropDownOptions deviceOptions;
    // The same tenant and domain that the server calls of this dialog are made for.
    deviceOptions.tenantId = _data.tenantId;
    deviceOptions.domainId = _data.domainId;
    deviceOptions.connectItemTitle = QStringLiteral("Connect Devices");
    deviceOptions.maxItemPerDomain = 1000;
    _deviceField = new SearchDeviceDropDown(
        25,
        [guard](SearchDeviceInfo device) -> QCoro::Task<> {
            // Not a coroutine itself: the member task keeps its own state.
            if (guard) {
                return guard->addDevice(std::move(device));
            }
            // The callback has to return a task even without a dialog, so this one ends at once.
            // The lambda captures nothing, so its coroutine does not depend on the temporary that
            // started it.
            return []() -> QCoro::Task<> { co_return; }();
        },
        deviceOptions);
    _deviceField->setObjectName(QStringLiteral("incidentDeviceSearch"));

    TableViewOptions tableOptions;
    // The row is fixed when the menu is built. selectInterface() and deleteDevice() check its
    // range again, as the list may be shorter by the time an entry is chosen.
    tableOptions.contextMenuBuilder = [guard](int row) {
        QList<TQMenuItem> items;
        items.append(TQMenuItem{QStringLiteral("Select Interface"), nullptr, [guard, row] {
                                    if (guard) {
                                        detach(guard->selectInterface(row));
                                    }
                                }});
        items.append(TQMenuItem{QStringLiteral("Delete Device"), nullptr, [guard, row] {
                                    if (guard) {
                                        guard->deleteDevice(row);
                                    }
                                }});
        return items;
    };
    auto* table = new TableView(_tableController, tableOptions);
    table->setObjectName(QStringLiteral("incidentDeviceTable"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 30);
    grid->setColumnStretch(1, 70);
    grid->addWidget(formLabel(QStringLiteral("Subject:")), 0, 0);
    grid->addWidget(_subject, 0, 1);
    grid->addWidget(formLabel(QStringLiteral("Description:")), 1, 0);
    grid->addWidget(_description, 1, 1);
    grid->addWidget(formLabel(QStringLiteral("Location:")), 2, 0);
    grid->addWidget(_locationButton, 2, 1);
    auto* mapLine = new QLabel(QStringLiteral("Automatically Create Map with Following Devices:"));
    mapLine->setObjectName(QStringLiteral("createMapLine"));
    grid->addWidget(mapLine, 3, 0, 1, 2);
    grid->addWidget(formLabel(QStringLiteral("Add Devices:")), 4, 0);
    grid->addWidget(_deviceField, 4, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(grid);
    column->addWidget(table, 1);
    // Has to stay behind the creation of the table controller and the location button, as it
    // writes to both.
    refreshRows();
}

QCoro::Task<> CreateIncidentDlg::setUp()
{
    QPointer<CreateIncidentDlg> guard(this);
    const QList<Connection*> open = app.connectionMgr->connections();
    for (Connection* connection : open) {
        const ConnectionData& data = connection->connectionData;
        if (data.isLocal || data.domainId != _data.domainId) {
            continue;
        }
        SearchDeviceInfo device;
        device.id = data.stDeviceSetting.devId;
        device.name = data.stDeviceSetting.hostname;
        device.IP = data.stDeviceSetting.manageIp;
        device.domainId = data.domainId;
        device.subType = data.subType;
        device.mainType = data.mainType;
        // Several sessions can be open to one device: sessions to A, B and A give the candidates A
        // and B. The check for the dialog's own session stays outside this condition, so it is
        // reached even if an earlier session already supplied the device.
        const bool known = std::any_of(_candidates.cbegin(), _candidates.cend(),
                                       [&](const SearchDeviceInfo& c) { return c.id == device.id; });
        if (!known) {
            _candidates.append(device);
        }
        if (data.uniqueId() == _data.uniqueId()) {
            auto adding = addDevice(device);
            co_await std::move(adding);
            if (!guard) {
                co_return;
            }
        }
    }
    // Handed over before the tree is requested, so the device search does not have to wait for
    // that answer.
    _deviceField->setConnectDeviceList(_candidates);
    auto loading = requestForDomain<IncidentTreeInfoRsp>(this, _data.tenantId, _data.domainId,
                                                         [] { return app.web->getIncidentTree(); });
    const std::optional<IncidentTreeInfoRsp> rsp = co_await std::move(loading);
    if (!guard) {
        co_return;
    }
    // Without a tree, _tree and _location keep their values and the set-up still counts as done.
    // With one, its root becomes the chosen folder.
    if (rsp && rsp->root) {
        _tree = rsp->root;
        _location = rsp->root->id;
    }
    _setUp = true;
    refreshRows();
}

// The empty subject is tested first, then the first forbidden character found ends the search.
// "Link v1.2" is refused for its full stop, and the warning lists the whole set, not just that
// character. The length is not looked at here; its limit is given to the field in the constructor.
std::optional<QString> CreateIncidentDlg::checkSubject(const QString& subject)
{
    if (subject.isEmpty()) {
        return QStringLiteral("The Name field is required.");
    }
    for (const QChar c : forbiddenSubjectChars) {
        if (subject.contains(c)) {
            return QStringLiteral("The following special characters are not allowed in incident subject: ")
                   + forbiddenSubjectChars;
        }
    }
    return std::nullopt;
}

// Selects a device once. It joins the list only after its interfaces have been asked for, so a
// request without an answer leaves the selection as it was.
QCoro::Task<> CreateIncidentDlg::addDevice(SearchDeviceInfo device)
{
    QPointer<CreateIncidentDlg> guard(this);
    consoleLine(QStringLiteral("open search:") + device.name);
    // Refers to the by-value parameter, which lives in the coroutine frame, so the lambda can be
    // used again after the wait.
    const auto isThis = [&](const SearchDeviceInfo& d) { return d.id == device.id; };
    if (std::any_of(_selectedDevices.cbegin(), _selectedDevices.cend(), isThis)) {
        co_return;
    }
    // deleteDevice() leaves this cache alone, so a device that is removed and added again needs no
    // second request. An id the server sent no entry for is not cached and is asked for again.
    if (!_interfaces.contains(device.id)) {
        const QStringList ids{device.id};
        auto loading = requestForDomain<DeviceWithIntfRsp>(this, _data.tenantId, _data.domainId,
                                                           [ids] { return app.web->getIntfaceByDevId(ids); });
        const std::optional<DeviceWithIntfRsp> rsp = co_await std::move(loading);
        if (!guard || !rsp) {
            co_return;
        }
        for (const DevWithIntf& loaded : rsp->list) {
            _interfaces.insert(loaded.id, loaded);
        }
        // Added while this one waited for its interfaces.
        if (std::any_of(_selectedDevices.cbegin(), _selectedDevices.cend(), isThis)) {
            co_return;
        }
    }
    _selectedDevices.append(device);
    // The row starts at "0 Selected Interfaces", also for a device that had a choice before it was
    // removed.
    _selectedIntfs.insert(device.id, {});
    refreshRows();
}

QCoro::Task<> CreateIncidentDlg::selectInterface(int row)
{
    if (row < 0 || row >= _selectedDevices.size()) {
        co_return;
    }
    QPointer<CreateIncidentDlg> guard(this);
    // A copy, since the list can change while the chooser is open and the id is needed afterwards.
    const SearchDeviceInfo device = _selectedDevices.at(row);
    // A device the server gave no interface entry for has nothing to choose.
    const QList<InterfaceInfo> interfaces = _interfaces.value(device.id).interfaces;
    auto choosing = SelectIntfDialog::show(this, _selectedIntfs.value(device.id), interfaces, device.name);
    const std::optional<QSet<QString>> chosen = co_await std::move(choosing);
    // No value keeps the earlier choice, whereas an empty set is a value and clears it.
    if (!guard || !chosen) {
        co_return;
    }
    // Looked up by id, not by row: if row 0 is deleted while the chooser for row 2 is open, the
    // device has moved to row 1 but still gets its choice. A device deleted meanwhile gets none,
    // so no entry is left behind for it.
    const bool stillListed = std::any_of(_selectedDevices.cbegin(), _selectedDevices.cend(),
                                         [&](const SearchDeviceInfo& d) { return d.id == device.id; });
    if (stillListed) {
        _selectedIntfs.insert(device.id, *chosen);
        refreshRows();
    }
}

void CreateIncidentDlg::deleteDevice(int row)
{
    if (row < 0 || row >= _selectedDevices.size()) {
        return;
    }
    // Comes before removeAt(), after which the same row would mean the next device or lie past the
    // end.
    _selectedIntfs.remove(_selectedDevices.at(row).id);
    _selectedDevices.removeAt(row);
    refreshRows();
}

QString CreateIncidentDlg::locationTitle() const
{
    const QString wanted = _location;
    // _tree is never null here: the constructor makes an object and setUp() replaces it only with
    // a root it has tested.
    IncidentTreeInfo* folder = _tree->getTreeNode([&](const IncidentTreeInfo& f) { return f.id == wanted; });
    return folder ? folder->getFullPath() : QStringLiteral("None");
}

QCoro::Task<> CreateIncidentDlg::onSelectLocation()
{
    QPointer<CreateIncidentDlg> guard(this);
    auto choosing = SelectIncidentTree::show(this, _tree);
    const std::optional<QString> id = co_await std::move(choosing);
    // Uses no member, so it may run before the guard is tested; a cancelled choice is logged as
    // "null".
    consoleLine(id ? *id : QStringLiteral("null"));
    if (!guard || !id) {
        co_return;
    }
    _location = *id;
    refreshRows();
}

NewIncidentReq CreateIncidentDlg::buildRequest() const
{
    NewIncidentReq req;
    req.name = _subject->text();
    req.description = _description->text();
    req.folderId = _location;
    // Devices go out in the order they were added, and one without chosen interfaces is still
    // sent, with an empty list. For loaded interfaces a, b, c and the choice {c, a}, the list is
    // a, c.
    for (const SearchDeviceInfo& device : _selectedDevices) {
        const QSet<QString> chosen = _selectedIntfs.value(device.id);
        QList<InterfaceInfo> interfaces;
        // In the server's order, whatever order they were ticked in.
        for (const InterfaceInfo& intf : _interfaces.value(device.id).interfaces) {
            if (chosen.contains(intf.id)) {
                interfaces.append(intf);
            }
        }
        req.devWithIntf.append({device.id, interfaces});
    }
    return req;
}

// Reaches the pop at the end only with a usable id. A refused subject, a missing answer and an
// answer without an id return earlier and leave the form open as filled in.
QCoro::Task<> CreateIncidentDlg::onPressedOk()
{
    QPointer<CreateIncidentDlg> guard(this);
    if (const std::optional<QString> warning = checkSubject(_subject->text())) {
        auto warned = MessageBox::warn(*warning);
        co_await std::move(warned);
        co_return;
    }
    // Built once and captured by value, so the fields are not read again when the lambda runs.
    const NewIncidentReq req = buildRequest();
    auto creating = requestForDomain<NewIncidentRes>(this, _data.tenantId, _data.domainId, [req, guard] {
        // The pointer is taken when the lambda runs, so a dialog destroyed before that gives null
        // and not a stale address.
        return Loading::wait(app.web->newIncident(req), guard.data());
    });
    const std::optional<NewIncidentRes> rsp = co_await std::move(creating);
    if (!guard || !rsp) {
        co_return;
    }
    const std::optional<QString> id = rsp->incidentId;
    if (!id || id->isEmpty()) {
        // The server answered without saying what it made: nothing to link
        // the session to, so the user is told and keeps what was entered.
        MsgBoxOptions options;
        options.title = QStringLiteral("Error");
        auto box = UtilWidgets::msgBox(this, QStringLiteral("Failed to create a new Incident."), options);
        co_await std::move(box);
        co_return;
    }
    _route->pop(*id);
}

// Presses that a child widget accepts do not arrive here; those on the gaps between the fields do.
void CreateIncidentDlg::mousePressEvent(QMouseEvent* event)
{
    // A press anywhere else closes the device search's list.
    QWidget* focused = QApplication::focusWidget();
    // No widget may have the focus at all, hence the null test. The field is compared separately
    // because isAncestorOf() is false for the widget itself.
    if (focused && (focused == _deviceField || _deviceField->isAncestorOf(focused))) {
        // The policy stays set, so later clicks on the page's free space give it the focus
        // directly.
        setFocusPolicy(Qt::ClickFocus);
        setFocus(Qt::MouseFocusReason);
    }
    QWidget::mousePressEvent(event);
}

// Rows are rebuilt in the order of _selectedDevices, so a row number is an index into that list;
// the row actions rely on this.
void CreateIncidentDlg::refreshRows()
{
    QList<TableRow> rows;
    for (const SearchDeviceInfo& device : _selectedDevices) {
        TableRow row;
        row.insert(QStringLiteral("device"), device.name);
        row.insert(QStringLiteral("interface"), QString::number(_selectedIntfs.value(device.id).size())
                                                    + QStringLiteral(" Selected Interfaces"));
        rows.append(row);
    }
    _tableController->updateRows(rows);
    _locationButton->setText(locationTitle());
}

QCoro::Task<std::optional<QString>> CreateIncidentDlg::show(QWidget* context, ConnectionData data)
{
    DialogBuilder builder = [data](DialogRoute* route) -> QWidget* {
        auto* page = new CreateIncidentDlg(route, data);
        QPointer<CreateIncidentDlg> guard(page);
        // Cancel closes with an empty result, which show() returns as nothing. OK only starts
        // onPressedOk(), which closes the route itself.
        const QList<QWidget*> buttons =
            UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard] {
                if (guard) {
                    detach(guard->onPressedOk());
                }
            });
        // The builder must return a widget and cannot wait, so the task is detached. It runs up to
        // its first wait right here, which is fine as the constructor has made all the fields.
        detach(page->setUp());
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Create Incident"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<QString>(std::move(builder), context);
    std::optional<QString> id = co_await std::move(shown);
    co_return id;
}
