#pragma once

// Open sessions made of connection data only (no terminal, no plink), listed
// in the application's session manager so that views find them by unique id.
// The one place that knows how such a session is made and listed.

#include "app.h"
#include "mgr/connection_mgr.h"
#include "putty/putty_terminal.h"

namespace testing_support {

class DataConnections : private ConnectionMgr {
public:
    // Lists a new session holding the data; the manager owns it.
    static Connection* add(ConnectionData data)
    {
        // The terminal is never started: nothing reports a size to it.
        auto* terminal = new PuttyTerminal(data, std::nullopt, 60);
        auto* connection = new Connection(std::move(data), terminal, app.connectionMgr);
        list().append(connection);
        return connection;
    }
    // Closes (deletes) one session made by add.
    static void remove(Connection* connection)
    {
        list().removeOne(connection);
        delete connection;
    }
    // Closes (deletes) every session made by add.
    static void clear()
    {
        const QList<Connection*> open = list();
        list().clear();
        qDeleteAll(open);
    }

private:
    static QList<Connection*>& list() { return app.connectionMgr->*(&DataConnections::_connections); }
};

} // namespace testing_support
