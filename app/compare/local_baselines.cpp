/*
 * Finds stored captures to compare a command with: by its exact text when the tenant has no
 * definition for it, otherwise by scanning listed records for those that resolve to the same
 * definition.
 */
#include "compare/local_baselines.h"

#include "app.h"
#include "mgr/command_mgrs.h"
#include "mgr/local_cmd_db.h"
#include "util/loger.h"

QCoro::Task<QList<LocalCmd>> loadLocalBaselines(QString connId, QString tenantId, int subType, QString command)
{
    app.log->info(Logs::main, QStringLiteral("load local baseline"));
    const std::optional<FullCmdInfo> definition = app.fullCmdMgr->getFullCmd(tenantId, command, subType);
    if (!definition) {
        auto reading = app.localCmdDb->getListByCommand(connId, command);
        QList<LocalCmd> exact = co_await std::move(reading);
        co_return exact;
    }
    auto reading = app.localCmdDb->getList(connId, 100);
    const QList<LocalCmd> all = co_await std::move(reading);
    QList<LocalCmd> found;
    for (const LocalCmd& record : all) {
        const std::optional<FullCmdInfo> own = app.fullCmdMgr->getFullCmd(tenantId, record.command, subType);
        // Records are resolved one by one, so different texts can match through one definition.
        // The first ten matches are kept in list order.
        if (own && own->cmd == definition->cmd) {
            found.append(record);
            if (found.size() == 10) {
                break;
            }
        }
    }
    co_return found;
}
