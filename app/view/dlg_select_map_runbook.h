#pragma once

#include "model/incident_info.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class DialogRoute;
class PopupDropdown;
class QVBoxLayout;

// The map and runbook chosen in the dialog; empty texts where nothing is chosen.
struct SelectMapRunbook {
    QString mapId;
    QString mapName;
    IncidentMapInfo mapInfo;
    QString runbookId;
    QString runbookName;
};

// The "Select Map/Runbook" dialog: chooses, for one incident, the map of its
// summary and a runbook of that map that posts go to. It starts from the
// choice the incident manager keeps and stores nothing: the caller stores
// what it returns.
class DlgSelectMapRunbook : public QWidget {
    Q_OBJECT
public:
    static constexpr int mapNameLength = 30;

    DlgSelectMapRunbook(DialogRoute* route, IncidentInfo incident, QWidget* parent = nullptr);

    // Opens the dialog over the context; the choice on "OK", none on
    // "Cancel" or the close button.
    static QCoro::Task<std::optional<SelectMapRunbook>> show(QWidget* context, IncidentInfo incident);

    // Chooses the map's runbook with that id (the incident's stored runbook
    // when empty), else the map's first one, else none.
    void updateRunbookList(const IncidentMapInfo& map, QString runbookId = {});

    const SelectMapRunbook& selection() const { return _selection; }
    const IncidentInfo& incident() const { return _incident; }
    PopupDropdown* mapDropdown() const { return _mapDropdown; }
    PopupDropdown* runbookDropdown() const { return _runbookDropdown; }

    void onPressedOk();

private:
    void _onSelectMap(int index);
    void _onSelectRunbook(int index);
    void rebuild();

    DialogRoute* _route;
    IncidentInfo _incident;
    SelectMapRunbook _selection;
    QVBoxLayout* _body = nullptr;
    QWidget* _form = nullptr;
    PopupDropdown* _mapDropdown = nullptr;
    PopupDropdown* _runbookDropdown = nullptr;
};
