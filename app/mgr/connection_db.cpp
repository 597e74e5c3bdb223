/*
 * Stores sessions, folders, recent connections and recent incidents in an SQLite file. Session and
 * recent rows travel as ConnectionDbData, whose data field holds the connection as JSON text,
 * encrypted on the way in and decrypted on the way out. Methods prepare SQL and arguments, then
 * hand them to the database; jobs that need the cipher capture copies of it and of their input.
 * Reading logs and leaves out rows it cannot decode, while saving a session refuses to overwrite
 * one. initSqlite has to complete first, because requireDb throws while no database is open.
 */
#include "mgr/connection_db.h"

#include "app.h"
#include "model/json_read.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "util/aes.h"
#include "util/config.h"
#include "util/database.h"
#include "util/file_sys.h"
#include "util/loger.h"
#include "widget/message_box.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>

#include <vector>

namespace {

const QString connectionTable = QStringLiteral("CONNECTION");
const QString recentTable = QStringLiteral("RECENT");
// Serves reading and writing alike: the INSERT statements pair these six names with
// stored.values(), so that list must keep the same order.
const QString columns = QStringLiteral("_id, parentId, name, userId, type, data");

const QString emptyNameText = QStringLiteral("connection name cann't be empty!");
const QString sameFolderText = QStringLiteral("The folder with the same name already exists.");
const QString sameConnectionText = QStringLiteral("The connection with the same name already exists.");
const QString encryptFailText = QStringLiteral("Failed to encrypt the connection data.");
const QString unreadableRowText =
    QStringLiteral("A connection with the same name exists but cannot be decrypted. It was kept and nothing was saved; "
                   "choose another name.");
const QString unparsableRowText =
    QStringLiteral("A connection with the same name exists but cannot be read. It was kept and nothing was saved; "
                   "choose another name.");

// Without a logger the text is dropped, so this can be called before one exists.
void logError(const QString& text)
{
    if (app.log) {
        app.log->error(Logs::main, text);
    }
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// ---- worker side ---------------------------------------------------------

// Rows as read, and what could not be read (row id and reason).
struct ReadRows {
    QList<ConnectionDbData> rows;
    QStringList skipped;
};

QVariantMap toMap(const DbRow& row)
{
    QVariantMap map;
    const QStringList names = row.columns();
    for (int i = 0; i < names.size(); ++i) {
        map.insert(names.at(i), row.at(i));
    }
    return map;
}

// Reads and decrypts rows. Each decryption costs one key derivation, so the
// rows are decrypted side by side on the thread pool while this worker waits.
ReadRows readRows(DbConnection& connection, const QString& sql, const QVariantList& args, const RecordCipher& cipher)
{
    // Carries one row through loading, decryption and sorting out. Each decryption touches its own
    // Item and nothing else that changes, so the parallel step needs no lock.
    struct Item {
        ConnectionDbData record;
        QString rowId;
        QString error;
        bool encrypted = false;
    };
    const QList<DbRow> raw = connection.query(sql, args);
    // Sized before the loop so that the parallel step works on elements in place and the result
    // keeps the order of the query.
    std::vector<Item> items(static_cast<size_t>(raw.size()));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        Item& item = items[static_cast<size_t>(i)];
        item.rowId = raw.at(i).value(QStringLiteral("_id")).toString();
        try {
            item.record.loadFromJson(toMap(raw.at(i)));
            // Remembered now because decryption replaces the data together with its prefix. Later
            // this tells a failed decryption from a row that was stored empty.
            item.encrypted = item.record.data.startsWith(ConnectionDbData::encryptedPrefix);
        } catch (const std::exception& e) {
            // One malformed row is set aside with its reason, and the rest are still read.
            item.error = QString::fromUtf8(e.what());
        }
    }
    auto decrypt = [&cipher](Item& item) {
        if (item.error.isEmpty() && item.encrypted) {
            item.record.decryptData(cipher);
        }
    };
    if (items.size() > 1) {
        // Blocks until all items are done, which keeps the references to items and cipher valid
        // for the pool's threads.
        QtConcurrent::blockingMap(items, decrypt);
    } else {
        for (Item& item : items) {
            decrypt(item);
        }
    }
    ReadRows result;
    for (Item& item : items) {
        if (!item.error.isEmpty()) {
            result.skipped.append(item.rowId + QStringLiteral(", ") + item.error);
        } else if (item.encrypted && item.record.data.isEmpty() && !item.record.isFolder()) {
            // Only a folder has nothing to decrypt; a connection that decrypts
            // to nothing was damaged or written under another key suffix.
            result.skipped.append(item.rowId + QStringLiteral(", cannot be decrypted"));
        } else {
            result.rows.append(std::move(item.record));
        }
    }
    return result;
}

// Why a stored connection row cannot be replaced, if it cannot: a row that
// cannot be read back as a connection (written under another record key,
// damaged, cut short) would be lost for good. A row whose encryption failed
// when it was written holds nothing to lose.
std::optional<QString> unreplaceable(const QString& id, const QString& data, const RecordCipher& cipher)
{
    if (data.isEmpty() || data == ConnectionDbData::encryptedPrefix) {
        return std::nullopt;
    }
    ConnectionDbData probe;
    probe.id = id;
    probe.data = data;
    // Works on a copy of the stored text. Data without the prefix passes through unchanged and
    // goes straight to the parse below.
    probe.decryptData(cipher);
    if (probe.data.isEmpty()) {
        return unreadableRowText;
    }
    try {
        ConnectionData connection;
        // A trial parse: the connection is thrown away, and what counts is whether an exception
        // comes.
        probe.saveToConnection(connection);
    } catch (const std::exception&) {
        return unparsableRowText;
    }
    return std::nullopt;
}

// A row's connection; none (with the reason) when its data is not a connection.
std::optional<ConnectionData> toConnection(const ConnectionDbData& row, QString* error)
{
    ConnectionData connection;
    try {
        // saveToConnection returns false for a row without data. The connection then consists of
        // default values plus the row's name, and is still returned.
        if (!row.saveToConnection(connection) && !row.name.isEmpty()) {
            connection.name = row.name;
        }
    } catch (const std::exception& e) {
        *error = row.id + QStringLiteral(", ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
    return connection;
}

// A direct connection belongs to no domain and passes in any case; an empty list of domains means
// no restriction.
bool inDomains(const ConnectionData& connection, const QStringList& domainIds)
{
    return connection.isLocal || domainIds.isEmpty() || domainIds.contains(connection.domainId);
}

void logSkipped(const QString& table, const QStringList& skipped)
{
    for (const QString& reason : skipped) {
        logError(QStringLiteral("skip unreadable ") + table + QStringLiteral(" row ") + reason);
    }
}

// The default for the confirm member, set by the constructor. It ignores the widget it is given.
QCoro::Task<bool> confirmBox(QWidget*, QString question)
{
    auto box = MessageBox::confirm(std::move(question));
    const bool confirmed = co_await std::move(box);
    co_return confirmed;
}

} // namespace

// ---- ConnectionDbData ----------------------------------------------------

bool ConnectionDbData::loadFromJson(const QVariantMap& row)
{
    auto text = [&row](const char* column) {
        const QVariant value = row.value(QLatin1String(column));
        // Tests the stored type and not whether the value could be converted: a number is refused,
        // and so is a column missing from the map, whose variant is invalid. The exception becomes
        // the row's skip reason in readRows.
        if (value.typeId() != QMetaType::QString) {
            throw std::runtime_error(std::string("column ") + column + " is not a text");
        }
        return value.toString();
    };
    id = text("_id");
    parentId = text("parentId");
    name = text("name");
    userId = text("userId");
    type = text("type");
    data = text("data");
    return true;
}

bool ConnectionDbData::saveToJson(QVariantMap& map) const
{
    map.insert(QStringLiteral("_id"), id);
    map.insert(QStringLiteral("parentId"), parentId);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("userId"), userId);
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("data"), data);
    return true;
}

// On failure data still holds the plain text, so a caller must give up instead of storing the
// record; the save and update jobs throw at that point.
bool ConnectionDbData::encryptData(const RecordCipher& cipher)
{
    const QString record = Aes::pbEncrypt(data, encryptKey(cipher), cipher.libraryPath);
    if (record.isEmpty()) {
        return false;
    }
    data = encryptedPrefix + record;
    return true;
}

// Removes the prefix along with the encryption and leaves data without a prefix alone. Callers
// recognise a failed decryption by empty data.
void ConnectionDbData::decryptData(const RecordCipher& cipher)
{
    if (data.startsWith(encryptedPrefix)) {
        data = Aes::pbDecrypt(data.mid(encryptedPrefix.size()), encryptKey(cipher), cipher.libraryPath);
    }
}

// Leaves parentId unset, so the caller has to supply it. The id comes from the device setting;
// saveConnection and saveRecentConnection replace it with one of their own.
bool ConnectionDbData::loadFromConnection(ConnectionData connection)
{
    id = connection.stDeviceSetting.id;
    name = connection.name;
    userId = connection.stDeviceSetting.userId;
    type = connection.isLocal ? directType : deviceType;
    QJsonObject json;
    connection.saveToJson(json);
    data = jsonText(json);
    return true;
}

bool ConnectionDbData::saveToConnection(ConnectionData& connection) const
{
    if (data.isEmpty()) {
        return false;
    }
    // Text that cannot be read as a connection makes this throw; toConnection and unreplaceable
    // catch that and turn it into a reason.
    JsonRead::loadFromText(connection, data);
    // The name column wins over the name inside the JSON; an empty column leaves the JSON's name
    // in place.
    if (!name.isEmpty()) {
        connection.name = name;
    }
    return true;
}

// ---- ConnectionDb --------------------------------------------------------

ConnectionDb::ConnectionDb() : confirm(confirmBox) {}

ConnectionDb::~ConnectionDb() = default;

QString ConnectionDb::getDbPath()
{
    return app.fileSys->getSessionDbFile();
}

// Called on the caller's side and captured by value in the jobs, so the worker does not read
// _keySuffix while this object may be changing it.
RecordCipher ConnectionDb::cipher() const
{
    return RecordCipher{_keySuffix, Aes::dllPath()};
}

// Returns a shared owner, so a method waiting for its job keeps the database alive even if this
// object lets go of it.
std::shared_ptr<Database> ConnectionDb::requireDb() const
{
    if (!_db) {
        throw SqliteException(QStringLiteral("database is not open"));
    }
    return _db;
}

QCoro::Task<> ConnectionDb::initSqlite()
{
    // Read before anything is stored or loaded, since each cipher() call passes this suffix on.
    _keySuffix = app.config->getRecordKeySuffix();
    auto createTables = [](DbConnection& connection) {
        // SQLite counts NULLs as distinct in a UNIQUE rule, so the rule binds only rows whose
        // three columns are all set. Entries at the top level are therefore looked up with an
        // empty parentId, not with NULL.
        connection.execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS CONNECTION (_id TEXT NOT NULL, parentId TEXT, name TEXT NOT NULL, "
            "userId TEXT, type TEXT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (_id), UNIQUE (parentId, name, userId))"));
        // Unique by id alone; saveRecentConnection itself removes rows with the same name, user
        // and domain before it inserts.
        connection.execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS RECENT (_id TEXT NOT NULL, parentId TEXT, name TEXT NOT NULL, "
            "userId TEXT, type TEXT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (_id))"));
        connection.execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS RECENT_INCIDENT (_id TEXT NOT NULL, data TEXT NOT NULL, userId TEXT, "
            "svrAddr TEXT, domainId TEXT, PRIMARY KEY (_id), UNIQUE (_id, userId, svrAddr, domainId))"));
    };
    std::shared_ptr<Database> db;
    try {
        auto opening = databaseFactory().openDatabase(getDbPath(), std::move(createTables));
        db = co_await std::move(opening);
    } catch (const SqliteException& e) {
        // The user has been told; direct connections work without the store.
        if (!e.isBusy()) {
            throw;
        }
        // _db stays null here, so later calls fail in requireDb with a clear message instead of
        // using a missing database.
        logError(QStringLiteral("session db stays closed, ") + QString::fromUtf8(e.what()));
        co_return;
    }
    _db = std::move(db);
}

QCoro::Task<QList<ConnectionDbData>> ConnectionDb::querySessions(QString table, QString condition, QVariantList args,
                                                                 std::optional<int> limit, QString orderBy)
{
    // The table name becomes part of the SQL text, where no placeholder can stand, so it must be
    // one of the two known names. The condition and the order also go in as they are; callers put
    // values into args.
    if (table != connectionTable && table != recentTable) {
        throw SqliteException(QStringLiteral("unknown table ") + table);
    }
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table;
    if (!condition.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + condition;
    }
    if (!orderBy.isEmpty()) {
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    }
    if (limit) {
        sql += QStringLiteral(" LIMIT ?");
        // Appended last because its placeholder is the last in the text. The lookup in getSession
        // thus sends four values: parent, name, user and the limit 1.
        args.append(*limit);
    }
    std::shared_ptr<Database> db = requireDb();
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [sql, args, key = cipher()](DbConnection& connection) {
        return readRows(connection, sql, args, key);
    };
    const ReadRows read = co_await db->run(std::move(job));
    logSkipped(table, read.skipped);
    co_return read.rows;
}

// Also gives none when the row exists but cannot be read, since querySessions leaves such rows
// out. A save that follows then meets that row in saveSession, which refuses to replace it.
QCoro::Task<std::optional<ConnectionDbData>> ConnectionDb::getSession(QString name, QString parentId, QString userId)
{
    const QVariantList args{parentId, name, userId};
    const QList<ConnectionDbData> rows = co_await querySessions(
        connectionTable, QStringLiteral("parentId = ? AND name = ? AND userId = ?"), args, 1);
    if (rows.isEmpty()) {
        co_return std::nullopt;
    }
    co_return rows.first();
}

QCoro::Task<> ConnectionDb::saveSession(ConnectionDbData& record)
{
    // Checked before anything is deleted; the caller's record gets its id
    // before the first suspension.
    if (record.name.trimmed().isEmpty()) {
        throw DbException(emptyNameText);
    }
    if (record.id.isEmpty()) {
        record.id = newId();
    }
    std::shared_ptr<Database> db = requireDb();
    // record is a reference to the caller's object, so the job works on a copy that stays the same
    // while the caller goes on.
    const ConnectionDbData saving = record.clone();
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [saving, key = cipher()](DbConnection& connection) {
        ConnectionDbData stored = saving.clone();
        // Encrypts before the transaction begins, so the slow key derivation does not lengthen it.
        // The plain copy in saving still serves the comparisons below.
        if (!stored.encryptData(key)) {
            throw DbException(encryptFailText);
        }
        connection.transaction([&](DbConnection& c) {
            // Up to two rows can match: the one with this id and another with the same folder,
            // name and user. Saving id A as r1 while row B is already called r1 removes both and
            // leaves the new A.
            const QList<DbRow> replaced = c.query(
                QStringLiteral("SELECT _id, type, data FROM CONNECTION WHERE _id = ? OR (parentId = ? AND name = ? AND userId = ?)"),
                {saving.id, saving.parentId, saving.name, saving.userId});
            for (const DbRow& old : replaced) {
                const QString oldType = old.at(1).toString();
                // A folder never replaces a sibling, and nothing replaces a
                // folder: the rows inside would lose their parent.
                if (old.at(0).toString() != saving.id
                    && (saving.isFolder() || oldType == ConnectionDbData::folderType)) {
                    throw DbException(sameFolderText);
                }
                // A folder that gets this far has the id being saved, because any other was
                // refused above. It holds no connection data to check.
                if (oldType != ConnectionDbData::folderType) {
                    if (const auto refusal = unreplaceable(old.at(0).toString(), old.at(2).toString(), key)) {
                        throw DbException(*refusal);
                    }
                }
            }
            // Uses the same condition as the SELECT, so no row is deleted that was not checked.
            // The refusals above are thrown before this point.
            c.update(QStringLiteral("DELETE FROM CONNECTION WHERE _id = ? OR (parentId = ? AND name = ? AND userId = ?)"),
                     {saving.id, saving.parentId, saving.name, saving.userId});
            c.insert(QStringLiteral("INSERT INTO CONNECTION (") + columns + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?)"),
                     stored.values());
        });
    };
    co_await db->run(std::move(job));
}

// Changes a row in place and, unlike saveSession, does not replace another one: a different row
// with the same folder, name and user makes it throw. An id that is not stored matches no row in
// the UPDATE.
QCoro::Task<> ConnectionDb::updateSession(ConnectionDbData record)
{
    if (record.name.trimmed().isEmpty()) {
        throw DbException(emptyNameText);
    }
    std::shared_ptr<Database> db = requireDb();
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [updating = record, key = cipher()](DbConnection& connection) {
        ConnectionDbData stored = updating.clone();
        if (!stored.encryptData(key)) {
            throw DbException(encryptFailText);
        }
        connection.transaction([&](DbConnection& c) {
            const QList<DbRow> same =
                c.query(QStringLiteral("SELECT _id FROM CONNECTION WHERE parentId = ? AND name = ? AND userId = ? LIMIT 1"),
                        {updating.parentId, updating.name, updating.userId});
            // A hit with the record's own id is the record itself, as when its data changed but
            // its name did not.
            if (!same.isEmpty() && same.first().at(0).toString() != updating.id) {
                throw DbException(updating.isFolder() ? sameFolderText : sameConnectionText);
            }
            QVariantList args = stored.values();
            // The statement has seven placeholders: six for the column values and a last one for
            // the id in the WHERE clause.
            args.append(updating.id);
            c.update(QStringLiteral("UPDATE CONNECTION SET _id = ?, parentId = ?, name = ?, userId = ?, type = ?, data = ? "
                                    "WHERE _id = ?"),
                     args);
        });
    };
    co_await db->run(std::move(job));
}

// Can match two rows, one by id and one by folder, name and user. It does not descend into a
// folder: rows that name the deleted one as parent are left as they are.
QCoro::Task<int> ConnectionDb::deleteSession(ConnectionDbData record)
{
    std::shared_ptr<Database> db = requireDb();
    const QVariantList args{record.id, record.parentId, record.name, record.userId};
    co_return co_await db->update(
        QStringLiteral("DELETE FROM CONNECTION WHERE _id = ? OR (parentId = ? AND name = ? AND userId = ?)"), args);
}

QCoro::Task<> ConnectionDb::addFolder(QString name, QString parentId)
{
    ConnectionDbData folder;
    folder.type = ConnectionDbData::folderType;
    folder.name = name;
    folder.parentId = parentId;
    // The folder has no id yet, so saveSession gives it a new one. An entry with the same name,
    // parent and user therefore counts as a different row, whatever its type, and the call throws.
    co_await saveSession(folder);
}

// Finds the top-level folder for a connection and creates it at first use. A device of tenant T1
// in domain Lab goes to Domain:T1/Lab, and direct connections share one folder. The lookup asks
// for an empty user, so the folder is common to all users.
QCoro::Task<QString> ConnectionDb::getDefaultFolderId(ConnectionData data)
{
    const QString name = data.isLocal ? QStringLiteral("Direct Connections")
                                      : QStringLiteral("Domain:") + data.tenantName + QLatin1Char('/') + data.domainName;
    const QVariantList args{name};
    const QList<ConnectionDbData> rows = co_await querySessions(
        connectionTable, QStringLiteral("name = ? AND parentId = '' AND userId = ''"), args, 1);
    if (!rows.isEmpty()) {
        co_return rows.first().id;
    }
    ConnectionDbData folder;
    folder.type = ConnectionDbData::folderType;
    folder.name = name;
    co_await saveSession(folder);
    // saveSession has written the new id into folder, which it takes by reference.
    co_return folder.id;
}

QCoro::Task<> ConnectionDb::saveConnection(ConnectionData data, QWidget* context, std::optional<QString> parentId)
{
    // The widget can be destroyed while the lookups below are suspended; the pointer then turns
    // null instead of dangling.
    QPointer<QWidget> view(context);
    ConnectionDbData record;
    record.loadFromConnection(data);
    // Plain statements around each co_await: GCC 12 evaluates a co_await
    // inside a conditional expression even when its branch is not taken.
    if (parentId) {
        record.parentId = *parentId;
    } else {
        QString folderId = co_await getDefaultFolderId(data);
        record.parentId = folderId;
    }
    // Replaces the id copied from the device setting, so a stored row with that id is not
    // overwritten. An existing connection is replaced through its matching folder, name and user
    // instead.
    record.id = newId();
    // Without a context nobody is asked, and a readable connection of the same name is replaced
    // straight away. The test is on the original argument, so the question is still put when the
    // widget has gone meanwhile, with a null parent.
    if (context) {
        const QString name = record.name;
        const QString folder = record.parentId;
        const QString user = record.userId;
        std::optional<ConnectionDbData> existing = co_await getSession(name, folder, user);
        if (existing) {
            const QString question = QStringLiteral("This connection name \"") + record.name
                                     + QStringLiteral("\" already exists. Do you still want to save this connection "
                                                      "and replace the existing one?");
            QWidget* parent = view.data();
            bool confirmed = co_await confirm(parent, question);
            if (!confirmed) {
                co_return;
            }
        }
    }
    co_await saveSession(record);
}

QCoro::Task<QList<ConnectionDbData>> ConnectionDb::getAllConnections(QString userId, QStringList domainIds)
{
    std::shared_ptr<Database> db = requireDb();
    // Lists rows in the order of insertion. As saveSession deletes and inserts, a session saved
    // again moves to the end, while updateSession keeps its place.
    const QString sql = QStringLiteral("SELECT ") + columns
                        + QStringLiteral(" FROM CONNECTION WHERE userId = ? OR userId = '' ORDER BY rowid");
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [sql, userId, domainIds, key = cipher()](DbConnection& connection) {
        ReadRows all = readRows(connection, sql, {userId}, key);
        ReadRows kept;
        kept.skipped = all.skipped;
        for (ConnectionDbData& row : all.rows) {
            // Rows with a blank name are left out without a log entry.
            if (row.name.trimmed().isEmpty()) {
                continue;
            }
            // The domain is stored inside the data and not in a column, so device connections must
            // be parsed to be filtered. Folders and direct connections are kept without parsing.
            if (!row.isFolder() && !row.isDirectConnection()) {
                QString error;
                const std::optional<ConnectionData> connection = toConnection(row, &error);
                if (!connection) {
                    kept.skipped.append(error);
                    continue;
                }
                if (!inDomains(*connection, domainIds)) {
                    continue;
                }
            }
            kept.rows.append(std::move(row));
        }
        return kept;
    };
    const ReadRows read = co_await db->run(std::move(job));
    logSkipped(connectionTable, read.skipped);
    co_return read.rows;
}

// Returns the names of all entries directly in the folder, connections included, since type is not
// part of the condition. ifnull makes rows stored with a NULL parent count as top level, the same
// as an empty parentId.
QCoro::Task<QStringList> ConnectionDb::getFolderNames(QString parentId)
{
    std::shared_ptr<Database> db = requireDb();
    const QVariantList args{parentId};
    auto reading = db->query(QStringLiteral("SELECT name FROM CONNECTION WHERE ifnull(parentId, '') = ?"), args);
    const QList<DbRow> rows = co_await std::move(reading);
    QStringList names;
    for (const DbRow& row : rows) {
        names.append(row.at(0).toString());
    }
    co_return names;
}

// Builds the key that makes a repeated connection land on the same RECENT row. Device d1 in domain
// m2 for user u3 gives d1m2u3; a direct connection is known by its host name alone, so two to the
// same host share one row.
QString ConnectionDb::_getRensentDataId(const ConnectionData& data)
{
    if (data.isLocal) {
        return data.stDeviceSetting.hostname;
    }
    return data.stDeviceSetting.devId + data.domainId + data.stDeviceSetting.userId;
}

QCoro::Task<int> ConnectionDb::deleteRecentConnection(ConnectionData data)
{
    std::shared_ptr<Database> db = requireDb();
    // The order follows the placeholders: id, name, user, then the domain, which RECENT keeps in
    // parentId.
    const QVariantList args{_getRensentDataId(data), data.name, data.stDeviceSetting.userId, data.domainId};
    co_return co_await db->update(
        QStringLiteral("DELETE FROM RECENT WHERE _id = ? OR (name = ? AND userId = ? AND parentId = ?)"), args);
}

QCoro::Task<> ConnectionDb::saveRecentConnection(ConnectionData data)
{
    ConnectionDbData record;
    record.loadFromConnection(data);
    record.id = _getRensentDataId(data);
    // In RECENT the parentId column holds the domain and not a folder.
    record.parentId = data.domainId;
    if (record.name.trimmed().isEmpty()) {
        throw DbException(emptyNameText);
    }
    std::shared_ptr<Database> db = requireDb();
    const QVariantList match{record.id, data.name, data.stDeviceSetting.userId, data.domainId};
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [saving = record, match, key = cipher()](DbConnection& connection) {
        ConnectionDbData stored = saving.clone();
        if (!stored.encryptData(key)) {
            throw DbException(encryptFailText);
        }
        connection.transaction([&](DbConnection& c) {
            // Replaces matching rows without the readability check of saveSession. Deleting and
            // inserting, instead of updating, also gives the entry a new highest rowid, which puts
            // it first in getRecentConnection.
            c.update(QStringLiteral("DELETE FROM RECENT WHERE _id = ? OR (name = ? AND userId = ? AND parentId = ?)"),
                     match);
            c.insert(QStringLiteral("INSERT INTO RECENT (") + columns + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?)"),
                     stored.values());
        });
    };
    co_await db->run(std::move(job));
}

namespace {

// Decodes rows into connections on the worker, keeping those `keep` accepts.
template<typename Keep>
std::pair<QList<ConnectionData>, QStringList> toConnections(ReadRows read, Keep keep)
{
    // The first part holds the connections and the second the reasons for unreadable rows,
    // beginning with those from readRows. Rows that keep turns down appear in neither.
    std::pair<QList<ConnectionData>, QStringList> result;
    result.second = std::move(read.skipped);
    for (const ConnectionDbData& row : read.rows) {
        QString error;
        std::optional<ConnectionData> connection = toConnection(row, &error);
        if (!connection) {
            result.second.append(error);
        } else if (keep(*connection)) {
            result.first.append(std::move(*connection));
        }
    }
    return result;
}

} // namespace

QCoro::Task<QList<ConnectionData>> ConnectionDb::getRecentConnection(QString userId, QStringList domainIds)
{
    std::shared_ptr<Database> db = requireDb();
    // Rows without a user are shown to everyone. The user's own rows are added when a user is
    // given, so an empty userId adds no second condition.
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM RECENT WHERE userId = ''");
    QVariantList args;
    if (!userId.isEmpty()) {
        sql += QStringLiteral(" OR userId = ?");
        args.append(userId);
    }
    // The limit counts rows before the filters below.
    sql += QStringLiteral(" ORDER BY rowid DESC LIMIT 10");
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [sql, args, domainIds, key = cipher()](DbConnection& connection) {
        // If three of the ten rows read belong to other domains, seven connections come back, even
        // when older rows would have fitted.
        return toConnections(readRows(connection, sql, args, key), [&domainIds](const ConnectionData& c) {
            return inDomains(c, domainIds) && !c.name.trimmed().isEmpty();
        });
    };
    auto read = co_await db->run(std::move(job));
    logSkipped(recentTable, read.second);
    co_return read.first;
}

// Prefixes special characters with a slash so that LIKE takes them literally; the text 50%_a
// becomes 50/%/_a. It works only together with ESCAPE '/' in the statement, as in
// searchDirectConnection.
QString ConnectionDb::sqliteEscape(const QString& text)
{
    // The slash is in the set itself, because a typed slash would otherwise be taken as the escape
    // character.
    static const QString special = QStringLiteral("/'[]%&_()");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c)) {
            out += QLatin1Char('/');
        }
        out += c;
    }
    return out;
}

QCoro::Task<QList<ConnectionData>> ConnectionDb::searchDirectConnection(QString text)
{
    std::shared_ptr<Database> db = requireDb();
    const QString sql = QStringLiteral("SELECT ") + columns
                        + QStringLiteral(" FROM CONNECTION WHERE type = ? AND name LIKE ? ESCAPE '/' "
                                         "ORDER BY rowid DESC LIMIT 100");
    // An empty text gives the pattern %%, which matches any name, so the result is the newest 100
    // direct connections.
    const QVariantList args{ConnectionDbData::directType,
                            QLatin1Char('%') + sqliteEscape(text) + QLatin1Char('%')};
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [sql, args, key = cipher()](DbConnection& connection) {
        return toConnections(readRows(connection, sql, args, key), [](const ConnectionData&) { return true; });
    };
    auto read = co_await db->run(std::move(job));
    logSkipped(connectionTable, read.second);
    co_return read.first;
}

QCoro::Task<bool> ConnectionDb::addRecentIncident(IncidentInfo info)
{
    std::shared_ptr<Database> db = requireDb();
    // Without a login or a web client, empty strings are stored. getRecentIncidents uses the same
    // fallback for the user, so such rows are found again while nobody is logged in.
    const IncidentSqlInfo sqlInfo(info, app.loginStatus ? app.loginStatus->userId : QString(),
                                  app.web ? app.web->clientServerUrl : QString());
    // Hides the constant of the same name at the top of the file; from here on columns means the
    // incident's names and values.
    IncidentSqlRow columns;
    sqlInfo.saveToString(columns);
    QStringList keys;
    QVariantList row;
    // Names and values are collected in one pass, so each value has the same position as its
    // column name in the statement.
    for (const auto& [key, value] : columns) {
        keys.append(key);
        row.append(value);
    }
    // Builds one question mark per column: for three keys a, b and c it gives (a, b, c) VALUES (?,
    // ?, ?).
    const QString insert = QStringLiteral("INSERT INTO RECENT_INCIDENT (%1) VALUES (%2)")
                               .arg(keys.join(QStringLiteral(", ")),
                                    QStringList(keys.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    // A named job: GCC 12 miscompiles braced lists inside a co_await expression.
    auto job = [row, insert](DbConnection& c) {
        // Uses the first collected value as the _id, so IncidentSqlRow must yield that column
        // first. Deleting before inserting keeps one row per id and moves the incident to the
        // front of the list, which is sorted by rowid.
        c.update(QStringLiteral("DELETE FROM RECENT_INCIDENT WHERE _id = ?"), {row.first()});
        c.insert(insert, row);
    };
    co_await db->transaction(std::move(job));
    co_return true;
}

QCoro::Task<QList<IncidentInfo>> ConnectionDb::getRecentIncidents(QString domainId)
{
    std::shared_ptr<Database> db = requireDb();
    const QString userId = app.loginStatus ? app.loginStatus->userId : QString();
    const QVariantList args{domainId, userId};
    const QList<DbRow> rows = co_await db->query(
        QStringLiteral("SELECT _id, data FROM RECENT_INCIDENT WHERE domainId = ? AND userId = ? "
                       "ORDER BY rowid DESC LIMIT 10"),
        args);
    QList<IncidentInfo> list;
    for (const DbRow& row : rows) {
        // Parsed one by one, so a row that cannot be read is logged by its id and the others are
        // still returned. The limit of ten has been applied by then, so the list can be shorter.
        try {
            IncidentInfo info;
            JsonRead::loadFromText(info, row.at(1).toString());
            list.append(info);
        } catch (const std::exception& e) {
            logError(QStringLiteral("skip unreadable RECENT_INCIDENT row ") + row.at(0).toString() + QStringLiteral(", ")
                     + QString::fromUtf8(e.what()));
        }
    }
    co_return list;
}
