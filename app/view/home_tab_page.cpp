/*
 * Lays out one session's tab as a column of terminal, compare pane and optional batch command bar,
 * and answers the terminal's shortcuts and context menu. The page stores the session's id and
 * looks the session up at each build(), which runs from the constructor and again whenever the
 * batch command manager reports a change. Copying and the context menu work on the selected
 * session instead, while sharing passes on the page's own id. Menu actions and coroutines hold
 * guarded pointers, because the page or session can go while they wait.
 */
#include "view/home_tab_page.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_mgr.h"
#include "mgr/find_mgr.h"
#include "net/web_client.h"
#include "putty/putty_terminal.h"
#include "putty/putty_terminal_view.h"
#include "util/coro.h"
#include "view/batch_command_view.h"
#include "view/publish_page.h"
#include "view/util_functions.h"
#include "widget/tq/tq_pop_menu.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/xterm_helper.h>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// A menu row with its shortcut text at the right end.
QWidget* shortcutRow(const QString& label, const QString& shortcut, int gap, bool enabled)
{
    // Created without a parent, so the receiver has to take it over.
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* name = new QLabel(label);
    name->setObjectName(QStringLiteral("menuLabel"));
    auto* keys = new QLabel(shortcut);
    keys->setObjectName(QStringLiteral("menuShortcut"));
    layout->addWidget(name);
    // The gap is the least distance between the two texts; the stretch after it takes any extra
    // width and keeps the shortcut at the right edge.
    layout->addSpacing(gap);
    layout->addStretch(1);
    layout->addWidget(keys);
    // Qt passes the disabled state on to both labels, so the whole row looks greyed.
    row->setEnabled(enabled);
    return row;
}

// Both the connection and its terminal must exist; nothing is checked here. The terminal's text is
// read as UTF-8.
QString selectedText(Connection* connection)
{
    return QString::fromStdString(termweave::XtermHelper(connection->terminal->terminal()).getSelectionText());
}

} // namespace

HomeTabPage::HomeTabPage(QString uniqueId, QWidget* parent) : QWidget(parent), _uniqueId(std::move(uniqueId))
{
    // Must come before build(), which fetches this layout through layout() and casts it to
    // QVBoxLayout.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connect(app.batchCmdMgr, &BatchCommandMgr::changed, this, &HomeTabPage::onListenBatchCommanadMgr);
    build();
}

// Walks all widgets of the application, so the cost grows with their number. Returns null when no
// page has the id.
HomeTabPage* HomeTabPage::find(const QString& uniqueId)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* page = qobject_cast<HomeTabPage*>(widget); page && page->_uniqueId == uniqueId) {
            return page;
        }
    }
    return nullptr;
}

void HomeTabPage::onListenBatchCommanadMgr()
{
    // The signal carries no details; build() compares the enable switch with the existing bar to
    // see what changed.
    build();
}

// Can be run repeatedly: each part is created only if its pointer is still null, so a later call
// leaves the terminal view in place and mainly adds or drops the batch bar.
void HomeTabPage::build()
{
    Connection* connection = app.connectionMgr->find(_uniqueId);
    if (!connection) {
        // The session went in the same turn: an empty area until the tab view drops the page.
        if (_terminalView) {
            // The pointers can still be null here, if the session was already gone at the first
            // build.
            _terminalView->hide();
        }
        if (_comparePane) {
            _comparePane->hide();
        }
        if (_batchView) {
            _batchView->hide();
        }
        return;
    }
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (!_terminalView) {
        // The view keeps the callback, so it captures a guarded pointer and does nothing once the
        // page is gone.
        QPointer<HomeTabPage> self(this);
        _terminalView = new PuttyTerminalView(
            connection->terminal, connection->xtermController->scrollController(),
            [self](const QPoint& globalPos) {
                if (self) {
                    detach(self->onTerminalViewMenu(globalPos));
                }
            },
            connection->terminalViewController);
        // Stretch 1 gives the terminal the height the panes below leave over.
        column->addWidget(_terminalView, 1);
    }
    if (!_comparePane) {
        // The session's compare pane goes here, at most 500 px high.
        _comparePane = new QWidget();
        _comparePane->setObjectName(QStringLiteral("comparePane"));
        _comparePane->setMaximumHeight(comparePaneMaxHeight);
        column->addWidget(_comparePane);
    }
    // Acts only when switch and bar disagree. A new bar is appended last, so it stays below the
    // compare pane even after being turned off and on again.
    if (app.batchCmdMgr->enable && !_batchView) {
        _batchView = new BatchCommandView();
        column->addWidget(_batchView);
    } else if (!app.batchCmdMgr->enable && _batchView) {
        column->removeWidget(_batchView);
        // Deletion waits for the event loop, as this call may come from a signal raised while the
        // bar is still handling an event. Clearing the pointer lets the next enable create a new
        // bar.
        _batchView->deleteLater();
        _batchView = nullptr;
    }
}

void HomeTabPage::keyPressEvent(QKeyEvent* event)
{
    // Keys that a focused child leaves unaccepted arrive here; those not handled go on to the base
    // class and from there to the parent.
    if (onTerminalViewKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool HomeTabPage::onTerminalViewKey(const QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int key = event->key();
    // Tested before Shift+Insert, so Ctrl+Shift+Insert copies rather than pastes. The key is
    // consumed even with no session selected.
    if (ctrl && key == Qt::Key_Insert) {
        // Also an empty selection: the clipboard then holds an empty text.
        if (Connection* connection = app.connectionMgr->getSelectedConnection()) {
            QGuiApplication::clipboard()->setText(selectedText(connection));
        }
        return true;
    }
    if (shift && key == Qt::Key_Insert) {
        detach(UtilFunctions::pasteToTerminal());
        return true;
    }
    if (ctrl && key == Qt::Key_F) {
        app.findMgr->showFindBox();
        return true;
    }
    return false;
}

QCoro::Task<> HomeTabPage::onTerminalViewMenu(QPoint globalPos)
{
    // Guarded because the search action can run after the session has been closed.
    QPointer<Connection> connection = app.connectionMgr->getSelectedConnection();
    if (!connection) {
        co_return;
    }
    QPointer<HomeTabPage> self(this);
    // Read once before the menu opens, so every action works on the text selected at that moment,
    // even if the selection changes meanwhile.
    const QString selection = selectedText(connection);
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    const bool clipboardHasText = clipboard && clipboard->hasText();
    const bool serverDevice = !connection->connectionData.isLocal;

    // An empty function marks an action as unavailable; for Copy and Paste it also greys the row
    // through bool(copy) and bool(paste).
    std::function<void()> copy;
    if (!selection.isEmpty()) {
        copy = [selection] { QGuiApplication::clipboard()->setText(selection); };
    }
    std::function<void()> paste;
    if (clipboardHasText) {
        paste = [] { detach(UtilFunctions::pasteToTerminal()); };
    }
    std::function<void()> search;
    // A local session offers no search, and neither does an empty selection; sharing needs only a
    // non-local session.
    if (serverDevice && !selection.isEmpty()) {
        search = [self, connection, selection] {
            if (!self || !connection) {
                return;
            }
            const ConnectionData& data = connection->connectionData;
            // Set before the search starts, so that it runs under this session's tenant and
            // domain.
            app.web->setTenantDomain(data.tenantId, data.domainId);
            detach(app.web->globalSearchFromKL(self.data(), selection));
        };
    }
    std::function<void()> shareAction;
    if (serverDevice) {
        shareAction = [self, selection] {
            if (self) {
                detach(self->share(selection));
            }
        };
    }
    // Lives in the coroutine's frame, so awaiting popUp() below keeps it alive until that
    // finishes.
    TQPopMenu menu;
    menu.addWidgetItem(shortcutRow(QStringLiteral("Copy"), QStringLiteral("Ctrl+Ins"), 50, bool(copy)), copy);
    menu.addWidgetItem(shortcutRow(QStringLiteral("Paste"), QStringLiteral("Shift+Ins"), 35, bool(paste)), paste);
    menu.addMenu(QStringLiteral("Search in Tessaro"), search);
    menu.addMenu(QStringLiteral("Share"), shareAction);
    // The click comes in screen coordinates, while the position passed on is relative to the
    // window.
    const QPoint position = window()->mapFromGlobal(globalPos);
    auto shown = menu.popUp(this, position);
    co_await std::move(shown);
}

// The selection is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> HomeTabPage::share(QString selection)
{
    QPointer<HomeTabPage> self(this);
    auto checking = UtilFunctions::isPublishable(this);
    const bool publishable = co_await std::move(checking);
    // The page may have been closed during the check, so self is tested before this is used again.
    if (!publishable || !self) {
        co_return;
    }
    auto sharing = PublishPage::show(this, _uniqueId, selection);
    co_await std::move(sharing);
}

void HomeTabPage::focusTerminal()
{
    // Null if the session was already gone when the page was built.
    if (_terminalView) {
        _terminalView->setFocus(Qt::OtherFocusReason);
    }
}
