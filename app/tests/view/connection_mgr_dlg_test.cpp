// The favourite connection manager over a real session.db written through
// ConnectionDb (encrypted rows), checked with the sqlite3 command: the tree,
// unique names, and every action with its boxes and failures.

#include "view/connection_mgr_dlg.h"

#include "mgr/conndb_env.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/login_status.h"
#include "support/db_lock.h"
#include "view/server_view_env.h"
#include "view/connection_dialog_env.h"
#include "view/rename_dlg.h"
#include "widget/kit_test_support.h"
#include "widget/message_box.h"
#include "widget/tq/tq_pop_menu.h"
#include "widget/tq/tq_text_field.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QToolButton>

using kit_test::buttonOf;
using kit_test::click;
using kit_test::openRoutes;
using kit_test::textOf;
using kit_test::titleOf;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// One statement list through the sqlite3 command on the session database.
QString sql(const QString& statements)
{
    // The command runs as its own process, so it sees only what ConnectionDb has committed to the
    // file. Several rows come back as lines of one string.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {ConnectionDb::getDbPath(), statements});
    process.waitForFinished(15000);
    // Trimming drops the newline after the last row, so a count compares directly with "3". Only
    // standard output is read, so a statement that fails without printing rows looks the same as
    // one with no rows: an empty string.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The names sorted by `sort` in the C locale (byte order of UTF-8 = code-point order).
QStringList cSorted(const QStringList& names)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables. With a language locale, sort could put "apple"
    // before "Zed", while byte order puts upper case first.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("sort"));
    // The last name needs its own newline too, so that each name is a complete line for sort.
    process.write((names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // sort prints nothing until its input ends. Without closing the channel it would go on reading
    // until waitForFinished gives up.
    process.closeWriteChannel();
    process.waitForFinished(15000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Builds a folder record without saving it. An empty parentId puts the folder directly under the
// root of the tree.
ConnectionDbData folder(const QString& id, const QString& name, const QString& parentId = {})
{
    ConnectionDbData record;
    record.id = id;
    record.name = name;
    record.parentId = parentId;
    record.type = ConnectionDbData::folderType;
    return record;
}

// Builds a connection record without saving it; `direct` becomes isLocal, and an empty parentId
// means the top level.
ConnectionDbData connection(const QString& id, const QString& name, const QString& parentId = {}, bool direct = true)
{
    ConnectionData data;
    data.isLocal = direct;
    data.name = name;
    data.stDeviceSetting.hostname = QStringLiteral("10.0.0.") + QString::number(name.size());
    data.stDeviceSetting.cliSetting.AccessMethod = 1;
    data.stDeviceSetting.cliSetting.UserName = QStringLiteral("admin");
    ConnectionDbData record;
    record.loadFromConnection(data);
    // The id and the folder are set after loadFromConnection, so the values the test chose are the
    // ones that stand.
    record.id = id;
    record.parentId = parentId;
    return record;
}

// Takes the list by value, because saveSession is given a modifiable record. Each save is run
// through before the next one starts, so the rows are written in the order listed.
void store(QList<ConnectionDbData> records)
{
    for (ConnectionDbData& record : records) {
        runSync(app.connectionDb->saveSession(record), 15000);
    }
}

QStringList labels(const QList<TQNode>& nodes)
{
    QStringList out;
    for (const TQNode& node : nodes) {
        out.append(node.label);
    }
    return out;
}

// Closes every open layer (a layer may open another as it goes) and forgets
// the context of boxes.
void closeLayers()
{
    EXPECT_TRUE(kit_test::closeOpenLayers());
    // The context was set to the fixture's window, which is destroyed right after this in
    // TearDown, so it must not go on pointing there.
    MessageBox::homeContext = nullptr;
}

class ConnectionMgrDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        runSync(app.connectionDb->initSqlite(), 15000);
        // The session database outlives a single test, so leftovers go first, and in this order: a
        // remaining `stuck` trigger can abort the DELETE, and a remaining `gone` trigger would
        // write to a gone_log that no longer exists.
        sql(QStringLiteral("DROP TRIGGER IF EXISTS stuck; DROP TRIGGER IF EXISTS gone; DROP TABLE IF EXISTS gone_log; "
                           "DELETE FROM CONNECTION;"));
        app.loginStatus->userId = QStringLiteral("alice-id");
        window = kit_test::shownWindow();
        window->resize(1000, 700);
        // Gives message boxes a window to open over; closeLayers() takes it back.
        MessageBox::homeContext = window.get();
    }
    void TearDown() override
    {
        // Layers close while their window still exists, and only then is the window destroyed.
        closeLayers();
        window.reset();
        // Objects released with deleteLater() wait for an event loop. Sending their deletion
        // events here destroys them before the next test counts open routes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the manager and waits for its tree.
    ConnectionMgrDlg* open()
    {
        // The task is kept in the fixture because it delivers the record the dialog closes with.
        // Opening another manager replaces it, so a test that needs the result must take it first.
        chosen.emplace(ConnectionMgrDlg::show(window.get()));
        ConnectionMgrDlg* dlg = nullptr;
        // Finding the dialog is not enough: its tree is filled later, so the wait goes on until
        // loaded() is true. A null return means that no manager appeared in time.
        waitUntil([&dlg] {
            for (DialogRoute* route : openRoutes()) {
                if (auto* found = route->findChild<ConnectionMgrDlg*>()) {
                    dlg = found;
                }
            }
            return dlg && dlg->loaded();
        }, 15000);
        return dlg;
    }
    // Runs an action to its end (boxes it opens are answered by the test meanwhile).
    template<typename Fn>
    void act(ConnectionMgrDlg* dlg, Fn action, std::function<void()> meanwhile = {})
    {
        // A QCoro task starts running as soon as it is called and goes on to its first suspension.
        // By the next line the action may already be waiting for a box.
        auto task = (dlg->*action)();
        // Boxes have to be answered before runSync, which would otherwise wait for an action that
        // is itself waiting for an answer. Leave `meanwhile` empty only for actions expected to
        // open no box.
        if (meanwhile) {
            meanwhile();
        }
        runSync(std::move(task), 15000);
    }
    // The newest open box: its title, text, and the answer given with `button`.
    struct Box {
        QString title;
        QString text;
    };
    static Box answer(const QString& button = QStringLiteral("OK"))
    {
        DialogRoute* box = nullptr;
        waitUntil([&box] {
            const QList<DialogRoute*> routes = openRoutes();
            // Starts from any open route and asks its host for the topmost one, so a box lying
            // over the manager or over another dialog is the one found.
            box = routes.isEmpty() ? nullptr : DialogRoute::topmost(routes.first()->host());
            return box && !textOf(box).isEmpty();
        }, 15000);
        if (!box) {
            // A title no box has makes the caller's comparison fail with a readable message, where
            // going on would use a null route.
            return {QStringLiteral("<none>"), {}};
        }
        // Title and text are read before the click, since the click may close and destroy the box.
        Box seen{titleOf(box), textOf(box)};
        // The guard turns null when the route is deleted, so the wait below ends both for a box
        // that is destroyed and for one that is only hidden.
        QPointer<DialogRoute> guard(box);
        click(buttonOf(box, button));
        waitUntil([&guard] { return !guard || !guard->isVisible(); }, 5000);
        return seen;
    }
    // Renames a node through its dialog; `then` answers what follows OK.
    void rename(ConnectionMgrDlg* dlg, const QString& key, const QString& text,
                std::function<void(DialogRoute*)> then = [](DialogRoute*) {})
    {
        // onRename works on the selected node, so the node is selected first.
        dlg->_onNodeTap(key);
        act(dlg, &ConnectionMgrDlg::onRename, [&] {
            DialogRoute* route = nullptr;
            waitUntil([&route] {
                const QList<DialogRoute*> routes = openRoutes();
                // Exactly two routes are expected here, the manager and the rename dialog over it.
                // With any other number the search goes on.
                route = routes.size() == 2 ? DialogRoute::topmost(routes.first()->host()) : nullptr;
                return route && route->findChild<TQTextField*>("renameField");
            });
            // A failed ASSERT leaves only this lambda; act() then still runs the task.
            ASSERT_NE(route, nullptr);
            QLineEdit* field = route->findChild<TQTextField*>("renameField")->lineEdit();
            field->setText(text);
            click(buttonOf(route, "OK"));
            // The rename dialog's route is passed on because a refused name can leave it open, and
            // the test then has to cancel it.
            then(route);
        });
    }
    // The default condition "1" is true for every row. When nothing matches, the output is empty,
    // and skipping empty parts turns it into an empty list instead of a list with one empty name.
    static QStringList rowsOf(const QString& condition = QStringLiteral("1"))
    {
        return sql(QStringLiteral("SELECT name FROM CONNECTION WHERE ") + condition + QStringLiteral(" ORDER BY name;"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static const TQNode& rootOf(ConnectionMgrDlg* dlg) { return dlg->treeController().roots().first(); }
    static QString keyOf(ConnectionMgrDlg* dlg, const QString& label)
    {
        // Searches the visible rows only, so a node inside a collapsed folder is not found. An
        // unknown label gives an empty key.
        for (const TreeController::Row& row : dlg->treeController().visibleRows()) {
            if (row.node->label == label) {
                return row.node->key;
            }
        }
        return QString();
    }

    std::unique_ptr<QWidget> window;
    // Finishes when the manager closes, with the chosen record or without one. Awaiting it moves
    // it out, so it can be awaited once for each open().
    std::optional<QCoro::Task<std::optional<ConnectionDbData>>> chosen;
};

// ---- the tree ------------------------------------------------------------------

TEST_F(ConnectionMgrDlgTest, TreeHidesOrphansPutsFoldersFirstInCodePointOrder)
{
    // Thirteen records: eight belong at the top, four lie inside folders ("inner", "x", "Y",
    // "deep"), and "lost" names a folder that does not exist.
    store({folder("f-a", "a folder"), folder("f-B", "B folder"), folder("f-in", "inner", "f-B"),
           connection("c-apple", "apple"), connection("c-Zed", "Zed", {}, false), connection("c-b", "b-conn"),
           connection("c-x", "x", "f-B"), connection("c-Y", "Y", "f-B"), connection("c-deep", "deep", "f-in"),
           connection("c-lost", "lost", "no-such-folder"), connection("c-uml", QString::fromUtf8("\xc3\x84rger")),
           connection("c-emoji", QString::fromUtf8("\xf0\x9f\x98\x80 smile")),
           connection("c-hi", QString::fromUtf8("\xef\xbd\x81 wide"))});
    EXPECT_TRUE(sql("SELECT data FROM CONNECTION WHERE _id = 'c-x';").startsWith("encrypted:")) << "rows are stored encrypted";
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    const TQNode& root = rootOf(dlg);
    EXPECT_EQ(root.key, "ROOT_FOLDER_ID");
    EXPECT_EQ(root.label, "Connections");
    EXPECT_TRUE(root.expanded);
    const QStringList top = labels(root.children);
    // Two folders and six connections. The size is asserted first because the slices below rely on
    // it.
    ASSERT_EQ(top.size(), 8) << top.join('|').toStdString();
    // Folders come before connections whatever their names: "a folder" stands above "Zed",
    // although by name alone it would follow it. Among the folders "B folder" is first, since
    // upper case has the lower code points.
    EXPECT_EQ(top.mid(0, 2), cSorted({"a folder", "B folder"}));
    // Comparing the slice with its own sorted copy checks the order alone. The names starting with
    // a three-byte and a four-byte UTF-8 sequence matter here: by code point the four-byte one is
    // last, while comparing UTF-16 units would put its surrogate first.
    EXPECT_EQ(top.mid(2), cSorted(top.mid(2))) << top.join('|').toStdString();
    EXPECT_EQ(top.mid(2, 2), (QStringList{"Zed", "apple"})) << "upper case first";
    EXPECT_FALSE(top.contains("lost")) << "a record whose folder is gone is not shown";
    const TQNode* b = dlg->treeController().getNode("f-B");
    ASSERT_NE(b, nullptr);
    // The same rule holds below the top level: the folder "inner" first, then "Y" before "x".
    EXPECT_EQ(labels(b->children), (QStringList{"inner", "Y", "x"}));
    EXPECT_EQ(labels(dlg->treeController().getNode("f-in")->children), QStringList{"deep"});
    EXPECT_TRUE(dlg->findChild<QWidget*>("connectionMgrLegend"));

    // The root: "New Folder" and "Delete", and Delete is refused.
    dlg->_onNodeTap(root.key);
    QStringList entries;
    for (const TQMenuItem& item : dlg->contextMenuItems(root.key)) {
        entries.append(item.text);
    }
    EXPECT_EQ(entries, (QStringList{"New Folder", "Delete"}));
    // One answer is enough, because the root is refused straight away without a confirmation box.
    act(dlg, &ConnectionMgrDlg::onDelete, [] {
        const Box box = answer();
        EXPECT_EQ(box.title, "Information");
        EXPECT_EQ(box.text, "Operation failed:the root folder cannot be deleted.");
    });
    // All thirteen rows are still there, including the one the tree does not show.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CONNECTION;"), "13");
    // The root exists only in the tree. Its children are stored with an empty parentId, not with
    // the root's key.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CONNECTION WHERE _id = 'ROOT_FOLDER_ID';"), "0");
}

TEST_F(ConnectionMgrDlgTest, MenusFollowTheNodeKind)
{
    store({folder("f1", "Sites"), connection("c1", "core", "f1")});
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    struct Case {
        QString key;
        QStringList entries;
    };
    for (const Case& c : {Case{"f1", {"Rename", "New Folder", "Delete"}},
                          Case{"c1", {"Connect", "Property", "Rename", "Delete"}}}) {
        QStringList entries;
        for (const TQMenuItem& item : dlg->contextMenuItems(c.key)) {
            entries.append(item.text);
        }
        EXPECT_EQ(entries, c.entries) << c.key.toStdString();
    }
    // A secondary click selects the node first and opens the menu at the pointer.
    TQTreeView* tree = dlg->treeView();
    // The click goes to the viewport because labelRect is used in the viewport's coordinates, so
    // its centre lands on the label.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->labelRect("c1").center());
    ASSERT_TRUE(waitUntil([] { return TQPopMenu::shownMenu() != nullptr; }));
    EXPECT_EQ(dlg->treeController().selectedKey(), "c1");
    // An open popup would take the input of whatever follows, so it is closed before the test
    // ends.
    TQPopMenu::shownMenu()->close();
}

TEST_F(ConnectionMgrDlgTest, RepeatedIdsInADamagedTableBuildAndDeleteOnce)
{
    // A table from before the key constraints: the same id twice, one row
    // inside itself.
    sql("DROP TABLE CONNECTION; CREATE TABLE CONNECTION (_id TEXT, parentId TEXT, name TEXT, userId TEXT, type TEXT, "
        "data TEXT); INSERT INTO CONNECTION VALUES ('X', '', 'Loop', '', 'Folder', ''); "
        "INSERT INTO CONNECTION VALUES ('X', 'X', 'Loop', '', 'Folder', ''); "
        "INSERT INTO CONNECTION VALUES ('S', 'S', 'Self', '', 'Folder', '');");
    // Goes through the normal save into the table without constraints. Its folder X exists twice,
    // yet the connection must appear once.
    store({connection("c1", "inside", "X")});
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    // X is shown through its row with the empty parent, and its second row adds neither a twin nor
    // a nested copy. S names itself as its parent, so no path from the root leads to it and it is
    // not shown.
    EXPECT_EQ(labels(rootOf(dlg).children), QStringList{"Loop"});
    EXPECT_EQ(labels(dlg->treeController().getNode("X")->children), QStringList{"inside"});
    dlg->_onNodeTap("X");
    act(dlg, &ConnectionMgrDlg::onDelete, [] { EXPECT_EQ(answer("Yes").title, "Confirmation"); });
    // Both X rows and the connection inside are gone. "Self" does not lie below X, so deleting X
    // leaves it alone.
    EXPECT_EQ(rowsOf(), QStringList{"Self"});
    EXPECT_TRUE(rootOf(dlg).children.isEmpty());
    // Later tests share this database, so the altered table is dropped and initSqlite creates the
    // regular one again.
    sql("DROP TABLE CONNECTION;");
    runSync(app.connectionDb->initSqlite(), 15000);
}

// ---- unique names -------------------------------------------------------------------

TEST(ConnectionMgrNames, ScoresAndUniqueNames)
{
    struct Score {
        const char* child;
        int score;
    };
    // The score tells how a sibling occupies the base name: 0 for the name itself, n for "Srv(n)",
    // and -1 for a name that does not count. Only plain digits between the brackets count, nothing
    // may follow the closing bracket, and case matters.
    for (const Score& s : {Score{"Srv", 0}, Score{"Srv(3)", 3}, Score{"Srv(12)", 12}, Score{"Srv()", -1},
                           Score{"Srv(x)", -1}, Score{"Srv(3", -1}, Score{"Srv(-1)", -1}, Score{"Srv( 3)", -1},
                           Score{"XSrv(3)", -1}, Score{"Srv(3)(4)", -1}, Score{"srv(3)", -1}}) {
        EXPECT_EQ(ConnectionMgrDlg::cacuNameIndex("Srv", s.child), s.score) << s.child;
    }
    struct Unique {
        const char* name;
        QStringList siblings;
        const char* result;
    };
    // The new number is one above the highest score, and gaps are not filled: "Core" beside "Core"
    // and "Core(2)" scores 0 and 2 and becomes "Core(3)", though "Core(1)" is free. If no sibling
    // counts, the name stays as it is. A name that already ends in "(2)" is a base of its own,
    // hence "Core(2)(1)".
    const Unique rows[] = {
        {"Core(2)", {"Core", "Core(2)"}, "Core(2)(1)"},
        {"Core", {"Core", "Core(2)"}, "Core(3)"},
        {"New Folder", {"New Folder", "New Folder(1)"}, "New Folder(2)"},
        {"Srv", {"Srv(3)"}, "Srv(4)"},
        {"Srv", {"Srv()", "Srv(x)"}, "Srv"},
        {"Srv", {"Other"}, "Srv"},
        {"Srv", {}, "Srv"},
    };
    for (const Unique& row : rows) {
        EXPECT_EQ(ConnectionMgrDlg::uniqueName(row.name, row.siblings), row.result) << row.name;
    }
}

TEST_F(ConnectionMgrDlgTest, PasteAndNewFolderStoreUniqueNames)
{
    store({folder("f1", "Sites"), connection("c-core", "Core", "f1"), connection("c-core2", "Core(2)", "f1"),
           folder("nf", "New Folder"), folder("nf1", "New Folder(1)")});
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    // With a connection selected, the copy goes into that connection's folder, here f1.
    dlg->_onNodeTap("c-core2");
    act(dlg, &ConnectionMgrDlg::onCopy);
    act(dlg, &ConnectionMgrDlg::onPaste);
    dlg->_onNodeTap("c-core");
    act(dlg, &ConnectionMgrDlg::onCopy);
    act(dlg, &ConnectionMgrDlg::onPaste);
    // When "Core" is pasted, its siblings are "Core", "Core(2)" and "Core(2)(1)", scoring 0, 2 and
    // -1, so the copy is named "Core(3)".
    EXPECT_EQ(rowsOf("parentId = 'f1'"), (QStringList{"Core", "Core(2)", "Core(2)(1)", "Core(3)"}));
    // The tree is compared as well as the table, since the dialog has to show the name that was
    // really stored.
    EXPECT_EQ(labels(dlg->treeController().getNode("f1")->children),
              (QStringList{"Core", "Core(2)", "Core(2)(1)", "Core(3)"}));

    // Selecting the root must store the new folder with an empty parentId. Its siblings score 0
    // and 1, which gives "New Folder(2)".
    dlg->_onNodeTap("ROOT_FOLDER_ID");
    act(dlg, &ConnectionMgrDlg::onNewFolder);
    EXPECT_EQ(rowsOf("parentId = '' AND type = 'Folder'"),
              (QStringList{"New Folder", "New Folder(1)", "New Folder(2)", "Sites"}));
    EXPECT_EQ(sql("SELECT userId || '|' || type FROM CONNECTION WHERE name = 'New Folder(2)';"), "|Folder")
        << "a folder is shared by every user";
}

// ---- actions ---------------------------------------------------------------------------

TEST_F(ConnectionMgrDlgTest, NewConnectionWithNothingSelectedStoresAtTheTop)
{
    store({folder("f1", "Sites"), connection("c1", "core", "f1")});
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    // Clicked as a user would, with no node selected, so the test holds no task to await and polls
    // for the outcome instead.
    click(dlg->findChild<QToolButton*>("newConnection"));
    ConnectionDialog* editor = connection_dialog_test::shownDialog();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->type(), ConnectionDlgType::NEW_SAVE_TYPE);
    ASSERT_TRUE(connection_dialog_test::directConnect(editor, "192.0.2.7"));
    connection_dialog_test::chooseProtocol(editor, "SSH");
    connection_dialog_test::typeInto(editor->field("Username:"), "admin");
    connection_dialog_test::submit(editor);
    // Submitting only starts the save, so the third row is waited for.
    ASSERT_TRUE(waitUntil([] { return sql("SELECT COUNT(*) FROM CONNECTION;") == "3"; }, 15000));
    // No name was typed: the direct connection is named after its host. The empty middle field is
    // the parentId of the top level.
    EXPECT_EQ(sql("SELECT name || '|' || parentId || '|' || type FROM CONNECTION WHERE _id NOT IN ('f1', 'c1');"),
              "192.0.2.7||Direct");
    // The tree may follow the stored row a little later, so it gets a wait of its own.
    ASSERT_TRUE(waitUntil([dlg] { return keyOf(dlg, "192.0.2.7") != QString(); }));
}

TEST_F(ConnectionMgrDlgTest, CopyPasteAndConnectRefuseWhatTheyCannotUse)
{
    store({folder("f1", "Sites"), connection("c1", "core", "f1")});
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    struct Case {
        const char* name;
        QString select; // "" = nothing selected
        QCoro::Task<> (ConnectionMgrDlg::*action)();
        QString warning;
    };
    const Case cases[] = {
        {"copy nothing", "", &ConnectionMgrDlg::onCopy, "Please select one connection to be copyed."},
        {"copy a folder", "f1", &ConnectionMgrDlg::onCopy, "Cannot copy a folder."},
        {"delete nothing", "", &ConnectionMgrDlg::onDelete, "Please select one connection or folder to be deleted."},
        {"connect a folder", "f1", &ConnectionMgrDlg::onConnect, "Please select a connection."},
        {"connect the root", "ROOT_FOLDER_ID", &ConnectionMgrDlg::onConnect, "Please select a connection."},
        {"edit nothing", "", &ConnectionMgrDlg::onEdit, "Please select a connection."},
        {"edit a folder", "f1", &ConnectionMgrDlg::onEdit, "Please select a connection."},
    };
    for (const Case& c : cases) {
        if (!c.select.isEmpty()) {
            dlg->_onNodeTap(c.select);
        } else {
            // Nothing selected: a manager opened afresh.
            DialogRoute::of(dlg)->pop();
            // The popped dialog's task is run to its end before open() replaces it.
            runSync(std::move(*chosen));
            // open() looks through all open routes, so the old manager has to be gone or it could
            // be taken for the new one.
            waitUntil([] { return openRoutes().isEmpty(); });
            dlg = open();
            ASSERT_NE(dlg, nullptr);
        }
        act(dlg, c.action, [&c] {
            const Box box = answer();
            EXPECT_EQ(box.title, "Warning") << c.name;
            EXPECT_EQ(box.text, c.warning) << c.name;
        });
        // One route left means that the warning has closed and the manager has not.
        EXPECT_EQ(openRoutes().size(), 1) << c.name << ": the manager stays";
    }
    EXPECT_FALSE(dlg->copiedRecord().has_value());

    // Paste without a selection does nothing, even with a copied record.
    dlg->_onNodeTap("c1");
    act(dlg, &ConnectionMgrDlg::onCopy);
    ASSERT_TRUE(dlg->copiedRecord().has_value());
    DialogRoute::of(dlg)->pop();
    runSync(std::move(*chosen));
    waitUntil([] { return openRoutes().isEmpty(); });
    dlg = open();
    // No box is expected here, so there is nothing to answer while the action runs.
    act(dlg, &ConnectionMgrDlg::onPaste);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CONNECTION;"), "2");
}

TEST_F(ConnectionMgrDlgTest, ConnectAndDoubleTapCloseWithTheRecord)
{
    store({folder("f1", "Sites"), connection("c1", "core")});
    // Choosing a record closes the manager, so each way of choosing needs a manager of its own.
    for (const bool doubleTap : {false, true}) {
        ConnectionMgrDlg* dlg = open();
        ASSERT_NE(dlg, nullptr);
        TQTreeView* tree = dlg->treeView();
        if (doubleTap) {
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->labelRect("f1").center());
            EXPECT_EQ(openRoutes().size(), 1) << "a folder is not chosen";
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->labelRect("c1").center());
        } else {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->labelRect("c1").center());
            EXPECT_EQ(dlg->treeController().selectedKey(), "c1");
            click(buttonOf(DialogRoute::of(dlg), "Connect"));
        }
        // The task ends only when the manager closes, so getting a value here also shows that the
        // choice closed it.
        const std::optional<ConnectionDbData> record = runSync(std::move(*chosen));
        ASSERT_TRUE(record.has_value()) << doubleTap;
        EXPECT_EQ(record->id, "c1");
        EXPECT_EQ(record->name, "core");
        // The stored column starts with "encrypted:", while the record handed to the caller
        // already holds readable JSON.
        EXPECT_TRUE(record->data.startsWith("{")) << "the record carries its plain data";
        // The closing route has to disappear first, or the next round's open() could find the old
        // manager.
        waitUntil([] { return openRoutes().isEmpty(); });
    }
}

TEST_F(ConnectionMgrDlgTest, RenameStoresOnlyWhatTheDatabaseAccepts)
{
    store({folder("f1", "Sites"), folder("f2", "Labs"), connection("c1", "core", "f1"), connection("c2", "edge", "f1")});
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    // Unlike rename(), this takes no default for `then`, so each call spells out what follows OK.
    auto renameTo = [&](const QString& key, const QString& text, std::function<void(DialogRoute*)> then) {
        rename(dlg, key, text, std::move(then));
    };
    // A duplicate name is refused after the rename dialog has accepted it, so only the error box
    // needs an answer and there is nothing to cancel.
    renameTo("c1", "edge", [](DialogRoute*) {
        const Box box = answer();
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.text, "The connection with the same name already exists.");
    });
    // The label, the record kept in the node and the stored row must all still hold the old name.
    // A record changed too early would reach later actions on this node.
    EXPECT_EQ(dlg->treeController().getNode("c1")->label, "core");
    EXPECT_EQ(dlg->treeController().getNode("c1")->data.value<ConnectionDbData>().name, "core");
    EXPECT_EQ(sql("SELECT name FROM CONNECTION WHERE _id = 'c1';"), "core");

    renameTo("f2", "Sites", [](DialogRoute*) {
        EXPECT_EQ(answer().text, "The folder with the same name already exists.");
    });
    EXPECT_EQ(sql("SELECT name FROM CONNECTION WHERE _id = 'f2';"), "Labs");

    // An empty name is refused while the rename dialog stays open. Without the Cancel the rename
    // task would not end and act() would go on waiting.
    renameTo("f2", "", [](DialogRoute* rename) {
        EXPECT_EQ(answer().text, "The folder name can't be empty.");
        click(buttonOf(rename, "Cancel"));
    });
    renameTo("c1", "", [](DialogRoute* rename) {
        EXPECT_EQ(answer().text, "The connection name can't be empty.");
        click(buttonOf(rename, "Cancel"));
    });
    // Ordering by _id puts c1 before f2, which fixes the order of the two names.
    EXPECT_EQ(sql("SELECT name FROM CONNECTION WHERE _id IN ('c1', 'f2') ORDER BY _id;"), "core\nLabs");

    renameTo("c1", "core west", [](DialogRoute*) {});
    EXPECT_EQ(dlg->treeController().getNode("c1")->label, "core west");
    EXPECT_EQ(sql("SELECT name FROM CONNECTION WHERE _id = 'c1';"), "core west");
}

TEST_F(ConnectionMgrDlgTest, FolderDeleteRemovesEveryRowBelowDeepestFirst)
{
    store({folder("f1", "Sites"), folder("f2", "West", "f1"), connection("c1", "core", "f1"),
           connection("c2", "edge", "f2"), folder("f3", "Keep"), connection("c3", "stay", "f3")});
    // The trigger notes each deleted name, and the rowid of the log keeps the order of deletion,
    // which the table itself cannot show afterwards.
    sql("CREATE TABLE gone_log (name TEXT); CREATE TRIGGER gone AFTER DELETE ON CONNECTION BEGIN "
        "INSERT INTO gone_log VALUES (old.name); END;");
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    dlg->_onNodeTap("c3");
    act(dlg, &ConnectionMgrDlg::onDelete, [] {
        const Box box = answer("No");
        EXPECT_EQ(box.text, "Are you sure you want to delete the selected connection?");
    });
    // Answering "No" must leave all six rows in place.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CONNECTION;"), "6");

    dlg->_onNodeTap("f1");
    act(dlg, &ConnectionMgrDlg::onDelete, [] {
        const Box box = answer("Yes");
        EXPECT_EQ(box.text, "Are you sure you want to delete this folder? All subfolders and items included in it "
                            "will be deleted.");
    });
    // Only the other folder and its connection remain; "edge" went too, although it lies two
    // levels below f1.
    EXPECT_EQ(rowsOf(), (QStringList{"Keep", "stay"}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM CONNECTION WHERE parentId IN ('f1', 'f2');"), "0");
    const QStringList order = sql("SELECT name FROM gone_log ORDER BY rowid;").split('\n');
    ASSERT_EQ(order.size(), 4);
    // Contents must go before their folder. A row whose folder is gone is not shown in the tree,
    // so the opposite order could leave hidden rows behind if the deletion stopped midway. The
    // order of "core" and "West", which are siblings, is left open.
    EXPECT_LT(order.indexOf("edge"), order.indexOf("West"));
    EXPECT_LT(order.indexOf("West"), order.indexOf("Sites"));
    EXPECT_LT(order.indexOf("core"), order.indexOf("Sites"));
    EXPECT_EQ(order.last(), "Sites");
    EXPECT_EQ(labels(rootOf(dlg).children), QStringList{"Keep"});
    // The selection may be cleared or still hold the old key, but it must not lead to an existing
    // node.
    EXPECT_TRUE(dlg->treeController().selectedKey().isEmpty() || !dlg->treeController().getNode(dlg->treeController().selectedKey()));
}

TEST_F(ConnectionMgrDlgTest, DeleteFailingHalfWayShowsTheErrorAndTheStoredTree)
{
    // The names fix how far the deletion gets: "a-first" goes, "stuck" is refused, and "z-last"
    // and the folder are not reached.
    store({folder("f1", "Sites"), connection("c1", "a-first", "f1"), connection("c2", "stuck", "f1"),
           connection("c3", "z-last", "f1")});
    // RAISE(ABORT) undoes only the statement that fired the trigger, so the earlier deletion of
    // "a-first" stays in effect.
    sql("CREATE TRIGGER stuck BEFORE DELETE ON CONNECTION WHEN old.name = 'stuck' BEGIN "
        "SELECT RAISE(ABORT, 'row is locked by the test'); END;");
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    dlg->_onNodeTap("f1");
    act(dlg, &ConnectionMgrDlg::onDelete, [] {
        // The first answer confirms the deletion; the second box is the error that follows it.
        answer("Yes");
        const Box box = answer();
        EXPECT_EQ(box.title, "Error");
        EXPECT_TRUE(box.text.contains("row is locked by the test")) << box.text.toStdString();
    });
    EXPECT_EQ(rowsOf(), (QStringList{"Sites", "stuck", "z-last"}));
    // The node is looked up again here, after the failed deletion, so what is compared is the tree
    // as it stands now.
    ASSERT_NE(dlg->treeController().getNode("f1"), nullptr);
    EXPECT_EQ(labels(dlg->treeController().getNode("f1")->children), (QStringList{"stuck", "z-last"}))
        << "the tree shows what is stored, not the children already deleted";
    EXPECT_EQ(openRoutes().size(), 1) << "the manager stays open";
}

TEST_F(ConnectionMgrDlgTest, EditKeepsTheFavouritesNameAndPlace)
{
    store({folder("f1", "Sites"), connection("c1", "core", "f1")});
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    dlg->_onNodeTap("c1");
    act(dlg, &ConnectionMgrDlg::onEdit, [] {
        ConnectionDialog* editor = connection_dialog_test::shownDialog();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->type(), ConnectionDlgType::EDIT_TYPE);
        // The fields are not taken for granted once the editor is shown; typing waits until both
        // can be found.
        ASSERT_TRUE(waitUntil([editor] { return editor->field("Username:") && editor->field("Port:"); }));
        connection_dialog_test::typeInto(editor->field("Username:"), "operator");
        connection_dialog_test::typeInto(editor->field("Port:"), "2222");
        connection_dialog_test::submit(editor);
    });
    EXPECT_EQ(sql("SELECT name || '|' || parentId FROM CONNECTION WHERE _id = 'c1';"), "core|f1");
    // Read back through ConnectionDb, because the sqlite3 command sees the settings only in
    // encrypted form.
    const QList<ConnectionDbData> rows = runSync(app.connectionDb->getAllConnections("alice-id", {}), 15000);
    // Stays at its defaults if c1 is not among the rows, and then the comparisons below fail.
    ConnectionData stored;
    for (const ConnectionDbData& row : rows) {
        if (row.id == "c1") {
            row.saveToConnection(stored);
        }
    }
    EXPECT_EQ(stored.stDeviceSetting.cliSetting.UserName, "operator");
    EXPECT_EQ(stored.stDeviceSetting.cliSetting.SSHPort, 2222);
    EXPECT_EQ(stored.name, "core") << "the dialog names a direct connection after its host, 10.0.0.4";
    const TQNode* node = dlg->treeController().getNode("c1");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->label, "core");
    ConnectionData shown;
    // The node's record must carry the new settings too, since the tree is not the same thing as
    // the table: a stale record there would bring back the old user name.
    node->data.value<ConnectionDbData>().saveToConnection(shown);
    EXPECT_EQ(shown.stDeviceSetting.cliSetting.UserName, "operator");
}

TEST_F(ConnectionMgrDlgTest, FailingNewFolderAndPasteAreLoggedAndShownAndTheDialogStays)
{
    store({folder("f1", "Sites"), connection("c1", "core", "f1")});
    // Created after store(), whose own inserts the trigger would refuse as well.
    sql("CREATE TRIGGER stuck BEFORE INSERT ON CONNECTION BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    ConnectionMgrDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    // Empties the capture, so only lines logged from here on are counted.
    conndb_test::logCapture().take();
    struct Case {
        const char* name;
        QString select;
        QString entry; // of the node's menu; "" = the Paste button after a copy
    };
    for (const Case& c : {Case{"new folder", "f1", "New Folder"}, Case{"paste", "c1", ""}}) {
        dlg->_onNodeTap(c.select);
        if (c.entry.isEmpty()) {
            act(dlg, &ConnectionMgrDlg::onCopy);
            click(dlg->findChild<QToolButton*>("paste"));
        } else {
            for (const TQMenuItem& item : dlg->contextMenuItems(c.select)) {
                if (item.text == c.entry) {
                    // Runs the entry's callback just as choosing it would. The test gets no task
                    // to await, so answer() below does the waiting.
                    item.callback();
                }
            }
        }
        const Box box = answer();
        EXPECT_EQ(box.title, "Error") << c.name;
        EXPECT_TRUE(box.text.contains("disk says no")) << c.name << ": " << box.text.toStdString();
        EXPECT_FALSE(box.text.contains("Exception")) << c.name << ": the failure's text only";
        EXPECT_EQ(openRoutes().size(), 1) << c.name << ": the manager stays";
        // The two rows stored at the start are still the only ones, so neither attempt left
        // anything behind.
        EXPECT_EQ(sql("SELECT COUNT(*) FROM CONNECTION;"), "2") << c.name;
    }
    // The log is written in the background.
    QStringList logged;
    waitUntil([&logged] {
        // take() empties the capture, so the lines found by each poll are added up rather than
        // replaced.
        logged += conndb_test::linesWith(conndb_test::logCapture().take(), "disk says no");
        return logged.size() >= 2;
    });
    // The wait stops at two or more lines; the exact count shows that each failure was logged once
    // and not twice.
    EXPECT_EQ(logged.size(), 2) << logged.join('\n').toStdString();
    for (const QString& line : logged) {
        EXPECT_TRUE(line.contains("[ERROR]")) << line.toStdString();
    }
}


// Another program holds session.db for two seconds at each step: the manager
// opens with its whole tree, and New Connection with a stored name, Paste and
// Rename wait and succeed; nothing stored is lost.
TEST_F(ConnectionMgrDlgTest, ActionsWaitForAnotherProgramsLock)
{
    store({folder("f1", "Sites"), connection("c1", "core", "f1")});
    auto lockFor2s = [] { return std::make_unique<SqliteLockHolder>(ConnectionDb::getDbPath(), 2000); };
    ConnectionMgrDlg* dlg = nullptr;
    {
        // Each step has its own block, so one holder is gone before the next asks for the lock.
        auto holder = lockFor2s();
        // Without a lock really held, the step would pass without having waited for anything.
        ASSERT_TRUE(holder->locked()) << holder->errors().toStdString();
        dlg = open();
        ASSERT_NE(dlg, nullptr);
        const TQNode* sites = dlg->treeController().getNode("f1");
        ASSERT_NE(sites, nullptr) << "the tree was read";
        EXPECT_EQ(labels(sites->children), QStringList{"core"});
    }
    dlg->_onNodeTap("c1");
    act(dlg, &ConnectionMgrDlg::onCopy);
    {
        auto holder = lockFor2s();
        ASSERT_TRUE(holder->locked());
        act(dlg, &ConnectionMgrDlg::onPaste);
    }
    {
        auto holder = lockFor2s();
        ASSERT_TRUE(holder->locked());
        ConnectionData data;
        data.isLocal = true;
        data.name = QStringLiteral("core");
        data.stDeviceSetting.hostname = QStringLiteral("192.0.2.9");
        // c1 is still selected, so the connection goes into f1. There "core" and the pasted
        // "core(1)" score 0 and 1, which makes this one "core(2)".
        runSync(dlg->addNewConnection(data), 30000);
    }
    {
        auto holder = lockFor2s();
        ASSERT_TRUE(holder->locked());
        rename(dlg, "c1", "core west");
    }
    // "core west" sorts first because a space comes before an opening bracket. Renaming c1 leaves
    // the numbered copies as they are.
    EXPECT_EQ(rowsOf("parentId = 'f1'"), (QStringList{"core west", "core(1)", "core(2)"}));
    const TQNode* sites = dlg->treeController().getNode("f1");
    ASSERT_NE(sites, nullptr);
    EXPECT_EQ(labels(sites->children), (QStringList{"core west", "core(1)", "core(2)"}));
}

// Rows the tree does not show still hold their names: a device of a domain
// the user does not know now and a row that cannot be read. Paste and New
// Connection with such a name store a new name and keep the row.
class ConnectionMgrDlgDomainsTest : public view_test::ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        runSync(app.connectionDb->initSqlite(), 15000);
        sql(QStringLiteral("DELETE FROM CONNECTION;"));
        // The server offers a single tenant with the single domain D1, so a device stored under
        // any other domain belongs to one the user does not know.
        server->set(QStringLiteral("tenants"),
                    QJsonArray{QJsonObject{{"ID", "T1"},
                                           {"name", "Tenant One"},
                                           {"domains", QJsonArray{QJsonObject{{"guid", "D1"}, {"name", "Core"}}}}}});
        runSync(app.domainMgr->loadTenants(app.web));
        // The test rests on D1 being the only known domain, so this is made sure of before
        // anything is stored.
        ASSERT_EQ(app.domainMgr->getAllDomainIds(), QStringList{"D1"});
        MessageBox::homeContext = window.get();
    }
    void TearDown() override
    {
        closeLayers();
        // Emptying the list and loading it again makes the domain manager forget D1, so later
        // tests do not inherit it. This has to come before the base class's TearDown, while its
        // server can still answer.
        server->set(QStringLiteral("tenants"), QJsonArray{});
        runSync(app.domainMgr->loadTenants(app.web));
        ServerViewTest::TearDown();
    }
    // Builds a device record tied to a domain, in contrast to connection(), which sets no domain.
    // The id and folder are again set after loading.
    static ConnectionDbData device(const QString& id, const QString& name, const QString& parentId,
                                   const QString& domainId)
    {
        ConnectionData data;
        data.isLocal = false;
        data.name = name;
        data.domainId = domainId;
        data.stDeviceSetting.hostname = name;
        ConnectionDbData record;
        record.loadFromConnection(data);
        record.id = id;
        record.parentId = parentId;
        return record;
    }

    std::optional<QCoro::Task<std::optional<ConnectionDbData>>> chosen;
};

TEST_F(ConnectionMgrDlgDomainsTest, PasteAndNewConnectionKeepRowsTheTreeDoesNotShow)
{
    // Both devices are in the same folder, but D9 is not among the loaded domains, so only "Core"
    // can be shown.
    store({folder("f1", "Sites"), device("c-shown", "Core", "f1", "D1"), device("c-hidden", "Edge", "f1", "D9")});
    // Inserted directly, because a save through ConnectionDb would write a readable record. The
    // values follow the column order of the table.
    sql(QStringLiteral("INSERT INTO CONNECTION VALUES ('c-bad', 'f1', 'Core(1)', '', 'KLDevice', "
                       "'encrypted:bm90IGEgcmVjb3Jk');"));
    // Taken before the manager opens, so that changes made by loading the tree would show up as
    // well.
    const QString before = sql(QStringLiteral("SELECT _id || '|' || name || '|' || data FROM CONNECTION ORDER BY _id;"));

    chosen.emplace(ConnectionMgrDlg::show(window.get()));
    ConnectionMgrDlg* dlg = nullptr;
    ASSERT_TRUE(waitUntil([&dlg] {
        for (DialogRoute* route : openRoutes()) {
            if (auto* found = route->findChild<ConnectionMgrDlg*>()) {
                dlg = found;
            }
        }
        return dlg && dlg->loaded();
    }));
    const TQNode* sites = dlg->treeController().getNode("f1");
    ASSERT_NE(sites, nullptr) << "the tree was read";
    // Of the three rows stored in f1, the tree shows one. The other two names are known only to
    // the database.
    EXPECT_EQ(labels(sites->children), QStringList{"Core"});

    dlg->_onNodeTap("c-shown");
    runSync(dlg->onCopy());
    // Judged by the tree alone, the copy would become "Core(1)", a name the unreadable row already
    // holds. Counting the stored names gives scores 0 and 1, hence "Core(2)".
    runSync(dlg->onPaste(), 15000);
    ConnectionData edge;
    edge.isLocal = true;
    edge.name = QStringLiteral("Edge");
    edge.stDeviceSetting.hostname = QStringLiteral("192.0.2.10");
    // "Edge" looks free in the tree, but the hidden device holds it, so the new connection must be
    // stored as "Edge(1)".
    runSync(dlg->addNewConnection(edge), 15000);

    QStringList names = sql(QStringLiteral("SELECT name FROM CONNECTION WHERE parentId = 'f1' ORDER BY name;"))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(names, (QStringList{"Core", "Core(1)", "Core(2)", "Edge", "Edge(1)"}));
    // Selecting by the original ids leaves out the two new rows. With the data column included,
    // overwriting a row under its old name would be noticed too.
    const QString after = sql(QStringLiteral(
        "SELECT _id || '|' || name || '|' || data FROM CONNECTION WHERE _id IN ('f1', 'c-shown', 'c-hidden', 'c-bad') "
        "ORDER BY _id;"));
    EXPECT_EQ(after, before) << "the rows that were there are unchanged";
}

} // namespace
