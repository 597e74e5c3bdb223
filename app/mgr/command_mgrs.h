#pragma once

#include "net/command_rsp.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class WebClient;

// Full-command definitions per tenant. Readers match typed commands against
// whatever the cache holds at that moment; nothing ever removes an entry.
class FullCmdMgr : public QObject {
    Q_OBJECT
public:
    explicit FullCmdMgr(QObject* parent = nullptr) : QObject(parent) {}

    // Null on success, else the error text; a failure keeps the tenant's
    // earlier list. Several may be in flight: the last reply stored wins.
    QCoro::Task<std::optional<QString>> query(WebClient* web, QString tenantId);
    // Stores a copy, so the caller's list may change afterwards.
    void setFullCmdList(const QString& tenantId, const QList<FullCmdInfo>& list);
    // The best definition for a typed command as a new object (placeholders
    // filled with the typed words); the cache is never handed out.
    std::optional<FullCmdInfo> getFullCmd(const QString& tenantId, const QString& command, int deviceSubType) const;

private:
    QHash<QString, QList<FullCmdInfo>> _fullCmds;
};

// The server's command filter: what counts as a show command. The items are
// used exactly as the server stores them (not trimmed, not lower-cased), so an
// empty item matches every command and an upper-case item never matches.
class LimitCmdMgr : public QObject {
    Q_OBJECT
public:
    explicit LimitCmdMgr(QObject* parent = nullptr) : QObject(parent) {}

    QStringList include;
    QStringList exclude;
    QStringList startWith;

    // Null on success, else the error text; a failure keeps the earlier lists.
    QCoro::Task<std::optional<QString>> query(WebClient* web);
    // True when the filter does not accept the command as a show command;
    // without any filter every command is accepted.
    bool isUnknownCmd(const QString& command) const;
    QString makeRuleMessage() const;
};

// A recorded command is a show command when a definition says so; without a
// matching definition (or without tenant or device sub-type) the filter decides.
bool isShowCommand(const FullCmdMgr& fullCmds, const LimitCmdMgr& filter, const QString& tenantId,
                   const QString& command, int deviceSubType);

// The execution-log switch and folder, read from the configuration on first
// use and written back when changed.
class ExecutionLogMgr : public QObject {
    Q_OBJECT
public:
    explicit ExecutionLogMgr(QObject* parent = nullptr) : QObject(parent) {}

    std::optional<bool> enabled;
    // Empty until read.
    QString folder;

    bool getEnableExecutionLog();
    // The folder, created when missing. One that cannot be created gives way
    // to the default folder, so callers always get a folder that exists.
    QString getExecutionLogFolder();
    // The user data folder's cli_log.
    static QString getDefaultLogFolder();
    void setEnableExecutionLog(bool enable);
    void setExecutionLogFolder(const QString& folder);
};

// The state of the batch command bar.
class BatchCommandMgr : public QObject {
    Q_OBJECT
public:
    explicit BatchCommandMgr(QObject* parent = nullptr) : QObject(parent) {}

    bool enabled = false;
};
