#pragma once

#include "mgr/incident_mgr.h"
#include "model/connection_data.h"
#include "model/search_device_info.h"
#include "net/map_rsp.h"
#include "widget/kit_timer.h"
#include "widget/tq/tq_text_field.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Connection;
class DialogRoute;
class QButtonGroup;
class QLabel;
class SearchDropdown;
class SearchDropdownModel;
class TableViewController;
class TextEditingController;
class WrappedText;

// The small integer field of the automation dialog: digits only, 60 px wide.
// A value outside min..max (a digit string too long for an int counts as
// above max) is not clamped silently: the user is told the range first, then
// the field shows the value brought into range.
class IntergerTextField : public TQTextField {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 60;

    IntergerTextField(int value, std::function<void(int)> onChanged, bool enabled, int max, int min = 0,
                      QWidget* parent = nullptr);

    int max() const { return _max; }
    int min() const { return _min; }

    // The range warning, when needed, then the reported value.
    QCoro::Task<> _onChanged(QString text);

private:
    std::function<void(int)> _report;
    int _max;
    int _min;
};

// "Automate CLI Command Execution": collects devices and the commands each
// one runs, once or repeatedly, and adds them as one CLI node to the runbook
// chosen for the session's incident (a new map with its default runbook when
// none is chosen). The dialog works on a copy of the session's data taken
// when it opens, so a session closed meanwhile takes nothing with it.
class AutomationCommandDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int showRepeatDelayMs = 200;

    AutomationCommandDialog(DialogRoute* route, Connection* connection, QStringList commands,
                            KitTimerFactory timerFactory = {}, QWidget* parent = nullptr);
    ~AutomationCommandDialog() override;

    // Opens the dialog modally; completes when it has closed.
    static QCoro::Task<> show(QWidget* context, Connection* connection, QStringList commands,
                              KitTimerFactory timerFactory = {});

    // The state the dialog edits.
    QList<SearchDeviceInfo> devices;
    QHash<QString, QStringList> deviceCommands;
    std::optional<CurSelectedIncidentInfo> curSelInfo;
    int runOption = 1;
    int repeatTimes = 2;
    int repeatMinutes = 2;
    int repeatSeconds = 0;
    bool showRepeat = false;

    TableViewController* deviceTableController() const { return _deviceTable; }
    TableViewController* commandTableController() const { return _commandTable; }
    TextEditingController* commandText() const { return _commandText; }
    SearchDropdown* commandBox() const { return _commandBox; }
    QWidget* repeatRow() const { return _repeatRow; }
    QButtonGroup* runButtons() const { return _runButtons; }
    QString incidentText() const;
    QString mapRunbookText() const;

    QCoro::Task<> onSearchDevice(SearchDeviceInfo device);
    void _deleteDevice();
    QStringList _getSelectDeviceIds() const;
    QStringList _getCurrCommandList() const;
    QCoro::Task<> _addCommand(QString text);
    QCoro::Task<> _onAddCommand();
    void _onDeleteCommand(int row);
    void _runOptionChange(std::optional<int> value);
    AddCliNodeReq _buildAddCliNodeReq() const;

    // "Run Automation": checks, creates a map and runbook when needed and
    // sends. The dialog closes after a successful send only; after a failure
    // it stays open with everything the user entered.
    QCoro::Task<> onSubmit();
    QCoro::Task<bool> verifyData();
    QCoro::Task<std::optional<CurSelectedIncidentInfo>> _createNewMapRunbook();
    // True when the node was added (and the notification closed).
    QCoro::Task<bool> commitAutoExecution();

signals:
    // A press of "Run Automation" has been handled, whichever way it ended.
    void submitFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildDevices();
    QWidget* buildCommands();
    QWidget* buildRun();
    void refreshHeader();
    void _deviceTableNotify();
    void _addConnectionDevice();
    void releaseInputFocus();

    DialogRoute* _route;
    ConnectionData _data;
    std::shared_ptr<IncidentInfo> _incident;
    QStringList _commands;
    TableViewController* _deviceTable = nullptr;
    TableViewController* _commandTable = nullptr;
    TextEditingController* _commandText = nullptr;
    SearchDropdownModel* _commandModel = nullptr;
    SearchDropdown* _commandBox = nullptr;
    QWidget* _deviceSearch = nullptr;
    WrappedText* _incidentLabel = nullptr;
    WrappedText* _mapLabel = nullptr;
    QWidget* _repeatRow = nullptr;
    QButtonGroup* _runButtons = nullptr;
    QList<IntergerTextField*> _repeatFields;
    std::unique_ptr<KitTimer> _repeatTimer;
    bool _submitting = false;
};
