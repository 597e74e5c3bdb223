#pragma once

#include "model/connection_data.h"
#include "model/incident_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class Database;
class QWidget;

// A refused change of the connection database; the message is shown to the user.
class DbException : public std::runtime_error {
public:
    explicit DbException(const QString& message_) : std::runtime_error(message_.toStdString()), message(message_) {}
    QString message;
};

// How rows are encrypted: the record password is the row id followed by the
// configured suffix; the library is Vaultmere at the given path. Taken on the
// UI thread and handed to the database worker.
struct RecordCipher {
    QString keySuffix;
    QString libraryPath;
};

// One row of CONNECTION or RECENT.
class ConnectionDbData {
public:
    static inline const QString folderType = QStringLiteral("Folder");
    static inline const QString directType = QStringLiteral("Direct");
    static inline const QString deviceType = QStringLiteral("KLDevice");
    static inline const QString encryptedPrefix = QStringLiteral("encrypted:");

    QString id;
    QString parentId;
    QString name;
    QString userId;
    QString type;
    QString data;

    bool isFolder() const { return type == folderType; }
    bool isDirectConnection() const { return type == directType; }

    // The six columns, each required as text; throws std::runtime_error otherwise.
    bool loadFromJson(const QVariantMap& row);
    bool saveToJson(QVariantMap& map) const;
    ConnectionDbData clone() const { return *this; }

    QString encryptKey(const RecordCipher& cipher) const { return id + cipher.keySuffix; }
    // `data` becomes its stored form; false (data unchanged) when encryption failed.
    bool encryptData(const RecordCipher& cipher);
    // A stored `data` becomes its plain text (empty when it cannot be decrypted).
    void decryptData(const RecordCipher& cipher);

    bool loadFromConnection(ConnectionData connection);
    // False when `data` is empty; throws when it is not a connection's JSON.
    bool saveToConnection(ConnectionData& connection) const;

    // The column values in table order, for an insert.
    QVariantList values() const { return {id, parentId, name, userId, type, data}; }
};

// The connection database session.db: favourite connections in a folder
// tree, recent connections (both encrypted through Vaultmere) and recent
// incidents. SQLite work and row decryption run on the database worker.
// Errors of SQLite reach the caller; refused changes throw DbException.
class ConnectionDb {
public:
    using ConfirmFn = std::function<QCoro::Task<bool>(QWidget* context, QString question)>;

    ConnectionDb();
    ~ConnectionDb();

    QCoro::Task<> initSqlite();
    static QString getDbPath();

    // Saves an open session's connection as a favourite, in `parentId` or
    // its default folder; with a `context`, a favourite of the same name is
    // replaced only when the user confirms.
    QCoro::Task<> saveConnection(ConnectionData data, QWidget* context = nullptr,
                                 std::optional<QString> parentId = std::nullopt);
    // Replaces the row with the same id, or the same name in the same folder
    // for the same user; an empty id gets a new UUID (kept in `record`).
    // A connection row that cannot be decrypted is never replaced: the save
    // fails with DbException instead. Nothing changes when the save fails.
    QCoro::Task<> saveSession(ConnectionDbData& record);
    QCoro::Task<> updateSession(ConnectionDbData record);
    QCoro::Task<int> deleteSession(ConnectionDbData record);
    QCoro::Task<> addFolder(QString name, QString parentId);

    QCoro::Task<std::optional<ConnectionDbData>> getSession(QString name, QString parentId, QString userId);
    // Rows of CONNECTION or RECENT matching `condition` (fixed SQL with "?"
    // for each of `args`), decrypted. Rows that cannot be read are left out
    // and logged.
    QCoro::Task<QList<ConnectionDbData>> querySessions(QString table, QString condition, QVariantList args,
                                                       std::optional<int> limit = std::nullopt,
                                                       QString orderBy = {});
    QCoro::Task<QList<ConnectionDbData>> getAllConnections(QString userId, QStringList domainIds);
    // The names of every stored row in a folder ("" for the top level),
    // whoever owns it and whether or not it can be read: the names a new row
    // there must not take, since a save replaces a row of the same name.
    QCoro::Task<QStringList> getFolderNames(QString parentId);
    QCoro::Task<QString> getDefaultFolderId(ConnectionData data);

    QCoro::Task<> saveRecentConnection(ConnectionData data);
    QCoro::Task<int> deleteRecentConnection(ConnectionData data);
    QCoro::Task<QList<ConnectionData>> getRecentConnection(QString userId, QStringList domainIds);
    QCoro::Task<QList<ConnectionData>> searchDirectConnection(QString text);

    QCoro::Task<bool> addRecentIncident(IncidentInfo info);
    QCoro::Task<QList<IncidentInfo>> getRecentIncidents(QString domainId);

    // "/" before each character LIKE would take as a pattern (with "/" as the escape).
    static QString sqliteEscape(const QString& text);

    // The question before a favourite is replaced; tests replace the box.
    ConfirmFn confirm;

private:
    static QString _getRensentDataId(const ConnectionData& data);
    RecordCipher cipher() const;
    std::shared_ptr<Database> requireDb() const;

    std::shared_ptr<Database> _db;
    QString _keySuffix;
};
