/*
 * Builds the toolbar row and carries out what its buttons do. Change signals from the connection
 * manager, its list, its selector and the find manager lead to rebuild(), which takes a fresh
 * state snapshot, gets the button table for it and swaps in a new row of buttons. The press
 * handlers look up the selected session at the moment of the press, so no session pointer is kept
 * between events. A launch link that arrives over IPC goes its own way, to a new connection or to
 * the login page.
 */
#include "view/home_toolbar.h"

#include "app.h"
#include "compare/compare_pane_controller.h"
#include "launcher.h"
#include "mgr/connection_mgr.h"
#include "mgr/find_mgr.h"
#include "net/login_model.h"
#include "net/login_status.h"
#include "putty/putty_terminal.h"
#include "util/coro.h"
#include "util/ipc_server.h"
#include "util/loger.h"
#include "view/automation_command_dialog.h"
#include "view/incident_bar.h"
#include "view/util_functions.h"
#include "view/view_home_loginstate.h"

#include <QHBoxLayout>
#include <QPointer>

namespace {

// Null without a connection manager, and callers test the result in the other cases too, as no
// session may be selected.
Connection* selectedConnection()
{
    return app.connectionMgr ? app.connectionMgr->getSelectedConnection() : nullptr;
}

} // namespace

HomeToolbar::HomeToolbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeToolbar"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(4, 2, 4, 2);
    _row->setSpacing(0);
    // An empty placeholder: rebuild() swaps _buttonRow out of the layout, so there must be one
    // before the call that ends this constructor.
    _buttonRow = new QWidget;
    _row->addWidget(_buttonRow);
    _row->addSpacing(20);
    _row->addWidget(new IncidentBar(incidentBarHeight), 1, Qt::AlignVCenter);
    // Every connection below goes with this widget.
    if (app.connectionMgr) {
        connect(app.connectionMgr, &ConnectionMgr::changed, this, &HomeToolbar::rebuild);
        connect(app.connectionMgr->listNotifier, &ChangeNotifier::changed, this, &HomeToolbar::rebuild);
        connect(app.connectionMgr->selector, &ConnectionSelector::changed, this, &HomeToolbar::rebuild);
    }
    if (app.ipcServer) {
        connect(app.ipcServer, &IpcServer::changed, this, &HomeToolbar::onListenIpcRecvData);
    }
    if (app.findMgr) {
        connect(app.findMgr, &FindMgr::changed, this, &HomeToolbar::rebuild);
    }
    rebuild();
}

HomeToolbarState HomeToolbar::currentState()
{
    HomeToolbarState state;
    state.sessionOpen = app.connectionMgr && !app.connectionMgr->connections().isEmpty();
    Connection* selected = selectedConnection();
    // A selected session without a terminal counts as not live, so it is offered Reconnect.
    state.selectedLive = selected && selected->terminal && selected->terminal->isConnected();
    return state;
}

// Disconnect and Reconnect share one place in the row, so just one of the two labels can be found
// at a time. The pointer is good until the next rebuild(), which replaces the buttons.
HomeToolButton* HomeToolbar::button(const QString& label) const
{
    for (HomeToolButton* b : _buttons) {
        if (b->label() == label) {
            return b;
        }
    }
    return nullptr;
}

void HomeToolbar::rebuild()
{
    const HomeToolbarState state = currentState();
    const QList<HomeToolButtonInfo> infos = buttonInfos(state);
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("homeToolButtons"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Paired with buttonInfos() by position: a button added or moved there needs the same change
    // here. The second place repeats the table's open-and-live test, so that label and handler
    // agree.
    const QList<void (HomeToolbar::*)()> actions{
        &HomeToolbar::onNewConnectionPressed,
        state.sessionOpen && state.selectedLive ? &HomeToolbar::onDisconnectPressed : &HomeToolbar::onReconnectPressed,
        &HomeToolbar::onConnectionsPressed,
        &HomeToolbar::onCopyPressed,
        &HomeToolbar::onPastePressed,
        &HomeToolbar::onFindPressed,
        &HomeToolbar::onAutomationPressed,
    };
    _buttons.clear();
    for (int i = 0; i < infos.size(); ++i) {
        if (infos.at(i).spaceBefore > 0) {
            row->addSpacing(infos.at(i).spaceBefore);
        }
        const auto action = actions.at(i);
        auto* button = new HomeToolButton(infos.at(i), [this, action] { (this->*action)(); });
        _buttons.append(button);
        row->addWidget(button);
    }
    // replaceWidget() returns the old layout item, which now belongs to the caller, hence the
    // delete. The old widget is not deleted with it.
    delete _row->replaceWidget(_buttonRow, buttons);
    // Deferred, because a rebuild can be set off from inside the click handler of one of these
    // very buttons.
    _buttonRow->deleteLater();
    _buttonRow = buttons;
}

void HomeToolbar::onNewConnectionPressed() { detach(UtilFunctions::openConnectionPage(this)); }

void HomeToolbar::onDisconnectPressed()
{
    Connection* connection = selectedConnection();
    if (!connection || !connection->terminal) {
        return;
    }
    // The handler does not wait for the session to end; the focus goes back to the terminal
    // straight away.
    detach(connection->terminal->disconnect());
    UtilFunctions::focusTerminalView();
}

void HomeToolbar::onReconnectPressed()
{
    Connection* connection = selectedConnection();
    if (!connection) {
        return;
    }
    detach(connection->reconnect());
    UtilFunctions::focusTerminalView();
}

void HomeToolbar::onConnectionsPressed() { detach(UtilFunctions::openConnectionManagerPage(this)); }

void HomeToolbar::onCopyPressed() { UtilFunctions::copyTerminalSelection(); }

void HomeToolbar::onPastePressed() { detach(UtilFunctions::pasteToTerminal()); }

void HomeToolbar::onFindPressed()
{
    if (app.findMgr) {
        app.findMgr->showFindBox();
    }
}

void HomeToolbar::onAutomationPressed()
{
    if (UtilFunctions::showLoginMsgboxIfNeed(this)) {
        return;
    }
    Connection* connection = selectedConnection();
    if (!connection) {
        return;
    }
    QStringList commands;
    // Without a pane controller the dialog simply starts with an empty command list.
    if (connection->cmparePaneController) {
        for (const LocalCmd& cmd : connection->cmparePaneController->cmdList) {
            commands.append(cmd.command);
        }
    }
    detach(AutomationCommandDialog::show(this, connection, uniqueCommands(commands)));
}

void HomeToolbar::onListenIpcRecvData()
{
    app.log->info(Logs::main, QStringLiteral("tool bar got ipc data"));
    // The local shared_ptr keeps the link's data alive until the handler ends. The server's change
    // signal may also come without a link, and then there is nothing to do.
    const std::shared_ptr<LaunchInfo> info = app.ipcServer->launchInfo;
    if (!info) {
        return;
    }
    if (app.loginStatus->isLogin) {
        app.log->info(Logs::main, QStringLiteral("logined, add new connection"));
        detach(Launcher::addNewConnection(this));
        return;
    }
    app.log->info(Logs::main, QStringLiteral("no login, open login page"));
    LoginModel model;
    model.url = info->cliSvrBase;
    model.userName = info->userName;
    HomeLoginState::openLoginPage(this, std::move(model));
}
