#pragma once

#include "model/connection_data.h"
#include "model/search_device_info.h"
#include "util/change_notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ComparePaneController;
class IncidentInfo;
class PuttyTerminal;
class QKeyEvent;
class SessionLogAddon;

namespace termweave {
class TerminalViewController;
class XtermController;
} // namespace termweave

// One open session (one tab): its connection data, its session terminal with
// every add-on, its session-log add-on, the incident it carries and the
// controllers of its views. Everything it holds lives exactly as long as it.
class Connection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the terminal. Creates the session-log add-on, which
    // the manager attaches to the terminal once the session is listed (until
    // then the connection keeps it). Throws std::invalid_argument for data
    // without a unique id: the id names the tab and the command history.
    Connection(ConnectionData data, PuttyTerminal* terminal, QObject* parent = nullptr);
    ~Connection() override;

    ConnectionData connectionData;
    // Shared with whoever reloads it: a reload replaces its summary in place.
    std::shared_ptr<IncidentInfo> incident;
    SessionLogAddon* sessionLogAddon = nullptr;
    PuttyTerminal* terminal = nullptr;
    // Scrolls whichever view shows the terminal (find, compare); its scroll
    // controller is the one the session's view attaches to.
    termweave::XtermController* xtermController = nullptr;
    // The session view's font, weight, size, line numbers and key filter.
    termweave::TerminalViewController* terminalViewController = nullptr;
    // The compare pane's text views: the session font when the configuration says so.
    termweave::TerminalViewController* compareTerminalViewController = nullptr;
    ComparePaneController* cmparePaneController = nullptr;

    // The key filter of the session view: false for the application's own
    // shortcuts (Ctrl+N, Ctrl+M, Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Insert,
    // Shift+Insert, Ctrl+F), which then go to the window instead of the device.
    static bool isHandleKey(const QKeyEvent* event);

    QCoro::Task<> disconnect();
    // With new data the connection and its terminal take it first.
    QCoro::Task<> reconnect(std::optional<ConnectionData> data = std::nullopt);
    // The tab's title.
    void setName(const QString& name);

    // The session-log add-on until the manager attached it (then null).
    std::unique_ptr<SessionLogAddon> takeSessionLogAddon();

private:
    std::unique_ptr<SessionLogAddon> _unattachedSessionLog;
    std::unique_ptr<termweave::XtermController> _xterm;
};

// The selected tab index. Nothing checks the range: the tab view keeps it valid.
class ConnectionSelector : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int selectedIndex = 0;

    // Stores the index and notifies, also when it is unchanged.
    void select(int index);

signals:
    void changed();
};

// The open sessions in tab order, one per application. Three separate
// notifications: changed() for anything about a session (status, connection
// result, new data), listNotifier for a session added or removed, selector
// for the selected index. The lookups and openConnection are virtual so that
// callers can be driven against a stand-in.
class ConnectionMgr : public QObject {
    Q_OBJECT
public:
    explicit ConnectionMgr(QObject* parent = nullptr);
    ~ConnectionMgr() override;

    ChangeNotifier* listNotifier = nullptr;
    ConnectionSelector* selector = nullptr;

    const QList<Connection*>& connections() const { return _connections; }

    // Builds the session (terminal, add-ons, connection, incident) and lists
    // it at the end. plink is not started here: the session's view starts it
    // on its first layout. Throws what the incident load throws (nothing is
    // listed then).
    virtual QCoro::Task<Connection*> openConnection(ConnectionData data);
    // Appends and notifies listNotifier; the manager takes ownership.
    void add(Connection* connection);
    Connection* find(const QString& uniqueId) const;
    // Null when nothing is open or the selected index lies beyond the end.
    Connection* getSelectedConnection() const;
    // Closes the tab at index: a live session's plink is killed (not awaited),
    // the terminal released, the connection freed after listNotifier. An index
    // at or beyond the end does nothing. The selection is left to the tab view.
    void remove(int index);
    // Only when both indexes lie inside the list; no notification and the
    // selection is left alone (the tab bar that moved the tab knows).
    void move(int from, int to);
    // Selects the rightmost session of the server device and returns it; null
    // and nothing selected when there is none.
    virtual Connection* trySelectByDevice(const SearchDeviceInfo& device);
    // The leftmost session of the server device, or null.
    virtual Connection* findByDevice(const QString& domainId, const QString& deviceId) const;
    // At quit: starts the disconnection of every live session (not awaited)
    // and releases every terminal; the connections stay listed. Resolves once
    // the database has stored every write queued until then.
    QCoro::Task<> closeAllConnections();
    // Removes every server-device session that belongs to another user.
    void checkConnectionUserAfterLogin(const QString& userId);

signals:
    void changed();

protected:
    QList<Connection*> _connections;
};
