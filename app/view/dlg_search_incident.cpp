/*
 * Runs the page that picks an incident: onSearch() fills _results from the recent incidents or a
 * server search, buildList() turns them into dropdown rows, and a tapped row goes through
 * onSelectIncident() into _selected. OK then closes the route with that selection and the
 * add-device flag. The drawing depends on _state, _results, _selected and the text, so the
 * handlers change these first and call rebuild() afterwards. The handlers are coroutines that can
 * outlast the page, so they test a QPointer before touching members after a wait, and two counters
 * discard answers that have been overtaken.
 */
#include "view/dlg_search_incident.h"

#include "app.h"
#include "mgr/connection_db.h"
#include "mgr/incident_mgr.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "util/loger.h"
#include "util/string_helper.h"
#include "view/create_incident_dlg.h"
#include "view/incident_common.h"
#include "view/result_notifycation.h"
#include "widget/dialog_route.h"
#include "widget/loading.h"
#include "widget/message_box.h"
#include "widget/search_dropdown.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

using incident_view::consoleLine;
using incident_view::requestForDomain;

namespace {

// The fixed size holds the icon's place even if the image gives no pixmap, so the texts beside it
// stay aligned.
QLabel* imageLabel(const QString& file, int size)
{
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setPixmap(QIcon(assetImage(file)).pixmap(size, size));
    return label;
}

} // namespace

DlgSearchIncident::DlgSearchIncident(DialogRoute* route, ConnectionData data, QWidget* parent)
    : QWidget(parent), _route(route), _data(std::move(data))
{
    setObjectName(QStringLiteral("DlgSearchIncident"));
    setFixedWidth(520);
    setMinimumHeight(80);
    _searchEditController = new TextEditingController(QString(), this);
    _model = new SearchDropdownModel(this);
    // Turns null when the page is destroyed. The callbacks below test it, so a late call from the
    // dropdown does not reach a dead page.
    QPointer<DlgSearchIncident> guard(this);
    SearchDropdownOptions options;
    options.model = _model;
    _dropdown = new SearchDropdown(
        [guard]() -> SearchDropdownListView* { return guard ? guard->buildList() : nullptr; },
        _searchEditController,
        [guard] {
            if (guard) {
                guard->onClear();
            }
        },
        [guard]() -> QCoro::Task<> {
            if (guard) {
                return guard->onSearch();
            }
            // The caller gets a task to await in this case too. The inner lambda captures nothing,
            // so its coroutine does not depend on the lambda object, which is gone after the
            // statement.
            return []() -> QCoro::Task<> { co_return; }();
        },
        QStringLiteral("Enter Incident Name or Incident ID"), options);
    _dropdown->setObjectName(QStringLiteral("incidentSearchField"));

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    _column->addWidget(new DialogItems({DialogItem{QStringLiteral("Incident:"), nullptr, _dropdown}}, 35, 80));
    // Stays the last item: rebuild() inserts the add-device row at index 1, between the field and
    // this stretch.
    _column->addStretch(1);
    // The recent incidents, before the field's own first run.
    detach(onSearch());
    rebuild();
}

DlgSearchIncident::~DlgSearchIncident() = default;

QString DlgSearchIncident::text() const
{
    return _searchEditController->text();
}

void DlgSearchIncident::setSearchText(const QString& text)
{
    _searchEditController->setText(text);
}

void DlgSearchIncident::setAddDevice(bool value)
{
    // No rebuild() is needed, as the check box already shows the new value. The member carries it
    // over to the box that the next rebuild() creates.
    _addDevice = value;
}

// The row is offered only when it could change something: an incident must be selected and must
// not list the session's device yet. With devices d1 and d2 in the incident, a session on d3 shows
// the row and one on d2 does not; an incident without devices shows it.
bool DlgSearchIncident::addDeviceRowShown() const
{
    if (!_selected) {
        return false;
    }
    const QString devId = _data.stDeviceSetting.devId;
    return std::none_of(_selected->summary.devices.cbegin(), _selected->summary.devices.cend(),
                        [&](const SearchDeviceInfo& device) { return device.id == devId; });
}

void DlgSearchIncident::onClear()
{
    // Has to come first, because onSearch() reads the field as soon as it starts.
    _searchEditController->setText(QString());
    detach(onSearch());
}

// An empty field loads the recent incidents, "ab" (2 < 3) only shows the hint, and "abc" asks the
// server. A listing that succeeds ends by clearing the selection, so the user has to choose again
// from the new rows.
QCoro::Task<> DlgSearchIncident::onSearch()
{
    QPointer<DlgSearchIncident> guard(this);
    const QString text = _searchEditController->text();
    // Going on would end in _selected.reset() and lose the choice just made.
    if (_chosenText && *_chosenText == text) {
        co_return; // put there by choosing an incident, not typed
    }
    // Once the text differs, the remembered id is dropped, so typing that same id later is
    // searched like any other text.
    _chosenText.reset();
    // Raised before the length check, so that a text that is too short also cancels a running
    // listing; otherwise its late answer would replace the hint.
    const int generation = ++_listGeneration;
    if (!text.isEmpty() && text.size() < minSearchLength) {
        _state = _SearchState::cannotSearch;
        _results.clear();
        _selected.reset();
        rebuild();
        co_return;
    }
    _state = _SearchState::searching;
    rebuild();
    // Both loaders are static and take copies, so a listing can run to its end after the page is
    // gone.
    auto listing = text.isEmpty() ? loadRecent(_data) : searchServer(_data, text);
    Listing listed = co_await std::move(listing);
    // The guard is tested first because _listGeneration is a member. If "abc" took number 2 and
    // "abcd" number 3, the answer for "abc" compares 2 with 3 and is dropped.
    if (!guard || generation != _listGeneration) {
        co_return; // a newer listing owns the list now
    }
    if (listed.failure) {
        auto box = UtilWidgets::webExeptionMsgbox(this, QString(), *listed.failure);
        co_await std::move(box);
        // The message box was another wait, so the page may have gone meanwhile. If not, the
        // failed listing closes the whole dialog.
        if (guard) {
            _route->pop();
        }
        co_return;
    }
    // Without a list the earlier rows stay, as when the tenant or domain id is empty. An empty
    // list, in contrast, clears them.
    if (listed.incidents) {
        _results = *listed.incidents;
    }
    _state = _SearchState::searched;
    _selected.reset();
    rebuild();
}

QCoro::Task<DlgSearchIncident::Listing> DlgSearchIncident::searchServer(ConnectionData data, QString text)
{
    Listing listed;
    if (data.tenantId.isEmpty() || data.domainId.isEmpty()) {
        co_return listed;
    }
    try {
        // Set right before the request with no co_await between, so that another flow cannot
        // switch the shared client to a different tenant first.
        app.web->setTenantDomain(data.tenantId, data.domainId);
        auto searching = app.web->searchIncident(text);
        const SearchIncidentRsp found = co_await std::move(searching);
        QList<std::shared_ptr<IncidentInfo>> incidents;
        for (const auto& entry : found.incidents) {
            incidents.append(std::make_shared<IncidentInfo>(entry.second));
        }
        // The ids are compared as text, not as numbers: "INC10" comes before "INC9".
        std::stable_sort(incidents.begin(), incidents.end(),
                         [](const auto& a, const auto& b) { return a->incidentId < b->incidentId; });
        listed.incidents = incidents;
    } catch (const WebExeption& e) {
        listed.failure = e;
    }
    co_return listed;
}

// Works in two steps: the local store gives the ids of the domain's recent incidents, then the
// server is asked for each one in turn, so the rows show its current data. The two steps fail
// differently: a store error is logged and gives an empty list, while a WebExeption is returned as
// the failure.
QCoro::Task<DlgSearchIncident::Listing> DlgSearchIncident::loadRecent(ConnectionData data)
{
    Listing listed;
    QList<IncidentInfo> recent;
    try {
        auto reading = app.connectionDb->getRecentIncidents(data.domainId);
        recent = co_await std::move(reading);
    } catch (const std::exception& e) {
        // An unreadable local store only costs the shortcut list: the search
        // itself still works.
        app.log->error(Logs::main, QStringLiteral("read recent incidents fail, ") + QString::fromUtf8(e.what()));
    }
    QList<std::shared_ptr<IncidentInfo>> incidents;
    try {
        // With 14 stored incidents the first 10 are requested. One that the server does not return
        // is skipped and not made up for, so the list can be shorter than 10.
        for (int i = 0; i < recent.size() && i < maxRecent; ++i) {
            // Selected again for every request: other flows share the client.
            app.web->setTenantDomain(data.tenantId, data.domainId);
            auto looking = app.web->getIncidentById(recent.at(i).incidentId);
            const IncidentRsp found = co_await std::move(looking);
            if (found.incident) {
                incidents.append(found.incident);
            }
        }
        // Set only after the loop has finished: if the third request throws, the two incidents
        // already loaded are dropped and just the failure is reported.
        listed.incidents = incidents;
    } catch (const WebExeption& e) {
        listed.failure = e;
    }
    co_return listed;
}

// Takes the pointer by value, which keeps the incident alive during the wait even if a new listing
// replaces _results. When two rows are tapped quickly, the first call finds a higher
// _selectGeneration after its wait and leaves the selection to the second.
QCoro::Task<> DlgSearchIncident::onSelectIncident(std::shared_ptr<IncidentInfo> incident)
{
    if (!incident) {
        co_return;
    }
    QPointer<DlgSearchIncident> guard(this);
    const int generation = ++_selectGeneration;
    auto reloading = app.incidentMgr->refrenceIncident(incident);
    co_await std::move(reloading);
    if (!guard || generation != _selectGeneration) {
        co_return; // the user chose another incident meanwhile
    }
    _selected = incident;
    consoleLine(QStringLiteral("selelct Incident:") + incident->incidentId);
    // Remembered before the text is set, so that an onSearch() run for the new text already finds
    // the match and returns early.
    _chosenText = incident->incidentId;
    _searchEditController->setText(incident->incidentId);
    rebuild();
}

// The create dialog gives back only an id, so the full incident is fetched with it before it goes
// through the normal selection. A closed page, a missing id or a missing incident ends the flow
// without changing the selection.
QCoro::Task<> DlgSearchIncident::onAddIncident()
{
    QPointer<DlgSearchIncident> guard(this);
    auto creating = CreateIncidentDlg::show(this, _data);
    const std::optional<QString> id = co_await std::move(creating);
    consoleLine(QStringLiteral("onAddIncident:") + (id ? *id : QStringLiteral("null")));
    if (!guard || !id) {
        co_return;
    }
    const QString incidentId = *id;
    auto looking = requestForDomain<IncidentRsp>(this, _data.tenantId, _data.domainId,
                                                 [incidentId] { return app.web->getIncidentById(incidentId); });
    const std::optional<IncidentRsp> found = co_await std::move(looking);
    if (!guard || !found || !found->incident) {
        co_return;
    }
    const std::shared_ptr<IncidentInfo> incident = found->incident;
    auto selecting = onSelectIncident(incident);
    co_await std::move(selecting);
    if (!guard) {
        co_return;
    }
    // The earlier rows belong to a search made before the new incident existed.
    _results.clear();
    rebuild();
    if (!app.incidentMgr->curSelectedInfos.contains(incident->incidentId)) {
        co_return; // an incident without maps has nothing to link to
    }
    const CurSelectedIncidentInfo chosen = app.incidentMgr->curSelectedInfos.value(incident->incidentId);
    QString url = app.incidentMgr->getCurMapRunbookUrl(*incident);
    // An empty address stays empty instead of becoming a bare "&i=" parameter.
    if (!url.isEmpty()) {
        url += QStringLiteral("&i=") + incident->incidentId;
    }
    const QList<ItemData> items{ItemData{url, chosen.mapName + QStringLiteral("/") + chosen.runbookName}};
    detach(ResultNotifycation::show(
        this,
        QStringLiteral("Incident is created successfully. To see the details, go to Tessaro by clicking the link:"),
        ResultType::success, items));
}

// Typed text alone is not a choice: without a selected incident the user is warned and the dialog
// stays open. Otherwise the flag goes out as it stands, also when the add-device row is hidden.
QCoro::Task<> DlgSearchIncident::onPressedOk()
{
    if (!_selected) {
        auto warned = MessageBox::warn(QStringLiteral("Please select one incident."));
        co_await std::move(warned);
        co_return;
    }
    _route->pop(QVariant::fromValue(SearchIncidentResult{_selected, _addDevice}));
}

void DlgSearchIncident::mousePressEvent(QMouseEvent* event)
{
    takeFocusFromField();
    QWidget::mousePressEvent(event);
}

// Moves the focus to the page only if the editor has it, so another focused control, such as the
// add-device check box, keeps its focus.
void DlgSearchIncident::takeFocusFromField()
{
    if (_dropdown->editor()->hasFocus()) {
        setFocusPolicy(Qt::ClickFocus);
        setFocus(Qt::MouseFocusReason);
    }
}

// Builds new widgets on each call and hands them to the caller. A running search gives a spinner
// and a short text gives the hint; the other states give the incidents. With an empty field and 2
// results that makes 6 rows: the header, 2 incidents with a divider each, and the row for a new
// incident.
SearchDropdownListView* DlgSearchIncident::buildList()
{
    QList<QWidget*> rows;
    QPointer<DlgSearchIncident> guard(this);
    if (_state == _SearchState::searching) {
        SearchDropdownItemOptions busy;
        busy.content = new SpinnerIndicator(24);
        busy.height = 50;
        rows.append(new SearchDropdownItem(busy));
    } else if (_state == _SearchState::cannotSearch) {
        SearchDropdownItemOptions hint;
        hint.icon = imageLabel(QStringLiteral("info.svg"), 20);
        auto* text = new QLabel(QStringLiteral("Will search when chars more than 3"));
        text->setObjectName(QStringLiteral("incidentSearchHint"));
        hint.content = text;
        hint.height = 40;
        rows.append(new SearchDropdownItem(hint));
    } else {
        if (text().isEmpty() && !_results.isEmpty()) {
            SearchDropdownItemOptions header;
            auto* title = new QLabel(QStringLiteral("Recent Items"));
            title->setObjectName(QStringLiteral("recentItemsHeader"));
            title->setFont(WidgetSpec::textStyle(14, 700));
            header.content = title;
            header.height = 50;
            rows.append(new SearchDropdownItem(header));
        }
        for (const std::shared_ptr<IncidentInfo>& incident : _results) {
            SearchDropdownItemOptions row;
            row.icon = imageLabel(incident->status == 0 ? QStringLiteral("incident_open.svg")
                                                        : QStringLiteral("incident_close.svg"),
                                  30);
            auto* lines = new QWidget;
            auto* column = new QVBoxLayout(lines);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto* id = new ElidedLabel(incident->incidentId);
            id->setObjectName(QStringLiteral("incidentRowId"));
            auto* name = new ElidedLabel(incident->name);
            name->setObjectName(QStringLiteral("incidentRowName"));
            name->setFont(WidgetSpec::textStyle(16));
            column->addWidget(id);
            column->addWidget(name);
            row.content = lines;
            row.height = 50;
            // Holds the incident itself and not its index, so a tap still picks the right one
            // after _results has changed.
            row.onTap = [guard, incident] {
                if (guard) {
                    guard->takeFocusFromField();
                    detach(guard->onSelectIncident(incident));
                }
            };
            rows.append(new SearchDropdownItem(row));
            auto* divider = new QFrame;
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: ") + WidgetSpec::dividerColor().name());
            SearchDropdownItemOptions line;
            line.content = divider;
            line.height = 1;
            line.padding = 0;
            rows.append(new SearchDropdownItem(line));
        }
        SearchDropdownItemOptions add;
        auto* addText = new QLabel(QStringLiteral("--New Incident--"));
        addText->setObjectName(QStringLiteral("newIncidentRow"));
        add.content = addText;
        add.onTap = [guard] {
            if (guard) {
                guard->takeFocusFromField();
                detach(guard->onAddIncident());
            }
        };
        rows.append(new SearchDropdownItem(add));
    }
    return new SearchDropdownListView(rows, _model);
}

// Has to be called after a change to _state, _results or _selected. The add-device row is made
// anew each time, because its presence depends on the selected incident.
void DlgSearchIncident::rebuild()
{
    if (_addDeviceRow) {
        _column->removeWidget(_addDeviceRow);
        // deleteLater() waits for the event loop, so without hide() the old row could still be
        // seen beside the new one.
        _addDeviceRow->hide();
        _addDeviceRow->deleteLater();
        _addDeviceRow = nullptr;
    }
    if (addDeviceRowShown()) {
        _addDeviceRow = new QWidget;
        _addDeviceRow->setObjectName(QStringLiteral("addDeviceRow"));
        auto* row = new QHBoxLayout(_addDeviceRow);
        row->setContentsMargins(80, 0, 0, 0);
        QPointer<DlgSearchIncident> guard(this);
        const QString label = QStringLiteral("Add device (")
                              + StringHelper::ellipses(_data.stDeviceSetting.hostname, hostNameLength)
                              + QStringLiteral(") to this incident.");
        auto* box = new TextCheckBox(label, _addDevice, [guard](bool value) {
            if (guard) {
                guard->setAddDevice(value);
            }
        });
        box->setObjectName(QStringLiteral("addDeviceCheck"));
        row->addWidget(box, 0, Qt::AlignLeft);
        _column->insertWidget(1, _addDeviceRow);
    }
    _dropdown->refreshList();
}

// Cancel closes the route directly with an empty value, while OK goes through onPressedOk(), which
// pops the route itself and can therefore refuse to close. The builder holds its own copy of the
// data for the page.
QCoro::Task<std::optional<SearchIncidentResult>> DlgSearchIncident::show(QWidget* context, ConnectionData data)
{
    DialogBuilder builder = [data](DialogRoute* route) -> QWidget* {
        auto* page = new DlgSearchIncident(route, data);
        QPointer<DlgSearchIncident> guard(page);
        const QList<QWidget*> buttons =
            UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard] {
                if (guard) {
                    detach(guard->onPressedOk());
                }
            });
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Connect to Incident"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<SearchIncidentResult>(std::move(builder), context);
    std::optional<SearchIncidentResult> result = co_await std::move(shown);
    co_return result;
}
