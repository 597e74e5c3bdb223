#include "mgr/local_cmd_db.h"

QCoro::Task<> LocalCmdDb::init()
{
    co_return;
}
