/*
 * Shows two recorded outputs of a command side by side and lets the user swap either one for
 * another capture or baseline. The constructor picks the two items, builds the widgets and starts
 * doCompare, which fetches the texts through getCommandData and hands them to the
 * CompareController. The controller's changed signal leads back to rebuild, which redraws the
 * counts, the status label and the selector titles from the controller's summary and the dialog's
 * own _fetching and _failedText. A choice in a selector menu goes through onSelected into
 * doCompare again, with _generation telling a superseded run to stop. The coroutines hold a
 * QPointer to the dialog where they touch it after a wait, because it can be closed meanwhile.
 */
#include "compare/compare_dialog.h"

#include "app.h"
#include "compare/compare_controller.h"
#include "compare/compare_menus.h"
#include "compare/compare_pane_controller.h"
#include "compare/compare_theme.h"
#include "compare/compare_views.h"
#include "mgr/connection_mgr.h"
#include "mgr/local_cmd_db.h"
#include "net/web_client.h"
#include "util/coro.h"
#include "util/string_helper.h"
#include "util/time_helper.h"
#include "view/publish_page.h"
#include "view/save_cmd_page.h"
#include "view/schedule_page.h"
#include "view/util_functions.h"
#include "widget/tag.h"
#include "widget/toast_notification.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <termweave/frontend/xterm_helper.h>

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Compares identity, not content: a local capture is known by its table and time, a baseline by
// its location and time. Two absent items count as the same, and an absent one differs from a
// present one.
bool sameItem(const std::optional<CompareItem>& a, const std::optional<CompareItem>& b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    // Differing kinds must be ruled out here, because std::get on b below throws when b holds the
    // other alternative.
    if (a->index() != b->index()) {
        return false;
    }
    if (const auto* local = std::get_if<LocalCmd>(&*a)) {
        const auto& other = std::get<LocalCmd>(*b);
        return local->table == other.table && local->time == other.time;
    }
    const auto& server = std::get<BaselineCmd>(*a);
    const auto& other = std::get<BaselineCmd>(*b);
    return server.location == other.location && server.time == other.time;
}

// The one place where both kinds yield a comparable time, used for ordering the sides and for the
// selector titles. The item must be present, so callers test their optional first.
QDateTime timeOf(const CompareItem& item)
{
    if (const auto* local = std::get_if<LocalCmd>(&item)) {
        return local->dateTime();
    }
    return std::get<BaselineCmd>(item).time;
}

// An absent item gives an empty command, so the constructor can call this without checking whether
// a left item was found.
QString commandOf(const std::optional<CompareItem>& item)
{
    if (!item) {
        return {};
    }
    if (const auto* local = std::get_if<LocalCmd>(&*item)) {
        return local->command;
    }
    return std::get<BaselineCmd>(*item).command;
}

// Makes the colour sample that stands beside a check box. QColor::name() yields #rrggbb without
// alpha, so a translucent fill such as 0x80ff0000 is drawn as opaque #ff0000. The box has no
// parent until it is added to a layout.
QWidget* legend(uint32_t fill, uint32_t border)
{
    auto* box = new QFrame();
    box->setFixedSize(20, 12);
    box->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2;")
                           .arg(QColor::fromRgba(fill).name(), QColor::fromRgba(border).name()));
    return box;
}

// The object name is set so that the button can be found or styled by it. Like the legend box, the
// button starts without a parent and gets one from the layout it is put in.
QPushButton* flatIcon(const QString& image, const QString& name)
{
    auto* button = new QPushButton();
    button->setObjectName(name);
    button->setFlat(true);
    button->setIcon(QIcon(assetImage(image)));
    button->setIconSize(QSize(16, 16));
    button->setFixedWidth(20);
    return button;
}

} // namespace

// Works with a null connection too: the pane's selection and lists are then unavailable, and only
// the arguments can supply items. Explicit arguments win over what is selected in the pane.
CompareDialog::CompareDialog(Connection* connection, std::optional<CompareItem> leftCommand,
                             std::optional<QList<LocalCmd>> localBaseineList,
                             std::optional<QList<BaselineCmd>> serverBaseineList, QWidget* parent)
    : QWidget(parent), _connection(connection), _controller(new CompareController(this))
{
    setObjectName(QStringLiteral("CompareDialog"));
    setFixedSize(contentWidth, contentHeight);
    ComparePaneController* selection = connection ? connection->cmparePaneController : nullptr;
    if (connection) {
        _connId = connection->connectionData.uniqueId();
    }
    // A list passed in wins even when it is empty; the pane's list is used only when the argument
    // is absent.
    _localBaseineList = localBaseineList.value_or(selection ? selection->localBaseineList : QList<LocalCmd>());
    _serverBaseineList = serverBaseineList.value_or(selection ? selection->serverBaseineList : QList<BaselineCmd>());

    _leftItem = leftCommand;
    // The index is checked at both ends because QList::at requires a valid one, and a negative
    // index or one past the end leaves the left side without an item.
    if (!_leftItem && selection && selection->selCmdIndex >= 0 && selection->selCmdIndex < selection->cmdList.size()) {
        _leftItem = selection->cmdList.at(selection->selCmdIndex);
    }
    if (selection) {
        // A selected local baseline takes precedence over a selected server baseline; the server
        // index is looked at only when there is no local one.
        if (std::optional<LocalCmd> local = selection->selLocalBaselineCmd()) {
            _rightItem = *local;
        } else if (selection->selServerIndex >= 0 && selection->selServerIndex < selection->serverBaseineList.size()) {
            _rightItem = selection->serverBaseineList.at(selection->selServerIndex);
        }
    }
    // Avoids comparing an output with itself by taking the first different item from the lists. If
    // there is none, _getNextCommand returns the left item again and both sides show the same
    // output.
    if (!_rightItem || sameItem(_rightItem, _leftItem)) {
        _rightItem = _getNextCommand(_leftItem);
    }
    // Read before the swap below, so the label names the command of the item the dialog was opened
    // for, even if that item moves to the right.
    _strCommand = commandOf(_leftItem);
    // The older output stands on the left.
    if (_leftItem && _rightItem && timeOf(*_leftItem) > timeOf(*_rightItem)) {
        // With 10:05 on the left and 09:50 on the right the two change places; equal times stay as
        // they are. This happens once, at opening: later choices in the selectors are not
        // reordered.
        std::swap(_leftItem, _rightItem);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout();
    auto* icon = new QLabel();
    icon->setPixmap(QIcon(assetImage(QStringLiteral("command.svg"))).pixmap(16, 16));
    bar->addWidget(icon);
    bar->addSpacing(5);
    auto* commandLabel = new QLabel(StringHelper::ellipses(_strCommand, 20));
    commandLabel->setObjectName(QStringLiteral("compareCommand"));
    // The label holds a shortened command, so the tooltip carries the full one.
    commandLabel->setToolTip(_strCommand);
    bar->addWidget(commandLabel);
    bar->addStretch(1);
    // Stays empty here; rebuildSummary fills it and refills it at each rebuild.
    _summary = new QHBoxLayout();
    _summary->setSpacing(0);
    bar->addLayout(_summary);
    bar->addStretch(1);
    _changes = new QLabel();
    _changes->setObjectName(QStringLiteral("dialogChanges"));
    bar->addWidget(_changes);
    bar->addSpacing(5);
    QPushButton* next = flatIcon(QStringLiteral("down.svg"), QStringLiteral("dialogNextDiff"));
    connect(next, &QPushButton::clicked, this, [this] { _controller->gotoNextDiff(); });
    bar->addWidget(next);
    bar->addSpacing(5);
    QPushButton* prev = flatIcon(QStringLiteral("up.svg"), QStringLiteral("dialogPrevDiff"));
    connect(prev, &QPushButton::clicked, this, [this] { _controller->gotoPreDiff(); });
    bar->addWidget(prev);
    column->addLayout(bar);

    auto* divider = new QFrame();
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(WidgetSpec::dividerColor().name()));
    column->addWidget(divider);

    auto* selectors = new QHBoxLayout();
    // Captures `left` by value in the click handler, since the handler outlives this call. The
    // same flag later decides in onSelected which item is replaced.
    auto selectorButton = [this](bool left) {
        auto* button = new QPushButton();
        button->setObjectName(left ? QStringLiteral("leftSelector") : QStringLiteral("rightSelector"));
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, [this, left] { openSelector(left); });
        return button;
    };
    _leftSelector = selectorButton(true);
    _rightSelector = selectorButton(false);
    for (QPushButton* button : {_leftSelector, _rightSelector}) {
        auto* half = new QHBoxLayout();
        half->addWidget(button);
        half->addWidget(UtilWidgets::dropdownIcon());
        half->addStretch(1);
        // Equal stretch factors share the width evenly, so each selector starts above its own half
        // of the view.
        selectors->addLayout(half, 1);
    }
    column->addLayout(selectors);
    column->addSpacing(10);

    // The menu callback is stored by the views, so it goes through a guarded pointer that becomes
    // null when the dialog is destroyed.
    QPointer<CompareDialog> self(this);
    _views = new CompareViews(
        _controller, connection ? connection->compareTerminalViewController : nullptr, true,
        [self](const CompareMenuEvent& event, termweave::Terminal& terminal) {
            if (self) {
                self->onCompareViewMenu(event, terminal);
            }
        });
    column->addWidget(_views, 1);

    // Connected before the first comparison starts, so that no change of the controller is missed.
    // The direct call then fills the widgets once without waiting for a signal.
    connect(_controller, &CompareController::changed, this, &CompareDialog::rebuild);
    rebuild();
    // Must come last: the coroutine runs at once up to its first suspension and calls rebuild,
    // which needs the labels, the selectors and the summary row to exist.
    detach(doCompare(_leftItem, _rightItem));
}

CompareDialog::~CompareDialog() = default;

QString CompareDialog::title(const Connection& connection)
{
    return QStringLiteral("Compare CLI Command for ")
           + StringHelper::ellipses(connection.connectionData.stDeviceSetting.hostname, 20);
}

// Opens the comparison as a dialog and waits on the task that shows it. A null connection shows
// nothing.
QCoro::Task<> CompareDialog::showFor(QWidget* context, Connection* connection, std::optional<CompareItem> leftCommand,
                                  std::optional<QList<LocalCmd>> localBaseineList,
                                  std::optional<QList<BaselineCmd>> serverBaseineList)
{
    if (!connection) {
        co_return;
    }
    // The builder receives its own guarded pointer because it may run after this point. Should the
    // session be gone by then, the page is built with a null connection and the heading ends
    // without a host name.
    QPointer<Connection> session(connection);
    DialogBuilder builder = [session, leftCommand, localBaseineList, serverBaseineList](DialogRoute* route) -> QWidget* {
        auto* page = new CompareDialog(session, leftCommand, localBaseineList, serverBaseineList);
        const QString heading = session ? title(*session) : QStringLiteral("Compare CLI Command for ");
        return UtilWidgets::normalDialog(route, page, heading, {}, UtilWidgets::closeWith(route, true));
    };
    auto shown = UtilWidgets::normalShowDialog<bool>(std::move(builder), context);
    co_await std::move(shown);
}

// An empty side reads "Select", which invites a choice; otherwise the capture time identifies the
// output.
QString CompareDialog::getCommandTitle(const std::optional<CompareItem>& item)
{
    return item ? TimeHelper::ymdhms12(timeOf(*item)) : QStringLiteral("Select");
}

// Searches the local captures first and then the server baselines, in list order, for something
// other than the given item. With local captures A and B, A yields B; with A alone and no server
// baselines, A comes back. An absent item differs from every entry, so the first entry is taken.
std::optional<CompareItem> CompareDialog::_getNextCommand(const std::optional<CompareItem>& item) const
{
    for (const LocalCmd& local : _localBaseineList) {
        if (!sameItem(CompareItem(local), item)) {
            return local;
        }
    }
    for (const BaselineCmd& server : _serverBaseineList) {
        if (!sameItem(CompareItem(server), item)) {
            return server;
        }
    }
    return item;
}

// Translates a menu index into an item. Numbers up to 99 address the server baselines directly,
// and from 100 on they address the local captures with 100 subtracted: 5 is server entry 5, 102 is
// local entry 2. An index outside its list gives nothing.
std::optional<CompareItem> CompareDialog::itemAt(int index) const
{
    if (index > 99) {
        const int i = index - 100;
        if (i >= 0 && i < _localBaseineList.size()) {
            return _localBaseineList.at(i);
        }
        return std::nullopt;
    }
    if (index >= 0 && index < _serverBaseineList.size()) {
        return _serverBaseineList.at(index);
    }
    return std::nullopt;
}

// Derives the whole header from current state, so it can be called at any time once the widgets
// exist, and repeated calls do no harm.
void CompareDialog::rebuild()
{
    const CompareSummary summary = _controller->getCompareSummary();
    // The controller may still be in the compared state from an earlier run while new texts are
    // being fetched or after a fetch failed, so its counts are used only when neither is the case.
    const bool compared = summary.status == CompareStatus::compared && _failedText.isEmpty() && !_fetching;
    rebuildSummary(summary, compared);
    // Tested before the failure, because _failedText from a previous attempt is cleared only after
    // the next fetch succeeds; otherwise a retry would keep showing "Compare failed".
    if (_fetching || summary.status == CompareStatus::compareing) {
        _changes->setText(QStringLiteral("Compareing..."));
    } else if (!_failedText.isEmpty() || summary.status == CompareStatus::failed) {
        _changes->setText(QStringLiteral("Compare failed"));
        // A fetch error kept by the dialog takes precedence over the controller's own reason,
        // which concerns the comparison itself.
        _changes->setToolTip(!_failedText.isEmpty() ? _failedText : _controller->failureText());
    } else if (summary.status == CompareStatus::compared) {
        const QString cut = _controller->limitsNotice();
        // With 12 changes this reads "12 Changes", followed by the controller's notice in brackets
        // when a limit affected the result.
        _changes->setText(QString::number(_controller->getChangeCount()) + QStringLiteral(" Changes")
                          + (cut.isEmpty() ? QString() : QStringLiteral(" (") + cut + QLatin1Char(')')));
        // Removes a failure reason that an earlier run may have left on the label.
        _changes->setToolTip({});
    } else {
        _changes->clear();
    }
    _leftSelector->setText(getCommandTitle(_leftItem));
    _rightSelector->setText(getCommandTitle(_rightItem));
}

// Recreates the four check boxes with their counts and colour samples. When `compared` is false
// the counts are shown as 0, while the ticks still follow the controller's display option.
void CompareDialog::rebuildSummary(const CompareSummary& summary, bool compared)
{
    struct Kind {
        QString label;
        int count;
        bool shown;
        // A pointer to the controller's setter, which lets one loop connect each box to its own
        // kind. A new kind needs a row in the table below with a matching setter.
        void (CompareController::*set)(bool);
        uint32_t fill;
        uint32_t border;
    };
    const DisplayOption& shown = _controller->displayOption;
    const Kind kinds[] = {
        {QStringLiteral(" Unchanged "), summary.noChangedCount, shown.showNoChanged,
         &CompareController::setShowNoChanged, CompareTheme::bgRowColorNoChange, CompareTheme::bgBorderColorNoChange},
        {QStringLiteral(" Added "), summary.addedCount, shown.showAdded, &CompareController::setShowAdded,
         CompareTheme::bgRowColorAdded, CompareTheme::bgBorderColorAdded},
        {QStringLiteral(" Removed "), summary.removedCount, shown.showRemoved, &CompareController::setShowRemoved,
         CompareTheme::bgRowColorRemoved, CompareTheme::bgBorderColorRemoved},
        {QStringLiteral(" Modified "), summary.modifyedCount, shown.showModifyed,
         &CompareController::setShowModifyed, CompareTheme::bgRowColorModifyed, CompareTheme::bgBorderColorModifyed},
    };
    // Built afresh at each change: a box keeps its own tick, and the
    // controller resets the kinds with every comparison. The old ones may be
    // inside their own click handler, so they go on the next turn.
    while (QLayoutItem* old = _summary->takeAt(0)) {
        // Spacing items have no widget, hence the test. Deleting a layout item does not delete the
        // widget it manages, so that is hidden at once, to keep it from lingering on screen
        // outside the layout, and deleted later.
        if (QWidget* w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete old;
    }
    // Emptied together with the layout, since the old boxes are about to be deleted and their
    // pointers would dangle.
    _boxes.clear();
    for (const Kind& kind : kinds) {
        CompareController* controller = _controller;
        auto setter = kind.set;
        // The setter is called through the member pointer with the new tick. With 7 added rows the
        // caption is "7 Added "; during a fetch it is "0 Added ".
        auto* box = new TextCheckBox(QString::number(compared ? kind.count : 0) + kind.label, kind.shown,
                                     [controller, setter](bool value) { (controller->*setter)(value); });
        _boxes.append(box);
        _summary->addWidget(box);
        _summary->addWidget(legend(kind.fill, kind.border));
        _summary->addSpacing(10);
    }
}

// Ends in one of three ways: a text, an error, or neither. Neither means there was nothing to
// fetch, either because no item was given or because a baseline was asked for without a
// connection; doCompare then passes an absent text on.
QCoro::Task<CompareDialog::Fetched> CompareDialog::getCommandData(std::optional<CompareItem> item)
{
    Fetched fetched;
    if (!item) {
        co_return fetched;
    }
    if (const auto* local = std::get_if<LocalCmd>(&*item)) {
        auto reading = app.localCmdDb->getCommandData(*local);
        fetched.text = co_await std::move(reading);
        // An absent text is an error here, unlike an empty one, which is a valid output to
        // compare.
        if (!fetched.text) {
            fetched.error = QStringLiteral("The recorded output is no longer available.");
        }
        co_return fetched;
    }
    // Checked after the local case, because a capture is read from the local database and needs no
    // connection.
    if (!_connection) {
        co_return fetched;
    }
    // The web client is shared by the application, so the tenant and domain of this session are
    // set right before the request that depends on them.
    app.web->setTenantDomain(_connection->connectionData.tenantId, _connection->connectionData.domainId);
    auto request = app.web->getBaselineData(std::get<BaselineCmd>(*item).location);
    const BselineDataRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        fetched.error = rsp.errorText();
    } else {
        fetched.text = rsp.data;
    }
    co_return fetched;
}

// An absent side is not fetched and keeps the text the controller already has. The two fetches run
// one after the other, and the comparison starts only when neither reported an error.
QCoro::Task<> CompareDialog::doCompare(std::optional<CompareItem> left, std::optional<CompareItem> right)
{
    QPointer<CompareDialog> self(this);
    // Numbers this run. If run 3 is waiting when a selection starts run 4, run 3 finds 3 != 4 on
    // waking and leaves without touching _fetching, which then belongs to run 4.
    const int generation = ++_generation;
    // While the texts are fetched the last result is no longer the one asked for.
    _fetching = true;
    rebuild();
    auto leftFetch = getCommandData(left);
    const Fetched leftText = co_await std::move(leftFetch);
    // The pointer is tested first because reading _generation after the dialog was destroyed would
    // access freed memory. The same test is needed after each wait that precedes use of a member.
    if (!self || generation != _generation) {
        co_return;
    }
    auto rightFetch = getCommandData(right);
    const Fetched rightText = co_await std::move(rightFetch);
    if (!self || generation != _generation) {
        co_return;
    }
    _fetching = false;
    // When both sides fail, the left one's error is the one reported.
    const QString error = !leftText.error.isEmpty() ? leftText.error : rightText.error;
    if (!error.isEmpty()) {
        // Not compared against a text that is not there: the selectors go
        // back to the outputs on show and the comparison counts as failed.
        if (left && !leftText.text) {
            // _shownLeft is set only after a run whose fetches reported no error, so a failure at
            // the first load leaves it empty and the selector reads "Select".
            _leftItem = _shownLeft;
        }
        if (right && !rightText.text) {
            _rightItem = _shownRight;
        }
        _failedText = error;
        app.toastNotification->show(this, error);
        rebuild();
        co_return;
    }
    _failedText.clear();
    // Remembers the item as the one to return to if a later fetch fails. A side that was not
    // requested keeps its earlier record, as its text has not changed.
    if (left) {
        _shownLeft = left;
    }
    if (right) {
        _shownRight = right;
    }
    // From here on progress and failure come from the controller's status through its changed
    // signal; _failedText covers the fetches alone.
    auto comparing = _controller->doCompare(leftText.text, rightText.text);
    co_await std::move(comparing);
}

// Acts as a toggle: when a selector menu is already open, the click closes it and opens nothing,
// whichever side it belongs to.
void CompareDialog::openSelector(bool left)
{
    if (_menu && _menu->isVisible()) {
        _menu->close();
        return;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(left ? QStringLiteral("leftSelectorMenu") : QStringLiteral("rightSelectorMenu"));
    // Frees the menu however it is closed. The deletion is deferred because hiding can happen
    // inside the menu's own handler, which still uses the object.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    _menu = menu;
    QPointer<CompareDialog> self(this);
    auto tags = std::make_shared<std::vector<std::unique_ptr<QList<TagInfo>>>>();
    addBaselineItems(
        menu, _serverBaseineList, _localBaseineList, std::nullopt,
        [self, menu, left](int index) {
            // The menu is closed before the choice is handled. The index is passed on unchanged
            // and decoded by itemAt, so the entries must follow its numbering.
            menu->close();
            if (self) {
                self->onSelected(left, index);
            }
        },
        [this, menu](int i) -> QWidget* {
            // Shown only: the dialog deletes no tags. The copy lives with the menu.
            auto* copy = new QList<TagInfo>(_serverBaseineList.at(i).tags);
            connect(menu, &QObject::destroyed, [copy] { delete copy; });
            return new MultiTag(copy);
        });
    QPushButton* anchor = left ? _leftSelector : _rightSelector;
    // Opens just below the clicked button, in global coordinates. popup() returns immediately,
    // which is why the menu lives on the heap and not in this scope.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void CompareDialog::onSelectedCommandLeft(int index)
{
    onSelected(true, index);
}

void CompareDialog::onSelectedCommandRight(int index)
{
    onSelected(false, index);
}

// Ignores an index without an item and a choice of the item already on that side, so neither
// starts a fetch.
void CompareDialog::onSelected(bool left, int index)
{
    const std::optional<CompareItem> item = itemAt(index);
    // A reference, so the assignment below changes the dialog's own left or right item.
    std::optional<CompareItem>& side = left ? _leftItem : _rightItem;
    if (!item || sameItem(item, side)) {
        return;
    }
    // Set before the text is there, so the selector shows the new choice during the fetch;
    // doCompare puts the former item back if the fetch fails.
    side = item;
    rebuild();
    // Only this side's text is fetched again; the other keeps its text.
    detach(left ? doCompare(item, std::nullopt) : doCompare(std::nullopt, item));
}

// Builds the context menu for one side. An action that does not apply is left as an empty
// function: on a local connection with text selected, only Copy gets one, since the others require
// a server device.
void CompareDialog::onCompareViewMenu(const CompareMenuEvent& event, termweave::Terminal& terminal)
{
    if (!_connection) {
        return;
    }
    // The side is recognised by the terminal's address, so the views must pass the controller's
    // own terminal; any other object would count as the right side.
    const bool leftSide = &terminal == &_controller->terminalLeft;
    const std::optional<CompareItem> item = leftSide ? _leftItem : _rightItem;
    // Copied as text now, so the actions use what was selected when the menu opened even if the
    // selection changes afterwards.
    const QString selection = QString::fromStdString(termweave::XtermHelper(terminal).getSelectionText());
    const bool serverDevice = !_connection->connectionData.isLocal;
    const bool localItem = item && std::holds_alternative<LocalCmd>(*item);
    QPointer<CompareDialog> self(this);
    auto menu = std::make_shared<TQPopMenu>();
    std::function<void()> copy;
    if (!selection.isEmpty()) {
        copy = [selection] { QGuiApplication::clipboard()->setText(selection); };
    }
    std::function<void()> search;
    if (serverDevice && !selection.isEmpty()) {
        QPointer<Connection> session = _connection;
        // Both the dialog and the session are checked when the entry is chosen, as either may have
        // gone while the menu was open.
        search = [self, session, selection] {
            if (self && session) {
                app.web->setTenantDomain(session->connectionData.tenantId, session->connectionData.domainId);
                detach(app.web->globalSearchFromKL(self, selection));
            }
        };
    }
    std::function<void()> share;
    std::function<void()> save;
    // Restricted to local captures because shareItem and saveItem take a LocalCmd out of the item,
    // and std::get would throw for a baseline.
    if (serverDevice && localItem) {
        // A copy, so a later change of the selector does not alter what is shared or saved.
        const CompareItem chosen = *item;
        share = [self, selection, chosen] {
            if (self) {
                detach(self->shareItem(selection, chosen));
            }
        };
        save = [self, chosen] {
            if (self) {
                detach(self->saveItem(chosen));
            }
        };
    }
    std::function<void()> schedule;
    if (serverDevice && item) {
        const QString command = commandOf(item);
        schedule = [self, command] {
            if (self) {
                detach(self->scheduleItem(command));
            }
        };
    }
    menu->addMenu(QStringLiteral("Copy"), copy);
    menu->addMenu(QStringLiteral("Search in Tessaro"), search);
    menu->addMenu(QStringLiteral("Share"), share);
    menu->addMenu(QStringLiteral("Save command output"), save);
    menu->addMenu(QStringLiteral("Schedule command execution"), schedule);
    // The click position is converted from screen to top-level window coordinates before it is
    // given to the menu.
    detach(showMenu(menu, this, window()->mapFromGlobal(event.globalPosition.toPoint())));
}

// Takes the shared pointer by value so that the coroutine frame keeps the menu alive until its
// popUp task completes; the caller's pointer is gone long before that.
QCoro::Task<> CompareDialog::showMenu(std::shared_ptr<TQPopMenu> menu, QWidget* context, QPoint position)
{
    auto shown = menu->popUp(context, position);
    co_await std::move(shown);
}

// Shares the selected text, which may be empty; the item contributes only its capture time and
// must be a LocalCmd.
QCoro::Task<> CompareDialog::shareItem(QString text, CompareItem item)
{
    QPointer<CompareDialog> self(this);
    auto checking = UtilFunctions::isPublishable(this);
    const bool publishable = co_await std::move(checking);
    // The publishing check may suspend for a while, so the dialog and the connection are tested
    // again before either is used.
    if (!publishable || !self || !_connection) {
        co_return;
    }
    auto sharing = PublishPage::show(this, _connId, text, std::get<LocalCmd>(item).time);
    co_await std::move(sharing);
}

// Saves a capture's full output, not the selection. The item must be a LocalCmd.
QCoro::Task<> CompareDialog::saveItem(CompareItem item)
{
    QPointer<CompareDialog> self(this);
    if (UtilFunctions::showLoginMsgboxIfNeed(this)) {
        co_return;
    }
    // Works on a copy, so output loaded below does not end up in the dialog's own item.
    LocalCmd record = std::get<LocalCmd>(item);
    if (record.data.isEmpty()) {
        // A capture the pane never loaded: its own output is saved.
        auto reading = app.localCmdDb->getCommandData(record);
        const std::optional<QString> data = co_await std::move(reading);
        if (!self) {
            co_return;
        }
        // If the database has no output, the record's data stays empty and the availability check
        // below is given the empty text.
        if (data) {
            record.data = *data;
        }
    }
    // The connection is tested after the possible wait, not before, since the session may end
    // during the read.
    if (!_connection || !UtilFunctions::checkSaveCmdAvailable(record.data, this)) {
        co_return;
    }
    auto saving = SaveCmdPage::show(this, record, _connection);
    co_await std::move(saving);
}

// Stops when the login message was needed or the session is gone. Only the command text is passed
// on, so this works for captures and baselines alike.
QCoro::Task<> CompareDialog::scheduleItem(QString command)
{
    if (UtilFunctions::showLoginMsgboxIfNeed(this) || !_connection) {
        co_return;
    }
    auto scheduling = SchedulePage::show(this, _connId, command);
    co_await std::move(scheduling);
}
