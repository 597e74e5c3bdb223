#include "mgr/connection_mgr.h"

#include <cstdio>

void ConnectionMgr::checkConnectionUserAfterLogin(const QString& userId)
{
    std::printf("check connection:%s\n", userId.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<> ConnectionMgr::closeAllConnections()
{
    co_return;
}
