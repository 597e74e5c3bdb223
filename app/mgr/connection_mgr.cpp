#include "mgr/connection_mgr.h"

#include "app.h"
#include "compare/compare_pane_controller.h"
#include "mgr/command_mgrs.h"
#include "mgr/connection_db.h"
#include "mgr/incident_mgr.h"
#include "model/incident_info.h"
#include "net/web_client.h"
#include "putty/auto_login_addon.h"
#include "putty/cli_record_addon.h"
#include "putty/putty_terminal.h"
#include "putty/session_log_addon.h"
#include "putty/small_addons.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/database.h"
#include "util/loger.h"

#include <termweave/frontend/terminal_view.h>
#include <termweave/frontend/terminal_view_controller.h>

#include <QKeyEvent>
#include <QPointer>

#include <cstdio>
#include <stdexcept>

namespace {

bool isDevice(const Connection* c, const QString& domainId, const QString& deviceId)
{
    const ConnectionData& data = c->connectionData;
    return !data.isLocal && data.domainId == domainId && data.stDeviceSetting.devId == deviceId;
}

void printLine(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// The add-ons of a new session in pipeline order; the session-log add-on
// joins last, once the session is listed.
void attachAddons(PuttyTerminal& terminal)
{
    terminal.use(std::make_unique<PuttyDebugAddon>());
    terminal.use(std::make_unique<ReloginAddon>());
    // Answers the login prompts; before the recorder, so a login is never
    // taken for a command.
    terminal.use(std::make_unique<AutoLoginAddon>());
    terminal.use(std::make_unique<CliRecordAddon>());
    terminal.use(std::make_unique<CrlfFixupAddon>());
}

} // namespace

// ---- Connection ----

Connection::Connection(ConnectionData data, PuttyTerminal* term, QObject* parent) : QObject(parent)
{
    if (data.uniqueId().isEmpty()) {
        throw std::invalid_argument("connection data without a unique id");
    }
    _unattachedSessionLog = std::make_unique<SessionLogAddon>();
    sessionLogAddon = _unattachedSessionLog.get();
    connectionData = std::move(data);
    terminal = term;
    terminal->setParent(this);

    auto* scrollController = new termweave::TerminalScrollController(this);
    _xterm = std::make_unique<termweave::XtermController>(&terminal->terminal(), scrollController);
    xtermController = _xterm.get();
    connect(terminal, &PuttyTerminal::terminalReplaced, this,
            [this] { xtermController->setTerminal(&terminal->terminal()); });

    const Config& config = *app.config;
    terminalViewController = new termweave::TerminalViewController(this);
    terminalViewController->fontFamily = config.getTerminalFontName();
    terminalViewController->fontWeight = config.isTerminalFontBold() ? QFont::Bold : QFont::Normal;
    // No size configured reads as 0, which would make cells of no width: the
    // controller's own size stays then.
    if (const int size = config.getTerminalFontSize(); size > 0) {
        terminalViewController->fontSize = static_cast<double>(size);
    }
    terminalViewController->showLineNumbers = config.getTerminalLineNumberVisible();
    terminalViewController->keyFilter = [](QKeyEvent* event) { return isHandleKey(event); };

    compareTerminalViewController = new termweave::TerminalViewController(this);
    if (config.isEnableCompareViewFont()) {
        compareTerminalViewController->fontFamily = terminalViewController->fontFamily;
        compareTerminalViewController->fontWeight = terminalViewController->fontWeight;
        compareTerminalViewController->fontSize = terminalViewController->fontSize;
    }

    cmparePaneController = new ComparePaneController();
    cmparePaneController->setParent(this);

    sessionLogAddon->genExecutionLogFile(connectionData.name);
}

Connection::~Connection() = default;

bool Connection::isHandleKey(const QKeyEvent* event)
{
    // The keypad flag says where Insert came from, not which shortcut it is.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_N:
        case Qt::Key_M:
        case Qt::Key_Tab:
        case Qt::Key_Insert:
        case Qt::Key_F:
            return false;
        default:
            return true;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Shift+Tab arrives as Backtab on most platforms.
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    if (mods == Qt::ShiftModifier) {
        return key != Qt::Key_Insert;
    }
    return true;
}

QCoro::Task<> Connection::disconnect()
{
    auto stopping = terminal->disconnect();
    co_await std::move(stopping);
}

QCoro::Task<> Connection::reconnect(std::optional<ConnectionData> data)
{
    if (data) {
        connectionData = *data;
    }
    auto again = terminal->reconnect(std::move(data));
    co_await std::move(again);
}

void Connection::setName(const QString& name)
{
    connectionData.name = name;
    // The terminal keeps its own copy for the audit records and the log lines.
    terminal->connectionData.name = name;
}

std::unique_ptr<SessionLogAddon> Connection::takeSessionLogAddon()
{
    return std::move(_unattachedSessionLog);
}

// ---- ConnectionSelector ----

void ConnectionSelector::select(int index)
{
    selectedIndex = index;
    emit changed();
}

// ---- ConnectionMgr ----

ConnectionMgr::ConnectionMgr(QObject* parent)
    : QObject(parent), listNotifier(new ChangeNotifier(this)), selector(new ConnectionSelector(this))
{
}

ConnectionMgr::~ConnectionMgr() = default;

QCoro::Task<Connection*> ConnectionMgr::openConnection(ConnectionData data)
{
    QPointer<ConnectionMgr> self(this);
    const int secondsTimeout = app.config->getTerminalTimeout();
    const bool preferKnownHostkeys = app.config->getPreferKnownHostkeys();
    auto terminal = std::make_unique<PuttyTerminal>(data, preferKnownHostkeys, secondsTimeout);
    attachAddons(*terminal);
    // A child of the manager from the start, so that it goes with the manager
    // even while the opening waits; listed only once the incident is known.
    auto connection = std::make_unique<Connection>(std::move(data), terminal.get(), this);
    terminal.release(); // the connection owns it now

    std::shared_ptr<IncidentInfo> incident;
    // The incident look-up writes into the data it is given after it waited:
    // a copy in this frame, never the connection, which goes with the
    // manager if the manager goes meanwhile.
    ConnectionData looked = connection->connectionData;
    try {
        auto loading = app.incidentMgr->loadIncidentFromConn(looked);
        incident = co_await std::move(loading);
    } catch (...) {
        if (!self) {
            (void)connection.release(); // freed with the manager
            throw;
        }
        // The session is never listed: what was already made stops its
        // timers before it goes with the connection.
        connection->terminal->release();
        if (std::unique_ptr<SessionLogAddon> sessionLog = connection->takeSessionLogAddon()) {
            sessionLog->release();
        }
        throw;
    }
    if (!self) {
        (void)connection.release(); // freed with the manager
        co_return nullptr;
    }
    connection->connectionData.incidentId = looked.incidentId;
    connection->incident = std::move(incident);

    Connection* opened = connection.release();
    add(opened);
    opened->terminal->use(opened->takeSessionLogAddon());

    detach(app.connectionDb->saveRecentConnection(opened->connectionData));
    const QString tenantId = opened->connectionData.tenantId;
    if (!tenantId.isEmpty()) {
        detach(app.fullCmdMgr->query(app.web, tenantId));
        detach(app.limitCmdMgr->query(app.web));
    }

    QPointer<Connection> guard(opened);
    auto reading = app.web->getAuditLogSetting();
    const AuditLogSettingRsp setting = co_await std::move(reading);
    if (!setting.hasError()) {
        app.config->auditLogEnabled = setting.enable;
    }
    // A tab closed meanwhile is gone.
    co_return guard.data();
}

void ConnectionMgr::add(Connection* connection)
{
    if (connection->parent() != this) {
        connection->setParent(this);
    }
    connect(connection->terminal, &PuttyTerminal::changed, this, &ConnectionMgr::changed);
    _connections.append(connection);
    listNotifier->notify();
}

Connection* ConnectionMgr::find(const QString& uniqueId) const
{
    for (Connection* c : _connections) {
        if (c->connectionData.uniqueId() == uniqueId) {
            return c;
        }
    }
    return nullptr;
}

Connection* ConnectionMgr::getSelectedConnection() const
{
    const int index = selector->selectedIndex;
    if (index < 0 || index >= _connections.size()) {
        return nullptr;
    }
    return _connections.at(index);
}

void ConnectionMgr::remove(int index)
{
    if (index < 0 || index >= _connections.size()) {
        return;
    }
    Connection* connection = _connections.at(index);
    if (connection->terminal->isConnected()) {
        detach(connection->terminal->disconnect());
    }
    app.log->info(Logs::main, QStringLiteral("remove connection ") + QString::number(index));
    _connections.removeAt(index);
    connection->terminal->release();
    listNotifier->notify();
    // Listeners of the notification may still hold it while they rebuild.
    QObject::disconnect(connection->terminal, nullptr, this, nullptr);
    connection->deleteLater();
}

void ConnectionMgr::move(int from, int to)
{
    const qsizetype count = _connections.size();
    if (from < 0 || from >= count || to < 0 || to >= count) {
        return;
    }
    _connections.move(from, to);
}

Connection* ConnectionMgr::trySelectByDevice(const SearchDeviceInfo& device)
{
    for (qsizetype i = _connections.size() - 1; i >= 0; --i) {
        if (isDevice(_connections.at(i), device.domainId, device.id)) {
            const int index = static_cast<int>(i);
            selector->select(index);
            printLine(QStringLiteral("select tab ") + QString::number(index));
            return _connections.at(i);
        }
    }
    return nullptr;
}

Connection* ConnectionMgr::findByDevice(const QString& domainId, const QString& deviceId) const
{
    for (Connection* c : _connections) {
        if (isDevice(c, domainId, deviceId)) {
            return c;
        }
    }
    return nullptr;
}

QCoro::Task<> ConnectionMgr::closeAllConnections()
{
    for (Connection* connection : _connections) {
        if (connection->terminal->isConnected()) {
            detach(connection->terminal->disconnect());
        }
        connection->terminal->release();
    }
    // The program ends after this: a write still queued on the database (a
    // command stored at its session's end, a saved connection) would be lost.
    co_await databaseFactory().settle();
}

void ConnectionMgr::checkConnectionUserAfterLogin(const QString& userId)
{
    printLine(QStringLiteral("check connection:") + userId);
    for (qsizetype i = _connections.size() - 1; i >= 0; --i) {
        const ConnectionData& data = _connections.at(i)->connectionData;
        if (!data.isLocal && data.stDeviceSetting.userId != userId) {
            remove(static_cast<int>(i));
        }
    }
}
