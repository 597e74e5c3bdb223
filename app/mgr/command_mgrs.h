#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Full-command definitions per tenant.
class FullCmdMgr : public QObject {
    Q_OBJECT
public:
    explicit FullCmdMgr(QObject* parent = nullptr) : QObject(parent) {}
};

// The server's command filter: what counts as a show command.
class LimitCmdMgr : public QObject {
    Q_OBJECT
public:
    explicit LimitCmdMgr(QObject* parent = nullptr) : QObject(parent) {}

    QStringList includes;
    QStringList excludes;
    QStringList startsWith;
};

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
