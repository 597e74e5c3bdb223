/*
 * Collects devices and the commands to run on them, then adds one CLI node for them to a runbook
 * on the server. Picked devices go into devices and typed or chosen commands into deviceCommands,
 * keyed by device id; the command table is only a view, rebuilt from the device selection by
 * _deviceTableNotify. onSubmit checks the input, creates a map and runbook when none is selected,
 * sends the node and closes the dialog on success. Handlers and coroutines hold a QPointer to the
 * dialog and check it after waits, since it can be closed meanwhile.
 */
#include "view/automation_command_dialog.h"

#include "app.h"
#include "compare/compare_pane_controller.h"
#include "mgr/connection_mgr.h"
#include "mgr/device_icon_mgr.h"
#include "model/incident_info.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "view/result_notifycation.h"
#include "view/search_device_drop_down.h"
#include "widget/dialog_route.h"
#include "widget/search_dropdown.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/table_view.h"
#include "widget/tq/tq_controls.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSvgWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>
#include <limits>

namespace {

// Shared by the table cells and the header values, so both show tooltips from the same length on.
constexpr int tooltipFrom = 30;

// Where a digit string lands against the range: its value when it fits an
// int, else "above" (a number that long is beyond any maximum).
struct ParsedInt {
    int value = 0;
    bool above = false;
};

// Adds up the digits in a long long and stops at the first value beyond int, so the sum itself
// cannot overflow: "2147483648" sets above on its last digit, "75" gives 75. Empty text gives 0.
ParsedInt parseDigits(const QString& text)
{
    ParsedInt parsed;
    long long value = 0;
    for (const QChar c : text) {
        if (!c.isDigit()) {
            return {}; // unreadable: 0
        }
        value = value * 10 + c.digitValue();
        if (value > std::numeric_limits<int>::max()) {
            parsed.above = true;
            return parsed;
        }
    }
    parsed.value = int(value);
    return parsed;
}

TQTextFieldOptions integerOptions(int value, bool enabled)
{
    TQTextFieldOptions options;
    options.text = QString::number(value);
    options.keyboardType = Qt::ImhDigitsOnly;
    // The pattern also matches empty text, which parseDigits reads as 0, so a cleared field
    // reports 0.
    options.inputFilter = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")));
    options.enabled = enabled;
    return options;
}

QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Themes::defaultTextStyle());
    return label;
}

QWidget* imageOf(const QString& file, int size)
{
    auto* svg = new QSvgWidget(assetImage(file));
    svg->setFixedSize(size, size);
    return svg;
}

// One table cell: an icon and one line of text, the whole text as tooltip
// from 30 characters on.
QWidget* iconTextCell(QWidget* icon, const QString& text)
{
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(icon);
    auto* label = new ElidedLabel(text);
    label->setFont(Themes::defaultTextStyle());
    if (text.size() >= tooltipFrom) {
        label->setToolTip(text);
    }
    row->addWidget(label, 1);
    return cell;
}

QWidget* deviceIcon(int subType)
{
    auto* icon = new QLabel;
    icon->setFixedSize(32, 32);
    // Without an icon manager the label stays blank but keeps its size, so the names in the table
    // still line up.
    if (app.deviceIconMgr) {
        icon->setPixmap(QPixmap::fromImage(app.deviceIconMgr->getImageBySubType(subType, 32, 32)));
    }
    icon->setScaledContents(true);
    return icon;
}

TableRow deviceRow(const SearchDeviceInfo& device)
{
    TableRow row;
    const int subType = device.subType;
    const QString name = device.name;
    // The cell is described by a function that builds its widget. It captures copies of the type
    // and name, so it stays usable after the device has left the list.
    row.insert(QStringLiteral("device"),
               QVariant::fromValue(TableCellControl{[subType, name] { return iconTextCell(deviceIcon(subType), name); }}));
    row.insert(QStringLiteral("name"), name);
    return row;
}

TableRow commandRow(const QString& command)
{
    TableRow row;
    row.insert(QStringLiteral("command"), QVariant::fromValue(TableCellControl{[command] {
                   return iconTextCell(imageOf(QStringLiteral("command.svg"), 20), command);
               }}));
    row.insert(QStringLiteral("text"), command);
    return row;
}

// A device picked in the search goes to the dialog while it is open.
QCoro::Task<> pickDevice(QPointer<AutomationCommandDialog> dialog, SearchDeviceInfo device)
{
    if (!dialog) {
        co_return;
    }
    auto adding = dialog->onSearchDevice(device);
    co_await std::move(adding);
}

} // namespace

// ---- IntergerTextField -------------------------------------------------------

IntergerTextField::IntergerTextField(int value, std::function<void(int)> onChanged, bool enabled, int max, int min,
                                     QWidget* parent)
    : TQTextField(integerOptions(value, enabled), parent), _report(std::move(onChanged)), _max(max), _min(min)
{
    setFixedWidth(fieldWidth);
    QPointer<IntergerTextField> self(this);
    // textEdited is emitted for the user's edits and not for QLineEdit::setText, so a value set by
    // the program does not count as a change.
    connect(lineEdit(), &QLineEdit::textEdited, this, [self](const QString& text) {
        if (self) {
            detach(self->_onChanged(text));
        }
    });
}

// Reports each edit as a number. With a maximum of 59, typing 75 shows the warning first, then
// puts 59 in the field and reports 59. The text is taken by value because the coroutine can
// outlive the signal's argument while the warning is open.
QCoro::Task<> IntergerTextField::_onChanged(QString text)
{
    QPointer<IntergerTextField> self(this);
    const ParsedInt parsed = parseDigits(text);
    int value = parsed.value;
    if (parsed.above || value > _max || value < 0) {
        auto warning = UtilWidgets::msgBox(this, QStringLiteral("Enter an integer between %1 and %2.").arg(_min).arg(_max));
        co_await std::move(warning);
        // The field can be deleted while the warning is open; its members are off limits until
        // this check.
        if (!self) {
            co_return;
        }
        // A number too long for int arrives here as 0 with above set, so it is not negative and
        // becomes the maximum.
        value = value < 0 ? 0 : _max;
        setText(QString::number(value));
    }
    if (_report) {
        _report(value);
    }
}

// ---- AutomationCommandDialog -----------------------------------------------

AutomationCommandDialog::AutomationCommandDialog(DialogRoute* route, Connection* connection, QStringList commands,
                                                 KitTimerFactory timerFactory, QWidget* parent)
    : QWidget(parent), _route(route), _commands(std::move(commands)), _repeatTimer(makeKitTimer(timerFactory))
{
    setObjectName(QStringLiteral("AutomationCommandDialog"));
    setFixedWidth(760);
    // The connection is read only in this constructor; what is needed later is copied. It must
    // happen before the build calls below, because buildDevices limits its search with _data and
    // offers the incident's devices.
    if (connection) {
        _data = connection->connectionData;
        _incident = connection->incident;
    }
    // The table controllers, the command text and the dropdown model must exist before the build
    // calls, which hand them to the widgets they create.
    _deviceTable = new TableViewController({TableHader{QStringLiteral("Device"), QStringLiteral("device"), 100}}, {},
                                           this);
    _commandTable = new TableViewController({TableHader{QStringLiteral("Command"), QStringLiteral("command"), 100}},
                                            {}, this);
    _commandText = new TextEditingController(QString(), this);
    _commandModel = new SearchDropdownModel(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    auto* halves = new QHBoxLayout;
    halves->setSpacing(16);
    halves->addWidget(buildDevices(), 1);
    halves->addWidget(buildCommands(), 1);
    column->addLayout(halves, 1);
    column->addWidget(buildRun());

    // Adding the connection's device also selects its row. That has to come before the command
    // below, because _addCommand works on the selected devices and would otherwise ask the user to
    // select one.
    _addConnectionDevice();
    if (connection && connection->cmparePaneController) {
        const ComparePaneController& pane = *connection->cmparePaneController;
        // The index is checked at both ends, so a pane with no selection, or with one past the end
        // of its list, adds no command.
        if (pane.selCmdIndex >= 0 && pane.selCmdIndex < pane.cmdList.size()) {
            const QString selected = pane.cmdList.at(pane.selCmdIndex).command;
            if (!selected.isEmpty()) {
                detach(_addCommand(selected));
            }
        }
    }
    if (_incident && app.incidentMgr && app.incidentMgr->curSelectedInfos.contains(_incident->incidentId)) {
        curSelInfo = app.incidentMgr->curSelectedInfos.value(_incident->incidentId);
    }
    // Runs after the incident and the selected map are known; until then the two header labels are
    // empty placeholders.
    refreshHeader();
    // From here on the controller's changed signal rebuilds the command table. The command added
    // above needed no signal, since _addCommand calls _deviceTableNotify itself.
    connect(_deviceTable, &TableViewController::changed, this, &AutomationCommandDialog::_deviceTableNotify);

    QPointer<AutomationCommandDialog> self(this);
    // The Repeat row stays hidden until the timer fires. The handler is set before the start, so a
    // timeout cannot come without one.
    _repeatTimer->onTimeout = [self] {
        if (self) {
            self->showRepeat = true;
            self->_repeatRow->setVisible(true);
        }
    };
    _repeatTimer->start(showRepeatDelayMs);
}

AutomationCommandDialog::~AutomationCommandDialog()
{
    // The controller is a child object, deleted by the base class after this class's own members
    // are gone. A changed signal at that point would run _deviceTableNotify on destroyed lists.
    disconnect(_deviceTable, nullptr, this, nullptr);
}

QWidget* AutomationCommandDialog::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("automationHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(imageOf(QStringLiteral("automate_cli_command_execution.svg"), 48));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* incidentRow = new QHBoxLayout;
    incidentRow->addWidget(plainLabel(QStringLiteral("Share to Incident: ")));
    _incidentLabel = new WrappedText(QString(), tooltipFrom);
    _incidentLabel->setObjectName(QStringLiteral("automationIncident"));
    incidentRow->addWidget(_incidentLabel, 1);
    texts->addLayout(incidentRow);
    auto* mapRow = new QHBoxLayout;
    mapRow->addWidget(plainLabel(QStringLiteral("Map/Runbook: ")));
    _mapLabel = new WrappedText(QString(), tooltipFrom);
    _mapLabel->setObjectName(QStringLiteral("automationMapRunbook"));
    mapRow->addWidget(_mapLabel, 1);
    texts->addLayout(mapRow);
    row->addLayout(texts, 1);
    return header;
}

QString AutomationCommandDialog::incidentText() const
{
    if (!_incident) {
        return QStringLiteral("None");
    }
    return _incident->name + QLatin1Char('(') + _incident->incidentId + QLatin1Char(')');
}

// Also forms the start of the link label in commitAutoExecution, so curSelInfo has to be set
// before the node is sent.
QString AutomationCommandDialog::mapRunbookText() const
{
    if (!curSelInfo) {
        return QStringLiteral("None");
    }
    return curSelInfo->mapName + QLatin1Char('/') + curSelInfo->runbookName;
}

void AutomationCommandDialog::refreshHeader()
{
    // The one-line values are rebuilt with their texts (and tooltips).
    const auto replace = [](WrappedText*& label, const QString& text) {
        auto* fresh = new WrappedText(text, tooltipFrom);
        fresh->setObjectName(label->objectName());
        fresh->setFont(Themes::defaultTextStyle());
        if (QLayout* layout = label->parentWidget() ? label->parentWidget()->layout() : nullptr) {
            // The labels sit in rows nested inside the header's layout, hence the recursive
            // search. replaceWidget hands back the old layout item, which then belongs to the
            // caller and is deleted here.
            delete layout->replaceWidget(label, fresh, Qt::FindChildrenRecursively);
        }
        // The layout no longer holds the old label, so it is deleted separately. The member then
        // points to the new one, which the next refresh replaces in the same way.
        label->deleteLater();
        label = fresh;
    };
    replace(_incidentLabel, incidentText());
    replace(_mapLabel, mapRunbookText());
}

QWidget* AutomationCommandDialog::buildDevices()
{
    auto* half = new QWidget;
    auto* column = new QVBoxLayout(half);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(plainLabel(QStringLiteral("Add Devices:")));
    QPointer<AutomationCommandDialog> guard(this);
    SearchDeviceDropDownOptions search;
    search.tenantId = _data.tenantId;
    search.domainId = _data.domainId;
    if (_incident) {
        search.connectDeviceList = _incident->summary.devices;
    }
    search.connectItemTitle = QStringLiteral("Incident Deivces");
    search.placeholder = QStringLiteral("Enter Device Name or IP...");
    search.listWidth = 300;
    auto* dropDown = new SearchDeviceDropDown(15, [guard](SearchDeviceInfo device) { return pickDevice(guard, device); },
                                              search);
    dropDown->setObjectName(QStringLiteral("automationDeviceSearch"));
    _deviceSearch = dropDown;
    column->addWidget(dropDown);
    QPointer<AutomationCommandDialog> self(this);
    TableViewOptions options;
    options.showTitle = false;
    // The clicked row is ignored: Delete removes all selected devices, unlike the command table's
    // menu, which works on the row it was opened for.
    options.contextMenuBuilder = [self](int) {
        return QList<TQMenuItem>{TQMenuItem{QStringLiteral("Delete"), nullptr, [self] {
                                                if (self) {
                                                    self->_deleteDevice();
                                                }
                                            }}};
    };
    auto* table = new TableView(_deviceTable, options);
    table->setObjectName(QStringLiteral("automationDeviceTable"));
    table->setMinimumHeight(200);
    column->addWidget(table, 1);
    return half;
}

QWidget* AutomationCommandDialog::buildCommands()
{
    auto* half = new QWidget;
    auto* column = new QVBoxLayout(half);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // A blank line in place of the other half's "Add Devices:" label, so that the two input boxes
    // start at the same height.
    column->addWidget(plainLabel(QStringLiteral(" ")));
    auto* boxRow = new QHBoxLayout;
    boxRow->setSpacing(6);
    QPointer<AutomationCommandDialog> self(this);
    SearchDropdownOptions options;
    options.enableSearch = false;
    options.listWidth = 300;
    // The dropdown and the list view made by the builder below are given the same model.
    options.model = _commandModel;
    options.onSubmitted = [self](const QString&) {
        if (self) {
            detach(self->_onAddCommand());
        }
    };
    const QStringList offered = _commands;
    SearchDropdownModel* model = _commandModel;
    // The builder makes new item widgets on each call, so it keeps its own copies of the offered
    // commands and guards the dialog for the tap handlers.
    auto builder = [self, offered, model]() -> SearchDropdownListView* {
        QList<QWidget*> rows;
        for (const QString& command : offered) {
            SearchDropdownItemOptions item;
            item.icon = imageOf(QStringLiteral("command.svg"), 16);
            auto* text = new ElidedLabel(command);
            text->setFont(Themes::defaultTextStyle());
            item.content = text;
            item.onTap = [self, command] {
                if (self) {
                    // Focus leaves the input before the command is added, unlike the Add button's
                    // path, where _onAddCommand puts the focus back in the box.
                    self->releaseInputFocus();
                    detach(self->_addCommand(command));
                }
            };
            rows.append(new SearchDropdownItem(item));
        }
        return new SearchDropdownListView(rows, model);
    };
    _commandBox = new SearchDropdown(
        builder, _commandText, [] {}, []() -> QCoro::Task<> { co_return; }, QStringLiteral("Enter Command..."), options);
    _commandBox->setObjectName(QStringLiteral("automationCommandBox"));
    boxRow->addWidget(_commandBox, 1);
    auto* add = UtilWidgets::defaultButton([self] {
        if (self) {
            detach(self->_onAddCommand());
        }
    }, QStringLiteral("Add Command"));
    add->setObjectName(QStringLiteral("automationAddCommand"));
    boxRow->addWidget(add);
    column->addLayout(boxRow);
    TableViewOptions tableOptions;
    tableOptions.showTitle = false;
    tableOptions.contextMenuBuilder = [self](int row) {
        // The row is fixed when the menu is built and the list may change before the click, so
        // _onDeleteCommand checks it against the current list.
        return QList<TQMenuItem>{TQMenuItem{QStringLiteral("Delete"), nullptr, [self, row] {
                                                if (self) {
                                                    self->_onDeleteCommand(row);
                                                }
                                            }}};
    };
    auto* table = new TableView(_commandTable, tableOptions);
    table->setObjectName(QStringLiteral("automationCommandTable"));
    table->setMinimumHeight(200);
    column->addWidget(table, 1);
    return half;
}

QWidget* AutomationCommandDialog::buildRun()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(6);
    // Button ids double as the values of runOption: 1 runs once, 2 repeats. _runOptionChange and
    // _buildAddCliNodeReq rely on these numbers.
    _runButtons = new QButtonGroup(this);
    auto* once = new QRadioButton(QStringLiteral("Once"));
    once->setObjectName(QStringLiteral("automationOnce"));
    once->setFont(Themes::defaultTextStyle());
    once->setChecked(runOption == 1);
    _runButtons->addButton(once, 1);
    column->addWidget(once);

    _repeatRow = new QWidget;
    _repeatRow->setObjectName(QStringLiteral("automationRepeatRow"));
    auto* row = new QHBoxLayout(_repeatRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* repeat = new QRadioButton(QStringLiteral("Repeat"));
    repeat->setObjectName(QStringLiteral("automationRepeat"));
    repeat->setFont(Themes::defaultTextStyle());
    _runButtons->addButton(repeat, 2);
    row->addWidget(repeat);
    QPointer<AutomationCommandDialog> self(this);
    // Makes one number field bound to one int member through a member pointer. The inner function
    // captures that pointer by value because it lives as long as the field, while the outer one is
    // used only inside buildRun.
    const auto field = [&](int value, int max, int AutomationCommandDialog::*target, const char* name) {
        auto* f = new IntergerTextField(value, [self, target](int v) {
            if (self) {
                (*self).*target = v;
            }
        }, runOption == 2, max);
        f->setObjectName(QLatin1String(name));
        _repeatFields.append(f);
        return f;
    };
    row->addWidget(field(repeatTimes, 1000, &AutomationCommandDialog::repeatTimes, "automationRepeatTimes"));
    row->addWidget(plainLabel(QStringLiteral("times,every")));
    row->addWidget(field(repeatMinutes, 60, &AutomationCommandDialog::repeatMinutes, "automationRepeatMinutes"));
    row->addWidget(plainLabel(QStringLiteral("minutes")));
    row->addWidget(field(repeatSeconds, 59, &AutomationCommandDialog::repeatSeconds, "automationRepeatSeconds"));
    row->addWidget(plainLabel(QStringLiteral("seconds")));
    row->addStretch(1);
    // The row's place is kept from the start, so the dialog does not grow
    // (and scroll) when the row appears.
    QSizePolicy keep = _repeatRow->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _repeatRow->setSizePolicy(keep);
    _repeatRow->setVisible(showRepeat);
    column->addWidget(_repeatRow);
    // idClicked comes from user clicks, not from setChecked, so _runOptionChange can check a
    // button without being called again.
    connect(_runButtons, &QButtonGroup::idClicked, this, [self](int id) {
        if (self) {
            self->_runOptionChange(id);
        }
    });
    auto* group = new GroupBox(QStringLiteral("Run"), body);
    group->setObjectName(QStringLiteral("automationRunGroup"));
    return group;
}

// No value means Once. The repeat fields are only disabled then, not reset, so their numbers are
// still there when the user goes back to Repeat.
void AutomationCommandDialog::_runOptionChange(std::optional<int> value)
{
    runOption = value.value_or(1);
    if (QAbstractButton* button = _runButtons->button(runOption)) {
        button->setChecked(true);
    }
    for (IntergerTextField* f : _repeatFields) {
        f->editor()->setEnabled(runOption == 2);
    }
}

// Goes through onSearchDevice like a searched device, so the same duplicate check applies and the
// new row ends up selected.
void AutomationCommandDialog::_addConnectionDevice()
{
    SearchDeviceInfo own;
    own.id = _data.stDeviceSetting.devId;
    own.name = _data.stDeviceSetting.hostname;
    own.IP = _data.stDeviceSetting.manageIp;
    own.domainId = _data.domainId;
    own.mainType = _data.mainType;
    own.subType = _data.subType;
    detach(onSearchDevice(own));
}

QCoro::Task<> AutomationCommandDialog::onSearchDevice(SearchDeviceInfo device)
{
    std::cout << device.name.toStdString() << std::endl;
    // Devices are compared by id alone. Picking one that is already listed leaves the list and the
    // selection as they are.
    const bool listed = std::any_of(devices.cbegin(), devices.cend(),
                                    [&device](const SearchDeviceInfo& d) { return d.id == device.id; });
    if (listed) {
        co_return;
    }
    // The list grows before the table does: a row's index is also its index in devices, and a
    // change signal from the table makes _getSelectDeviceIds look the new row up there.
    devices.append(device);
    const int index = _deviceTable->addRows(deviceRow(device));
    // Only the new device stays selected, so the next command goes to it and not to those selected
    // before.
    _deviceTable->clearSelect();
    _deviceTable->setSelected(index, true);
}

// Translates selected rows to device ids. This holds as long as devices and the table keep the
// same order; a row index with no matching device is skipped.
QStringList AutomationCommandDialog::_getSelectDeviceIds() const
{
    QStringList ids;
    for (int index : _deviceTable->getAllSelected()) {
        if (index >= 0 && index < devices.size()) {
            ids.append(devices.at(index).id);
        }
    }
    return ids;
}

// Returns the commands that all selected devices share, in the first device's order. With "show
// version" and "show clock" on one device and "show clock" and "show users" on another, the result
// is "show clock".
QStringList AutomationCommandDialog::_getCurrCommandList() const
{
    const QStringList ids = _getSelectDeviceIds();
    // The early return also protects ids.first() and the cbegin() + 1 below, which need at least
    // one id.
    if (ids.isEmpty()) {
        return {};
    }
    QStringList out;
    for (const QString& command : deviceCommands.value(ids.first())) {
        // The first device supplied the command, so the test starts at the second. With one device
        // selected there is nothing to test and its whole list is returned.
        const bool everywhere = std::all_of(ids.cbegin() + 1, ids.cend(), [this, &command](const QString& id) {
            return deviceCommands.value(id).contains(command);
        });
        if (everywhere) {
            out.append(command);
        }
    }
    return out;
}

// Rows are written in the order of _getCurrCommandList; _onDeleteCommand depends on that when it
// turns a row back into a command.
void AutomationCommandDialog::_deviceTableNotify()
{
    QList<TableRow> rows;
    for (const QString& command : _getCurrCommandList()) {
        rows.append(commandRow(command));
    }
    _commandTable->updateRows(rows);
}

void AutomationCommandDialog::_deleteDevice()
{
    QList<int> indexes = _deviceTable->getAllSelected();
    // Highest index first, so a removal does not shift the rows still to be removed: for rows 1
    // and 3, removing 1 first would turn the old row 3 into row 2.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    for (int index : indexes) {
        if (index >= 0 && index < devices.size()) {
            // The device's commands go with it; left behind, they would still count in verifyData.
            // This comes first because the id is read from the entry that the next line removes.
            deviceCommands.remove(devices.at(index).id);
            devices.removeAt(index);
        }
    }
    QList<TableRow> rows;
    for (const SearchDeviceInfo& device : devices) {
        rows.append(deviceRow(device));
    }
    _deviceTable->updateRows(rows);
}

// Adds the text to each selected device and skips those that already have it, so a command appears
// once per device. Empty text is ignored without a message; with no device selected the user is
// warned and nothing changes.
QCoro::Task<> AutomationCommandDialog::_addCommand(QString text)
{
    if (text.isEmpty()) {
        co_return;
    }
    std::cout << "add command:" << text.toStdString() << std::endl;
    const QStringList ids = _getSelectDeviceIds();
    if (ids.isEmpty()) {
        auto warning = UtilWidgets::msgBox(this, QStringLiteral("Please select device first"));
        co_await std::move(warning);
        co_return;
    }
    for (const QString& id : ids) {
        QStringList& list = deviceCommands[id];
        if (!list.contains(text)) {
            list.append(text);
        }
    }
    // The selection has not changed, so the command table is refreshed directly instead of waiting
    // for the device table's signal.
    _deviceTableNotify();
}

QCoro::Task<> AutomationCommandDialog::_onAddCommand()
{
    QPointer<AutomationCommandDialog> self(this);
    auto adding = _addCommand(_commandText->text());
    co_await std::move(adding);
    // A warning may have been open during the wait, so the dialog is checked before its command
    // box gets the focus back.
    if (self) {
        _commandBox->editor()->setFocus(Qt::OtherFocusReason);
    }
}

void AutomationCommandDialog::_onDeleteCommand(int row)
{
    // The shared list is computed again because the table stores no link from a row to its
    // command.
    const QStringList current = _getCurrCommandList();
    if (row < 0 || row >= current.size()) {
        return;
    }
    const QString command = current.at(row);
    // Removes the command from the selected devices; one that is not selected keeps its copy.
    for (const QString& id : _getSelectDeviceIds()) {
        // Checked first because operator[] would create an empty entry for a device that has no
        // commands.
        if (deviceCommands.contains(id)) {
            deviceCommands[id].removeAll(command);
        }
    }
    _deviceTableNotify();
}

// Covers all listed devices, selected or not; a device without commands is sent with an empty
// list. onSubmit makes sure that a map and runbook are set before this runs.
AddCliNodeReq AutomationCommandDialog::_buildAddCliNodeReq() const
{
    AddCliNodeReq req;
    if (curSelInfo) {
        req.mapId = curSelInfo->mapId;
        req.runbookId = curSelInfo->runbookId;
    }
    for (const SearchDeviceInfo& device : devices) {
        req.retrieveItems.append(
            CliNodeRetrieveItem{device.id, device.name, device.subType, deviceCommands.value(device.id)});
    }
    if (runOption == 2) {
        // The interval is sent in seconds: 5 minutes and 30 seconds become 330, and the fields'
        // upper limits of 60 and 59 give 3659.
        req.options = CliNodeOptions{false, repeatTimes, repeatMinutes * 60 + repeatSeconds};
    } else {
        req.options = CliNodeOptions{true, 0, 0};
    }
    return req;
}

// Counting commands is enough to cover devices too: _addCommand makes entries only for selected
// devices, and _deleteDevice drops the entry with the device.
QCoro::Task<bool> AutomationCommandDialog::verifyData()
{
    qsizetype total = 0;
    for (const QStringList& list : std::as_const(deviceCommands)) {
        total += list.size();
    }
    if (total > 0) {
        co_return true;
    }
    auto warning = UtilWidgets::msgBox(this, QStringLiteral("Please add at least one device and one command."));
    co_await std::move(warning);
    co_return false;
}

namespace {

// Tells the dialog that a press of "Run Automation" was handled, on every way out.
struct SubmitAttempt {
    QPointer<AutomationCommandDialog> dialog;
    // Points at the dialog's own _submitting flag, so it may be written only while the dialog
    // exists.
    bool* running;
    // As a local of the onSubmit coroutine, this object is destroyed on each co_return and also
    // when an exception leaves the body. The flag is cleared before the signal, so a listener can
    // already start another run.
    ~SubmitAttempt()
    {
        if (dialog) {
            *running = false;
            emit dialog->submitFinished();
        }
    }
};

} // namespace

QCoro::Task<> AutomationCommandDialog::onSubmit()
{
    if (_submitting) {
        co_return; // one run at a time: a second press would send the node twice
    }
    // Set before the first wait, because the button can be pressed again while a message box or a
    // request is pending.
    _submitting = true;
    QPointer<AutomationCommandDialog> self(this);
    const SubmitAttempt attempt{self, &_submitting};
    auto verifying = verifyData();
    const bool valid = co_await std::move(verifying);
    if (!self || !valid) {
        co_return;
    }
    // The node needs both ids, so an empty one counts as no selection and leads to the question
    // below.
    if (!curSelInfo || curSelInfo->mapId.isEmpty() || curSelInfo->runbookId.isEmpty()) {
        MsgBoxOptions options;
        options.title = QStringLiteral("Confirmation");
        options.yesno = true;
        auto asking = UtilWidgets::msgBox(this,
                                          QStringLiteral("A map and runbook will be automatically created due to no "
                                                         "selected map/runbook. Are you sure you want to continue?"),
                                          options);
        const bool yes = co_await std::move(asking);
        if (!self || !yes) {
            co_return;
        }
        auto creating = _createNewMapRunbook();
        const std::optional<CurSelectedIncidentInfo> created = co_await std::move(creating);
        if (!self || !created) {
            co_return;
        }
        // Kept in the dialog, so a second try after a failed send uses this map and runbook
        // instead of creating another pair.
        curSelInfo = created;
        refreshHeader();
    }
    auto committing = commitAutoExecution();
    const bool sent = co_await std::move(committing);
    // When sending fails the dialog stays open with its devices and commands, and the user can try
    // again.
    if (self && sent) {
        _route->pop();
    }
}

// Creates a map, then asks for that map's default runbook, and returns the ids and names of both.
// An answer without a map or runbook, a web error or a closed dialog gives no value, and onSubmit
// then stops.
QCoro::Task<std::optional<CurSelectedIncidentInfo>> AutomationCommandDialog::_createNewMapRunbook()
{
    QPointer<AutomationCommandDialog> self(this);
    // The error is kept and shown after the try block, because C++ does not allow co_await inside
    // a catch handler.
    std::optional<WebExeption> failure;
    std::optional<CurSelectedIncidentInfo> result;
    try {
        app.web->setTenantDomain(_data.tenantId, _data.domainId);
        auto creating = app.web->createMap();
        const CreateMapRsp map = co_await std::move(creating);
        if (!self || !map.map) {
            co_return std::nullopt;
        }
        // Set again after the wait: the web client is shared by the program, so its tenant and
        // domain may have changed in the meantime.
        app.web->setTenantDomain(_data.tenantId, _data.domainId);
        const QString mapId = map.map->mapId;
        auto getting = app.web->getOrCreateDefaultRunbook(mapId);
        const RunbookInfoRsp runbook = co_await std::move(getting);
        if (!self || !runbook.runbook) {
            co_return std::nullopt;
        }
        result = CurSelectedIncidentInfo{mapId, map.map->mapTitle, runbook.runbook->id, runbook.runbook->name};
    } catch (const WebExeption& e) {
        failure = e;
    }
    if (failure && self) {
        auto box = UtilWidgets::webExeptionMsgbox(this, QString(), *failure);
        co_await std::move(box);
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<bool> AutomationCommandDialog::commitAutoExecution()
{
    QPointer<AutomationCommandDialog> self(this);
    // Built once before the wait, so the link below names the same map and runbook as the request
    // that was sent.
    const AddCliNodeReq req = _buildAddCliNodeReq();
    std::optional<WebExeption> failure;
    QString nodeId;
    try {
        app.web->setTenantDomain(_data.tenantId, _data.domainId);
        auto adding = app.web->addCliNode(req);
        const AddCliNodeRes rsp = co_await std::move(adding);
        nodeId = rsp.runbookNodeId;
    } catch (const WebExeption& e) {
        failure = e;
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        auto box = UtilWidgets::webExeptionMsgbox(this, QString(), *failure);
        co_await std::move(box);
        co_return false;
    }
    ItemData item;
    // The node id comes from the server's answer and the other ids from the request, so the link
    // leads to the node just added.
    item.url = QStringLiteral("map.html?t=") + _data.tenantId + QStringLiteral("&d=") + _data.domainId
               + QStringLiteral("&id=") + req.mapId + QStringLiteral("&rba=") + req.runbookId
               + QStringLiteral("&rbNodeId=") + nodeId;
    // The label ends with the connection's own hostname, whichever devices the node holds: map
    // "Core", runbook "Daily" and host "sw1" give "Core/Daily/sw1".
    item.label = mapRunbookText() + QLatin1Char('/') + _data.stDeviceSetting.hostname;
    const QList<ItemData> items{item};
    auto notifying = ResultNotifycation::show(
        this,
        QStringLiteral("CLI automation node is added to the runbook successfully. To execute, go to Tessaro by "
                       "clicking the link:"),
        ResultType::success, items);
    // The result waits for the notice, so onSubmit does not close the dialog underneath it.
    co_await std::move(notifying);
    co_return true;
}

// Takes the focus away only when it is inside the command box or the device search; the number
// fields keep theirs.
void AutomationCommandDialog::releaseInputFocus()
{
    QWidget* focused = QApplication::focusWidget();
    if (focused && (_commandBox->isAncestorOf(focused) || _deviceSearch->isAncestorOf(focused))) {
        focused->clearFocus();
    }
}

// Presses that no child widget accepts arrive here, so a click on an empty part of the dialog
// leaves the input boxes.
void AutomationCommandDialog::mousePressEvent(QMouseEvent* event)
{
    releaseInputFocus();
    QWidget::mousePressEvent(event);
}

QCoro::Task<> AutomationCommandDialog::show(QWidget* context, Connection* connection, QStringList commands,
                                            KitTimerFactory timerFactory)
{
    // Guarded because the builder holds it beyond this call. If the connection is gone by the time
    // the page is built, the constructor gets null and skips the parts that need one.
    QPointer<Connection> session(connection);
    DialogBuilder builder = [session, commands, timerFactory](DialogRoute* route) -> QWidget* {
        auto* page = new AutomationCommandDialog(route, session.data(), commands, timerFactory);
        QPointer<AutomationCommandDialog> guard(page);
        const QList<QWidget*> buttons = UtilWidgets::okCancelButtons(route, UtilWidgets::closeWith(route, {}), [guard] {
            if (guard) {
                detach(guard->onSubmit());
            }
        }, QStringLiteral("Run Automation"));
        return UtilWidgets::normalDialog(route, page, QStringLiteral("Automate CLI Command Execution"), buttons);
    };
    // No result is passed on: Cancel and a finished run both simply end the wait, and what
    // happened was already shown by the dialog.
    auto shown = UtilWidgets::normalShowDialog<bool>(std::move(builder), context);
    co_await std::move(shown);
}
