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

// What the execution-log dialog edits.
struct ExecutionLogSetting {
    bool enabled = false;
    QString folder;
};

// The execution-log switch and folder, read from the configuration on first
// use (never at construction) and written back when changed.
class ExecutionLogMgr : public QObject {
    Q_OBJECT
public:
    explicit ExecutionLogMgr(QObject* parent = nullptr) : QObject(parent) {}

    std::optional<bool> enabled;
    // Empty until read.
    QString folder;

    bool getEnableExecutionLog();
    // The folder, created when missing. One that cannot be created or
    // written gives way to the default folder, so callers always get a
    // folder they can write; the user is told the first time in a run.
    QString getExecutionLogFolder();
    // The user data folder's cli_log.
    static QString getDefaultLogFolder();
    void setEnableExecutionLog(bool enable);
    void setExecutionLogFolder(const QString& folder);

    // The dialog's starting point (creates the folder when missing).
    ExecutionLogSetting getSetting();
    // Stores what the dialog returned. The folder is kept only when the log
    // is switched on: a folder edited while turning it off is dropped.
    void applySetting(const ExecutionLogSetting& setting);

private:
    static bool canWriteIn(const QString& folder);
    // Serves the default folder instead of `failed` (the setting is kept).
    void fallBack(QString failed);

    bool _toldFallback = false;
};

// The shared state of the batch command bars: shown or not, the target
// sessions and the history of what was sent. Nothing is kept on disk.
class BatchCommandMgr : public QObject {
    Q_OBJECT
public:
    explicit BatchCommandMgr(QObject* parent = nullptr) : QObject(parent) {}

    bool enable = false;
    bool allConnection = true;
    // Unique ids of the target sessions' connection data, in the order chosen;
    // used while allConnection is false. Closed sessions stay listed.
    QStringList selectedConnections;
    // Oldest first, trimmed, no two equal neighbours.
    QStringList historySent;
    // Where Up and Down start from; the history's length is past the last entry.
    int historyIndex = 0;

    void setEnable(bool value);
    // Does not notify; true also forgets the chosen sessions.
    void setAllConnection(bool value);
    void addHistorySent(const QString& text);
    // Values outside 0 to the history's length are ignored.
    void setHistoryIndex(int index);

signals:
    void changed();
};
