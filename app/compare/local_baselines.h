#pragma once

#include "mgr/local_cmd.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The local captures a command is compared with: with a full-command
// definition of the tenant, the oldest ten of the session's last 101 records
// whose own best definition is the same one; without a definition, the
// session's records of exactly that command.
QCoro::Task<QList<LocalCmd>> loadLocalBaselines(QString connId, QString tenantId, int subType, QString command);
