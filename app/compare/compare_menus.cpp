/*
 * Builds two drop-down buttons that read and change the selection held in a shared
 * ComparePaneController: one picks the baseline to compare with, the other picks the command. Each
 * press creates a fresh QMenu from the controller's current lists, and each row carries an integer
 * that says what was chosen. The handlers decode that integer, update the controller, refresh the
 * button text from it and then call the owner's callbacks, so callbacks see the new selection.
 * Work that waits for a page or a question runs in coroutines, which check through a QPointer that
 * the widget still exists before using it after the wait.
 */
#include "compare/compare_menus.h"

#include "app.h"
#include "compare/compare_pane_controller.h"
#include "mgr/connection_mgr.h"
#include "util/coro.h"
#include "util/string_helper.h"
#include "util/time_helper.h"
#include "view/history_page.h"
#include "view/save_cmd_page.h"
#include "view/util_functions.h"
#include "widget/message_box.h"
#include "widget/tag.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidgetAction>

namespace {

// The flat button with its dropdown chevron, added to the row: a press opens
// the owner's menu, or closes it while it shows.
QPushButton* addMenuButton(QWidget* owner, QHBoxLayout* row, const QString& objectName, const QPointer<QMenu>& menu,
                           std::function<void()> openMenu)
{
    auto* button = new QPushButton(owner);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The object name in the selector limits the rule to this one button, so the tooltip and other
    // child widgets keep their own look.
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { border: none; padding: 0 2px; color: black; }").arg(objectName));
    button->setFont(WidgetSpec::textStyle(14));
    row->addWidget(button);
    row->addWidget(UtilWidgets::dropdownIcon());
    // The menu pointer is the owner's member, and the connection ends with the owner.
    QObject::connect(button, &QPushButton::clicked, owner, [&menu, openMenu = std::move(openMenu)] {
        // The pointer is read at each click, not copied at construction when it is still null.
        // That is how a menu stored later by openMenu is seen here, and a deleted one reads as
        // null and leads to a new menu.
        if (menu && menu->isVisible()) {
            menu->close();
        } else {
            openMenu();
        }
    });
    return button;
}

QMenu* newMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(false);
    // Deleted after it closed: a chosen action runs before the deferred deletion.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    return menu;
}

// A menu row drawn by the menu's own widget (a time with tags, a header).
QWidgetAction* widgetRow(QMenu* menu, QWidget* row)
{
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(row);
    menu->addAction(action);
    return action;
}

// Compares without regard to case, so "show ver" and "SHOW VER" count as the same command. Two
// absent commands are equal, while an absent and a present one differ.
bool differentCommand(const std::optional<QString>& before, const std::optional<QString>& after)
{
    if (!before || !after) {
        return before.has_value() != after.has_value();
    }
    return before->toLower() != after->toLower();
}

} // namespace

// Fills the menu with both kinds of baseline in one number space: a server row reports its list
// position, a local row its position plus localBase, so the third local capture reports localBase
// + 2. Whoever receives the number must decode it with the same offset.
void addBaselineItems(QMenu* menu, const QList<BaselineCmd>& server, const QList<LocalCmd>& local,
                      std::optional<int> highlighted, const std::function<void(int)>& onChoose,
                      const std::function<QWidget*(int)>& tagsOf)
{
    auto addRow = [&](int index, const QDateTime& time, QWidget* tags) {
        auto* content = new QWidget();
        auto* layout = new QHBoxLayout(content);
        layout->setContentsMargins(10, 2, 6, 2);
        layout->setSpacing(5);
        auto* label = new QLabel(TimeHelper::ymdhms12(time));
        label->setFont(WidgetSpec::textStyle(13));
        label->setStyleSheet(QStringLiteral("color: black;"));
        layout->addWidget(label);
        if (tags) {
            layout->addWidget(tags);
        }
        layout->addStretch(1);
        // An empty highlighted compares unequal to every index, so without a selection no row is
        // marked.
        ListItem* item = UtilWidgets::normalListItem(index, onChoose, highlighted == index, content);
        item->setObjectName(QStringLiteral("baselineItem%1").arg(index));
        widgetRow(menu, item);
    };
    auto header = [menu](const QString& text) {
        QAction* action = menu->addAction(text);
        action->setFont(WidgetSpec::textStyle(14, 700));
    };
    if (!server.isEmpty()) {
        header(QStringLiteral("In Server"));
        // Rows stop before localBase, because a server row numbered that high would be decoded as
        // a local capture.
        for (int i = 0; i < server.size() && i < BaselineMenu::localBase; ++i) {
            addRow(i, server.at(i).time, tagsOf ? tagsOf(i) : nullptr);
        }
    }
    if (!server.isEmpty() && !local.isEmpty()) {
        menu->addSeparator();
    }
    if (!local.isEmpty()) {
        header(QStringLiteral("In Local"));
        // Local rows likewise stop before historyIndex, which onSelectedBaseline treats as the
        // request for the history page.
        for (int i = 0; i < local.size() && BaselineMenu::localBase + i < BaselineMenu::historyIndex; ++i) {
            addRow(BaselineMenu::localBase + i, local.at(i).dateTime(), nullptr);
        }
    }
}

// ---- BaselineMenu

BaselineMenu::BaselineMenu(QString connId, ComparePaneController* controller, std::function<void(bool)> onSelectBaseline,
                           std::function<QCoro::Task<bool>(QString)> onDeleteTag, QWidget* parent)
    : QWidget(parent), _connId(std::move(connId)), _controller(controller),
      _onSelectBaseline(std::move(onSelectBaseline)), _onDeleteTag(std::move(onDeleteTag))
{
    setObjectName(QStringLiteral("baselineMenu"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _button = addMenuButton(this, row, QStringLiteral("baselineMenuButton"), _menu, [this] { openMenu(); });
    refresh();
}

// Gives the controller's selection in the numbering used by the menu rows, the reverse of what
// onSelectedBaseline decodes. An index of -1 means nothing is selected on that side, and a server
// selection takes precedence over a local one.
std::optional<int> BaselineMenu::getSelectMenuIndex() const
{
    if (!_controller) {
        return std::nullopt;
    }
    if (_controller->selServerIndex != -1) {
        return _controller->selServerIndex;
    }
    if (_controller->selLocalIndex != -1) {
        return _controller->selLocalIndex + localBase;
    }
    return std::nullopt;
}

// The server index is checked against the list before use; when it is out of range the local
// baseline is tried, and "Select" remains when neither gives a time.
QString BaselineMenu::getValue() const
{
    if (!_controller) {
        return QStringLiteral("Select");
    }
    const int server = _controller->selServerIndex;
    if (server >= 0 && server < _controller->serverBaseineList.size()) {
        return TimeHelper::ymdhms12(_controller->serverBaseineList.at(server).time);
    }
    if (const std::optional<LocalCmd> local = _controller->selLocalBaselineCmd()) {
        return TimeHelper::ymdhms12(local->dateTime());
    }
    return QStringLiteral("Select");
}

QString BaselineMenu::getTips() const
{
    if (_controller && _controller->selServerIndex != -1) {
        return QStringLiteral("In Server");
    }
    if (_controller && _controller->selLocalIndex != -1) {
        return QStringLiteral("In Local");
    }
    return QStringLiteral("Select");
}

void BaselineMenu::refresh()
{
    _button->setText(getValue());
    _button->setToolTip(getTips());
}

void BaselineMenu::openMenu()
{
    if (!_controller) {
        return;
    }
    QMenu* menu = newMenu(this);
    menu->setObjectName(QStringLiteral("baselineMenuList"));
    _menu = menu;
    _tagCopies.clear();
    const std::optional<int> selected = getSelectMenuIndex();
    Connection* connection = app.connectionMgr->find(_connId);
    // The history entry is offered only for a connection that is found and not local. It is placed
    // first and goes through the same handler as the baseline rows, using historyIndex.
    if (connection && !connection->connectionData.isLocal) {
        const int cmdIndex = _controller->selCmdIndex;
        std::optional<QString> command;
        if (cmdIndex >= 0 && cmdIndex < _controller->cmdList.size()) {
            command = _controller->cmdList.at(cmdIndex).command;
        }
        QAction* history = menu->addAction(QStringLiteral("View History - ") + StringHelper::ellipses(command, 15));
        connect(history, &QAction::triggered, this, [this] { onSelectedBaseline(historyIndex); });
        menu->addSeparator();
    }
    QPointer<BaselineMenu> self(this);
    addBaselineItems(
        menu, _controller->serverBaseineList, _controller->localBaseineList, selected,
        [this, menu](int chosen) {
            // A click on a row's widget arrives through this callback and not through the action's
            // triggered signal, so the menu has to be closed explicitly. Its deletion is deferred,
            // which lets the rest of this callback run.
            menu->close();
            onSelectedBaseline(chosen);
        },
        [this, self](int i) -> QWidget* {
            // The tag widget gets a raw pointer to its list, so each copy is held by its own
            // unique_ptr: when the container grows, the pointers move but the lists stay at their
            // addresses.
            _tagCopies.push_back(std::make_unique<QList<TagInfo>>(_controller->serverBaseineList.at(i).tags));
            MultiTagOptions options;
            options.onDelete = [self](QString id) { return confirmDelete(self, std::move(id)); };
            return new MultiTag(_tagCopies.back().get(), options);
        });
    menu->popup(_button->mapToGlobal(QPoint(0, _button->height())));
}

// Decodes a row number from the highest range down: historyIndex and above opens the history,
// localBase and above is a local capture, and the rest is a server baseline. The order matters,
// since a history index would also pass the localBase test.
void BaselineMenu::onSelectedBaseline(int index)
{
    if (!_controller) {
        return;
    }
    if (index >= historyIndex) {
        const int cmd = _controller->selCmdIndex;
        // openHistory reads the command at this index without a check of its own, so the range
        // must be tested here first. A true result from the login check also ends the request.
        if (cmd < 0 || cmd >= _controller->cmdList.size() || UtilFunctions::showLoginMsgboxIfNeed(this)) {
            return;
        }
        detach(openHistory());
        return;
    }
    // Choosing the same row again changes nothing and does not call the owner back.
    if (index == _lastIndex) {
        return;
    }
    if (index >= localBase) {
        _controller->selectLocalBaseline(index - localBase);
    } else {
        _controller->selectServerBaseline(index);
    }
    // The controller is already updated at this point, which refresh depends on because it takes
    // the button's text from there.
    _lastIndex = index;
    refresh();
    if (_onSelectBaseline) {
        _onSelectBaseline(true);
    }
}

// The command is copied into the coroutine before the first wait, so later changes to the
// controller's list do not affect the page being opened.
QCoro::Task<> BaselineMenu::openHistory()
{
    const QString command = _controller ? _controller->cmdList.at(_controller->selCmdIndex).command : QString();
    auto shown = HistoryPage::showFor(this, command, _connId);
    co_await std::move(shown);
}

// Static, with its arguments taken by value, because the menu, the tag widget that started it and
// even the BaselineMenu may be gone before the answer comes. It yields true only when the user
// agreed and the delete callback reported success.
QCoro::Task<bool> BaselineMenu::confirmDelete(QPointer<BaselineMenu> self, QString tagId)
{
    if (!self) {
        co_return false;
    }
    // An open popup menu grabs the mouse and keyboard, so it is closed before the question
    // appears.
    if (self->_menu) {
        self->_menu->close();
    }
    if (!self->_onDeleteTag) {
        co_return false;
    }
    MsgBoxOptions options;
    options.yesno = true;
    auto asking =
        UtilWidgets::msgBox(self, QStringLiteral("Are you sure you want to delete the selected item?"), options);
    const bool yes = co_await std::move(asking);
    // The widget may have been destroyed while the question was open, so self is tested again
    // before its callback is used.
    if (!yes || !self || !self->_onDeleteTag) {
        co_return false;
    }
    auto deleting = self->_onDeleteTag(tagId);
    const bool deleted = co_await std::move(deleting);
    co_return deleted;
}

// ---- CmdListMenu

CmdListMenu::CmdListMenu(QString connId, ComparePaneController* controller, Callbacks callbacks,
                         KitTimerFactory timerFactory, QWidget* parent)
    : QWidget(parent), _connId(std::move(connId)), _controller(controller), _callbacks(std::move(callbacks)),
      _timerFactory(std::move(timerFactory))
{
    setObjectName(QStringLiteral("cmdListMenu"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel();
    icon->setPixmap(QIcon(assetImage(QStringLiteral("command.svg"))).pixmap(16, 16));
    row->addWidget(icon);
    auto* label = new QLabel(QStringLiteral("Command: "));
    label->setFont(WidgetSpec::textStyle(14));
    row->addWidget(label);
    _button = addMenuButton(this, row, QStringLiteral("cmdListMenuButton"), _menu, [this] { openMenu(); });
    // The controller's signal is followed only if the connection can be found at construction.
    // Each change then updates the button first and asks the owner to load the data afterwards.
    if (_controller && app.connectionMgr->find(_connId)) {
        connect(_controller, &ComparePaneController::changed, this, [this] {
            refresh();
            if (_callbacks.onLoadCmdData) {
                _callbacks.onLoadCmdData();
            }
        });
    }
    refresh();
}

// The common range check for the selected command: an unset or outdated index gives an empty
// result, which the other methods show as "Select" or use to disable saving.
std::optional<LocalCmd> CmdListMenu::selCmd() const
{
    if (!_controller || _controller->selCmdIndex < 0 || _controller->selCmdIndex >= _controller->cmdList.size()) {
        return std::nullopt;
    }
    return _controller->cmdList.at(_controller->selCmdIndex);
}

QString CmdListMenu::makeValue() const
{
    const std::optional<LocalCmd> cmd = selCmd();
    if (!cmd) {
        return QStringLiteral("Select");
    }
    return StringHelper::ellipses(cmd->command, 20) + QStringLiteral("  ") + TimeHelper::hms12(cmd->dateTime());
}

// The button shows a shortened command with the time of day, while the tooltip keeps the full
// command and the date.
void CmdListMenu::refresh()
{
    _button->setText(makeValue());
    const std::optional<LocalCmd> cmd = selCmd();
    _button->setToolTip(cmd ? cmd->command + QLatin1Char('\n') + TimeHelper::ymdhms12(cmd->dateTime())
                            : QStringLiteral("Select"));
}

void CmdListMenu::openMenu()
{
    if (!_controller) {
        return;
    }
    QMenu* menu = newMenu(this);
    menu->setObjectName(QStringLiteral("cmdListMenuList"));
    _menu = menu;
    // The row's number is captured by value for the handler and also stored as the action's data,
    // so it can be read from the action itself.
    auto add = [this](QMenu* into, const QString& text, int index, bool enabled) {
        QAction* action = into->addAction(text);
        action->setEnabled(enabled);
        action->setData(index);
        connect(action, &QAction::triggered, this, [this, index] { onSelectedMenuItem(index); });
        return action;
    };
    Connection* connection = app.connectionMgr->find(_connId);
    // An unknown connection is treated like a remote one here, so both entries still appear;
    // onMenuSaveCmd looks the connection up again and stops if there is none.
    if (!connection || !connection->connectionData.isLocal) {
        add(menu, QStringLiteral("Save Command Output"), saveIndex, selCmd().has_value());
        add(menu, QStringLiteral("Schedule Command Execution"), scheduleIndex, true);
    }
    add(menu, QStringLiteral("View CLI Records"), cliRecordIndex, true);
    menu->addSeparator();
    const QList<LocalCmd>& list = _controller->cmdList;
    const int n = static_cast<int>(list.size());
    // The time goes after a tab: the menu draws it at the row's trailing end.
    auto itemText = [&list](int i) {
        return StringHelper::ellipses(list.at(i).command, 20) + QLatin1Char('\t') + TimeHelper::hms12(list.at(i).dateTime());
    };
    // The newest topCount commands go directly into the menu and older ones into "More", with at
    // most maxCount offered overall. If topCount were 10 and maxCount 50, 60 commands would put
    // positions 10 to 49 under "More" and 50 to 59 in the menu, leaving out 0 to 9.
    if (n > topCount) {
        QMenu* more = menu->addMenu(QStringLiteral("More"));
        more->setObjectName(QStringLiteral("cmdListMore"));
        for (int i = std::max(0, n - maxCount); i <= n - topCount - 1; ++i) {
            add(more, itemText(i), i, true);
        }
    }
    for (int i = std::max(0, n - topCount); i < n; ++i) {
        add(menu, itemText(i), i, true);
    }
    menu->popup(_button->mapToGlobal(QPoint(0, _button->height())));
}

void CmdListMenu::onSelectedMenuItem(int index)
{
    // Fixed entries and list positions share one number space, and the fixed ones are matched
    // first. Their constants must therefore not equal a position that the list can offer.
    switch (index) {
    case saveIndex:
        detach(onMenuSaveCmd());
        return;
    case scheduleIndex:
        if (_callbacks.onScheduleCmd) {
            _callbacks.onScheduleCmd();
        }
        return;
    case cliRecordIndex:
        if (_callbacks.onViewCliRecord) {
            _callbacks.onViewCliRecord();
        }
        return;
    case 1000:
        return;
    default:
        onMenuSelectCmd(index);
    }
}

void CmdListMenu::onMenuSelectCmd(int index)
{
    if (!_controller || _controller->cmdList.isEmpty() || index < 0 || index >= _controller->cmdList.size()) {
        return;
    }
    // The old command is copied before selectCommand, since afterwards selCmd describes the new
    // one. The two flags can differ: picking another run of the same command changes the selection
    // but not the command.
    const std::optional<LocalCmd> before = selCmd();
    const std::optional<QString> beforeText = before ? std::optional<QString>(before->command) : std::nullopt;
    const bool selectionChanged = index != _controller->selCmdIndex;
    _controller->selectCommand(index);
    refresh();
    const bool commandChanged = differentCommand(beforeText, _controller->cmdList.at(index).command);
    const int n = static_cast<int>(_controller->cmdList.size());
    // This is the same boundary openMenu uses to fill "More". With 60 commands and a topCount of
    // 10, position 49 takes the delayed path and position 50 reacts at once.
    if (n > topCount && index < n - topCount) {
        // From "More": let the submenu close before the pane reacts.
        if (_menu) {
            _menu->close();
        }
        // The timer is a member so that it outlives this call. Both flags are captured by value,
        // as the previous selection can no longer be worked out when it fires.
        _moreTimer = makeKitTimer(_timerFactory);
        _moreTimer->onTimeout = [this, selectionChanged, commandChanged] { followUp(selectionChanged, commandChanged); };
        _moreTimer->start(moreDelayMs);
        return;
    }
    followUp(selectionChanged, commandChanged);
}

// The owner hears about the selection before it is asked to load data, and loading is requested
// even if neither flag is set.
void CmdListMenu::followUp(bool selectionChanged, bool commandChanged)
{
    if (_callbacks.onSelectCmdList) {
        _callbacks.onSelectCmdList(selectionChanged, commandChanged);
    }
    if (_callbacks.onLoadCmdData) {
        _callbacks.onLoadCmdData();
    }
}

// Login, connection, selected command and its data are all checked before the page opens, and a
// failure of any of them ends the save without a callback.
QCoro::Task<> CmdListMenu::onMenuSaveCmd()
{
    if (UtilFunctions::showLoginMsgboxIfNeed(this)) {
        co_return;
    }
    Connection* connection = app.connectionMgr->find(_connId);
    const std::optional<LocalCmd> cmd = selCmd();
    if (!connection || !cmd || !UtilFunctions::checkSaveCmdAvailable(cmd->data, this)) {
        co_return;
    }
    QPointer<CmdListMenu> self(this);
    auto saving = SaveCmdPage::show(this, *cmd, connection);
    const std::optional<bool> saved = co_await std::move(saving);
    // self is tested first because _callbacks belongs to this widget, which may be gone once the
    // page closes. An empty result counts as not saved.
    if (self && saved.value_or(false) && _callbacks.onSaveCmd) {
        _callbacks.onSaveCmd();
    }
}
