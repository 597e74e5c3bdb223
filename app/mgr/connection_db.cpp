#include "mgr/connection_db.h"

QCoro::Task<> ConnectionDb::initSqlite()
{
    co_return;
}
