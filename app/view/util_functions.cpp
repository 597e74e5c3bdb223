/*
 * Carries out shared menu actions through the managers reached from the global app: logging out,
 * opening sessions, clipboard traffic and quitting. Functions that work on a session ask the
 * connection manager for the selected one and quietly stop when there is none. Where a widget is
 * needed after an await, it is held in a QPointer, because it may be destroyed in the meantime.
 * Message boxes are awaited where the result must wait for the user and detached where the code
 * goes on at once.
 */
#include "view/util_functions.h"

#include "app.h"
#include "mgr/connection_data_mgr.h"
#include "mgr/connection_db.h"
#include "mgr/connection_mgr.h"
#include "mgr/incident_mgr.h"
#include "model/incident_info.h"
#include "putty/putty_terminal.h"
#include "util/loger.h"
#include "view/connection_dialog.h"
#include "view/connection_mgr_dlg.h"
#include "view/home_tab_page.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "util/config.h"
#include "util/coro.h"
#include "widget/util_widgets.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

#include <vector>

QCoro::Task<> UtilFunctions::logout(QWidget* context, bool plainFailureBox)
{
    // If the widget goes away during the request, the box gets a null parent instead of a dangling
    // pointer.
    QPointer<QWidget> guard(context);
    auto request = app.web->logout();
    const LoginRsp rsp = co_await std::move(request);
    if (rsp.hasError()) {
        const QString failed = QStringLiteral("Failed to log out.");
        if (plainFailureBox) {
            MsgBoxOptions options;
            options.title = QStringLiteral("Error");
            detach(UtilWidgets::msgBox(guard.data(), failed + QLatin1Char('\n') + rsp.errorText(), options));
        } else {
            detach(UtilWidgets::webMsgbox(guard.data(), failed, rsp));
        }
    }
    app.loginStatus->onLogout();
}

bool UtilFunctions::showLoginMsgboxIfNeed(QWidget* context)
{
    if (app.loginStatus->isLogin) {
        return false;
    }
    detach(UtilWidgets::msgBox(context, QStringLiteral("Please log in to Kelvane first.")));
    return true;
}

bool UtilFunctions::checkSaveCmdAvailable(const QString& text, QWidget* context)
{
    const qint64 limit = app.config->getSavecmdMaxSize();
    if (text.size() <= limit) {
        return true;
    }
    // Integer division drops the fraction: a limit of 1572864 is shown as 1M. A text of exactly
    // the limit has already passed above.
    const QString megabytes = QString::number(limit / 1048576);
    detach(UtilWidgets::msgBox(
        context, QStringLiteral("The CLI Command Result text has exceeded the limit size (") + megabytes + QStringLiteral("M)")));
    return false;
}

QString UtilFunctions::preparePaste(const QString& clipboardText)
{
    // Trimming comes first, so a line copied together with its line end still counts as one: "show
    // version\n" becomes "show version", while "a\nb" becomes "a\nb\n".
    QString text = clipboardText.trimmed();
    if (text.contains(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    return text;
}

QCoro::Task<bool> UtilFunctions::isPublishable(QWidget* context)
{
    QPointer<QWidget> guard(context);
    Connection* connection = app.connectionMgr->getSelectedConnection();
    if (!connection) {
        co_return false;
    }
    const std::shared_ptr<IncidentInfo> incident = connection->incident;
    // A missing incident and one with an empty id are treated alike.
    if (!incident || incident->incidentId.isEmpty()) {
        auto box = UtilWidgets::msgBox(guard.data(), QStringLiteral("Please associate an incident before share."));
        co_await std::move(box);
        co_return false;
    }
    const CurSelectedIncidentInfo chosen = app.incidentMgr->getIncidentInfo(incident->incidentId);
    // Both ids are needed; with only one of them the box below is shown.
    if (!chosen.mapId.isEmpty() && !chosen.runbookId.isEmpty()) {
        co_return true;
    }
    auto box = UtilWidgets::msgBox(guard.data(), QStringLiteral("Please associate a Map and Runbook before share."));
    co_await std::move(box);
    co_return false;
}

QCoro::Task<> UtilFunctions::openConnectionPage(QWidget* context)
{
    auto asking = ConnectionDialog::showFor(context, std::nullopt, ConnectionDlgType::NEW_CONNECT_TYPE);
    const std::optional<ConnectionData> data = co_await std::move(asking);
    if (!data) {
        co_return;
    }
    auto updating = app.connectionDataMgr->updateSession(*data);
    // Awaited before opening, so the session opens only once the update has completed; an
    // exception here goes to the caller and nothing opens.
    co_await std::move(updating);
    auto opening = app.connectionMgr->openConnection(*data);
    co_await std::move(opening);
}

QCoro::Task<> UtilFunctions::openConnectionManagerPage(QWidget* context)
{
    QPointer<QWidget> guard(context);
    auto choosing = ConnectionMgrDlg::show(context);
    const std::optional<ConnectionDbData> record = co_await std::move(choosing);
    if (!record) {
        co_return;
    }
    // Carries the error out of the handler, because C++ does not allow co_await inside a catch
    // block.
    std::optional<WebExeption> serverError;
    try {
        auto data = std::make_shared<ConnectionData>();
        record->saveToConnection(*data);
        // Comes first and works on the shared object, so whatever it writes there reaches the two
        // calls below. If it throws, both are skipped.
        auto loading = app.connectionDataMgr->loadDeviceSetting(data);
        co_await std::move(loading);
        auto updating = app.connectionDataMgr->updateSession(*data);
        co_await std::move(updating);
        auto opening = app.connectionMgr->openConnection(*data);
        co_await std::move(opening);
    } catch (const WebExeption& e) {
        // Catches a WebExeption from any of the three awaited steps; other exceptions pass on to
        // the caller.
        serverError = e;
    }
    if (serverError) {
        // The server refused the device's settings: the user is told, no session opens.
        auto box = UtilWidgets::webExeptionMsgbox(guard.data(), QString(), *serverError);
        co_await std::move(box);
    }
}

void UtilFunctions::focusTerminalView()
{
    // The manager itself may be null here, which counts as no selection.
    Connection* connection = app.connectionMgr ? app.connectionMgr->getSelectedConnection() : nullptr;
    if (!connection) {
        return;
    }
    // A session without a page is left alone.
    if (HomeTabPage* page = HomeTabPage::find(connection->connectionData.uniqueId())) {
        page->focusTerminal();
    }
}

QCoro::Task<> UtilFunctions::pasteToTerminal()
{
    Connection* connection = app.connectionMgr->getSelectedConnection();
    if (!connection) {
        co_return;
    }
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    // Content without a text form, such as a bare image, is ignored.
    if (!clipboard || !clipboard->hasText()) {
        co_return;
    }
    connection->terminal->terminal().paste(preparePaste(clipboard->text()).toStdString());
}

void UtilFunctions::copyTerminalSelection()
{
    Connection* connection = app.connectionMgr->getSelectedConnection();
    if (!connection) {
        return;
    }
    const std::string selection = termweave::XtermHelper(connection->terminal->terminal()).getSelectionText();
    // An empty selection leaves the clipboard as it was.
    if (!selection.empty()) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(selection));
    }
}

// Returns a reference to the one static hook, so assigning to the result replaces how exitApp ends
// the program.
std::function<void(int)>& UtilFunctions::exitHook()
{
    // The event loop ends and the executable ends the process with the code.
    static std::function<void(int)> hook = [](int code) { QCoreApplication::exit(code); };
    return hook;
}

QCoro::Task<> UtilFunctions::exitApp(QWidget* context)
{
    QPointer<QWidget> guard(context);
    bool anyLive = false;
    for (Connection* connection : app.connectionMgr->connections()) {
        // One live session is enough to ask; sessions that are no longer connected don't count.
        if (connection->terminal->isConnected()) {
            anyLive = true;
            break;
        }
    }
    if (anyLive) {
        MsgBoxOptions options;
        options.yesno = true;
        auto asking = UtilWidgets::msgBox(
            guard.data(), QStringLiteral("Are you sure you want to disconnect all connections and exit the Pallastro?"),
            options);
        const bool yes = co_await std::move(asking);
        // Nothing has been closed or logged out up to here, so declining leaves the program as it
        // was.
        if (!yes) {
            co_return;
        }
    }
    app.log->info(Logs::main, QStringLiteral("exit app"));
    // The same quit as a closed window: every plink ended, the logs written,
    // the server logged out of.
    auto quitting = app.onQuit();
    // Awaited before the hook: the default hook ends the event loop, which the pending clean-up
    // still needs in order to finish.
    co_await std::move(quitting);
    exitHook()(0);
}
