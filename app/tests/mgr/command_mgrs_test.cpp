// Full-command matching, the command filter and the show-command rule; the
// loaders against the fake server.

#include "mgr/command_mgrs.h"
#include "net/records_env.h"
#include "util/config.h"
#include "util/file_sys.h"
#include "widget/kit_test_support.h"
#include "widget/message_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

using records_test::RecordsTest;
using testing_support::runSync;

namespace {

// The raw text is the upper-cased command. The command of a result is filled with typed words, so
// two definitions can give the same cmd, and the raw text then shows which one was picked. An
// empty type list means every device type.
FullCmdInfo def(const QString& cmd, CommandModeType mode = CommandModeType::showCommand, QList<int> types = {})
{
    FullCmdInfo info;
    info.cmd = cmd;
    info.cmdRaw = cmd.toUpper();
    info.mode = mode;
    // Has to be read before the list is moved from on the next line.
    info.isAllDevcieType = types.isEmpty();
    info.deviceTypes = std::move(types);
    return info;
}

// A definition as the server sends it, where the device types are one string and not a list. It is
// valid for all types, so the sub-type in a lookup only has to be positive.
QJsonObject defJson(const QString& cmd, int mode = 1)
{
    return {{"cmd", cmd}, {"cmdRaw", cmd}, {"mode", mode}, {"isAllDevcieType", true}, {"deviceTypes", ""}};
}

// A definition fits when it has as many words as the typed text and each typed word begins the
// word at its place; a word with a dollar sign takes whatever was typed. Among those that fit the
// best score wins, and on a tie the earlier in the list.
TEST(FullCmdMgrTest, GetFullCmdPicksTheBestDefinition)
{
    // The text is split at single spaces without dropping empty parts. "show  version" gives
    // "show", "" and "version": three words, so it misses "show version" but fits "show $x
    // version", where the empty word fills $x. For the same reason a trailing space adds a word
    // and the lookup finds nothing.
    const struct {
        const char* name;
        QList<FullCmdInfo> defs;
        QString tenant;
        QString typed;
        int subType;
        std::optional<QString> cmd; // none: no definition
        // Expected as defined, with placeholders unfilled. For "show version" against "show $x"
        // and "show version" the command is the same either way, and only "SHOW $X" proves that
        // the first was kept.
        QString cmdRaw;
    } rows[] = {
        {"score tie: first in list", {def("show version"), def("show verbose")}, "t", "sh ver", 1, "show version", "SHOW VERSION"},
        {"tie, other order", {def("show verbose"), def("show version")}, "t", "sh ver", 1, "show verbose", "SHOW VERBOSE"},
        {"prefix of one only", {def("shell version"), def("show version")}, "t", "show ver", 1, "show version", "SHOW VERSION"},
        {"full words score higher", {def("show versions"), def("show version")}, "t", "show version", 1, "show version", "SHOW VERSION"},
        {"equal score keeps the first", {def("show $x"), def("show version")}, "t", "show version", 1, "show version", "SHOW $X"},
        {"placeholder takes lower-cased word", {def("show interface $intf")}, "t", "SH INT Gi0/1", 1, "show interface gi0/1", "SHOW INTERFACE $INTF"},
        {"doubled space: three words", {def("show version")}, "t", "show  version", 1, std::nullopt, {}},
        {"doubled space meets placeholder", {def("show version"), def("show $x version")}, "t", "show  version", 1, "show  version", "SHOW $X VERSION"},
        {"empty typed word prefixes any word", {def("show ip route")}, "t", "show  route", 1, "show ip route", "SHOW IP ROUTE"},
        {"trailing space not trimmed", {def("show version")}, "t", "show version ", 1, std::nullopt, {}},
        {"leading space matches placeholder", {def("$a show")}, "t", " show", 1, " show", "$A SHOW"},
        {"sub-type 0", {def("show version")}, "t", "show version", 0, std::nullopt, {}},
        {"sub-type -1", {def("show version")}, "t", "show version", -1, std::nullopt, {}},
        {"empty tenant", {def("show version")}, "", "show version", 1, std::nullopt, {}},
        {"empty command", {def("show version")}, "t", "", 1, std::nullopt, {}},
        {"unknown tenant", {def("show version")}, "other", "show version", 1, std::nullopt, {}},
        {"device type listed", {def("show version", CommandModeType::showCommand, {3, 5})}, "t", "show version", 5, "show version", "SHOW VERSION"},
        {"device type not listed", {def("show version", CommandModeType::showCommand, {3, 5})}, "t", "show version", 4, std::nullopt, {}},
        {"typed word longer", {def("show ver")}, "t", "show version", 1, std::nullopt, {}},
    };
    conndb_test::setUpApp();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FullCmdMgr mgr;
        // Stored under "t" in every row, so rows with another or an empty tenant test the lookup
        // and not the storing.
        mgr.setFullCmdList("t", row.defs);
        const std::optional<FullCmdInfo> found = mgr.getFullCmd(row.tenant, row.typed, row.subType);
        // Checked for both outcomes before the value is read, since a row without a command must
        // find nothing at all.
        ASSERT_EQ(found.has_value(), row.cmd.has_value());
        if (found) {
            EXPECT_EQ(found->cmd, *row.cmd);
            EXPECT_EQ(found->cmdRaw, row.cmdRaw);
        }
    }
}

// Changes on either side of the manager must not reach its cache: neither the caller's list after
// storing nor a returned result may alter what the next lookup gives.
TEST(FullCmdMgrTest, ResultAndCacheAreSeparate)
{
    conndb_test::setUpApp();
    FullCmdMgr mgr;
    QList<FullCmdInfo> list{def("show interface $intf", CommandModeType::unknown, {7})};
    mgr.setFullCmdList("t", list);
    // Were the list shared, the lookup below would find "changed" or nothing.
    list[0].cmd = "changed";
    list.clear();

    std::optional<FullCmdInfo> first = mgr.getFullCmd("t", "show int gi0/1", 7);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cmd, "show interface gi0/1");
    // The words are filled in along with the command, so the third is the typed "gi0/1" and not
    // the placeholder.
    EXPECT_EQ(first->words, (QStringList{"show", "interface", "gi0/1"}));
    EXPECT_EQ(first->mode, CommandModeType::unknown);
    EXPECT_EQ(first->deviceTypes, QList<int>{7});
    // Damages the result on purpose. The next lookup types gi0/2 and must get exactly that, which
    // also shows that gi0/1 was not written over the placeholder in the cache.
    first->words[0] = "x";

    const std::optional<FullCmdInfo> second = mgr.getFullCmd("t", "show int gi0/2", 7);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cmd, "show interface gi0/2");
}

// Writes the lists directly, with no trimming or change of case, so the tests see how the filter
// treats items exactly as given.
void setFilter(LimitCmdMgr& mgr, QStringList startWith, QStringList include, QStringList exclude)
{
    mgr.startWith = std::move(startWith);
    mgr.include = std::move(include);
    mgr.exclude = std::move(exclude);
}

// The command is lower-cased and the items are not, so an item with a capital cannot match: "Show
// run" becomes "show run", which does not start with "Show". An exclude match refuses even what
// another list accepts.
TEST(LimitCmdMgrTest, IsUnknownCmdKeepsItemsAsStored)
{
    // With all lists empty everything is accepted, but one filled list is enough to require a
    // match. An exclude list alone therefore refuses "show run" too, as nothing accepts it. An
    // empty item is part of any text: among the start or include items it accepts all, among the
    // excludes it refuses all.
    const struct {
        const char* name;
        QStringList startWith, include, exclude;
        QString command;
        // True means that the command is refused.
        bool unknown;
    } rows[] = {
        {"no filter accepts", {}, {}, {}, "reload", false},
        {"start match, lower-cased command", {"show"}, {}, {}, "Show Run", false},
        {"leading space not trimmed", {"show"}, {}, {}, " show run", true},
        {"no match", {"show"}, {}, {}, "reload", true},
        {"include", {}, {"display"}, {"display current"}, "display version", false},
        {"exclude wins", {}, {"display"}, {"display current"}, "display current-configuration", true},
        {"exclude wins over start", {"show"}, {}, {"run"}, "show run", true},
        {"only exclude, not excluded", {}, {}, {"reload"}, "show run", true},
        {"empty start item accepts all", {"show", ""}, {}, {}, "reload", false},
        {"empty include item accepts all", {}, {""}, {}, "reload", false},
        {"empty exclude item refuses all", {"show"}, {}, {""}, "show run", true},
        {"upper-case item never matches", {"Show"}, {}, {}, "Show run", true},
        {"upper-case exclude never matches", {"show"}, {}, {"RUN"}, "show run", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LimitCmdMgr mgr;
        setFilter(mgr, row.startWith, row.include, row.exclude);
        EXPECT_EQ(mgr.isUnknownCmd(row.command), row.unknown);
    }
}

// The order of the message is fixed as include, start, exclude, whatever the order of the fields.
// Items are joined by commas inside one pair of quotes.
TEST(LimitCmdMgrTest, RuleMessageListsTheFilledLists)
{
    const QString head = "Each CLI command must meet either one of the following requirements:\n";
    // A list counts as filled when it has an item, even an empty one: {""} still gives a line with
    // empty quotes, while an empty list gives none and the head stands alone.
    const struct {
        const char* name;
        QStringList startWith, include, exclude;
        QString text;
    } rows[] = {
        {"nothing", {}, {}, {}, head},
        {"only exclude", {}, {}, {"reload", "conf t"}, head + "- excludes \"reload,conf t\"\n"},
        {"all three in fixed order", {"show", "display"}, {"ping"}, {""},
         head + "- include \"ping\"\n- start with \"show,display\"\n- excludes \"\"\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LimitCmdMgr mgr;
        setFilter(mgr, row.startWith, row.include, row.exclude);
        EXPECT_EQ(mgr.makeRuleMessage(), row.text);
    }
}

// A definition that is found decides by its mode alone; the filter is asked when there is none.
TEST(LimitCmdMgrTest, ShowCommandRule)
{
    conndb_test::setUpApp();
    FullCmdMgr fullCmds;
    // The modes are set against the filter on purpose. The filter accepts "show version" but its
    // definition says unknown; it refuses "reload" but the definition says show command. Each
    // answer thus tells which of the two decided.
    fullCmds.setFullCmdList("t", {def("show version", CommandModeType::unknown), def("reload", CommandModeType::showCommand)});
    LimitCmdMgr limit;
    setFilter(limit, {"show"}, {}, {});
    // The last two rows repeat commands that have a definition but make the lookup fail, by an
    // empty tenant or sub-type 0. The answers turn round: "show version" becomes a show command
    // and "reload" does not.
    const struct {
        const char* name;
        QString tenant;
        QString command;
        int subType;
        bool show;
    } rows[] = {
        {"definition's mode wins over filter", "t", "show version", 1, false},
        {"definition's mode wins over refusal", "t", "reload", 1, true},
        {"no definition: filter", "t", "show clock", 1, true},
        {"no tenant: filter only", "", "show version", 1, true},
        {"sub-type 0: filter only", "t", "reload", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isShowCommand(fullCmds, limit, row.tenant, row.command, row.subType), row.show);
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CommandMgrsServerTest : public RecordsTest {};

// A query returns no value on success and the error text on failure. A failed query must leave the
// stored definitions usable, so that a busy server does not take away commands that were known
// before.
TEST_F(CommandMgrsServerTest, FullCmdQueryStoresAndKeepsOnFailure)
{
    FullCmdMgr mgr;
    // Nothing has been loaded for the tenant yet, so the later find can only come from the query.
    EXPECT_FALSE(mgr.getFullCmd("tenant-7", "show version", 1));

    server->set("fullCmds", QJsonArray{defJson("show version")});
    auto load = mgr.query(web.get(), "tenant-7");
    EXPECT_EQ(runSync(std::move(load)), std::nullopt);
    QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "query full cmd of tenant tenant-7"));
    EXPECT_TRUE(logged(lines, "set full cmd to mgr, count 1"));
    ASSERT_TRUE(mgr.getFullCmd("tenant-7", "sh ver", 1));

    // From here on the same request fails, with a text that has to come back in the returned
    // error.
    answerError("FullCmd/GetAll", "tenant busy");
    auto failing = mgr.query(web.get(), "tenant-7");
    const std::optional<QString> error = runSync(std::move(failing));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains("tenant busy")) << error->toStdString();
    EXPECT_TRUE(logged(logLines(), "get full cmd fail"));
    // The same short form as before is looked up, so the check covers the matching on the old list
    // and not just its presence.
    const std::optional<FullCmdInfo> kept = mgr.getFullCmd("tenant-7", "sh ver", 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->cmd, "show version");
}

// Replies are stored in the order they arrive and not in the order they were asked for, so a late
// answer to an older request replaces a newer one.
TEST_F(CommandMgrsServerTest, FullCmdLastReplyWins)
{
    FullCmdMgr mgr;
    // The first request's reply is held back until the second has been stored;
    // the second is sent only once the server has the first.
    server->override({{"path", ".*FullCmd/GetAll"},
                      {"times", 1},
                      {"delayMs", 1500},
                      {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}},
                                           {"data", QJsonArray{defJson("show late")}}}}});
    // The second request gets this list, because the delayed answer above is given a single time.
    server->set("fullCmds", QJsonArray{defJson("show early")});
    auto slow = mgr.query(web.get(), "t");
    // Without this wait the second request could reach the server first and take the delayed
    // answer itself.
    ASSERT_TRUE(testing_support::waitUntil([] { return server->requests("FullCmd/GetAll").size() == 1; }));
    auto fast = mgr.query(web.get(), "t");
    EXPECT_EQ(runSync(std::move(fast)), std::nullopt);
    // Checked before the slow query is awaited, while its reply is still held back.
    ASSERT_TRUE(mgr.getFullCmd("t", "show early", 1));
    EXPECT_EQ(runSync(std::move(slow)), std::nullopt);
    // The late reply replaces the tenant's list as a whole; a merge would still find "show early".
    EXPECT_FALSE(mgr.getFullCmd("t", "show early", 1));
    EXPECT_TRUE(mgr.getFullCmd("t", "show late", 1));
}

TEST_F(CommandMgrsServerTest, LimitQueryReplacesAllListsAndKeepsOnFailure)
{
    LimitCmdMgr mgr;
    EXPECT_FALSE(mgr.isUnknownCmd("reload"));

    // Each list comes as one string split at commas. "show," gives "show" and an empty item, which
    // is kept and would accept every command. The capital in "Run" is kept as well.
    server->set("cliFilter", QJsonObject{{"startWith", "show,"}, {"include", "ping"}, {"exclude", "Run"}});
    auto load = mgr.query(web.get());
    EXPECT_EQ(runSync(std::move(load)), std::nullopt);
    EXPECT_TRUE(logged(logLines(), "query limit cmd"));
    EXPECT_EQ(mgr.startWith, (QStringList{"show", ""}));
    EXPECT_EQ(mgr.include, QStringList{"ping"});
    EXPECT_EQ(mgr.exclude, QStringList{"Run"});

    answerError("CLICommandFilter", "no setting");
    auto failing = mgr.query(web.get());
    const std::optional<QString> error = runSync(std::move(failing));
    ASSERT_TRUE(error);
    EXPECT_TRUE(logged(logLines(), "get limit command fail"));
    // The lists from the first query survive the failure, the empty item included; clearing them
    // would turn the filter off.
    EXPECT_EQ(mgr.startWith, (QStringList{"show", ""}));
    EXPECT_EQ(mgr.exclude, QStringList{"Run"});
}

} // namespace

namespace {

// What Python's configparser reads from the user's ini file.
QString iniValue(const QString& section, const QString& key)
{
    const QString script = QStringLiteral(
        "import configparser, sys\n"
        "path, section, key = sys.stdin.read().split('\\n')\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.read(path, encoding='utf-8')\n"
        "print(c.get(section, key, fallback='<none>'), end='')\n");
    const auto out = testing_support::runPython(script, (app.fileSys->getConfigFile() + '\n' + section + '\n' + key).toUtf8());
    // A text and not an empty string, so that a failed run shows up in the comparison as what it
    // is.
    return out ? QString::fromUtf8(*out) : QStringLiteral("<python3 missing>");
}

// Each test starts without an ini file and without the default log folder, so what exists
// afterwards was made by the manager under test.
class ExecutionLogMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conndb_test::setUpApp();
        // The file goes before the configuration is initialised; otherwise the values of the test
        // before would be read back in.
        QFile::remove(app.fileSys->getConfigFile());
        QDir(ExecutionLogMgr::getDefaultLogFolder()).removeRecursively();
        app.config->init();
    }
};

TEST_F(ExecutionLogMgrTest, NoIniGivesOffAndTheDefaultFolderOnFirstRequest)
{
    ExecutionLogMgr mgr;
    // Shows that the folder is made by the request for it below, not by creating the manager.
    EXPECT_FALSE(QFileInfo::exists(ExecutionLogMgr::getDefaultLogFolder()));
    EXPECT_FALSE(mgr.getEnableExecutionLog());
    EXPECT_EQ(mgr.getExecutionLogFolder(), QDir(app.fileSys->getUserDataDir()).filePath("cli_log"));
    EXPECT_TRUE(QFileInfo(ExecutionLogMgr::getDefaultLogFolder()).isDir());

    // Read once: a later change of the file behind its back is not seen.
    app.config->setEnableExecutionLog(true);
    app.config->setExecutionFolder("/elsewhere");
    // Both values were asked for above and are kept from then on. A manager that had not been
    // asked yet would read the new ones.
    EXPECT_FALSE(mgr.getEnableExecutionLog());
    EXPECT_EQ(mgr.getExecutionLogFolder(), ExecutionLogMgr::getDefaultLogFolder());
}

// The folder is stored together with the switch only when logging is turned on. Turning it off
// writes the switch alone and drops a folder edited in the same setting.
TEST_F(ExecutionLogMgrTest, SettingsAreWrittenAndTheFolderOnlyWhenSwitchedOn)
{
    QTemporaryDir chosen;
    const QString folder = chosen.filePath("logs/a");
    ExecutionLogMgr mgr;
    const ExecutionLogSetting start = mgr.getSetting();
    EXPECT_FALSE(start.enabled);
    EXPECT_EQ(start.folder, ExecutionLogMgr::getDefaultLogFolder());

    // Neither "logs" nor "a" exists, so the whole path has to be made.
    mgr.applySetting({true, folder});
    EXPECT_EQ(iniValue("terminalView", "log.auto.save"), "1");
    EXPECT_EQ(iniValue("cli_log", "export_folder"), folder);
    EXPECT_EQ(mgr.getExecutionLogFolder(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    mgr.applySetting({false, chosen.filePath("edited")});
    EXPECT_EQ(iniValue("terminalView", "log.auto.save"), "0");
    // Still the first folder: "edited" came with the switch off and was not stored.
    EXPECT_EQ(iniValue("cli_log", "export_folder"), folder);
    EXPECT_FALSE(mgr.getEnableExecutionLog());

    // A fresh manager reads what was stored.
    ExecutionLogMgr next;
    // The manager above may answer from memory, so a second one is needed to show that the folder
    // came from the file.
    EXPECT_EQ(next.getExecutionLogFolder(), folder);
}

// A folder that cannot be made must not leave the user without logs: the default folder is made
// and returned in its place.
TEST_F(ExecutionLogMgrTest, UncreatableFolderLogsAndFallsBack)
{
    app.config->setExecutionFolder("/proc/no/such/folder");
    ExecutionLogMgr mgr;
    // Drops the lines logged so far, so that an error found below stems from this request.
    conndb_test::logCapture().take();
    EXPECT_EQ(mgr.getExecutionLogFolder(), ExecutionLogMgr::getDefaultLogFolder());
    EXPECT_TRUE(QFileInfo(ExecutionLogMgr::getDefaultLogFolder()).isDir());
    const QStringList lines = conndb_test::logCapture().take();
    EXPECT_FALSE(conndb_test::linesWith(lines, "[ERROR]").isEmpty()) << lines.join('\n').toStdString();
    EXPECT_TRUE(kit_test::closeOpenLayers()) << "the warning that tells of the fallback";
}

// A folder that exists but takes no file (/proc refuses even root) gives way
// to cli_log as one that cannot be made does; the setting is kept and the
// user is told, once in a run.
TEST_F(ExecutionLogMgrTest, UnwritableFolderFallsBackAndTellsOnce)
{
    // The warning needs a window to appear in, which is why one is shown and set as the home
    // context before the folder is asked for.
    auto window = kit_test::shownWindow();
    MessageBox::homeContext = window.get();
    app.config->setExecutionFolder("/proc");
    ExecutionLogMgr mgr;
    conndb_test::logCapture().take();
    EXPECT_EQ(mgr.getExecutionLogFolder(), ExecutionLogMgr::getDefaultLogFolder());
    // The box comes up through the event loop and not within the getter, so it has to be waited
    // for.
    DialogRoute* box = kit_test::waitForRoutes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(kit_test::titleOf(box), QStringLiteral("Warning"));
    EXPECT_EQ(kit_test::textOf(box), QStringLiteral("The execution log folder /proc cannot be used. Execution logs are "
                                                    "stored in %1 instead.")
                                         .arg(ExecutionLogMgr::getDefaultLogFolder()));
    kit_test::click(kit_test::buttonOf(box, QStringLiteral("OK")));
    // Faded out too, before the window goes at the test's end.
    ASSERT_TRUE(kit_test::closeOpenLayers());
    const QStringList logged = conndb_test::linesWith(conndb_test::logCapture().take(),
                                                      "execution log folder cannot be written: /proc");
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains("[ERROR]"));
    // The fallback is not written back: the user's choice stays in the file although another
    // folder is in use.
    EXPECT_EQ(iniValue("cli_log", "export_folder"), "/proc");

    // Setting the same folder again makes the manager try it again. It falls back as before, but
    // the warning has already been given.
    mgr.setExecutionLogFolder("/proc");
    EXPECT_EQ(mgr.getExecutionLogFolder(), ExecutionLogMgr::getDefaultLogFolder());
    // Gives a second box the chance to open; without it the check below could pass just because
    // the box had not come up yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(kit_test::openRoutes().isEmpty()) << "told once";
    // The window is destroyed when the test ends, and the pointer to it must not outlive it.
    MessageBox::homeContext = nullptr;
}

TEST(BatchCommandMgrTest, HistoryTargetsAndNotification)
{
    BatchCommandMgr mgr;
    int notified = 0;
    // Counts the signal over the whole test: switching the mode on notifies, while changing the
    // targets does not.
    QObject::connect(&mgr, &BatchCommandMgr::changed, [&notified] { ++notified; });
    EXPECT_FALSE(mgr.enable);
    EXPECT_TRUE(mgr.allConnection);
    mgr.setEnable(true);
    EXPECT_TRUE(mgr.enable);
    EXPECT_EQ(notified, 1);

    // Set directly on the fields, so that the two calls after it show just what setAllConnection
    // does: false leaves the selection alone, true empties it.
    mgr.allConnection = false;
    mgr.selectedConnections = {"a", "b"};
    mgr.setAllConnection(false);
    EXPECT_EQ(mgr.selectedConnections, (QStringList{"a", "b"}));
    mgr.setAllConnection(true);
    EXPECT_TRUE(mgr.selectedConnections.isEmpty());
    EXPECT_EQ(notified, 1);

    // The rows run on one manager, so each history includes what the rows before it left. A text
    // is trimmed and then compared with the last entry only: "show run" is added again once "show
    // clock" stands between.
    const struct {
        const char* name;
        QString text;
        QStringList history;
    } sends[] = {
        {"empty ignored", "", {}},
        {"blank ignored", "   ", {}},
        {"trimmed", " show run ", {"show run"}},
        {"equal neighbour ignored", "show run", {"show run"}},
        {"new", "show clock", {"show run", "show clock"}},
        {"earlier entry again", "show run", {"show run", "show clock", "show run"}},
    };
    for (const auto& row : sends) {
        SCOPED_TRACE(row.name);
        mgr.addHistorySent(row.text);
        EXPECT_EQ(mgr.historySent, row.history);
        // After each call, ignored ones included, the index stands one past the last entry, where
        // no old command is selected.
        EXPECT_EQ(mgr.historyIndex, row.history.size());
    }

    // The history holds three entries here, so 0 to 3 are valid, 3 being the place after the last.
    // Other values are ignored and not clamped: -1 leaves the 1 set before it, and 4 leaves the 3.
    const struct {
        int index;
        int kept;
    } indexes[] = {{1, 1}, {-1, 1}, {3, 3}, {4, 3}, {0, 0}};
    for (const auto& row : indexes) {
        mgr.setHistoryIndex(row.index);
        EXPECT_EQ(mgr.historyIndex, row.kept) << "index " << row.index;
    }
}

} // namespace
