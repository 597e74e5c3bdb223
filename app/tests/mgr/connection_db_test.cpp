// The connection database against a real session.db, the real SQLite and
// the real libvaultmere.so; stored rows are read back by Python's sqlite3 and
// the independent record reader of the crypto library's tests.

#include "mgr/conndb_env.h"
#include "mgr/connection_db.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "support/db_lock.h"
#include "support/test_support.h"
#include "util/aes.h"
#include "util/database.h"
#include "util/sqlite_library.h"
#include "widget/dialog_route.h"
#include "widget/message_box.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <time.h>

using conndb_test::linesWith;
using conndb_test::logCapture;
using testing_support::runPython;
using testing_support::runSync;

namespace {

// Processor time this thread has used, in milliseconds.
double threadCpuMs()
{
    // This clock counts the calling thread alone. Work handed to other threads does not show up,
    // which is what the listing test at the end relies on.
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are joined into milliseconds: 1 s and 500000000 ns give 1500.0.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Has to equal the record.key.suffix of the shipped settings. A row's password is its id followed
// by this suffix, and dbWithShippedSuffix() searches the settings file for this very text.
const QString defaultSuffix = QStringLiteral("@$^*)qz");

// Created by the first test suite set-up and shared by the tests after it, so a test that changes
// the object, its confirm hook for example, has to put it back.
ConnectionDb* db = nullptr;
// A handle on the same file for plain SQL. Tests use it to plant rows and read stored text without
// ConnectionDb's encryption and checks in between.
std::shared_ptr<Database> raw;

// Host and device id fall back to the name: "r1" gives host "r1" and device "dev-r1". The recent
// list test passes them explicitly, because there they decide which connections share a row.
ConnectionData connection(const QString& name, bool local, const QString& domainId = QStringLiteral("d-1"),
                          const QString& userId = QStringLiteral("u-1"), const QString& host = {},
                          const QString& devId = {})
{
    ConnectionData c;
    c.isLocal = local;
    c.name = name;
    c.tenantId = QStringLiteral("t-1");
    c.tenantName = QStringLiteral("Acme");
    c.domainId = domainId;
    c.domainName = QStringLiteral("East DC");
    c.stDeviceSetting.id = QStringLiteral("ds-") + name;
    c.stDeviceSetting.userId = userId;
    c.stDeviceSetting.hostname = host.isEmpty() ? name : host;
    c.stDeviceSetting.devId = devId.isEmpty() ? QStringLiteral("dev-") + name : devId;
    c.stDeviceSetting.cliSetting.UserName = QStringLiteral("netops");
    // The password contains the name, so a test can tell that a decrypted secret belongs to the
    // row it was read from.
    c.stDeviceSetting.cliSetting.UserPassword = QStringLiteral("pw of ") + name;
    return c;
}

// A bare record without data. With an empty id, saveSession() assigns one and writes it back into
// the record, so a saved folder's id can serve as the parent of later rows.
ConnectionDbData row(const QString& name, const QString& type, const QString& parentId = {},
                     const QString& userId = {}, const QString& id = {})
{
    ConnectionDbData r;
    r.id = id;
    r.name = name;
    r.type = type;
    r.parentId = parentId;
    r.userId = userId;
    return r;
}

// Keeps the order of the rows, so comparing two name lists also checks how the database sorted
// them.
QStringList namesOf(const QList<ConnectionDbData>& rows)
{
    QStringList names;
    for (const auto& r : rows) {
        names.append(r.name);
    }
    return names;
}

QStringList namesOf(const QList<ConnectionData>& rows)
{
    QStringList names;
    for (const auto& r : rows) {
        names.append(r.name);
    }
    return names;
}

// Returns the columns as stored, so data comes back still encrypted.
QList<DbRow> rawQuery(const QString& sql, const QVariantList& args = {})
{
    return runSync(raw->query(sql, args));
}

// Python's sqlite3 over session.db: runs `body` with `db` open and `args` parsed.
std::optional<QJsonValue> python(const QString& body, const QJsonObject& args = {})
{
    QJsonObject input = args;
    input.insert(QStringLiteral("path"), ConnectionDb::getDbPath());
    // The prelude gives each body the names args and db. A body has to print exactly one JSON
    // value, which is parsed below.
    const QString script = QStringLiteral("import json, sqlite3, sys\nargs = json.loads(sys.stdin.read())\n"
                                          "db = sqlite3.connect(args['path'])\n")
                           + body;
    const auto out = runPython(script, QJsonDocument(input).toJson());
    if (!out) {
        return std::nullopt;
    }
    // Wrapping the output in brackets lets a bare value be parsed as a document: "true" becomes
    // "[true]", and its first element is returned.
    return QJsonDocument::fromJson("[" + *out + "]").array().at(0);
}

// A database object opened while the shipped settings set `suffix`; the
// registry's settings are restored before it returns.
std::unique_ptr<ConnectionDb> dbWithShippedSuffix(const QString& suffix)
{
    // Static, so the folder and the settings file in it outlast the call.
    static QTemporaryDir dir;
    const QString fix = dir.filePath(QStringLiteral("fix_pallastro.ini"));
    QByteArray text = testing_support::readFile(app.fileSys->getFixConfigFile());
    text.replace("record.key.suffix=" + defaultSuffix.toUtf8(), "record.key.suffix=" + suffix.toUtf8());
    // Fails if the replacement found nothing to replace; otherwise the returned object would
    // quietly use the default suffix and the tests built on it would prove nothing.
    EXPECT_TRUE(text.contains("record.key.suffix=" + suffix.toUtf8()));
    EXPECT_TRUE(testing_support::writeFile(fix, text));
    // Swaps the shipped settings file and keeps the user's. The database object has to be opened
    // between this call and the next init(), since it takes the suffix while opening and keeps it
    // after the settings are restored.
    app.config->init(fix, app.fileSys->getConfigFile());
    auto other = std::make_unique<ConnectionDb>();
    runSync(other->initSqlite());
    app.config->init();
    return other;
}

class ConnectionDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        conndb_test::setUpApp();
        // The suite set-up can run more than once in a program, for example with repeated runs, so
        // the objects are created just the first time.
        if (!db) {
            db = new ConnectionDb();
            runSync(db->initSqlite());
            raw = runSync(databaseFactory().openDatabase(ConnectionDb::getDbPath()));
        }
    }
    void SetUp() override
    {
        // Each test starts with empty tables, the user u-1 and an empty log, as row counts and
        // counts of log lines are compared exactly. The tables are emptied through the raw handle,
        // so it doesn't matter which key a leftover row was written with.
        runSync(raw->execute(QStringLiteral("DELETE FROM CONNECTION; DELETE FROM RECENT; DELETE FROM RECENT_INCIDENT")));
        app.loginStatus->userId = QStringLiteral("u-1");
        logCapture().take();
    }
};

TEST_F(ConnectionDbTest, TablesAreCreatedWithTheirColumns)
{
    const auto tables = python(QStringLiteral(
        "print(json.dumps({t: [c[1] for c in db.execute('PRAGMA table_info(%s)' % t)] "
        "for t in ['CONNECTION', 'RECENT', 'RECENT_INCIDENT']}))"));
    ASSERT_TRUE(tables);
    const QJsonObject t = tables->toObject();
    // The order is part of the check: other tests insert with VALUES and no column names, so a
    // moved column would put their values in the wrong place.
    const QJsonArray six{"_id", "parentId", "name", "userId", "type", "data"};
    EXPECT_EQ(t.value("CONNECTION").toArray(), six);
    EXPECT_EQ(t.value("RECENT").toArray(), six);
    EXPECT_EQ(t.value("RECENT_INCIDENT").toArray(), (QJsonArray{"_id", "data", "userId", "svrAddr", "domainId"}));
}

TEST_F(ConnectionDbTest, StoredRowsAreEncryptedAndTheIndependentReaderDecryptsThem)
{
    // Direct and server connections go to different default folders, and core-sw is stored a
    // second time in the recent table. That gives the mix of folder, connection and recent rows
    // counted below.
    runSync(db->saveConnection(connection(QStringLiteral("edge-r1"), true)));
    runSync(db->saveConnection(connection(QStringLiteral("core-sw"), false)));
    runSync(db->saveRecentConnection(connection(QStringLiteral("core-sw"), false)));

    const auto prefixes = python(QStringLiteral(
        "print(json.dumps([r[0] for r in db.execute('select substr(data,1,10) from CONNECTION "
        "union all select substr(data,1,10) from RECENT')]))"));
    ASSERT_TRUE(prefixes);
    // Two connections, two default folders, one recent row.
    ASSERT_EQ(prefixes->toArray().size(), 5);
    for (const auto& p : prefixes->toArray()) {
        EXPECT_EQ(p.toString(), QStringLiteral("encrypted:"));
    }

    // Each connection row through the crypto library's own Python reader,
    // with the row id and the configured suffix as the password.
    const QString oracle = testing_support::sourceDir() + QStringLiteral("/native/vaultmere/tests/pb_record_oracle.py");
    const auto decrypted = python(QStringLiteral(R"PY(
import subprocess, tempfile
out = []
for rid, data in db.execute("select _id, data from CONNECTION where type != 'Folder' union all select _id, data from RECENT"):
    with tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False) as f:
        f.write(data[len('encrypted:'):] + '\n')
    password = (rid + args['suffix']).encode().hex()
    plain = subprocess.run([sys.executable, args['oracle'], 'decrypt', password, f.name],
                           capture_output=True, text=True, check=True).stdout.strip()
    out.append(json.loads(bytes.fromhex(plain).decode()))
print(json.dumps(out))
)PY"),
                                  QJsonObject{{"oracle", oracle}, {"suffix", defaultSuffix}});
    ASSERT_TRUE(decrypted) << "python3 with the cryptography package is needed";
    const QJsonArray records = decrypted->toArray();
    // The query leaves out folders, so of the five stored rows two connections and one recent row
    // remain.
    ASSERT_EQ(records.size(), 3);
    QStringList names;
    for (const auto& r : records) {
        const QJsonObject o = r.toObject();
        names.append(o.value("name").toString());
        // Ties the secret to the record: a row decrypted for "edge-r1" has to hold "pw of
        // edge-r1".
        EXPECT_EQ(o.value("stDeviceSetting").toObject().value("cliSetting").toObject().value("UserPassword").toString(),
                  QStringLiteral("pw of ") + o.value("name").toString());
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"core-sw", "core-sw", "edge-r1"}));
}

TEST_F(ConnectionDbTest, RowsWrittenUnderAnotherSuffixHideOnlyThemselves)
{
    // A second database object of an installation that ships another suffix.
    const std::unique_ptr<ConnectionDb> otherDb = dbWithShippedSuffix(QStringLiteral("#other"));
    ConnectionDb& other = *otherDb;

    // The empty parent id puts the row at the top level. Without that argument a default folder
    // would be made too, and it would show up in the lists compared below.
    runSync(other.saveConnection(connection(QStringLiteral("written-with-other"), true), nullptr, QString()));
    runSync(db->saveConnection(connection(QStringLiteral("written-with-default"), true), nullptr, QString()));

    const auto mine = runSync(db->getAllConnections(QStringLiteral("u-1"), {}));
    EXPECT_EQ(namesOf(mine), QStringList{"written-with-default"});
    // A row that cannot be decrypted is left out of the result and logged once. The listing itself
    // doesn't fail, so one foreign row cannot hide the others.
    const QStringList skipped = linesWith(logCapture().take(), QStringLiteral("skip unreadable CONNECTION row"));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped.first().contains(QStringLiteral("cannot be decrypted")));
    // The same holds the other way round: each object sees the row written with its own suffix.
    EXPECT_EQ(namesOf(runSync(other.getAllConnections(QStringLiteral("u-1"), {}))), QStringList{"written-with-other"});

    // The independent reader agrees on the configured suffix.
    const auto ok = python(QStringLiteral(R"PY(
import subprocess, tempfile
rid, data = db.execute("select _id, data from CONNECTION where name = 'written-with-other'").fetchone()
with tempfile.NamedTemporaryFile('w', delete=False) as f:
    f.write(data[len('encrypted:'):] + '\n')
r = subprocess.run([sys.executable, args['oracle'], 'decrypt', (rid + '#other').encode().hex(), f.name], capture_output=True)
print(json.dumps(r.returncode == 0))
)PY"),
                           QJsonObject{{"oracle", testing_support::sourceDir()
                                                      + "/native/vaultmere/tests/pb_record_oracle.py"}});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->toBool());
}

TEST_F(ConnectionDbTest, TheUserFileCannotMoveTheRecordKey)
{
    const QString conf = app.fileSys->getConfigFile();
    runSync(db->saveConnection(connection(QStringLiteral("saved-before"), true), nullptr, QStringLiteral("f-1")));
    // Two ways a user file might shift the key: an empty value and a different one. Neither may
    // have any effect on the record key.
    for (const QByteArray& userValue : {QByteArray(""), QByteArray("#mine")}) {
        SCOPED_TRACE(userValue.toStdString());
        ASSERT_TRUE(testing_support::writeFile(conf, "[pallastro]\r\nrecord.key.suffix=" + userValue));
        app.config->reload();
        ConnectionDb opened;
        // Opened while the user's value is in force, since the suffix is taken at this point. The
        // file is emptied right afterwards, so what follows depends on what the object kept.
        runSync(opened.initSqlite());
        ASSERT_TRUE(testing_support::writeFile(conf, QByteArray()));
        app.config->reload();

        // Favourites written before stay visible ...
        EXPECT_TRUE(namesOf(runSync(opened.getAllConnections(QStringLiteral("u-1"), {}))).contains("saved-before"));
        // ... and new rows are written with the shipped key, which every other
        // reader of this installation uses.
        const QString name = QStringLiteral("saved-with-user-value-") + QString::fromUtf8(userValue);
        runSync(opened.saveConnection(connection(name, true), nullptr, QStringLiteral("f-1")));
        // Read through the shared object, which was opened without any user value. Finding the row
        // means that both objects derive the same key.
        EXPECT_TRUE(namesOf(runSync(db->getAllConnections(QStringLiteral("u-1"), {}))).contains(name));
    }
    EXPECT_TRUE(linesWith(logCapture().take(), QStringLiteral("skip unreadable")).isEmpty());
}

TEST_F(ConnectionDbTest, ASaveNeverReplacesARowItCannotDecrypt)
{
    // Writes the row under another suffix, so for the shared object it exists by name and id but
    // cannot be decrypted.
    const std::unique_ptr<ConnectionDb> other = dbWithShippedSuffix(QStringLiteral("#other"));
    runSync(other->saveConnection(connection(QStringLiteral("unreadable-here"), true), nullptr, QStringLiteral("f-1")));
    const QList<DbRow> before = rawQuery(QStringLiteral("SELECT _id, data FROM CONNECTION WHERE name = 'unreadable-here'"));
    ASSERT_EQ(before.size(), 1);
    const QString rowId = before.first().at(0).toString();

    // The same name in the same folder, and the same row id under a new name.
    ConnectionDbData sameName;
    sameName.loadFromConnection(connection(QStringLiteral("unreadable-here"), true));
    sameName.parentId = QStringLiteral("f-1");
    // With the id cleared, the name within the folder is the only thing that can match the stored
    // row. The second record is the reverse: a free name and the id of the stored row.
    sameName.id.clear();
    ConnectionDbData sameId = sameName;
    sameId.id = rowId;
    sameId.name = QStringLiteral("renamed");
    for (ConnectionDbData* record : {&sameName, &sameId}) {
        SCOPED_TRACE(record->name.toStdString());
        try {
            runSync(db->saveSession(*record));
            // Reached when no exception was thrown. ADD_FAILURE records the failure without
            // throwing, so the handler below doesn't hide it.
            ADD_FAILURE() << "the save replaced a row it cannot read";
        } catch (const DbException& e) {
            EXPECT_EQ(e.message, QStringLiteral("A connection with the same name exists but cannot be decrypted. It was "
                                                "kept and nothing was saved; choose another name."));
        }
    }
    // The same refusal has to come through saveConnection(), also without a view, where a readable
    // row would be replaced without a question.
    EXPECT_THROW(runSync(db->saveConnection(connection(QStringLiteral("unreadable-here"), true), nullptr,
                                            QStringLiteral("f-1"))),
                 DbException);

    const QList<DbRow> after = rawQuery(QStringLiteral("SELECT _id, data FROM CONNECTION WHERE parentId = 'f-1'"));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().at(0).toString(), rowId);
    // Comparing the stored text shows that the row was not rewritten at all, not merely that a row
    // of that name is still there.
    EXPECT_EQ(after.first().at(1).toString(), before.first().at(1).toString());
    EXPECT_EQ(namesOf(runSync(other->getAllConnections(QStringLiteral("u-1"), {}))), QStringList{"unreadable-here"});

    // A row that holds nothing (its encryption failed when it was written) is
    // no loss and is replaced as before.
    runSync(raw->execute(QStringLiteral("INSERT INTO CONNECTION VALUES ('empty-row', 'f-2', 'empty', 'u-1', 'Direct', 'encrypted:')")));
    runSync(db->saveConnection(connection(QStringLiteral("empty"), true), nullptr, QStringLiteral("f-2")));
    // The row was replaced, not joined by a second one: the old id is gone and the folder still
    // holds a single row.
    EXPECT_EQ(rawQuery(QStringLiteral("SELECT _id FROM CONNECTION WHERE parentId = 'f-2' AND _id = 'empty-row'")).size(), 0);
    EXPECT_EQ(rawQuery(QStringLiteral("SELECT _id FROM CONNECTION WHERE parentId = 'f-2'")).size(), 1);
}

TEST_F(ConnectionDbTest, DamagedRowsAreSkippedAndLogged)
{
    runSync(db->saveConnection(connection(QStringLiteral("good-direct"), true), nullptr, QString()));
    runSync(db->saveConnection(connection(QStringLiteral("good-device"), false), nullptr, QString()));
    // Encrypted with the right password for the row id "bad-json", so decryption succeeds and it
    // is the parsing that fails. The id in the row below has to stay the same for this to hold.
    const QString notJson = QStringLiteral("encrypted:") + Aes::pbEncrypt(QStringLiteral("{not json"), QStringLiteral("bad-json") + defaultSuffix);
    const QVariantList damaged1{"garbage", "", "bad-garbage", "u-1", "Direct", "encrypted:bm90IGEgcmVjb3Jk"};
    const QVariantList damaged2{"bad-json", "", "bad-json", "u-1", "KLDevice", notJson};
    // A default QVariant binds SQL NULL, so this row has no parent value at all, unlike the empty
    // string that marks the top level.
    const QVariantList damaged3{"null-parent", QVariant(), "bad-null", "u-1", "Direct", "{}"};
    for (const auto& values : {damaged1, damaged2, damaged3}) {
        runSync(raw->execute(QStringLiteral("INSERT INTO CONNECTION VALUES (?, ?, ?, ?, ?, ?)"), values));
    }
    const auto rows = runSync(db->getAllConnections(QStringLiteral("u-1"), {QStringLiteral("d-1")}));
    EXPECT_EQ(namesOf(rows), (QStringList{"good-direct", "good-device"}));
    const QStringList skipped = linesWith(logCapture().take(), QStringLiteral("skip unreadable CONNECTION row"));
    // One line for each damaged row, whichever step failed. Both intact rows, stored before them,
    // are still listed.
    EXPECT_EQ(skipped.size(), 3) << skipped.join(u'\n').toStdString();
    // The search reads the same rows and survives them too.
    EXPECT_EQ(namesOf(runSync(db->searchDirectConnection(QStringLiteral("good")))), QStringList{"good-direct"});
}

// A row whose data decrypts but is no longer a connection (cut short, say):
// the tree skips it, and a save of its name must not delete it either.
TEST_F(ConnectionDbTest, ASaveNeverReplacesARowItCannotParse)
{
    QJsonObject json;
    connection(QStringLiteral("cut-short"), true).saveToJson(json);
    const QByteArray whole = QJsonDocument(json).toJson(QJsonDocument::Compact);
    // Half of the compact JSON is valid text that cannot be parsed, and encrypting it under the
    // row's own id makes the record decrypt without trouble.
    const QString cut = QString::fromUtf8(whole.left(whole.size() / 2));
    const QString stored = QStringLiteral("encrypted:") + Aes::pbEncrypt(cut, QStringLiteral("cut-row") + defaultSuffix);
    const QVariantList values{"cut-row", "f-3", "cut-short", "u-1", "Direct", stored};
    runSync(raw->execute(QStringLiteral("INSERT INTO CONNECTION VALUES (?, ?, ?, ?, ?, ?)"), values));

    ConnectionDbData sameName;
    sameName.loadFromConnection(connection(QStringLiteral("cut-short"), true));
    sameName.parentId = QStringLiteral("f-3");
    sameName.id.clear();
    try {
        runSync(db->saveSession(sameName));
        ADD_FAILURE() << "the save replaced a row it cannot parse";
    } catch (const DbException& e) {
        // The wording differs from the case of a wrong key, "cannot be read" instead of "cannot be
        // decrypted", so the message tells which step failed. In both cases the stored row stays.
        EXPECT_EQ(e.message, QStringLiteral("A connection with the same name exists but cannot be read. It was kept and "
                                            "nothing was saved; choose another name."));
    }
    const QList<DbRow> after = rawQuery(QStringLiteral("SELECT _id, data FROM CONNECTION WHERE parentId = 'f-3'"));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().at(0).toString(), QStringLiteral("cut-row"));
    EXPECT_EQ(after.first().at(1).toString(), stored);
}

// The names a new row in a folder must avoid are the stored ones: rows of
// domains not known now, of other users and rows that cannot be read count.
TEST_F(ConnectionDbTest, FolderNamesAreTheStoredRows)
{
    // The folder f-4 gets one visible row and three that the listing leaves out: an unknown
    // domain, another user and a damaged record. The row in f-5 shows that names of other folders
    // are not returned.
    runSync(db->saveConnection(connection(QStringLiteral("shown"), false, "d-1"), nullptr, QStringLiteral("f-4")));
    runSync(db->saveConnection(connection(QStringLiteral("other domain"), false, "d-hidden"), nullptr,
                               QStringLiteral("f-4")));
    runSync(db->saveConnection(connection(QStringLiteral("other user"), true, "d-1", "u-2"), nullptr,
                               QStringLiteral("f-4")));
    runSync(db->saveConnection(connection(QStringLiteral("elsewhere"), true), nullptr, QStringLiteral("f-5")));
    runSync(raw->execute(QStringLiteral(
        "INSERT INTO CONNECTION VALUES ('damaged', 'f-4', 'damaged', 'u-1', 'Direct', 'encrypted:bm90IGEgcmVjb3Jk')")));
    runSync(raw->execute(QStringLiteral("INSERT INTO CONNECTION VALUES ('top', '', 'top', '', 'Folder', '')")));
    // The listing shows three rows, of which just "shown" lies in f-4. Avoiding those names alone
    // would let a new row collide with a hidden one.
    EXPECT_EQ(namesOf(runSync(db->getAllConnections(QStringLiteral("u-1"), {QStringLiteral("d-1")}))),
              QStringList({"shown", "elsewhere", "top"}));

    QStringList names = runSync(db->getFolderNames(QStringLiteral("f-4")));
    names.sort();
    EXPECT_EQ(names, (QStringList{"damaged", "other domain", "other user", "shown"}));
    // An empty folder id means the top level, where the planted folder is the single row.
    EXPECT_EQ(runSync(db->getFolderNames(QString())), QStringList{"top"});
}

// Another program holds session.db for two seconds: saving, listing,
// renaming and deleting wait for it, and every row is still there after.
TEST_F(ConnectionDbTest, OperationsWaitForAnotherProgramsLock)
{
    runSync(db->saveConnection(connection(QStringLiteral("kept"), true), nullptr, QStringLiteral("f-6")));
    runSync(db->saveConnection(connection(QStringLiteral("gone"), true), nullptr, QStringLiteral("f-6")));
    // The order of these steps matters: listing expects the first two rows, and renaming needs the
    // row that the save step added.
    const struct {
        const char* name;
        std::function<void()> act;
    } rows[] = {
        {"list", [] { EXPECT_EQ(runSync(db->getAllConnections(QStringLiteral("u-1"), {}), 30000).size(), 2); }},
        {"save", [] {
             // The 30 s limit leaves ample room for a lock of 2 s, so running into it means the
             // operation got stuck rather than waited.
             runSync(db->saveConnection(connection(QStringLiteral("new"), true), nullptr, QStringLiteral("f-6")), 30000);
         }},
        {"rename", [] {
             auto found = runSync(db->getSession(QStringLiteral("new"), QStringLiteral("f-6"), QStringLiteral("u-1")), 30000);
             ASSERT_TRUE(found);
             found->name = QStringLiteral("renamed");
             runSync(db->updateSession(*found), 30000);
         }},
        {"delete", [] {
             auto found = runSync(db->getSession(QStringLiteral("gone"), QStringLiteral("f-6"), QStringLiteral("u-1")), 30000);
             ASSERT_TRUE(found);
             EXPECT_EQ(runSync(db->deleteSession(*found), 30000), 1);
         }},
        {"recent", [] { runSync(db->saveRecentConnection(connection(QStringLiteral("kept"), true)), 30000); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SqliteLockHolder holder(ConnectionDb::getDbPath(), 2000);
        // Without this check a lock that was never taken would let the operation pass without
        // having waited for anything.
        ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
        row.act();
    }
    // Starting from "kept" and "gone", the steps add "new", rename it and delete "gone". Any write
    // lost to the lock would change this list.
    QStringList names = namesOf(runSync(db->getAllConnections(QStringLiteral("u-1"), {})));
    names.sort();
    EXPECT_EQ(names, (QStringList{"kept", "renamed"}));
    EXPECT_EQ(namesOf(runSync(db->getRecentConnection(QStringLiteral("u-1"), {}))), QStringList{"kept"});
}

TEST_F(ConnectionDbTest, SameNameInTheSameFolderReplacesAfterConfirmation)
{
    // Static variables can be used without a capture. Captures of a coroutine lambda live in the
    // lambda object and not in the coroutine, so going without them avoids a question about their
    // lifetime.
    static QStringList questions;
    static bool answer = false;
    questions.clear();
    db->confirm = [](QWidget*, QString question) -> QCoro::Task<bool> {
        questions.append(question);
        co_return answer;
    };
    QWidget view;
    ConnectionData first = connection(QStringLiteral("r1"), true);
    first.stDeviceSetting.manageIp = QStringLiteral("10.0.0.1");
    // Nothing of that name exists yet, so no question is asked even though a view is given.
    runSync(db->saveConnection(first, &view));
    EXPECT_TRUE(questions.isEmpty());

    ConnectionData second = connection(QStringLiteral("r1"), true);
    second.stDeviceSetting.manageIp = QStringLiteral("10.0.0.2");
    // The refusal is tested first, while the first address is still stored; after a replacement it
    // could no longer be shown that "no" keeps the old row.
    answer = false;
    runSync(db->saveConnection(second, &view));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(), QStringLiteral("This connection name \"r1\" already exists. Do you still want to save "
                                                "this connection and replace the existing one?"));
    auto all = runSync(db->getAllConnections(QStringLiteral("u-1"), {}));
    ASSERT_EQ(all.size(), 2); // the folder and the first connection
    ConnectionData read;
    ASSERT_TRUE(all.at(1).saveToConnection(read));
    EXPECT_EQ(read.stDeviceSetting.manageIp, QStringLiteral("10.0.0.1"));

    answer = true;
    runSync(db->saveConnection(second, &view));
    all = runSync(db->getAllConnections(QStringLiteral("u-1"), {}));
    ASSERT_EQ(all.size(), 2);
    ASSERT_TRUE(all.at(1).saveToConnection(read));
    EXPECT_EQ(read.stDeviceSetting.manageIp, QStringLiteral("10.0.0.2"));
    // The password made it through the replacement, so the new row was encrypted under a key that
    // matches its id.
    EXPECT_EQ(read.stDeviceSetting.cliSetting.UserPassword, QStringLiteral("pw of r1"));

    // Without a view the replacement needs no question.
    runSync(db->saveConnection(first, nullptr, all.at(0).id));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(runSync(db->getAllConnections(QStringLiteral("u-1"), {})).size(), 2);
    // The shared object gets the standard question back from a fresh one, since the next test
    // needs the real box.
    db->confirm = ConnectionDb().confirm;
}

TEST_F(ConnectionDbTest, ReplacementIsAskedInAConfirmationBox)
{
    QWidget view;
    view.resize(600, 400);
    view.show();
    // The box is found among this widget's children below, so the context has to be set before a
    // save that asks.
    MessageBox::homeContext = &view;
    runSync(db->saveConnection(connection(QStringLiteral("r2"), true), &view));
    // "No" has to come before "Yes": the first pass expects the original row still in place, and
    // the second one replaces it.
    for (const auto& [button, expectedHost] : {std::pair{QStringLiteral("No"), QStringLiteral("first")},
                                               std::pair{QStringLiteral("Yes"), QStringLiteral("second")}}) {
        SCOPED_TRACE(expectedHost.toStdString());
        QString title;
        QString text;
        // Answers the box as soon as it is shown, with a real click.
        QTimer answer;
        // The box opens while runSync() is still waiting for the save, so a repeating timer has to
        // answer it from within that wait.
        QObject::connect(&answer, &QTimer::timeout, [&, button = button] {
            for (auto* route : view.findChildren<DialogRoute*>()) {
                // The timer fires every 10 ms and may come round again while the box is closing.
                // Skipping such a box avoids a second click on it.
                if (route->isVisible() && !route->isClosing()) {
                    title = route->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text();
                    text = route->findChild<QLabel*>(QStringLiteral("msgBoxText"))->text();
                    for (auto* b : route->findChildren<QPushButton*>()) {
                        if (b->text() == button) {
                            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                        }
                    }
                }
            }
        });
        answer.start(10);
        ConnectionData again = connection(QStringLiteral("r2"), true);
        again.stDeviceSetting.manageIp = QStringLiteral("second");
        runSync(db->saveConnection(again, &view));
        answer.stop();
        EXPECT_EQ(title, QStringLiteral("Confirmation"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("This connection name \"r2\" already exists."))) << text.toStdString();
        const auto all = runSync(db->getAllConnections(QStringLiteral("u-1"), {}));
        ASSERT_EQ(all.size(), 2);
        ConnectionData read;
        ASSERT_TRUE(all.at(1).saveToConnection(read));
        // The first connection was saved without an address, so an empty one stands for "first".
        // Only a row that was really replaced holds "second".
        EXPECT_EQ(read.stDeviceSetting.manageIp.isEmpty() ? QStringLiteral("first") : read.stDeviceSetting.manageIp,
                  expectedHost);
    }
    // The view is local to this test, so the pointer has to be cleared before the widget is
    // destroyed.
    MessageBox::homeContext = nullptr;
}

TEST_F(ConnectionDbTest, DefaultFoldersAreMadeOnceAndShared)
{
    // Direct connections of two users and two connections of one domain: four saves that must lead
    // to two folders.
    runSync(db->saveConnection(connection(QStringLiteral("a"), true)));
    runSync(db->saveConnection(connection(QStringLiteral("b"), true, "d-1", "u-2")));
    runSync(db->saveConnection(connection(QStringLiteral("c"), false)));
    runSync(db->saveConnection(connection(QStringLiteral("d"), false)));
    const auto folders = rawQuery(QStringLiteral("SELECT name, parentId, userId FROM CONNECTION WHERE type = 'Folder' ORDER BY rowid"));
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders.at(0).at(0).toString(), QStringLiteral("Direct Connections"));
    // The name is put together from tenant and domain: "Acme" and "East DC" give "Domain:Acme/East
    // DC".
    EXPECT_EQ(folders.at(1).at(0).toString(), QStringLiteral("Domain:Acme/East DC"));
    for (const auto& f : folders) {
        // Folders have neither a parent nor a user. The empty user id is what makes them visible
        // to everyone, as the listing for u-2 shows below.
        EXPECT_EQ(f.at(1).toString(), QString());
        EXPECT_EQ(f.at(2).toString(), QString());
    }
    // Asks for the folder of some other direct connection and gets the one already made, which is
    // why the connection "a" can be found in it.
    const auto direct = runSync(db->getSession(QStringLiteral("a"), runSync(db->getDefaultFolderId(connection("x", true))),
                                               QStringLiteral("u-1")));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->type, QStringLiteral("Direct"));
    // Another user's rows and shared folders.
    EXPECT_EQ(namesOf(runSync(db->getAllConnections(QStringLiteral("u-2"), {}))),
              (QStringList{"Direct Connections", "b", "Domain:Acme/East DC"}));
}

// One save that has to be refused: update chooses updateSession() over saveSession(), and message
// is the exact text of the exception.
struct RefusedSave {
    const char* name;
    ConnectionDbData record;
    bool update;
    QString message;
};

TEST_F(ConnectionDbTest, RefusedSavesChangeNothing)
{
    ConnectionDbData folderA = row(QStringLiteral("A"), "Folder");
    ConnectionDbData folderB = row(QStringLiteral("B"), "Folder");
    // Saving writes the new id back into the record, and the connections below use it as their
    // parent id.
    runSync(db->saveSession(folderA));
    runSync(db->saveSession(folderB));
    ConnectionDbData conn1 = row(QStringLiteral("c1"), "Direct", folderA.id, "u-1");
    conn1.data = QStringLiteral("{}");
    ConnectionDbData conn2 = row(QStringLiteral("c2"), "Direct", folderA.id, "u-1");
    conn2.data = QStringLiteral("{}");
    runSync(db->saveSession(conn1));
    runSync(db->saveSession(conn2));
    EXPECT_FALSE(folderA.id.isEmpty());

    // Takes the record by value, so the stored original keeps its name while the copy keeps the
    // id. An update of the copy therefore addresses the existing row.
    auto renamed = [](ConnectionDbData r, const QString& name) {
        r.name = name;
        return r;
    };
    const QString sameFolder = QStringLiteral("The folder with the same name already exists.");
    const RefusedSave rows[] = {
        {"blank_name_save", renamed(conn1, QStringLiteral("   ")), false, QStringLiteral("connection name cann't be empty!")},
        {"blank_name_update", renamed(conn1, QStringLiteral(" ")), true, QStringLiteral("connection name cann't be empty!")},
        {"folder_renamed_to_sibling", renamed(folderA, QStringLiteral("B")), true, sameFolder},
        {"new_folder_with_sibling_name", row(QStringLiteral("B"), "Folder"), false, sameFolder},
        {"connection_over_folder", renamed(conn1, QStringLiteral("B")).clone(), false, sameFolder},
        {"connection_renamed_to_sibling", renamed(conn1, QStringLiteral("c2")), true,
         QStringLiteral("The connection with the same name already exists.")},
    };
    ConnectionDbData overFolder = rows[4].record;
    for (const RefusedSave& r : rows) {
        SCOPED_TRACE(r.name);
        ConnectionDbData record = r.record;
        // This record has to look like a new connection beside folder B: no parent puts it at the
        // top level, and no id keeps it from matching the stored row of c1.
        if (QLatin1String(r.name) == QLatin1String("connection_over_folder")) {
            record.parentId.clear();
            record.userId.clear();
            record.id.clear();
        }
        try {
            if (r.update) {
                runSync(db->updateSession(record));
            } else {
                runSync(db->saveSession(record));
            }
            ADD_FAILURE() << "no DbException";
        } catch (const DbException& e) {
            EXPECT_EQ(e.message, r.message);
        }
        // Checked after each refusal, so a partial write is reported under the row that caused it.
        EXPECT_EQ(namesOf(runSync(db->getAllConnections(QStringLiteral("u-1"), {}))), (QStringList{"A", "B", "c1", "c2"}));
    }
    // Renaming a folder to its own name, and a connection to a free name, work.
    runSync(db->updateSession(folderA));
    runSync(db->updateSession(renamed(conn1, QStringLiteral("c3"))));
    // The renamed row keeps its place ahead of c2, so the update changed the row rather than
    // adding it again at the end.
    EXPECT_EQ(namesOf(runSync(db->getAllConnections(QStringLiteral("u-1"), {}))), (QStringList{"A", "B", "c3", "c2"}));
    EXPECT_EQ(runSync(db->deleteSession(conn2)), 1);
}

TEST_F(ConnectionDbTest, FailedEncryptionKeepsThePreviousRow)
{
    ConnectionDbData record = row(QStringLiteral("kept"), "Direct", {}, "u-1");
    record.data = QStringLiteral("{\"v\":1}");
    runSync(db->saveSession(record));
    {
        QTemporaryDir noLibrary;
        // An empty folder as assets folder makes the encryption fail. The variable is restored at
        // the end of the block, before the rows are read, since reading has to decrypt them.
        conndb_test::ScopedEnv assets("PALLASTRO_ASSETS_DIR", noLibrary.path().toUtf8());
        ConnectionDbData changed = record;
        changed.data = QStringLiteral("{\"v\":2}");
        // All three ways of storing a record have to report the failure. Had the old row been
        // deleted before the encryption was tried, the stored data would be gone by now.
        EXPECT_THROW(runSync(db->saveSession(changed)), DbException);
        EXPECT_THROW(runSync(db->updateSession(changed)), DbException);
        EXPECT_THROW(runSync(db->saveRecentConnection(connection(QStringLiteral("recent"), true))), DbException);
    }
    const auto rows = runSync(db->getAllConnections(QStringLiteral("u-1"), {}));
    ASSERT_EQ(rows.size(), 1);
    // The first version is still there and still readable, and the failed recent save left no row
    // behind.
    EXPECT_EQ(rows.first().data, QStringLiteral("{\"v\":1}"));
    EXPECT_TRUE(runSync(db->getRecentConnection(QStringLiteral("u-1"), {})).isEmpty());
}

TEST_F(ConnectionDbTest, SqliteErrorsReachTheCaller)
{
    // An SQL error has to arrive as an exception. Turned into an empty list, it would look the
    // same as a table without rows.
    EXPECT_THROW(runSync(db->querySessions(QStringLiteral("CONNECTION"), QStringLiteral("nosuchcolumn = ?"), {1})),
                 SqliteException);
    EXPECT_THROW(runSync(db->querySessions(QStringLiteral("sqlite_master"), {}, {})), SqliteException);
}

TEST_F(ConnectionDbTest, GetAllConnectionsFiltersByUserAndDomain)
{
    // The direct connection carries a domain that is never asked for, which shows that the domain
    // filter applies to server connections alone.
    for (const auto& c : {connection("mine-d1", false, "d-1", "u-1"), connection("mine-d2", false, "d-2", "u-1"),
                          connection("theirs", false, "d-1", "u-2"), connection("direct", true, "d-9", "u-1")}) {
        runSync(db->saveConnection(c, nullptr, QString()));
    }
    // A folder whose name is only spaces is dropped from the listing, and the check at the end
    // shows that this is not logged as an error.
    runSync(raw->execute(QStringLiteral("INSERT INTO CONNECTION VALUES ('blank', '', '  ', '', 'Folder', '')")));
    EXPECT_EQ(namesOf(runSync(db->getAllConnections(QStringLiteral("u-1"), {QStringLiteral("d-1")}))),
              (QStringList{"mine-d1", "direct"}));
    // An empty domain list means no filter: the connection in d-2 appears as well, while the other
    // user's row stays hidden.
    EXPECT_EQ(namesOf(runSync(db->getAllConnections(QStringLiteral("u-1"), {}))),
              (QStringList{"mine-d1", "mine-d2", "direct"}));
    EXPECT_TRUE(logCapture().take().filter(QStringLiteral("[ERROR]")).isEmpty());
}

TEST_F(ConnectionDbTest, RecentConnections)
{
    // Opening the same server device twice keeps one row; two direct
    // connections with one host name share one row.
    runSync(db->saveRecentConnection(connection("dev", false, "d-1", "u-1", {}, "42")));
    runSync(db->saveRecentConnection(connection("dev", false, "d-1", "u-1", {}, "42")));
    runSync(db->saveRecentConnection(connection("host-a", true, "", "u-1", "10.0.0.1")));
    runSync(db->saveRecentConnection(connection("host-b", true, "", "u-1", "10.0.0.1")));
    EXPECT_EQ(rawQuery(QStringLiteral("SELECT _id FROM RECENT")).size(), 2);
    // The id of a server device's recent row joins device, domain and user: "42", "d-1" and "u-1"
    // give "42d-1u-1". Opening it again meets the same id, so the row is replaced.
    EXPECT_EQ(rawQuery(QStringLiteral("SELECT _id FROM RECENT WHERE _id = '42d-1u-1'")).size(), 1);
    // The newest comes first, and of the two direct connections the later name remains for their
    // common host 10.0.0.1.
    EXPECT_EQ(namesOf(runSync(db->getRecentConnection(QStringLiteral("u-1"), {QStringLiteral("d-1")}))),
              (QStringList{"host-b", "dev"}));
    EXPECT_TRUE(runSync(db->getRecentConnection(QStringLiteral("u-9"), {})).isEmpty());

    // Ten newer rows of another domain push the older one out of the ten read.
    for (int i = 0; i < 10; ++i) {
        runSync(db->saveRecentConnection(connection(QStringLiteral("other-%1").arg(i), false, "d-2")));
    }
    // The limit of ten is applied before the domain filter. The ten newest rows all belong to d-2,
    // so nothing is left for d-1 although its rows are still stored.
    EXPECT_TRUE(runSync(db->getRecentConnection(QStringLiteral("u-1"), {QStringLiteral("d-1")})).isEmpty());
    const auto newest = runSync(db->getRecentConnection(QStringLiteral("u-1"), {}));
    ASSERT_EQ(newest.size(), 10);
    EXPECT_EQ(newest.first().name, QStringLiteral("other-9"));
    EXPECT_EQ(newest.first().stDeviceSetting.cliSetting.UserPassword, QStringLiteral("pw of other-9"));

    // An equal connection built anew is enough to delete the row, since the row is found by values
    // taken from the connection.
    EXPECT_EQ(runSync(db->deleteRecentConnection(connection("other-9", false, "d-2"))), 1);
    try {
        runSync(db->saveRecentConnection(connection(QStringLiteral(" "), true)));
        ADD_FAILURE() << "no DbException";
    } catch (const DbException& e) {
        EXPECT_EQ(e.message, QStringLiteral("connection name cann't be empty!"));
    }
}

TEST_F(ConnectionDbTest, SearchMatchesPythonSqliteForTheSameEscapedQuery)
{
    // Names come in pairs that a wildcard would confuse: an unescaped "_" in "e_s" would also find
    // "coreXsw", and an unescaped "%" in "0%" would also find "500 load".
    const QStringList names{"core_sw",  "coreXsw",   "50% load", "500 load", "it's",    "a/b",     "a\\b",  "[lab]",
                            "lab",      "(edge)",    "edge",     "R&D",      "RnD",     "br]ace",  "CORE_SW", "plain"};
    for (const QString& n : names) {
        runSync(db->saveConnection(connection(n, true), nullptr, QString()));
    }
    // A server device with an underscore in its name. It must not turn up in any result, since the
    // search covers direct connections.
    runSync(db->saveConnection(connection(QStringLiteral("device_x"), false), nullptr, QString()));

    // Includes both ends: the empty text matches every direct connection, and "zzz" matches none.
    const QStringList searches{"_", "%", "'", "/", "[", "(", "&", "]", ")", "e_s", "0%", "a/b", "core_sw", "", "zzz"};
    QJsonArray patterns;
    for (const QString& s : searches) {
        patterns.append(s);
    }
    // Python escapes the text by the same rule, independently, and asks SQLite.
    const auto expected = python(QStringLiteral(R"PY(
def escape(t):
    return ''.join('/' + c if c in "/'[]%&_()" else c for c in t)
out = []
for s in args['searches']:
    rows = db.execute("SELECT name FROM CONNECTION WHERE type = 'Direct' AND name LIKE ? ESCAPE '/' "
                      "ORDER BY rowid DESC LIMIT 100", ('%' + escape(s) + '%',)).fetchall()
    out.append([r[0] for r in rows])
print(json.dumps(out))
)PY"),
                                 QJsonObject{{"searches", patterns}});
    ASSERT_TRUE(expected);
    for (int i = 0; i < searches.size(); ++i) {
        SCOPED_TRACE(searches.at(i).toStdString());
        QStringList want;
        for (const auto& v : expected->toArray().at(i).toArray()) {
            want.append(v.toString());
        }
        const auto found = runSync(db->searchDirectConnection(searches.at(i)));
        EXPECT_EQ(namesOf(found), want);
    }
    // The characters match only themselves.
    EXPECT_EQ(namesOf(runSync(db->searchDirectConnection(QStringLiteral("e_s")))), (QStringList{"CORE_SW", "core_sw"}));
    EXPECT_EQ(namesOf(runSync(db->searchDirectConnection(QStringLiteral("0%")))), QStringList{"50% load"});
    EXPECT_EQ(namesOf(runSync(db->searchDirectConnection(QStringLiteral("'")))), QStringList{"it's"});
    EXPECT_EQ(namesOf(runSync(db->searchDirectConnection(QStringLiteral("/")))), QStringList{"a/b"});
    // The escape character itself has to be escaped as well: "c/d" becomes "c//d". Otherwise a
    // slash in the text would take away the meaning of the character after it.
    EXPECT_EQ(ConnectionDb::sqliteEscape(QStringLiteral("a_b%c/d'e[f]g&h(i)")),
              QStringLiteral("a/_b/%c//d/'e/[f/]g/&h/(i/)"));
}

TEST_F(ConnectionDbTest, RecentIncidentsPerDomainAndUser)
{
    // The server address is stored with each incident and compared at the end, so it is set to a
    // known value first.
    app.web->setClientServerUrl(QStringLiteral("https://kelvane.example"));
    for (int i = 0; i < 12; ++i) {
        IncidentInfo info;
        info.incidentId = QStringLiteral("inc-%1").arg(i);
        info.name = QStringLiteral("Incident %1").arg(i);
        info.domainId = QStringLiteral("d-1");
        info.tenantId = QStringLiteral("t-1");
        EXPECT_TRUE(runSync(db->addRecentIncident(info)));
    }
    // Adds an incident that is already stored, with a new name. It has to move to the top and show
    // the new name instead of appearing twice.
    IncidentInfo again;
    again.incidentId = QStringLiteral("inc-0");
    again.name = QStringLiteral("Incident 0 again");
    again.domainId = QStringLiteral("d-1");
    runSync(db->addRecentIncident(again));
    // The user of an incident row comes from the login state at the moment of saving, so the login
    // is switched for this one and then set back.
    app.loginStatus->userId = QStringLiteral("u-2");
    IncidentInfo theirs;
    theirs.incidentId = QStringLiteral("inc-u2");
    theirs.domainId = QStringLiteral("d-1");
    runSync(db->addRecentIncident(theirs));
    app.loginStatus->userId = QStringLiteral("u-1");

    const auto list = runSync(db->getRecentIncidents(QStringLiteral("d-1")));
    // Twelve incidents of u-1 are stored and ten are returned: inc-0, now the newest, then inc-11
    // down to inc-3. The two oldest, inc-1 and inc-2, fall off the end, and the one of u-2 doesn't
    // count.
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.at(0).name, QStringLiteral("Incident 0 again"));
    EXPECT_EQ(list.at(1).incidentId, QStringLiteral("inc-11"));
    EXPECT_EQ(list.at(9).incidentId, QStringLiteral("inc-3"));
    EXPECT_TRUE(runSync(db->getRecentIncidents(QStringLiteral("d-2"))).isEmpty());
    const auto stored = rawQuery(QStringLiteral("SELECT data, userId, svrAddr FROM RECENT_INCIDENT WHERE _id = 'inc-5'"));
    ASSERT_EQ(stored.size(), 1);
    // Compares the whole object, so an extra key fails too. The incident id is stored under "id",
    // and empty fields are written rather than left out.
    EXPECT_EQ(QJsonDocument::fromJson(stored.first().at(0).toString().toUtf8()).object(),
              (QJsonObject{{"id", "inc-5"}, {"alias", ""}, {"name", "Incident 5"}, {"description", ""},
                           {"domainId", "d-1"}, {"tenantId", "t-1"}}));
    EXPECT_EQ(stored.first().at(1).toString(), QStringLiteral("u-1"));
    EXPECT_EQ(stored.first().at(2).toString(), QStringLiteral("https://kelvane.example"));
}

TEST_F(ConnectionDbTest, ListingDecryptsOffTheUiThread)
{
    // Enough rows to make the cost of decrypting them stand out clearly from the cost of one.
    constexpr int count = 40;
    for (int i = 0; i < count; ++i) {
        ConnectionDbData r = row(QStringLiteral("fav-%1").arg(i), "Direct", {}, "u-1");
        r.data = QStringLiteral("{}");
        runSync(db->saveSession(r));
    }
    // The counter keeps growing over the whole program, so the test compares it with this earlier
    // value and not with zero.
    const qint64 offThreadBefore = databaseFactory().callStats().offThreadCalls;
    // What one decryption costs this thread, for scale (the library is
    // loaded first). Processor time, unlike the clock, does not grow with
    // the machine's load.
    const QString sample = Aes::pbEncrypt(QStringLiteral("{}"), QStringLiteral("scale"));
    ASSERT_FALSE(sample.isEmpty());
    const double loadStart = threadCpuMs();
    ASSERT_EQ(Aes::pbDecrypt(sample, QStringLiteral("scale")), QStringLiteral("{}"));
    const double one = threadCpuMs() - loadStart;
    const double start = threadCpuMs();
    const auto rows = runSync(db->getAllConnections(QStringLiteral("u-1"), {}));
    const double spent = threadCpuMs() - start;
    EXPECT_EQ(rows.size(), count);
    // Decrypting here would cost this thread a key derivation per record.
    EXPECT_LT(spent, one * count / 4) << "this thread spent " << spent << " ms; one decryption costs " << one
                                      << " ms";
    // Decryption may move to other threads, but the database calls may not follow it, so this
    // count has to stay as it was.
    EXPECT_EQ(databaseFactory().callStats().offThreadCalls, offThreadBefore);
}

} // namespace

// Needs neither the database nor the fixture: it checks how an incident is turned into a row of
// column and value pairs.
TEST(IncidentSqlInfoTest, KeysInColumnOrder)
{
    IncidentInfo info;
    info.incidentId = QStringLiteral("inc-1");
    info.domainId = QStringLiteral("d-1");
    info.alias = QStringLiteral("A");
    const IncidentSqlInfo sqlInfo(info, QStringLiteral("u-1"), QStringLiteral("https://kelvane.example"));
    IncidentSqlRow row;
    EXPECT_TRUE(sqlInfo.saveToString(row));
    QStringList keys;
    for (const auto& column : row) {
        keys.append(column.first);
    }
    // The same order as the columns of RECENT_INCIDENT in the table test. The pairs are kept as a
    // sequence, so the values can be read by position below.
    EXPECT_EQ(keys, (QStringList{"_id", "data", "userId", "svrAddr", "domainId"}));
    EXPECT_EQ(row.at(0).second.toString(), "inc-1");
    // Three fields were set, yet the JSON has six keys, so fields without a value are written as
    // well.
    EXPECT_EQ(QJsonDocument::fromJson(row.at(1).second.toString().toUtf8()).object().keys().size(), 6);
    EXPECT_EQ(row.at(2).second.toString(), "u-1");
    EXPECT_EQ(row.at(3).second.toString(), "https://kelvane.example");
    EXPECT_EQ(row.at(4).second.toString(), "d-1");
}
