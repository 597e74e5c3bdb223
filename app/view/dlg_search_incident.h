#pragma once

#include "model/connection_data.h"
#include "model/incident_info.h"
#include "net/web_rsp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class DialogRoute;
class QVBoxLayout;
class SearchDropdown;
class SearchDropdownListView;
class SearchDropdownModel;
class TextEditingController;


// What the incident search closes with: the chosen incident and whether the
// session's device is to be added to it.
struct SearchIncidentResult {
    std::shared_ptr<IncidentInfo> incident;
    bool addDevice = true;
};
Q_DECLARE_METATYPE(SearchIncidentResult)

// "Connect to Incident": picks the incident of a session among the recent
// incidents of its domain, the server's incidents found by name or id, or a
// new one. Listings run one at a time as far as the user sees: a listing that
// ends after a newer one started is dropped.
class DlgSearchIncident : public QWidget {
    Q_OBJECT
public:
    enum class _SearchState { none, searching, searched, cannotSearch };

    static constexpr int minSearchLength = 3;
    static constexpr int maxRecent = 10;
    static constexpr int hostNameLength = 20;

    DlgSearchIncident(DialogRoute* route, ConnectionData data, QWidget* parent = nullptr);
    ~DlgSearchIncident() override;

    static QCoro::Task<std::optional<SearchIncidentResult>> show(QWidget* context, ConnectionData data);

    // The search handler, by the length of the text: server search, hint, or
    // the recent incidents.
    QCoro::Task<> onSearch();
    // Reloads the incident, then makes it the selection and the text.
    QCoro::Task<> onSelectIncident(std::shared_ptr<IncidentInfo> incident);
    // "--New Incident--": the create dialog, then the new incident is selected.
    QCoro::Task<> onAddIncident();
    QCoro::Task<> onPressedOk();
    // The clear button: empty text, and the recent incidents at once.
    void onClear();

    _SearchState state() const { return _state; }
    const QList<std::shared_ptr<IncidentInfo>>& results() const { return _results; }
    std::shared_ptr<IncidentInfo> selected() const { return _selected; }
    bool addDevice() const { return _addDevice; }
    void setAddDevice(bool value);
    bool addDeviceRowShown() const;
    QString text() const;
    // Puts the text in the field as a program would: no search starts.
    void setSearchText(const QString& text);
    SearchDropdown* searchField() const { return _dropdown; }
    // The list as it would be drawn now (tests read its rows).
    SearchDropdownListView* buildList();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Listing {
        std::optional<QList<std::shared_ptr<IncidentInfo>>> incidents; // none: nothing changes
        std::optional<WebExeption> failure;
    };
    static QCoro::Task<Listing> searchServer(ConnectionData data, QString text);
    static QCoro::Task<Listing> loadRecent(ConnectionData data);
    void rebuild();
    void takeFocusFromField();

    DialogRoute* _route;
    ConnectionData _data;
    TextEditingController* _searchEditController;
    SearchDropdownModel* _model;
    SearchDropdown* _dropdown;
    QWidget* _addDeviceRow = nullptr;
    QVBoxLayout* _column;
    QList<std::shared_ptr<IncidentInfo>> _results;
    std::shared_ptr<IncidentInfo> _selected;
    bool _addDevice = true;
    _SearchState _state = _SearchState::none;
    // Each listing and each selection takes a number; only the newest one's
    // answer is used.
    int _listGeneration = 0;
    int _selectGeneration = 0;
    // The text that choosing an incident put in the field: it is not searched.
    std::optional<QString> _chosenText;
};
