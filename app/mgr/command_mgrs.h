#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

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

// The execution-log switch and folder.
class ExecutionLogMgr : public QObject {
    Q_OBJECT
public:
    explicit ExecutionLogMgr(QObject* parent = nullptr) : QObject(parent) {}

    QString folder;
};

// The state of the batch command bar.
class BatchCommandMgr : public QObject {
    Q_OBJECT
public:
    explicit BatchCommandMgr(QObject* parent = nullptr) : QObject(parent) {}

    bool enabled = false;
};
