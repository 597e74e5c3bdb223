#pragma once

#include <QCoro/QCoroTask>

// The connection database session.db: favourite and recent connections and
// recent incidents.
class ConnectionDb {
public:
    ConnectionDb() = default;

    // Opens session.db with its tables.
    QCoro::Task<> initSqlite();
};
