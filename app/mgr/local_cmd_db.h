#pragma once

#include "mgr/local_cmd.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Database;
class DbConnection;

// The command-history database cmdhis.db in the user data folder, recreated
// at every start: one table per session, named by the session's unique id,
// holding every command entered with its output. Every operation catches and
// logs its own failures and gives a neutral result.
class LocalCmdDb : public QObject {
    Q_OBJECT
public:
    LocalCmdDb() = default;

    // Deletes cmdhis.db and opens a fresh one.
    QCoro::Task<> init();
    QCoro::Task<> deleteDb();
    // Removes the file (and any journal SQLite left beside it); errors are ignored.
    static QCoro::Task<> deleteDbFile(QString path);
    QCoro::Task<> openDb();

    // Creates the record's table when missing and stores the record,
    // replacing one with the same time.
    QCoro::Task<> saveCommand(LocalCmd cmd);
    // The newest count + 1 records, oldest first, without their output.
    QCoro::Task<QList<LocalCmd>> getList(QString table, int count);
    // The newest 11 records of that exact command, oldest first, with
    // table, time, command and dataSize only.
    QCoro::Task<QList<LocalCmd>> getListByCommand(QString table, QString command);
    // The output of the record of that table and time; none when there is no such record.
    QCoro::Task<std::optional<QString>> getCommandData(LocalCmd cmd);
    // The distinct commands, the most recently used first, at most 1001.
    QCoro::Task<QStringList> getCommandList(QString table);
    QCoro::Task<> removeTable(QString table);

    // The path of cmdhis.db.
    static QString getDbPath();
    // A session table name is a UUID in its 36-character form; anything
    // else is refused before it reaches a statement.
    static bool isValidTableName(const QString& table);

private:
    // The table and its three indexes, each created when missing.
    static QStringList _getCreateSql(const QString& table);
    // Runs on the database worker.
    static void _createTable(DbConnection& connection, const QString& table);

    std::shared_ptr<Database> _db;
};
