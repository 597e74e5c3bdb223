/*
 * Runs the strip under a terminal session in which the output of a recorded command is compared
 * with a baseline. The menus change the selected indices in the shared ComparePaneController, and
 * their callbacks then load the chosen texts into CompareController, the command's on the left and
 * the baseline's on the right. Its changed signal leads to rebuild, which derives the title and
 * the views from the current state. Loading is done in coroutines that may outlive a selection or
 * the pane itself, so after a co_await they test a QPointer and, where a newer request can
 * overtake them, a generation counter. A comparison counts as a result while both generations are
 * still those it started with.
 */
#include "compare/compare_pane.h"

#include "app.h"
#include "compare/compare_controller.h"
#include "compare/compare_dialog.h"
#include "compare/compare_menus.h"
#include "compare/compare_pane_controller.h"
#include "compare/compare_views.h"
#include "compare/local_baselines.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/local_cmd_db.h"
#include "net/web_client.h"
#include "putty/cli_recorder.h"
#include "putty/putty_terminal.h"
#include "util/coro.h"
#include "util/loger.h"
#include "view/cli_record_page.h"
#include "view/publish_page.h"
#include "view/save_cmd_page.h"
#include "view/schedule_page.h"
#include "view/util_functions.h"
#include "widget/loading.h"
#include "widget/toast_notification.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/xterm_helper.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVariantAnimation>

namespace {

// The button is a fixed square 8 pixels larger than its icon, so the default 16 gives 24 by 24.
// The style rule selects by object name, which has to be set for the border to go. A null parent
// is fine when a layout takes the button afterwards, as the baseline group does with the refresh
// button.
QPushButton* iconButton(QWidget* parent, const QString& image, const QString& objectName, int size = 16)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(assetImage(image)));
    button->setIconSize(QSize(size, size));
    button->setFixedSize(size + 8, size + 8);
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { border: none; }").arg(objectName));
    return button;
}

// No selection stays distinct from a command with empty text, which sameCommand relies on.
std::optional<QString> commandText(const std::optional<LocalCmd>& cmd)
{
    return cmd ? std::optional<QString>(cmd->command) : std::nullopt;
}

// Compares without regard to case, so "Show Version" equals "show version". Two missing commands
// are equal; a missing one differs from a present one, even from an empty text.
bool sameCommand(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->toLower() == b->toLower();
}

} // namespace

// One factory shared by the panes and returned by reference, so it can be replaced. startTimer
// reads it on each call, but the command menu is handed its factory by value while the title is
// built, so a replacement has to be in place before the pane is constructed to reach that menu.
KitTimerFactory& ComparePane::timerFactory()
{
    static KitTimerFactory factory;
    return factory;
}

ComparePane::ComparePane(QString connId, double maxHeight, ComparePaneController* paneController, QWidget* parent)
    : QWidget(parent), _connId(std::move(connId)), _maxHeight(maxHeight), _paneController(paneController),
      _compareController(new CompareController(this))
{
    setObjectName(QStringLiteral("comparePane"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#comparePane { background: white; border-top: 1px solid #dedede; }"));
    _animation = new QVariantAnimation(this);
    _animation->setDuration(animationMs);
    // OutBack runs past the end value before it settles there. Those heights go through setHeight
    // like the others and are clamped, so collapsing cannot push the pane below collapsedHeight,
    // nor expanding above _maxHeight.
    _animation->setEasingCurve(QEasingCurve::OutBack);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setHeight(value.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this,
            [this] { setHeight(_animation->endValue().toDouble()); });
    connect(_compareController, &CompareController::changed, this, [this] {
        // New texts replaced the result on show: it is no longer a result.
        if (_isCompared && _compareController->status == CompareStatus::init) {
            _isCompared = false;
        }
        rebuild();
    });
    buildTitle();
    if (Connection* session = connection(); session && session->terminal && session->terminal->cliRecorder) {
        connect(session->terminal->cliRecorder, &CliRecorder::changed, this,
                [this] { detach(onCliRecordChange()); });
    }
    // The layout gives the pane exactly its height: the hint, never stretched.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Started after buildTitle because the load ends by refreshing _cmdListMenu, which has to
    // exist by then.
    detach(loadCommandList());
}

// The drag bar is a child of the window and would outlive the pane, so it is removed here. The
// animation is stopped first, so that it no longer calls setHeight on a pane being torn down.
ComparePane::~ComparePane()
{
    _animation->stop();
    if (_dragBar) {
        _dragBar->deleteLater();
    }
}

// Looks the session up by its id on each call instead of keeping a pointer, because the session
// can close while a coroutine is suspended. Code that needs it after a co_await calls this again
// and tests for null.
Connection* ComparePane::connection() const
{
    return app.connectionMgr ? app.connectionMgr->find(_connId) : nullptr;
}

// Returns a copy, which stays usable while a coroutine waits and the list is replaced. A negative
// index, or one beyond the end of a list that has become shorter, reads as no selection.
std::optional<LocalCmd> ComparePane::selectedCommand() const
{
    if (!_paneController || _paneController->selCmdIndex < 0
        || _paneController->selCmdIndex >= _paneController->cmdList.size()) {
        return std::nullopt;
    }
    return _paneController->cmdList.at(_paneController->selCmdIndex);
}

// Runs onTimeout after ms unless the pane is gone by then. The pane owns the timer through _timers
// until it has fired. Starting another does not cancel those already running, so two quick
// refreshes lead to two loads, and the list generations decide whose answer is kept.
void ComparePane::startTimer(int ms, std::function<void()> onTimeout)
{
    std::unique_ptr<KitTimer> timer = makeKitTimer(timerFactory());
    // Serves as the key for finding the timer again in _timers. It stays valid after the move into
    // the vector, since moving a unique_ptr leaves the timer where it is.
    KitTimer* raw = timer.get();
    QPointer<ComparePane> self(this);
    timer->onTimeout = [self, raw, onTimeout = std::move(onTimeout)] {
        if (!self) {
            return;
        }
        onTimeout();
        // Freed on the next turn: this very handler belongs to it.
        QMetaObject::invokeMethod(self, [self, raw] {
            if (!self) {
                return;
            }
            std::erase_if(self->_timers, [raw](const std::unique_ptr<KitTimer>& t) { return t.get() == raw; });
        }, Qt::QueuedConnection);
    };
    timer->start(ms);
    _timers.push_back(std::move(timer));
}

// ---- title and body

void ComparePane::buildTitle()
{
    _title = new QWidget(this);
    _title->setObjectName(QStringLiteral("comparePaneTitle"));

    CmdListMenu::Callbacks callbacks;
    callbacks.onSelectCmdList = [this](bool selectionChanged, bool commandChanged) {
        onSelectCmdList(selectionChanged, commandChanged);
    };
    callbacks.onLoadCmdData = [this] { detach(onLoadCmdData()); };
    callbacks.onSaveCmd = [this] { onPressedRefreshBaseline(); };
    callbacks.onScheduleCmd = [this] { detach(onScheduleCmd()); };
    callbacks.onViewCliRecord = [this] { detach(onViewCliRecord()); };
    _cmdListMenu = new CmdListMenu(_connId, _paneController, callbacks, timerFactory(), _title);

    _note = new QLabel(QStringLiteral("(from current session)"), _title);
    _note->setObjectName(QStringLiteral("fromSessionNote"));
    QFont italic = WidgetSpec::textStyle(13);
    italic.setItalic(true);
    _note->setFont(italic);

    _collapseButton = iconButton(_title, QStringLiteral("collapse.svg"), QStringLiteral("collapseButton"));
    connect(_collapseButton, &QPushButton::clicked, this, &ComparePane::switchHeight);

    _baselineGroup = new QWidget(_title);
    _baselineGroup->setObjectName(QStringLiteral("baselineGroup"));
    auto* group = new QHBoxLayout(_baselineGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    auto* icon = new QLabel();
    icon->setPixmap(QIcon(assetImage(QStringLiteral("baseline.svg"))).pixmap(16, 16));
    group->addWidget(icon);
    auto* baselineText = new QLabel(QStringLiteral("Baseline: "));
    baselineText->setFont(WidgetSpec::textStyle(14));
    group->addWidget(baselineText);
    _baselineMenu = new BaselineMenu(
        _connId, _paneController, [this](bool changed) { detach(onSelectBaseline(changed)); },
        [this](QString tagId) { return onDeleteTag(std::move(tagId)); });
    group->addWidget(_baselineMenu);
    _baselineSpinner = new SpinnerIndicator(16);
    _baselineSpinner->setObjectName(QStringLiteral("baselineLoading"));
    group->addWidget(_baselineSpinner);
    _refreshButton = iconButton(nullptr, QStringLiteral("refresh_normal.svg"), QStringLiteral("refreshBaselineButton"));
    _refreshButton->setToolTip(QStringLiteral("Refresh Baseline List"));
    connect(_refreshButton, &QPushButton::clicked, this, &ComparePane::onPressedRefreshBaseline);
    group->addWidget(_refreshButton);

    _compareItem = new QWidget(_title);
    auto* compareRow = new QHBoxLayout(_compareItem);
    compareRow->setContentsMargins(0, 0, 0, 0);
    _comparingLabel = new QLabel(QStringLiteral("Comparing..."));
    _comparingLabel->setObjectName(QStringLiteral("comparingLabel"));
    _comparingLabel->setFont(WidgetSpec::textStyle(13));
    compareRow->addWidget(_comparingLabel);
    _compareButton = new QPushButton(QStringLiteral("Compare"));
    _compareButton->setObjectName(QStringLiteral("compareButton"));
    _compareButton->setFont(WidgetSpec::textStyle(13));
    _compareButton->setCursor(Qt::PointingHandCursor);
    connect(_compareButton, &QPushButton::clicked, this, [this] { detach(onPressedCompare()); });
    compareRow->addWidget(_compareButton);

    _changesItem = new QWidget(_title);
    auto* changesRow = new QHBoxLayout(_changesItem);
    changesRow->setContentsMargins(0, 0, 0, 0);
    changesRow->setSpacing(6);
    _changesButton = new QPushButton();
    _changesButton->setObjectName(QStringLiteral("changesButton"));
    _changesButton->setFont(WidgetSpec::textStyle(13));
    _changesButton->setCursor(Qt::PointingHandCursor);
    _changesButton->setStyleSheet(QStringLiteral("QPushButton#changesButton { border: none; color: %1; }")
                                      .arg(WidgetSpec::primaryColor().name()));
    connect(_changesButton, &QPushButton::clicked, this, &ComparePane::onPressedChanges);
    changesRow->addWidget(_changesButton);
    _failedLabel = new QLabel(QStringLiteral("Compare failed"));
    _failedLabel->setObjectName(QStringLiteral("compareFailedLabel"));
    _failedLabel->setFont(WidgetSpec::textStyle(13));
    _failedLabel->setStyleSheet(QStringLiteral("color: #c62828;"));
    changesRow->addWidget(_failedLabel);
    _cutLabel = new QLabel();
    _cutLabel->setObjectName(QStringLiteral("cutNoticeLabel"));
    _cutLabel->setFont(WidgetSpec::textStyle(12));
    changesRow->addWidget(_cutLabel);

    _nextButton = iconButton(_title, QStringLiteral("down.svg"), QStringLiteral("nextDiffButton"));
    connect(_nextButton, &QPushButton::clicked, this, [this] { _compareController->gotoNextDiff(); });
    _prevButton = iconButton(_title, QStringLiteral("up.svg"), QStringLiteral("prevDiffButton"));
    connect(_prevButton, &QPushButton::clicked, this, [this] { _compareController->gotoPreDiff(); });

    // The order is the priority in which layoutTitle gives out space, first item first.
    // layoutTitle also addresses the right list by position: 0 is the collapse button, 1 the
    // baseline group, and from 2 on come the items centred between them. A new item needs a
    // matching entry in leftPresent or rightPresent there.
    _leftItems = {_cmdListMenu, _note};
    _rightItems = {_collapseButton, _baselineGroup, _compareItem, _changesItem, _nextButton, _prevButton};

    Connection* session = connection();
    QPointer<ComparePane> self(this);
    _views = new CompareViews(
        _compareController, session ? session->compareTerminalViewController : nullptr, false,
        [self](const CompareMenuEvent& event, termweave::Terminal& terminal) {
            if (self) {
                self->onCompareViewMenu(event, terminal);
            }
        },
        this);
    _views->setObjectName(QStringLiteral("compareViews"));

    _dragStrip = new QWidget(this);
    _dragStrip->setObjectName(QStringLiteral("dragStrip"));
    _dragStrip->setCursor(Qt::SizeVerCursor);
    // Mouse events on the strip arrive in eventFilter, which turns them into a drag.
    _dragStrip->installEventFilter(this);
    // The first moment at which rebuild may run: its guard tests _title alone, which is set at the
    // top of this method, while it uses the menus, labels and views created since then.
    rebuild();
}

// Sets widgets from the state and changes none of that state, so it can be called after any
// change, however often. Whoever alters a flag such as _isComparing or _isLoadingBaseline has to
// call it for the change to show.
void ComparePane::rebuild()
{
    if (!_title) {
        return;
    }
    Connection* session = connection();
    const bool serverDevice = session && !session->connectionData.isLocal;
    _collapseButton->setIcon(QIcon(assetImage(_height > collapsedHeight ? QStringLiteral("collapse.svg")
                                                                        : QStringLiteral("expand.svg"))));
    _baselineMenu->setVisible(!_isLoadingBaseline);
    _baselineSpinner->setVisible(_isLoadingBaseline);
    _refreshButton->setVisible(serverDevice);
    _baselineMenu->refresh();
    _cmdListMenu->refresh();
    _comparingLabel->setVisible(_isComparing);
    _compareButton->setVisible(!_isComparing);
    // There are two sources of failure: _failedText, set when the baseline could not be loaded,
    // and the controller's own status after a comparison. In either case the label replaces the
    // change count, and the tool tip prefers _failedText.
    const bool failed = !_failedText.isEmpty() || _compareController->status == CompareStatus::failed;
    const int changes = failed ? 0 : _compareController->getChangeCount();
    _changesButton->setText(QString::number(changes) + QStringLiteral(" changes"));
    _changesButton->setVisible(!failed);
    _failedLabel->setVisible(failed);
    _failedLabel->setToolTip(!_failedText.isEmpty() ? _failedText : _compareController->failureText());
    const QString cut = failed ? QString() : _compareController->limitsNotice();
    _cutLabel->setText(cut);
    _cutLabel->setVisible(!cut.isEmpty());
    _views->setVisible(_height > bodyMinHeight);
    // Comes last because it measures size hints. The box layouts inside the title items leave
    // hidden children out of their hint, so texts and visibility have to be final before the
    // widths are added up.
    layoutTitle();
}

void ComparePane::layoutTitle()
{
    const int w = width();
    // Each half of the title offers its items half the width less 10 pixels, so a pane 800 wide
    // gives 390 to either side.
    _halfTitleWidth = w / 2.0 - 10;
    const bool commandSelected = selectedCommand().has_value();
    const bool baselineSelected = _paneController
        && (_paneController->selServerIndex != -1 || _paneController->selLocalIndex != -1);
    const bool middle = commandSelected && baselineSelected;
    const bool failed = !_failedText.isEmpty() || _compareController->status == CompareStatus::failed;
    const bool stepping = _isCompared && !failed && _compareController->getChangeCount() > 0;
    const QList<bool> leftPresent = {true, true};
    // Entry k belongs to _rightItems[k]. The compare item needs both a command and a baseline, the
    // change count also a finished comparison, and the two step buttons also at least one change
    // to step to.
    const QList<bool> rightPresent = {true, true, middle, middle && _isCompared, middle && stepping, middle && stepping};

    // An item shows while the widths of the items up to it, in priority
    // order, fit into the half. Widths come from size hints, so laying out
    // never feeds back into a measurement.
    constexpr int itemGap = 8;
    auto place = [this, itemGap](const QList<QWidget*>& items, const QList<bool>& present) {
        QList<bool> shown;
        double sum = 0;
        for (int k = 0; k < items.size(); ++k) {
            if (present.at(k)) {
                // The gap that follows each item counts as its width.
                sum += items.at(k)->sizeHint().width() + itemGap;
            }
            // The sum does not shrink, so once a present item fails to fit, the present ones after
            // it are hidden as well, even narrow ones. With a width of 420 the half is 200: items
            // of 24 and 150 add up to 32 and then 190 and show, while a third of 60 makes 258 and
            // is hidden. An absent item takes no space.
            shown.append(present.at(k) && sum <= _halfTitleWidth);
            items.at(k)->setVisible(shown.back());
        }
        return shown;
    };
    const QList<bool> left = place(_leftItems, leftPresent);
    const QList<bool> right = place(_rightItems, rightPresent);

    auto put = [](QWidget* item, int x) {
        const QSize hint = item->sizeHint();
        item->setGeometry(x, (collapsedHeight - hint.height()) / 2, hint.width(), hint.height());
        return x + hint.width();
    };
    int x = 10;
    for (int k = 0; k < _leftItems.size(); ++k) {
        if (left.at(k)) {
            x = put(_leftItems.at(k), x) + itemGap;
        }
    }
    const int rightStart = w / 2;
    int baselineEnd = rightStart;
    if (right.at(1)) {
        baselineEnd = put(_baselineGroup, rightStart);
    }
    const int collapseX = w - _collapseButton->sizeHint().width() - 6;
    if (right.at(0)) {
        put(_collapseButton, collapseX);
    }
    int middleWidth = 0;
    for (int k = 2; k < _rightItems.size(); ++k) {
        if (right.at(k)) {
            middleWidth += _rightItems.at(k)->sizeHint().width() + itemGap;
        }
    }
    // Centres the middle items in the room between the baseline group and the collapse button,
    // with at least itemGap before them. With baselineEnd 500, collapseX 770 and middleWidth 150,
    // the free 120 is halved and they start at 560. If the free room is negative, they start 8
    // pixels after the group.
    int mx = baselineEnd + std::max(itemGap, (collapseX - baselineEnd - middleWidth) / 2);
    for (int k = 2; k < _rightItems.size(); ++k) {
        if (right.at(k)) {
            mx = put(_rightItems.at(k), mx) + itemGap;
        }
    }
    _title->setGeometry(0, 0, w, collapsedHeight);
    _dragStrip->setGeometry(0, 0, w, dragStripHeight);
    // The strip overlaps the top of the title, so it has to lie above it to receive the mouse.
    _dragStrip->raise();
    // A collapsed pane would give -7 here, hence the lower bound of 0.
    const int bodyHeight = std::max(0, static_cast<int>(_height) - collapsedHeight - 7);
    _views->setGeometry(0, collapsedHeight, w, bodyHeight);
}

void ComparePane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTitle();
}

// ---- height

void ComparePane::setHeight(double height)
{
    // Every change of height, from the animation or a drag, passes through here and is clamped to
    // collapsedHeight.._maxHeight. At the lower end exactly collapsedHeight is stored, so that
    // dragTo can compare for equality.
    if (height <= collapsedHeight) {
        _height = collapsedHeight;
    } else if (height > _maxHeight) {
        _height = _maxHeight;
    } else {
        _height = height;
    }
    // Tells a surrounding layout that the size hint has changed; with the fixed vertical policy
    // the hint is what gives the pane its new height.
    updateGeometry();
    if (!parentWidget() || !parentWidget()->layout()) {
        // Not in a layout (tests, benchmarks): the pane sizes itself.
        resize(width(), static_cast<int>(_height));
    }
    rebuild();
}

// Stopping first lets a click during a running animation turn it round from the height reached so
// far. Any height above collapsedHeight counts as open, so such a pane collapses; otherwise it
// goes back to _expandedHeight.
void ComparePane::switchHeight()
{
    _animation->stop();
    _animation->setStartValue(_height);
    _animation->setEndValue(_height > collapsedHeight ? double(collapsedHeight) : _expandedHeight);
    _animation->start();
    UtilFunctions::focusTerminalView();
}

void ComparePane::startDrag()
{
    // The reference is the lower edge of the strip in global coordinates, taken at the press.
    // dragTo measures the release against it.
    _dragStartY = mapToGlobal(QPoint(0, dragStripHeight)).y();
}

void ComparePane::dragTo(int barTopGlobalY)
{
    // Global y grows downwards, so moving up makes the pane taller. With a start of 500 and a
    // release at 440, the difference of -60 adds 60 to the height.
    setHeight(_height - (barTopGlobalY - _dragStartY));
    // A drag down to the collapsed height is not remembered, so the next expansion returns to the
    // last open height.
    if (_height != collapsedHeight) {
        _expandedHeight = _height;
    }
}

// During a drag just a thin grey bar follows the mouse; the pane itself is resized once, at the
// release, which spares the terminal views a new layout for each movement. Qt keeps sending the
// moves and the release to the strip where the button was pressed, even when the mouse has left
// it.
bool ComparePane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _dragStrip) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        startDrag();
        if (!_dragBar) {
            // The window is the parent so that the bar can be drawn above and outside the pane.
            // Its positions are therefore in window coordinates, while startDrag and dragTo work
            // with global ones. The bar is kept and reused by later drags.
            _dragBar = new QWidget(window());
            _dragBar->setObjectName(QStringLiteral("compareDragBar"));
            _dragBar->setAttribute(Qt::WA_StyledBackground, true);
            _dragBar->setStyleSheet(QStringLiteral("background: #9e9e9e;"));
        }
        const QPoint top = window()->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
        _dragBar->setGeometry(top.x(), top.y(), width(), 3);
        _dragBar->show();
        _dragBar->raise();
        return true;
    }
    case QEvent::MouseMove:
        if (_dragBar && _dragBar->isVisible()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const int y = window()->mapFromGlobal(mouse->globalPosition().toPoint()).y();
            _dragBar->move(_dragBar->x(), y);
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (_dragBar && _dragBar->isVisible()) {
            _dragBar->hide();
            const auto* mouse = static_cast<QMouseEvent*>(event);
            dragTo(static_cast<int>(mouse->globalPosition().y()));
        }
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ---- commands

QList<LocalCmd> ComparePane::filterCommandList(const QList<LocalCmd>& list) const
{
    // Keeps the order of the given list. Without a session there is no tenant or device type to
    // judge the commands by, so the result is empty.
    Connection* session = connection();
    if (!session) {
        return {};
    }
    const ConnectionData& data = session->connectionData;
    QList<LocalCmd> shown;
    for (const LocalCmd& cmd : list) {
        if (isShowCommand(*app.fullCmdMgr, *app.limitCmdMgr, data.tenantId, cmd.command, data.subType)) {
            shown.append(cmd);
        }
    }
    return shown;
}

QCoro::Task<> ComparePane::loadCommandList()
{
    QPointer<ComparePane> self(this);
    if (!connection()) {
        co_return;
    }
    auto reading = app.localCmdDb->getList(_connId, CmdListMenu::maxCount);
    const QList<LocalCmd> list = co_await std::move(reading);
    if (!self || !_paneController || !connection()) {
        co_return;
    }
    QList<LocalCmd> shown = filterCommandList(list);
    // Outputs already loaded stay with their records.
    for (LocalCmd& cmd : shown) {
        // Records are matched by their time, as in onLoadCmdData. Without this a reload of the
        // list would drop outputs read before, and onLoadCmdData, which skips its work just when
        // the record has data, would clear and read the left text again.
        for (const LocalCmd& old : std::as_const(_paneController->cmdList)) {
            if (old.time == cmd.time && !old.data.isEmpty()) {
                cmd.data = old.data;
            }
        }
    }
    // The selected index is left alone. A caller that wants another record selected, as
    // onCliRecordChange does, has to do so after this load.
    _paneController->cmdList = shown;
    _cmdListMenu->refresh();
}

QCoro::Task<> ComparePane::onCliRecordChange()
{
    QPointer<ComparePane> self(this);
    // Read before the load, since the list this selection points into is about to be replaced.
    const std::optional<QString> before = commandText(selectedCommand());
    auto loading = loadCommandList();
    co_await std::move(loading);
    if (!self || !_paneController || _isCompared) {
        // A result on show stays as it is; only the list is new.
        co_return;
    }
    const int count = static_cast<int>(_paneController->cmdList.size());
    // Moves the selection to the last record of the new list; an empty list gives index 0.
    _paneController->selectCommand(count > 0 ? count - 1 : 0);
    const std::optional<QString> after = commandText(selectedCommand());
    rebuild();
    onPressedRefreshBaseline();
    // Running the same command again keeps the chosen baseline, ready to be compared with the new
    // output. Another command makes that baseline meaningless, so it is deselected and the right
    // side emptied.
    if (!sameCommand(before, after)) {
        _paneController->deselectBaseline();
        emptyRight();
    }
}

void ComparePane::scrollToCmd()
{
    Connection* session = connection();
    const std::optional<LocalCmd> cmd = selectedCommand();
    if (!session || !cmd || !session->terminal || !session->terminal->cliRecorder || !session->xtermController) {
        return;
    }
    CliRecorder* recorder = session->terminal->cliRecorder;
    // The recorder is searched by the record's time. A record it does not hold, such as one that
    // is just in the database, leaves the terminal where it is.
    if (const std::optional<int> index = recorder->find(cmd->time)) {
        session->xtermController->scrollToLine(recorder->commands().at(*index).line);
    }
}

void ComparePane::onSelectCmdList(bool selectionChanged, bool commandChanged)
{
    scrollToCmd();
    // A result belongs to one pair of outputs, so a different record ends it even when the command
    // is the same. The baselines depend on the command's text, so they are given up just when that
    // has changed.
    if ((selectionChanged || commandChanged) && _isCompared) {
        _isCompared = false;
        rebuild();
    }
    if (commandChanged) {
        // This only starts a timer, so the deselection and the emptying below are done before the
        // new lists are loaded.
        onPressedRefreshBaseline();
        if (_paneController) {
            _paneController->deselectBaseline();
        }
        emptyRight();
    }
}

QCoro::Task<> ComparePane::onLoadCmdData()
{
    QPointer<ComparePane> self(this);
    const std::optional<LocalCmd> cmd = selectedCommand();
    // The menus call this on every change of the selection; the left text
    // is read again only when it is another record.
    const std::optional<qint64> id = cmd ? std::optional<qint64>(cmd->id()) : std::nullopt;
    // The record must be the one loaded last and must already hold its output. _leftGeneration is
    // 0 until the first load, so that one is not skipped.
    if (id && _leftGeneration > 0 && _leftId == id && !cmd->data.isEmpty()) {
        co_return;
    }
    // From here on an earlier read still under way finds its generation outdated and drops its
    // text. The left side is emptied at once, so that the former command's output does not stand
    // there during the read. std::nullopt is passed for the side that is not being set.
    const int generation = ++_leftGeneration;
    _leftId = id;
    _compareController->setCompareText(QString(), std::nullopt);
    if (!cmd) {
        co_return;
    }
    auto reading = app.localCmdDb->getCommandData(*cmd);
    const std::optional<QString> data = co_await std::move(reading);
    if (!self || generation != _leftGeneration || !data || !_paneController) {
        co_return;
    }
    const int index = _paneController->selCmdIndex;
    // The list may have been replaced during the read, so the output is stored in the record just
    // when the selected index still leads to the same time. The left text is set in either case,
    // because the generation test has shown that it is still wanted.
    if (index >= 0 && index < _paneController->cmdList.size() && _paneController->cmdList.at(index).time == cmd->time) {
        _paneController->cmdList[index].data = *data;
    }
    _compareController->setCompareText(*data, std::nullopt);
    rebuild();
}

// ---- baselines

void ComparePane::emptyRight()
{
    // Besides clearing the side, the new generation makes a baseline still being loaded drop its
    // text, and keeps a comparison still running from counting as a result. An old load error is
    // forgotten, or the next comparison would fail with it.
    ++_rightGeneration;
    _rightError.clear();
    _compareController->setCompareText(std::nullopt, QString());
}

// Does nothing without a session and a selected command, as the baselines are looked up by the
// command's text. The spinner replaces the menu at once, while the loading starts after
// refreshDelayMs. The menu's last choice is forgotten, since the same index can mean another
// baseline in the new lists.
void ComparePane::onPressedRefreshBaseline()
{
    if (!connection() || !selectedCommand()) {
        return;
    }
    _isLoadingBaseline = true;
    _baselineMenu->forgetChoice();
    rebuild();
    startTimer(refreshDelayMs, [this] { detach(loadBaselineLists()); });
}

QCoro::Task<> ComparePane::loadBaselineLists()
{
    QPointer<ComparePane> self(this);
    // This wait ends once the server request is sent, not when it is answered. The spinner thus
    // disappears when the local list is there, and the server's rows can follow later through
    // applyServerBaselineList.
    auto server = loadServerBaselineList();
    co_await std::move(server);
    if (!self) {
        co_return;
    }
    auto local = loadLocalBaselineList();
    co_await std::move(local);
    if (!self) {
        co_return;
    }
    _isLoadingBaseline = false;
    rebuild();
}

QCoro::Task<> ComparePane::loadServerBaselineList()
{
    Connection* session = connection();
    const std::optional<LocalCmd> cmd = selectedCommand();
    // A local session has no server baselines, so no request is made for it.
    if (!session || !cmd || session->connectionData.isLocal) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("load server baseline"));
    const ConnectionData& data = session->connectionData;
    BaselineCmdReq req;
    req.devId = data.stDeviceSetting.devId;
    req.name = cmd->command;
    req.count = 10;
    req.devSubType = data.subType;
    const int generation = ++_serverListGeneration;
    // app.web is shared by the sessions, so the tenant and domain of this one are set right before
    // its request; the other requests in this class do the same.
    app.web->setTenantDomain(data.tenantId, data.domainId);
    // The reply is applied when it comes; the local list does not wait for it.
    detach(applyServerBaselineList(QPointer<ComparePane>(this), generation, app.web->getBaselineCommand(req)));
}

// Takes the pane as a QPointer and the request by value, so the coroutine's own frame keeps both
// and nothing here depends on the pane while the reply is awaited. An answer to an older request
// than the latest is dropped, so a slow reply cannot replace a newer list.
QCoro::Task<> ComparePane::applyServerBaselineList(QPointer<ComparePane> self, int generation,
                                                   QCoro::Task<BaselineCmdRsp> request)
{
    const BaselineCmdRsp rsp = co_await std::move(request);
    if (!self || !self->_paneController || generation != self->_serverListGeneration) {
        co_return;
    }
    if (rsp.hasError()) {
        app.log->warn(Logs::main, QStringLiteral("load server baseline fail"));
        // With the list gone, a selected index would point to nothing, so the selection and the
        // right text are given up too.
        self->_paneController->serverBaseineList.clear();
        self->rebuild();
        self->_paneController->deselectBaseline();
        self->emptyRight();
        co_return;
    }
    self->_paneController->serverBaseineList = rsp.list;
    self->rebuild();
}

QCoro::Task<> ComparePane::loadLocalBaselineList()
{
    QPointer<ComparePane> self(this);
    Connection* session = connection();
    const std::optional<LocalCmd> cmd = selectedCommand();
    if (!session || !cmd) {
        co_return;
    }
    const int generation = ++_localListGeneration;
    auto loading = loadLocalBaselines(_connId, session->connectionData.tenantId, session->connectionData.subType,
                                      cmd->command);
    const QList<LocalCmd> found = co_await std::move(loading);
    if (!self || !_paneController || generation != _localListGeneration) {
        co_return;
    }
    // No rebuild is needed here: loadBaselineLists, which waits for this, does it next.
    _paneController->localBaseineList = found;
}

QCoro::Task<> ComparePane::onSelectBaseline(bool changed)
{
    if (!changed || !_paneController) {
        co_return;
    }
    QPointer<ComparePane> self(this);
    // The loaders get this number and compare it after their wait. If baseline A is chosen as 4
    // and B as 5 before A has arrived, A's text finds 5 and is dropped.
    const int generation = ++_rightGeneration;
    _rightError.clear();
    if (_isCompared) {
        _isCompared = false;
        rebuild();
    }
    // An index of -1 means that no baseline of that kind is chosen; the server's is looked at
    // first.
    if (_paneController->selServerIndex != -1) {
        auto loading = loadServerBaselineData(generation);
        co_await std::move(loading);
    } else if (_paneController->selLocalIndex != -1) {
        auto loading = loadLocalBaselineData(generation);
        co_await std::move(loading);
    }
}

QCoro::Task<> ComparePane::loadServerBaselineData(int generation)
{
    QPointer<ComparePane> self(this);
    Connection* session = connection();
    const int index = _paneController->selServerIndex;
    if (!session || index < 0 || index >= _paneController->serverBaseineList.size()) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("load server baseline data"));
    // Copied before the wait, because a refresh can replace the list in the meantime.
    const QString location = _paneController->serverBaseineList.at(index).location;
    app.web->setTenantDomain(session->connectionData.tenantId, session->connectionData.domainId);
    auto request = app.web->getBaselineData(location);
    const BselineDataRsp rsp = co_await std::move(request);
    if (!self || generation != _rightGeneration) {
        co_return;
    }
    if (rsp.hasError()) {
        // Comparing against an empty side would report every line as new.
        _compareController->setCompareText(std::nullopt, QString());
        // Kept for onPressedCompare, which then reports this error instead of starting a
        // comparison. Choosing another baseline or emptying the right side clears it.
        _rightError = rsp.errorText();
        app.toastNotification->show(this, _rightError);
        rebuild();
        co_return;
    }
    _compareController->setCompareText(std::nullopt, rsp.data);
    rebuild();
}

QCoro::Task<> ComparePane::loadLocalBaselineData(int generation)
{
    QPointer<ComparePane> self(this);
    const std::optional<LocalCmd> record = _paneController->selLocalBaselineCmd();
    if (!record) {
        co_return;
    }
    app.log->info(Logs::main, QStringLiteral("load local baseline data"));
    auto reading = app.localCmdDb->getCommandData(*record);
    const std::optional<QString> data = co_await std::move(reading);
    if (!self || generation != _rightGeneration) {
        co_return;
    }
    _compareController->setCompareText(std::nullopt, data.value_or(QString()));
    rebuild();
}

// The result is true just when the server reported no error and the pane still exists. After an
// error the message box is awaited before false is returned. On success the lists are loaded
// again, so that they no longer rest on the state before the deletion.
QCoro::Task<bool> ComparePane::onDeleteTag(QString tagId)
{
    QPointer<ComparePane> self(this);
    Connection* session = connection();
    if (!session) {
        co_return false;
    }
    app.web->setTenantDomain(session->connectionData.tenantId, session->connectionData.domainId);
    auto deleting = app.web->deleteTag(tagId);
    const WebRsp rsp = co_await std::move(deleting);
    if (!self) {
        co_return false;
    }
    if (rsp.hasError()) {
        auto box = UtilWidgets::webMsgbox(this, QStringLiteral("Failed to delete tag."), rsp);
        co_await std::move(box);
        co_return false;
    }
    onPressedRefreshBaseline();
    co_return true;
}

// ---- comparing

QCoro::Task<> ComparePane::onPressedCompare()
{
    // A press while one runs starts over: the controller cancels the
    // running comparison, and only the newest press finishes the state.
    const int run = ++_compareRun;
    QPointer<ComparePane> self(this);
    _isComparing = true;
    _isCompared = false;
    _failedText.clear();
    if (_height <= collapsedHeight) {
        switchHeight();
    }
    rebuild();
    // Remembered so that finish can tell whether a text was replaced during the comparison. In
    // that case the button returns but no change count is shown.
    const int left = _leftGeneration;
    const int right = _rightGeneration;
    QElapsedTimer clock;
    clock.start();
    // A baseline that failed to load makes the comparison fail without running it, but it goes
    // through the same finish, so "Comparing..." still shows for the minimum time.
    if (!_rightError.isEmpty()) {
        _failedText = _rightError;
    } else {
        auto comparing = _compareController->doCompare();
        co_await std::move(comparing);
        if (!self) {
            co_return;
        }
    }
    if (run != _compareRun) {
        co_return;
    }
    const qint64 elapsed = clock.elapsed();
    auto finish = [this, left, right, run] {
        // Tested again because a new press can come while the timer below is waiting; that press
        // then ends the state itself.
        if (run != _compareRun) {
            return;
        }
        _isComparing = false;
        // Texts chosen while it ran: that result is not the one asked for.
        _isCompared = left == _leftGeneration && right == _rightGeneration;
        rebuild();
    };
    // Keeps "Comparing..." on show for at least minComparingMs, so a quick comparison does not
    // just flicker. One that took 120 ms waits for the remaining minComparingMs - 120.
    if (elapsed < minComparingMs) {
        startTimer(static_cast<int>(minComparingMs - elapsed), finish);
    } else {
        finish();
    }
}

void ComparePane::onPressedChanges()
{
    if (Connection* session = connection()) {
        detach(CompareDialog::showFor(this, session));
    }
}

// ---- compare views' menu and dialogs

void ComparePane::onCompareViewMenu(const CompareMenuEvent& event, termweave::Terminal& terminal)
{
    Connection* session = connection();
    if (!session || !_paneController) {
        return;
    }
    const QString selection = QString::fromStdString(termweave::XtermHelper(terminal).getSelectionText());
    // The side is told by the identity of the terminal: one that is not the controller's left
    // terminal counts as the right.
    const bool leftSide = &terminal == &_compareController->terminalLeft;
    const bool serverDevice = !session->connectionData.isLocal;
    const bool commandSelected = selectedCommand().has_value();
    const bool localBaseline = _paneController->selLocalIndex != -1;
    // Sharing and saving need a local record to draw on. The left side has one when a command is
    // selected, the right side just when the baseline is a local capture. With a server baseline
    // on the right, its menu thus offers neither, though copying and searching a selection still
    // work.
    const bool shareable = serverDevice && commandSelected && (leftSide || localBaseline);
    const bool rightLocal = serverDevice && commandSelected && localBaseline;
    const bool saveable = leftSide ? shareable : rightLocal;
    QPointer<ComparePane> self(this);
    auto menu = std::make_shared<TQPopMenu>();
    // An action that does not apply stays an empty function. Its entry is added all the same, so
    // the menu has the same five entries in the same order each time. The actions that use the
    // pane hold a QPointer to it, as the menu can outlast it.
    std::function<void()> copy;
    if (!selection.isEmpty()) {
        copy = [selection] { QGuiApplication::clipboard()->setText(selection); };
    }
    std::function<void()> search;
    if (serverDevice && !selection.isEmpty()) {
        search = [self, selection] {
            if (self) {
                detach(self->searchInTessaro(selection));
            }
        };
    }
    std::function<void()> share;
    if (leftSide ? shareable : rightLocal) {
        share = [self, selection, leftSide] {
            if (self) {
                detach(self->share(selection, leftSide));
            }
        };
    }
    std::function<void()> save;
    if (saveable) {
        save = [self, leftSide] {
            if (self) {
                detach(self->saveFromMenu(leftSide));
            }
        };
    }
    std::function<void()> schedule;
    if (serverDevice && commandSelected) {
        schedule = [self] {
            if (self) {
                detach(self->onScheduleCmd());
            }
        };
    }
    menu->addMenu(QStringLiteral("Copy"), copy);
    menu->addMenu(QStringLiteral("Search in Tessaro"), search);
    menu->addMenu(QStringLiteral("Share"), share);
    menu->addMenu(QStringLiteral("Save command output"), save);
    menu->addMenu(QStringLiteral("Schedule command execution"), schedule);
    const QPoint position = window()->mapFromGlobal(event.globalPosition.toPoint());
    detach(showMenu(menu, this, position));
}

// The coroutine's parameter shares ownership of the menu, which keeps it alive until popUp has
// finished, after onCompareViewMenu has long returned.
QCoro::Task<> ComparePane::showMenu(std::shared_ptr<TQPopMenu> menu, QWidget* context, QPoint position)
{
    auto shown = menu->popUp(context, position);
    co_await std::move(shown);
}

QCoro::Task<> ComparePane::searchInTessaro(QString text)
{
    Connection* session = connection();
    if (!session) {
        co_return;
    }
    app.web->setTenantDomain(session->connectionData.tenantId, session->connectionData.domainId);
    auto searching = app.web->globalSearchFromKL(this, text);
    co_await std::move(searching);
}

QCoro::Task<> ComparePane::share(QString text, bool leftSide)
{
    QPointer<ComparePane> self(this);
    auto checking = UtilFunctions::isPublishable(this);
    const bool publishable = co_await std::move(checking);
    if (!publishable || !self || !connection() || !_paneController) {
        co_return;
    }
    // The time of the output the text was taken from.
    const std::optional<LocalCmd> source = leftSide ? selectedCommand() : _paneController->selLocalBaselineCmd();
    std::optional<HistoryTime> cmdTime;
    if (source) {
        cmdTime = source->time;
    }
    auto sharing = PublishPage::show(this, _connId, text, cmdTime);
    co_await std::move(sharing);
}

QCoro::Task<> ComparePane::saveFromMenu(bool leftSide)
{
    QPointer<ComparePane> self(this);
    // A true result means that a login message was shown, and the action ends there.
    if (UtilFunctions::showLoginMsgboxIfNeed(this) || !_paneController) {
        co_return;
    }
    std::optional<LocalCmd> record = leftSide ? selectedCommand() : _paneController->selLocalBaselineCmd();
    if (!record) {
        co_return;
    }
    if (!leftSide) {
        // The baseline's own output, not the text on show.
        auto reading = app.localCmdDb->getCommandData(*record);
        const std::optional<QString> data = co_await std::move(reading);
        if (!self) {
            co_return;
        }
        if (data) {
            record->data = *data;
        }
    }
    // Fetched after the read, since the session may have closed meanwhile. The check that follows
    // needs the record's output, so it has to come after the right side has had its data filled
    // in; the left record carries what onLoadCmdData stored.
    Connection* session = connection();
    if (!session || !UtilFunctions::checkSaveCmdAvailable(record->data, this)) {
        co_return;
    }
    auto saving = SaveCmdPage::show(this, *record, session);
    const std::optional<bool> saved = co_await std::move(saving);
    // A page that returns no value or false changed nothing here, so the baselines are loaded
    // again just after a successful save.
    if (self && saved.value_or(false)) {
        onPressedRefreshBaseline();
    }
}

QCoro::Task<> ComparePane::onScheduleCmd()
{
    QPointer<ComparePane> self(this);
    if (UtilFunctions::showLoginMsgboxIfNeed(this) || !connection()) {
        co_return;
    }
    const std::optional<LocalCmd> cmd = selectedCommand();
    // The title's command menu can lead here with no command selected, and the page then starts
    // with an empty one. The entry in the views' menu requires a selected command.
    auto scheduling = SchedulePage::show(this, _connId, cmd ? cmd->command : QString());
    co_await std::move(scheduling);
    if (!self) {
        co_return;
    }
    auto loading = loadCommandList();
    co_await std::move(loading);
}

QCoro::Task<> ComparePane::onViewCliRecord()
{
    QPointer<ComparePane> self(this);
    if (!connection()) {
        co_return;
    }
    auto shown = CliRecordPage::showFor(this, _connId);
    co_await std::move(shown);
    if (!self) {
        co_return;
    }
    // The commands are read again once the page is done, with the selected index left as it was.
    auto loading = loadCommandList();
    co_await std::move(loading);
}
