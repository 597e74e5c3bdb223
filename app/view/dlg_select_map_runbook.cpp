/*
 * Shows one incident with a dropdown of its maps and one of the chosen map's runbooks, and returns
 * the pair picked. The state is _selection: a choice changes it and ends in rebuild, which
 * replaces the form with a new one made from it. The runbook list is read from _selection.mapInfo,
 * so the map has to be written there before a runbook is looked up. OK hands _selection to the
 * route, and show returns it to the caller.
 */
#include "view/dlg_select_map_runbook.h"

#include "app.h"
#include "mgr/incident_mgr.h"
#include "util/string_helper.h"
#include "widget/dialog_route.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 35;
constexpr int labelWidth = 100;
// The incident line shows its whole text as a tooltip from this length on.
constexpr int incidentTooltipLength = 20;

} // namespace

DlgSelectMapRunbook::DlgSelectMapRunbook(DialogRoute* route, IncidentInfo incident, QWidget* parent)
    : QWidget(parent), _route(route), _incident(std::move(incident))
{
    setObjectName(QStringLiteral("DlgSelectMapRunbook"));
    setFixedWidth(420);
    _body = new QVBoxLayout(this);
    _body->setContentsMargins(0, 0, 0, 0);

    // A stored id that none of the incident's maps has leaves the selection empty and the runbook
    // dropdown without entries.
    const QString storedMap =
        app.incidentMgr ? app.incidentMgr->getCurSelMapId(_incident.incidentId).value_or(QString()) : QString();
    for (const IncidentMapInfo& map : _incident.summary.maps) {
        if (map.id == storedMap) {
            _selection.mapId = map.id;
            _selection.mapName = map.name;
            _selection.mapInfo = map;
            // updateRunbookList builds the form itself, so returning here avoids building it a
            // second time below.
            updateRunbookList(map);
            return;
        }
    }
    rebuild();
}

QCoro::Task<std::optional<SelectMapRunbook>> DlgSelectMapRunbook::show(QWidget* context, IncidentInfo incident)
{
    // The builder holds its own copy of the incident, because it is moved into normalShowDialog
    // and creates the page from there.
    DialogBuilder builder = [incident](DialogRoute* route) -> QWidget* {
        auto* page = new DlgSelectMapRunbook(route, incident);
        QPointer<DlgSelectMapRunbook> guard(page);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard] {
            if (guard) {
                guard->onPressedOk();
            }
        });
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Select Map/Runbook"), buttons);
    };
    auto shown = UtilWidgets::normalShowDialog<SelectMapRunbook>(std::move(builder), context);
    std::optional<SelectMapRunbook> chosen = co_await std::move(shown);
    co_return chosen;
}

// The first runbook is taken as the fallback, then a match on the id replaces it: with ids a, b
// and c, asking for b gives b and asking for x leaves a. The map's own fields are not set here, so
// a caller passing another map must first put it in _selection, or the dropdown would list the old
// map's runbooks.
void DlgSelectMapRunbook::updateRunbookList(const IncidentMapInfo& map, QString runbookId)
{
    if (runbookId.isEmpty() && app.incidentMgr) {
        runbookId = app.incidentMgr->getCurSelRunbookpId(_incident.incidentId).value_or(QString());
    }
    _selection.runbookId.clear();
    _selection.runbookName.clear();
    if (!map.runbooks.isEmpty()) {
        _selection.runbookId = map.runbooks.first().id;
        _selection.runbookName = map.runbooks.first().name;
    }
    for (const RunbookInfo& runbook : map.runbooks) {
        if (runbook.id == runbookId) {
            _selection.runbookId = runbook.id;
            _selection.runbookName = runbook.name;
            break;
        }
    }
    rebuild();
}

// The index counts in the order of summary.maps, the order in which rebuild lists the names, so
// two maps with the same name stay distinct. An index outside the list changes nothing.
void DlgSelectMapRunbook::_onSelectMap(int index)
{
    if (index < 0 || index >= _incident.summary.maps.size()) {
        return;
    }
    const IncidentMapInfo map = _incident.summary.maps.at(index);
    _selection.mapId = map.id;
    _selection.mapName = map.name;
    _selection.mapInfo = map;
    // A map with an id gets a fresh id here, which no runbook has: the map's
    // first runbook is chosen.
    updateRunbookList(map, IncidentMgr::genDefaultRunbookId(map.id));
}

void DlgSelectMapRunbook::_onSelectRunbook(int index)
{
    const QList<RunbookInfo>& runbooks = _selection.mapInfo.runbooks;
    if (index < 0 || index >= runbooks.size()) {
        return;
    }
    _selection.runbookId = runbooks.at(index).id;
    _selection.runbookName = runbooks.at(index).name;
    rebuild();
}

void DlgSelectMapRunbook::onPressedOk()
{
    _route->pop(QVariant::fromValue(_selection));
}

void DlgSelectMapRunbook::rebuild()
{
    // The old form may hold the dropdown whose callback is running right now, so it is deleted
    // later from the event loop and not at once. Until then it has to be hidden, since removing a
    // widget from a layout does not hide it.
    if (_form) {
        _body->removeWidget(_form);
        _form->hide();
        _form->deleteLater();
    }
    const QString incidentText = _incident.name + QStringLiteral("(") + _incident.incidentId + QStringLiteral(")");
    auto* incidentLine = new WrappedText(incidentText, incidentTooltipLength);
    incidentLine->setObjectName(QStringLiteral("selectIncident"));

    QStringList mapNames;
    for (const IncidentMapInfo& map : _incident.summary.maps) {
        mapNames.append(map.name);
    }
    QPointer<DlgSelectMapRunbook> guard(this);
    PopupDropdown::Options mapOptions;
    mapOptions.onSelectedIndex = [guard](int index) {
        if (guard) {
            guard->_onSelectMap(index);
        }
    };
    _mapDropdown = new PopupDropdown(mapNames, StringHelper::ellipses(_selection.mapName, mapNameLength), mapOptions);
    _mapDropdown->setObjectName(QStringLiteral("selectMap"));

    QStringList runbookNames;
    for (const RunbookInfo& runbook : _selection.mapInfo.runbooks) {
        runbookNames.append(runbook.name);
    }
    PopupDropdown::Options runbookOptions;
    runbookOptions.onSelectedIndex = [guard](int index) {
        if (guard) {
            guard->_onSelectRunbook(index);
        }
    };
    _runbookDropdown = new PopupDropdown(runbookNames, _selection.runbookName, runbookOptions);
    _runbookDropdown->setObjectName(QStringLiteral("selectRunbook"));

    const QList<DialogItem> items{
        {QStringLiteral("Incident:"), nullptr, incidentLine},
        {QStringLiteral("Map:"), nullptr, _mapDropdown},
        {QStringLiteral("Runbook:"), nullptr, _runbookDropdown},
    };
    _form = new DialogItems(items, rowHeight, labelWidth);
    _body->addWidget(_form);
}
