/*
 * Edits one command definition, or builds several from a text with one command per line, together
 * with their mode and device types. Mode and type choices live in _mode and _controller, and each
 * change to them ends in rebuild(), which refreshes the counter, the dropdown and the type list.
 * Save turns the text into definitions, checks them and either shows the problem or keeps the
 * result and closes the dialog. open() wraps all this for callers and hands back the list, which
 * stays empty unless Save succeeded.
 */
#include "view/full_cmd_edit_page.h"

#include "mgr/device_icon_mgr.h"
#include "util/coro.h"
#include "view/device_type_view.h"
#include "widget/dialog_route.h"
#include "widget/search_box.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/dropdown.h"
#include "widget/tq/tq_text_field.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

namespace {

// A name's position must equal the numeric value of its CommandModeType: the dropdown index is
// cast to the enum, and the enum back to an index. A name added or moved without regard to that
// would select the wrong mode, and a mode with no name would index past the end.
const QStringList& modeNames()
{
    static const QStringList names{QStringLiteral("Unknown"), QStringLiteral("Show Command")};
    return names;
}

QLabel* fieldLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(WidgetSpec::textStyle(13));
    return label;
}

} // namespace

// A null type manager is replaced by an empty one, so _types can be used without a check
// everywhere else.
FullCmdEditPage::FullCmdEditPage(DialogRoute* route, bool isNew, const FullCmdInfo& definition,
                                 std::shared_ptr<const DeviceTypeMgr> deviceTypes, QWidget* parent)
    : QWidget(parent), _route(route), _isNew(isNew),
      _types(deviceTypes ? std::move(deviceTypes) : std::make_shared<const DeviceTypeMgr>()),
      _controller(new DeviceTypeViewController(this)), _typeSearch(new TextEditingController({}, this))
{
    setObjectName(QStringLiteral("fullCmdEditPage"));
    setFixedSize(400, 500);
    // A definition without a command text counts as blank: its mode is ignored and the editor
    // starts on show command. The device types are taken over in both cases.
    const bool hasText = !definition.cmdRaw.isEmpty();
    _mode = hasText ? definition.mode : CommandModeType::showCommand;
    _controller->allDeviceType = definition.isAllDevcieType;
    _controller->setSelectedIds(definition.deviceTypes);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    column->addWidget(fieldLabel(QStringLiteral("Command:")));
    TQTextFieldOptions commandOptions;
    commandOptions.text = hasText ? definition.cmdRaw : QString();
    commandOptions.autofocus = true;
    // Only a new entry may hold several commands, so only it gets a field of several lines.
    commandOptions.lines = _isNew ? 3 : 1;
    _command = new TQTextField(commandOptions);
    _command->setObjectName(QStringLiteral("fullCmdCommand"));
    column->addWidget(_command);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(fieldLabel(QStringLiteral("Mode:")));
    PopupDropdown::Options modeOptions;
    modeOptions.onSelectedIndex = [this](int index) {
        if (index >= 0 && index < modeNames().size()) {
            setMode(static_cast<CommandModeType>(index));
        }
    };
    _modeDropdown = new PopupDropdown(modeNames(), modeNames().at(static_cast<int>(_mode)), modeOptions);
    _modeDropdown->setObjectName(QStringLiteral("fullCmdMode"));
    modeRow->addWidget(_modeDropdown);
    modeRow->addStretch(1);
    column->addLayout(modeRow);

    _counter = fieldLabel(QString());
    _counter->setObjectName(QStringLiteral("fullCmdTypeCounter"));
    column->addWidget(_counter);

    // Typing here only sets the controller's filter text.
    auto* search = new SearchBox(_typeSearch, {}, QStringLiteral("Search Device Type"));
    search->setObjectName(QStringLiteral("fullCmdTypeSearch"));
    connect(_typeSearch, &TextEditingController::changed, this,
            [this] { _controller->setFilterText(_typeSearch->text()); });
    column->addWidget(search);

    // Built before the controller's signal is connected below, because the connected rebuild()
    // uses the view.
    _view = new DeviceTypeView(_types, _controller);
    column->addWidget(_view, 1);

    // Parented to the page, so closing the editor stops the listening.
    connect(_controller, &DeviceTypeViewController::changed, this, [this] { rebuild(); });

    // The button callbacks hold a guarded pointer, so a click handled after the page is gone does
    // nothing.
    QPointer<FullCmdEditPage> self(this);
    _actions = UtilWidgets::okCancelButtons(
        this,
        [self] {
            if (self && self->_route) {
                self->_route->pop();
            }
        },
        [self] {
            if (self) {
                detach(self->save());
            }
        },
        QStringLiteral("Save"));
    // The first fill has to come last: rebuild() writes to the counter, the dropdown and the view,
    // which must all exist.
    rebuild();
}

QCoro::Task<QList<FullCmdInfo>> FullCmdEditPage::open(QWidget* context, bool isNew, FullCmdInfo definition,
                                                      std::shared_ptr<const DeviceTypeMgr> deviceTypes)
{
    // Shared between this coroutine and the dialog, so the list can still be read when the page
    // itself no longer exists.
    auto result = std::make_shared<QList<FullCmdInfo>>();
    DialogRoute::Options options;
    auto shown = UtilWidgets::showDialogValue(
        [isNew, definition, deviceTypes, result](DialogRoute* route) -> QWidget* {
            auto* page = new FullCmdEditPage(route, isNew, definition, deviceTypes);
            // The page's result is copied out when the route finishes. save() therefore has to set
            // it before it pops the route.
            QObject::connect(route, &DialogRoute::finished, page, [page, result] { *result = page->result(); });
            const QString title = isNew ? QStringLiteral("New Command") : QStringLiteral("Edit Command");
            return UtilWidgets::normalDialog(route, page, title, page->actions());
        },
        context, options);
    const QVariant value = co_await std::move(shown);
    // Cancel pops without a value, which arrives as an invalid variant; save() pops with true.
    if (!value.isValid() || !value.toBool()) {
        co_return QList<FullCmdInfo>();
    }
    co_return *result;
}

// The lower-case text is the key for duplicates, while cmdRaw keeps the spelling of the first line
// seen. "Show Ver", an empty line, " show ver " and "show ip" give two definitions: "show ver"
// with raw text "Show Ver", and "show ip".
QList<FullCmdInfo> FullCmdEditPage::buildDefinitions(const QString& text, CommandModeType mode,
                                                     const DeviceTypeViewController& types)
{
    QList<FullCmdInfo> built;
    QSet<QString> seen;
    for (const QString& line : text.split(u'\n')) {
        const QString raw = line.trimmed();
        if (raw.isEmpty()) {
            continue;
        }
        const QString cmd = raw.toLower();
        if (seen.contains(cmd)) {
            continue;
        }
        seen.insert(cmd);
        FullCmdInfo info;
        info.cmd = cmd;
        info.cmdRaw = raw;
        info.mode = mode;
        info.isAllDevcieType = types.allDeviceType;
        // With all types chosen the id list stays empty and the flag alone says so.
        if (!types.allDeviceType) {
            info.deviceTypes = types.selectedIds();
        }
        built.append(std::move(info));
    }
    return built;
}

std::optional<QString> FullCmdEditPage::checkInput(const QString& text, const QList<FullCmdInfo>& built,
                                                   const DeviceTypeViewController& types)
{
    // A text of blanks or line breaks is not empty but builds nothing, so both are tested. Passing
    // this check guarantees at least one definition, which save() relies on.
    if (text.isEmpty() || built.isEmpty()) {
        return QStringLiteral("The command cannot be empty.");
    }
    if (!types.allDeviceType && types.selectedIds().isEmpty()) {
        return QStringLiteral("Please select at least one device type.");
    }
    return std::nullopt;
}

QCoro::Task<> FullCmdEditPage::save()
{
    const QString text = _command->text();
    const QList<FullCmdInfo> built = buildDefinitions(text, _mode, *_controller);
    if (const std::optional<QString> problem = checkInput(text, built, *_controller)) {
        // The box is modal over the editor, which stays open behind it.
        auto warned = UtilWidgets::msgBox(this, *problem);
        // Nothing of the page is used after this wait, so it does not matter if the page closes
        // meanwhile.
        co_await std::move(warned);
        co_return;
    }
    // An edit keeps the first definition only, even if the text gave more. first() needs a
    // non-empty list, which checkInput() has just ensured.
    _result = _isNew ? built : QList<FullCmdInfo>{built.first()};
    if (_route) {
        _route->pop(true);
    }
}

void FullCmdEditPage::setMode(CommandModeType mode)
{
    _mode = mode;
    rebuild();
}

void FullCmdEditPage::rebuild()
{
    const qsizetype total = _types->types.size();
    // The all flag counts as every known type whatever ids are selected: with 12 types it shows
    // 12/12, and with three ids picked and no flag 3/12.
    const qsizetype chosen = _controller->allDeviceType ? total : _controller->selectedIds().size();
    _counter->setText(QStringLiteral("Device Type:  ") + QString::number(chosen) + QLatin1Char('/')
                      + QString::number(total) + QStringLiteral(" Selected"));
    _modeDropdown->setShownText(modeNames().at(static_cast<int>(_mode)));
    _view->rebuild();
}
