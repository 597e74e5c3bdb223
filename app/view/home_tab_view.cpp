/*
 * Shows the open sessions as a strip of tabs above a stack of pages, one page per session.
 * ConnectionMgr owns the list and its selector the chosen index; the view keeps its own copies in
 * _tabCount, _length and _index and updates them in its listeners. A click or drag goes out
 * through the selector and comes back as a signal, after which rebuild() refreshes tabs, pages and
 * find box from the current state. Tabs are matched to sessions by position, pages by unique id.
 * Session actions are coroutines that hold QPointers, because sessions and the view can go away
 * while a dialog is open.
 */
#include "view/home_tab_view.h"

#include "app.h"
#include "mgr/connection_data_mgr.h"
#include "mgr/connection_db.h"
#include "mgr/connection_mgr.h"
#include "mgr/find_mgr.h"
#include "mgr/local_cmd_db.h"
#include "putty/putty_terminal.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/loger.h"
#include "view/connection_dialog.h"
#include "view/find_box.h"
#include "view/home_tab_page.h"
#include "view/rename_dlg.h"
#include "view/util_functions.h"
#include "view/view_icons.h"
#include "widget/message_box.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/util_widgets.h"
#include "widget/widget_look.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

const QColor stripColor = QColor::fromRgb(0x3a, 0x3a, 0x3a);
const QColor selectedTabColor = QColor::fromRgb(0x1e, 0x1e, 0x1e);
const QColor separatorColor = QColor::fromRgb(0x5c, 0x5c, 0x5c);
const QColor liveColor = QColor::fromRgb(0x43, 0xa0, 0x47);
const QColor deadColor = QColor::fromRgb(0xe5, 0x39, 0x35);
constexpr int iconSize = 16;

// Flushes after each line, so that the output appears at once even when stdout is a buffered pipe.
void printLine(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Gives null for an index outside the list, so callers may pass -1 or a position that has gone
// stale and need only test the result.
Connection* connectionAt(int index)
{
    const QList<Connection*>& list = app.connectionMgr->connections();
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

bool sessionLive(const Connection* connection)
{
    return connection && connection->terminal && connection->terminal->isConnected();
}

// Whether the session's plink has ended and that end has been handled (its
// disconnection hooks ran), or it never ran.
bool exitHandled(PuttyTerminal& terminal)
{
    switch (terminal.puttyClient().status()) {
    case PuttyClientStatus::emInit:
    case PuttyClientStatus::emDisconnected:
    case PuttyClientStatus::emExited:
        return true;
    default:
        return false;
    }
}

// Drops a closed session's command-history table once its plink's exit was
// handled, or its terminal is gone: a save that the disconnection starts
// after the close must not find the table dropped and create it again. The
// killed plink ends within the kill watchdog; past that the table goes anyway.
QCoro::Task<> dropHistoryAfterExit(QPointer<PuttyTerminal> terminal, QString table)
{
    // The loop polls every 20 ms and ends on whichever comes first: the terminal object is gone,
    // its exit has been handled, or ten seconds have passed. The QPointer is tested first on each
    // turn because the terminal can be deleted during the sleep.
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    while (terminal && !exitHandled(*terminal) && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    auto dropping = app.localCmdDb->removeTable(table);
    co_await std::move(dropping);
}

// The round close button of the selected tab: a grey cross that turns red on hover.
class TabCloseButton : public QPushButton {
public:
    TabCloseButton()
    {
        setObjectName(QStringLiteral("tabClose"));
        setFixedSize(26, 26);
        setFlat(true);
        // A click on the cross must not take the keyboard focus away from the terminal.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent reads
        // underMouse(), so without this the red disc could appear or vanish late.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QColor red(Qt::red);
            red.setAlphaF(0.4);
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            p.drawEllipse(rect());
        }
        const QPixmap cross = ViewIcons::pixmap(ViewIcons::Kind::Close, 18, QColor(0x9e, 0x9e, 0x9e));
        p.drawPixmap(QPoint((width() - 18) / 2, (height() - 18) / 2), cross);
    }
};

} // namespace

// ---- HomeTabView ----------------------------------------------------------

HomeTabView::HomeTabView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeTabView"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    _strip = new QScrollArea();
    _strip->setObjectName(QStringLiteral("tabBar"));
    _strip->setFixedHeight(tabBarHeight);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own width instead of being fitted to the strip. When the tabs are wider
    // than the strip, the row is scrolled by buildTabs(), as both scroll bars are switched off.
    _strip->setWidgetResizable(false);
    QPalette dark = _strip->palette();
    dark.setColor(QPalette::Window, stripColor);
    _strip->setPalette(dark);
    _strip->setAutoFillBackground(true);
    _strip->viewport()->setAutoFillBackground(false);
    _tabRow = new QWidget();
    _tabRow->setObjectName(QStringLiteral("tabRow"));
    _tabLayout = new QHBoxLayout(_tabRow);
    _tabLayout->setContentsMargins(0, 0, 0, 0);
    _tabLayout->setSpacing(0);
    // Ties the row's size to its layout's size hint, so it grows and shrinks with the tabs' fixed
    // widths.
    _tabLayout->setSizeConstraint(QLayout::SetFixedSize);
    _strip->setWidget(_tabRow);

    _pageArea = new QWidget();
    _pageArea->setObjectName(QStringLiteral("tabPages"));
    auto* pageLayout = new QVBoxLayout(_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget();
    pageLayout->addWidget(_pages);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_strip);
    column->addWidget(_pageArea, 1);

    ConnectionMgr* mgr = app.connectionMgr;
    // The signals ask for different amounts of work: changed redraws the sessions in place,
    // listNotifier recounts them and picks a tab, and the selector's signal moves the selection
    // and the keyboard focus.
    connect(mgr, &ConnectionMgr::changed, this, &HomeTabView::onListenConnectionMgr);
    connect(mgr->listNotifier, &ChangeNotifier::changed, this, &HomeTabView::onListenConnectionCounter);
    connect(mgr->selector, &ConnectionSelector::changed, this, &HomeTabView::onListenConnectionSelector);
    connect(app.findMgr, &FindMgr::changed, this, &HomeTabView::onListenFindMgr);

    // Sessions opened before the view existed are shown as they are.
    _tabCount = static_cast<int>(mgr->connections().size());
    _index = mgr->selector->selectedIndex;
    // Records the present count in _length. The next list notification compares against it, so
    // sessions that were already open are not taken for newly opened ones.
    makeTabController();
    rebuild();
}

HomeTabView::~HomeTabView() = default;

// A tab is as wide as its name needs, but no wider than an equal share of the bar, and never below
// a minimum that leaves 10 px for the name (less if the name is shorter). With a 1000 px bar, 4
// sessions and a 100 px name, the selected tab gets min(159, 250) = 159. With a 300 px bar and 10
// sessions the share is 30, so an unselected tab falls back to 52 and the row becomes wider than
// the strip.
int HomeTabView::tabWidth(double barWidth, int sessions, bool selected, double textWidth)
{
    const double share = sessions > 0 ? barWidth / sessions : barWidth;
    // The fixed part around the name in HomeTab::paintEvent: 8 + 16 + 4 before it, then 26 + 5 for
    // the close button, which makes 59. An unselected tab has 10 after the name instead, which
    // leaves 4 px spare within 42. Change these together with the painting.
    const double extra = selected ? 59 : 42;
    const double minWidth = std::min(extra + 10, extra + textWidth);
    const double maxWidth = std::max(minWidth, std::min(extra + textWidth, share));
    return static_cast<int>(std::ceil(maxWidth));
}

QString HomeTabView::getTabTooltip(const Connection* connection)
{
    if (!connection) {
        return {};
    }
    const ConnectionData& data = connection->connectionData;
    const DeviceSetting& device = data.stDeviceSetting;
    QString text = QStringLiteral("Connection Name: ") + data.name + QLatin1Char('\n');
    if (data.isLocal) {
        return text + QStringLiteral("IP: ") + device.manageIp;
    }
    return text + QStringLiteral("Device Name: ") + device.hostname + QLatin1Char('\n') + QStringLiteral("Management IP: ")
           + device.manageIp + QLatin1Char('\n') + QStringLiteral("Tenant: ") + data.tenantName + QLatin1Char('\n')
           + QStringLiteral("Domain: ") + data.domainName;
}

QWidget* HomeTabView::tabBar() const
{
    return _strip;
}

HomeTab* HomeTabView::tabAt(int index) const
{
    return index >= 0 && index < _tabs.size() ? _tabs.at(index) : nullptr;
}

HomeTabPage* HomeTabView::pageOf(const QString& uniqueId) const
{
    return _pageById.value(uniqueId);
}

HomeTabPage* HomeTabView::currentPage() const
{
    return _tabCount > 0 ? qobject_cast<HomeTabPage*>(_pages->currentWidget()) : nullptr;
}

// Only tells the selector. _index follows when the selector's signal reaches
// onListenConnectionSelector(), unless the caller has set it beforehand.
void HomeTabView::selectTab(int index)
{
    app.connectionMgr->selector->select(index);
}

void HomeTabView::onTabClicked(int index)
{
    if (index < 0 || index >= _tabCount || index == _index) {
        return;
    }
    setIndex(index, true);
}

// With byUser the new index is also sent to the selector and the view is rebuilt. Without it only
// _index changes, and the caller must see to the rebuild; the selector's own listener uses this
// form so as not to call select() again.
void HomeTabView::setIndex(int index, bool byUser)
{
    _index = index;
    if (byUser) {
        onListenTabController();
    }
}

void HomeTabView::makeTabController()
{
    // The inner max keeps the upper bound at 0 when there are no tabs; std::clamp is undefined if
    // its upper bound lies below the lower one.
    _index = std::clamp(_index, 0, std::max(_tabCount - 1, 0));
    _length = _tabCount;
}

void HomeTabView::onListenConnectionMgr()
{
    printLine(QStringLiteral("listen conn mgr"));
    rebuild();
}

void HomeTabView::onListenConnectionCounter()
{
    printLine(QStringLiteral("listen conn counter"));
    _tabCount = static_cast<int>(app.connectionMgr->connections().size());
    // Read before makeTabController() overwrites _length, since the comparison below needs the
    // count from the previous notification. Going from 2 to 3 sessions gives index 2, the new last
    // tab; going from 3 to 2 keeps _index, clamped to 0..1.
    const int oldLength = _length;
    if (oldLength != _tabCount) {
        makeTabController();
    }
    // A newly opened session becomes the selected tab.
    int index = oldLength < _tabCount ? _tabCount - 1 : _index;
    index = std::clamp(index, 0, std::max(_tabCount - 1, 0));
    _index = index;
    rebuild();
    // After the strip has been laid out with its new tabs.
    QTimer::singleShot(0, this, [index] { app.connectionMgr->selector->select(index); });
}

void HomeTabView::onListenConnectionSelector()
{
    const int selected = app.connectionMgr->selector->selectedIndex;
    printLine(QStringLiteral("listen conn select %1, tab index %2").arg(selected).arg(_index));
    // After a click _index already equals the selector's value, so the rebuild is left to
    // onListenTabController(). An index outside the present tabs is ignored. The focus goes to the
    // terminal in either case.
    if (selected != _index && selected >= 0 && selected < _tabCount) {
        setIndex(selected, false);
        rebuild();
    }
    UtilFunctions::focusTerminalView();
}

void HomeTabView::onListenFindMgr()
{
    rebuild();
}

void HomeTabView::onListenTabController()
{
    printLine(QStringLiteral("listen tab controller %1").arg(_index));
    selectTab(_index);
    rebuild();
}

// Expects _tabCount and _index to be up to date. The find box comes last because it must be raised
// above the page that syncPages() has just brought to the front.
void HomeTabView::rebuild()
{
    const bool any = _tabCount > 0;
    _strip->setVisible(any);
    _pageArea->setVisible(any);
    buildTabs();
    syncPages();
    placeFindBox();
}

void HomeTabView::buildTabs()
{
    // Tabs are kept and refreshed, not made anew: a right press selects (and
    // so rebuilds) before its release opens the menu on the same tab.
    while (_tabs.size() > _tabCount) {
        // Tabs stand for positions, not sessions, so the last one goes whichever session was
        // closed; the others take on their new sessions in refresh().
        HomeTab* gone = _tabs.takeLast();
        _tabLayout->removeWidget(gone);
        gone->hide();
        // The close may have been started by this tab's own button, so the widget must outlive the
        // signal handler that is still running.
        gone->deleteLater();
    }
    while (_tabs.size() < _tabCount) {
        auto* tab = new HomeTab(this, static_cast<int>(_tabs.size()));
        _tabLayout->addWidget(tab);
        _tabs.append(tab);
    }
    for (HomeTab* tab : std::as_const(_tabs)) {
        tab->refresh();
    }
    // The row takes its new total width first, so that the scrolling below works with the
    // refreshed tab widths.
    _tabRow->adjustSize();
    if (HomeTab* selected = tabAt(_index)) {
        _strip->ensureWidgetVisible(selected, 0, 0);
    }
}

// Pages are keyed by unique id, so a session keeps its page, and with it the terminal view, when
// tabs are reordered or renamed. Pages are added for new ids, dropped for ids no longer in the
// list, and then the selected session's page is shown.
void HomeTabView::syncPages()
{
    QSet<QString> open;
    for (Connection* connection : app.connectionMgr->connections()) {
        const QString id = connection->connectionData.uniqueId();
        open.insert(id);
        if (!_pageById.contains(id)) {
            auto* page = new HomeTabPage(id);
            page->setObjectName(QStringLiteral("tab-page-") + id);
            _pages->addWidget(page);
            _pageById.insert(id, page);
        }
    }
    for (auto it = _pageById.begin(); it != _pageById.end();) {
        if (open.contains(it.key())) {
            ++it;
            continue;
        }
        HomeTabPage* page = it.value();
        // removeWidget() only takes the page out of the stack and does not delete it, hence the
        // deleteLater(). erase() returns the next entry, which is why the loop header has no
        // increment.
        _pages->removeWidget(page);
        page->deleteLater();
        it = _pageById.erase(it);
    }
    if (Connection* selected = connectionAt(_index)) {
        if (HomeTabPage* page = _pageById.value(selected->connectionData.uniqueId())) {
            _pages->setCurrentWidget(page);
        }
    }
}

// The box exists only while it is shown, and each opening makes a new one. It is a child of the
// page area but in no layout, so it has to be placed by hand after every rebuild and resize: in a
// 1000 px area a 300 px box sits at x = 690.
void HomeTabView::placeFindBox()
{
    const bool shown = app.findMgr->visible && _tabCount > 0;
    if (!shown) {
        if (_findBox) {
            _findBox->hide();
            _findBox->deleteLater();
            _findBox = nullptr;
        }
        return;
    }
    if (!_findBox) {
        FindMgr* find = app.findMgr;
        _findBox = new FindBox([find](const FindBoxOption& option) { return find->onFindPrevious(option); },
                               [find](const FindBoxOption& option) { return find->onFindNext(option); },
                               [find] { find->onFindClose(); }, _pageArea);
    }
    _findBox->adjustSize();
    _findBox->move(_pageArea->width() - 10 - _findBox->width(), 1);
    _findBox->show();
    _findBox->raise();
}

void HomeTabView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Tab widths depend on the bar's width alone, so a change of height skips the tabs and only
    // places the find box again.
    if (_tabBarWidth != width()) {
        _tabBarWidth = width();
        buildTabs();
    }
    placeFindBox();
}

void HomeTabView::onDragStart(int index)
{
    // Set before the rebuild, whose refresh() turns the dragged tab's slot into an empty one.
    _dragIndex = index;
    rebuild();
    selectTab(index);
}

void HomeTabView::onDrop(int from, int to)
{
    if (from == to) {
        return;
    }
    app.connectionMgr->move(from, to);
    selectTab(to);
}

void HomeTabView::onDragEnd()
{
    // No tab has position -1, so the rebuild shows every slot again, whether or not the drag ended
    // in a drop.
    _dragIndex = -1;
    rebuild();
}

QCoro::Task<> HomeTabView::onRightTabUp(int index, QPoint globalPos)
{
    QPointer<Connection> connection = connectionAt(index);
    if (!connection) {
        co_return;
    }
    QPointer<HomeTabView> self(this);
    // Fixed when the menu opens, so the entry does what its label says even if the session
    // connects or drops while the menu is open.
    const bool live = sessionLive(connection);
    TQPopMenu menu;
    menu.addMenu(QStringLiteral("Rename"), [self, connection] {
        if (self) {
            detach(self->_renameConnection(connection));
        }
    });
    menu.addMenu(QStringLiteral("Edit Connection"), [self, connection] {
        if (self) {
            detach(self->_onEditConnection(connection));
        }
    });
    menu.addMenu(QStringLiteral("Duplicate Connection"), [self, connection] {
        if (self) {
            detach(self->_onDuplicateConnection(connection));
        }
    });
    menu.addMenu(live ? QStringLiteral("Disconnect") : QStringLiteral("Reconnect"), [connection, live] {
        if (connection) {
            detach(live ? connection->disconnect() : connection->reconnect());
        }
    });
    menu.addMenu(QStringLiteral("Save as Favorite Connection"), [self, connection] {
        if (self) {
            detach(self->_onSaveConnection(connection));
        }
    });
    menu.addMenu(QStringLiteral("Close"), [self, connection] {
        if (self && connection) {
            // Where the session is now: the list may have changed while the menu was open.
            const int at = static_cast<int>(app.connectionMgr->connections().indexOf(connection.data()));
            detach(self->onClosePressed(at));
        }
    });
    // The pointer position arrives in screen coordinates and is converted to those of the window
    // before it is handed to the menu. The menu is a local of this coroutine, so the wait below
    // also keeps it alive until it has closed.
    const QPoint position = window()->mapFromGlobal(globalPos);
    auto shown = menu.popUp(this, position);
    co_await std::move(shown);
}

// Asks first only if the setting is on and the session is live. After the question everything is
// checked again, since the view or the session may have gone in the meantime.
QCoro::Task<> HomeTabView::onClosePressed(int index)
{
    QPointer<HomeTabView> self(this);
    QPointer<Connection> connection = connectionAt(index);
    if (app.config->confirmCloseTab() && sessionLive(connection)) {
        auto asking = MessageBox::confirm(QStringLiteral("Are you sure you want to disconnect the current connection?"));
        const bool yes = co_await std::move(asking);
        if (!yes || !self || !connection) {
            co_return;
        }
        // The question may have stood open while other tabs came and went.
        index = static_cast<int>(app.connectionMgr->connections().indexOf(connection.data()));
    }
    // The terminal and the table name are taken before remove(), because the session may no longer
    // exist afterwards.
    QPointer<PuttyTerminal> terminal = connection ? connection->terminal : nullptr;
    const QString table = connection ? connection->connectionData.uniqueId() : QString();
    if (index > 0) {
        // Moves to the left neighbour before the removal, so that the list notification finds the
        // new index. Closing tab 2 of 0..2 sets _index to 1, which onListenConnectionCounter()
        // keeps and then selects. Closing tab 0 leaves _index alone, and the session that moves up
        // takes its place.
        setIndex(index - 1, false);
    }
    app.connectionMgr->remove(index);
    if (!table.isEmpty()) {
        detach(dropHistoryAfterExit(terminal, table));
    }
}

QCoro::Task<> HomeTabView::_renameConnection(QPointer<Connection> connection)
{
    if (!connection) {
        co_return;
    }
    auto asking = RenameDlg::show(this, connection->connectionData.name);
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !connection) {
        co_return;
    }
    connection->setName(*name);
    // Leads to onListenConnectionMgr(), whose rebuild reads the name again for the tab's text,
    // width and tooltip.
    emit app.connectionMgr->changed();
}

QCoro::Task<> HomeTabView::_onEditConnection(QPointer<Connection> connection)
{
    if (!connection) {
        co_return;
    }
    auto editing = ConnectionDialog::showFor(this, connection->connectionData, ConnectionDlgType::EDIT_SESSION_TAB_TYPE);
    const std::optional<ConnectionData> edited = co_await std::move(editing);
    if (!edited || !connection) {
        co_return;
    }
    // The edited data is stored first and the session reconnects with it afterwards. The session
    // is tested again after each wait that comes before its next use, as its tab can be closed
    // meanwhile.
    auto updating = app.connectionDataMgr->updateSession(*edited);
    co_await std::move(updating);
    if (!connection) {
        co_return;
    }
    auto again = connection->reconnect(*edited);
    co_await std::move(again);
    emit app.connectionMgr->changed();
}

QCoro::Task<> HomeTabView::_onDuplicateConnection(QPointer<Connection> connection)
{
    if (!connection) {
        co_return;
    }
    ConnectionData copy = connection->connectionData.clone(false);
    // What clone leaves out because it is never stored; the new session needs it too.
    copy.globalCliSetting = connection->connectionData.globalCliSetting;
    copy.incidentId = connection->connectionData.incidentId;
    auto opening = app.connectionMgr->openConnection(copy);
    co_await std::move(opening);
}

QCoro::Task<> HomeTabView::_onSaveConnection(QPointer<Connection> connection)
{
    if (!connection) {
        co_return;
    }
    QPointer<HomeTabView> self(this);
    RenameDlgOptions options;
    options.title = QStringLiteral("Save as Favorite Connection");
    auto asking = RenameDlg::show(this, connection->connectionData.name, options);
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || name->isEmpty() || !connection) {
        co_return;
    }
    // The open session takes the new name before the save and keeps it if the save fails, so the
    // changed signal at the end is sent in both cases. A cancelled or empty name has already
    // stopped above and changes nothing.
    connection->setName(*name);
    std::optional<QString> failure;
    try {
        // No question over a strip that went while the name was asked for.
        auto saving = app.connectionDb->saveConnection(connection->connectionData, self.data());
        co_await std::move(saving);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        // The store refuses names it cannot list (blanks only, for one).
        app.log->error(Logs::main, QStringLiteral("save favorite connection fail, ") + *failure);
        if (self) {
            detach(UtilWidgets::msgBox(self.data(), QStringLiteral("Failed to save the connection.\n") + *failure));
        }
    }
    emit app.connectionMgr->changed();
}

// ---- HomeTab --------------------------------------------------------------

HomeTab::HomeTab(HomeTabView* view, int index, QWidget* parent) : QWidget(parent), _view(view), _index(index)
{
    setObjectName(QStringLiteral("homeTab"));
    setFixedHeight(HomeTabView::tabBarHeight);
    setAcceptDrops(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Pushes the button to the right edge. With the 5 px spacing after it, its place matches the
    // space that paintEvent keeps free of text on the selected tab.
    row->addStretch(1);
    auto* close = new TabCloseButton();
    _close = close;
    row->addWidget(close, 0, Qt::AlignVCenter);
    row->addSpacing(5);
    connect(close, &QPushButton::clicked, this, [this] {
        if (_view) {
            detach(_view->onClosePressed(_index));
        }
    });
}

// Copies all that painting and dragging need from the session at this position, so paintEvent
// never touches the session list. It must run again after any change to the list, the selection,
// the drag or the bar's width.
void HomeTab::refresh()
{
    const Connection* connection = connectionAt(_index);
    const int count = _view->tabCount();
    const int selected = _view->currentIndex();
    _selected = _index == selected;
    // The line is drawn at a tab's left edge and left out just right of the selected tab. With tab
    // 1 selected, tabs 0, 1 and 3 draw it and tab 2 does not.
    _separator = _index != selected + 1;
    _draggable = count >= 2;
    _hidden = _view->dragIndex() == _index;
    _live = sessionLive(connection);
    _name = connection ? connection->connectionData.name : QString();
    const QString tooltip = HomeTabView::getTabTooltip(connection);
    if (!_tooltipFilter || tooltip != _tooltip) {
        // The old filter is deleted before the new one is made; otherwise the lookup among the
        // direct children could find the old one again. An unchanged text keeps the present
        // filter, so frequent rebuilds do not replace it.
        delete _tooltipFilter;
        WidgetSpec::normalTooltip(this, tooltip);
        _tooltipFilter = findChildren<NormalTooltip*>(Qt::FindDirectChildrenOnly).value(0);
        _tooltip = tooltip;
    }
    _close->setVisible(_selected && !_hidden);
    // Must be measured in the font that paintEvent draws with, or names would be cut short in tabs
    // meant to hold them whole.
    const double textWidth = QFontMetricsF(Themes::defaultTextStyle()).horizontalAdvance(_name);
    setFixedWidth(HomeTabView::tabWidth(_view->tabBarWidth(), count, _selected, textWidth));
    update();
}

void HomeTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(selectedTabColor);
        p.drawRoundedRect(QRectF(rect()), 1, 1);
    }
    if (_separator) {
        p.setPen(QPen(separatorColor, 1));
        // The half pixel puts the 1 px line in the middle of a pixel column, which keeps it sharp
        // under antialiasing. It is drawn before the hidden test, so an empty slot keeps its
        // separator.
        p.drawLine(QPointF(0.5, 3), QPointF(0.5, height() - 3));
    }
    if (_hidden) {
        return; // an empty slot while its tab is being dragged
    }
    // The separator's pixel lies inside the 8 px lead, so that the widths of
    // the strip's share rule hold the whole name.
    int x = 8;
    p.drawPixmap(x, (height() - iconSize) / 2, statusIcon(_live));
    x += iconSize + 4;
    // The name ends before the close button on the selected tab and 10 px before the edge on
    // others. In a very narrow tab the space can turn negative, hence the max with 0 below.
    const int right = _selected ? width() - 5 - _close->width() : width() - 10;
    p.setFont(Themes::defaultTextStyle());
    p.setPen(_selected ? QColor(Qt::white) : QColor(0x9e, 0x9e, 0x9e));
    const QString text = p.fontMetrics().elidedText(_name, Qt::ElideRight, std::max(right - x, 0));
    p.drawText(QRect(x, 0, std::max(right - x, 0), height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QPixmap HomeTab::statusIcon(bool live)
{
    return ViewIcons::pixmap(live ? ViewIcons::Kind::CheckCircle : ViewIcons::Kind::MinusCircle, iconSize,
                             live ? liveColor : deadColor);
}

QPixmap HomeTab::dragFeedback(int height) const
{
    const qreal dpr = devicePixelRatioF();
    // The image is made in device pixels and then given the ratio, so the drawing below uses
    // logical units. A tab of 150 by 40 at ratio 2 gives 300 by 80 pixels.
    QPixmap image(QSize(width(), height) * dpr);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QColor back(Qt::black);
    back.setAlphaF(0.38);
    p.fillRect(QRect(0, 0, width(), height), back);
    int x = 10;
    p.drawPixmap(x, (height - iconSize) / 2, statusIcon(_live));
    x += iconSize + 3;
    p.setFont(WidgetSpec::textStyle(14));
    p.setPen(Qt::white);
    const int available = std::max(width() - 10 - x, 0);
    p.drawText(QRect(x, 0, available, height), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(_name, Qt::ElideRight, available));
    return image;
}

// A right press selects at once and its release opens the menu. A left press is only noted here,
// because it may still turn into a drag; the selection waits for the release.
void HomeTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        _view->selectTab(_index);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        _pressPos = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HomeTab::mouseMoveEvent(QMouseEvent* event)
{
    if (_pressed && _draggable && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - _pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so that a later release is not also taken as a click.
        _pressed = false;
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void HomeTab::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        detach(_view->onRightTabUp(_index, event->globalPosition().toPoint()));
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && _pressed) {
        _pressed = false;
        _view->onTabClicked(_index);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Runs the whole drag: exec() returns only when it is over, with any drop on another tab already
// handled. Events are processed meanwhile, so the view is held by a QPointer and nothing of this
// tab is used after exec().
void HomeTab::startDrag()
{
    QPointer<HomeTabView> view(_view);
    const int index = _index;
    // Comes before the picture is made: the rebuild it triggers can change this tab's width, which
    // dragFeedback() uses.
    view->onDragStart(index);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData();
    mime->setData(QString::fromLatin1(mimeType), QByteArray::number(index));
    drag->setMimeData(mime);
    drag->setPixmap(dragFeedback(view->tabBar()->height()));
    // The press position within the tab, so the picture hangs from the pointer at the point where
    // the tab was grabbed.
    drag->setHotSpot(_pressPos);
    drag->exec(Qt::MoveAction);
    if (view) {
        view->onDragEnd();
    }
}

namespace {

// Gives no value for drags of another kind and for data that is not a number, so foreign drags
// over the strip are refused.
std::optional<int> draggedIndex(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(HomeTab::mimeType))) {
        return std::nullopt;
    }
    bool ok = false;
    const int index = mime->data(QString::fromLatin1(HomeTab::mimeType)).toInt(&ok);
    return ok ? std::optional<int>(index) : std::nullopt;
}

} // namespace

void HomeTab::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends move and drop events only to a widget that accepted the enter event, so both apply
    // the same test.
    dragMoveEvent(event);
}

void HomeTab::dragMoveEvent(QDragMoveEvent* event)
{
    // Another tab may be dropped here; a tab never on itself.
    const std::optional<int> from = draggedIndex(event->mimeData());
    if (_draggable && from && *from != _index) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void HomeTab::dropEvent(QDropEvent* event)
{
    const std::optional<int> from = draggedIndex(event->mimeData());
    // Tests the same conditions as the move event again, since the tab may have been refreshed
    // since then. Both numbers passed on are positions in the strip: the dragged tab's at the
    // start of the drag, and this tab's own.
    if (!_draggable || !from || *from == _index) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    _view->onDrop(*from, _index);
}
