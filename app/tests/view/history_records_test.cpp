// The command history dialog and the CLI record browser with its output
// viewer, on sessions made of data only, with cmdhis.db and the fake server.

#include "view/server_view_env.h"

#include "mgr/command_mgrs.h"
#include "mgr/local_cmd_db.h"
#include "view/cli_record_page.h"
#include "view/device_type_view.h"
#include "view/full_cmd_edit_page.h"
#include "view/history_page.h"
#include "view/home_menu_bar.h"
#include "widget/manual_timer.h"
#include "widget/text_editing_controller.h"
#include "widget/tq/tq_text_field.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

using namespace view_test;

namespace {

// Builds a record whose age depends only on n: a larger n is newer, so the expected order in the
// tests can be read from the calls. dataSize is taken from data and stays in step with it.
LocalCmd record(const QString& table, const QString& text, int n, const QString& data = QStringLiteral("out"))
{
    // The base is in microseconds and n counts whole seconds, so n = 2 lies exactly one second
    // after n = 1. The LL suffix keeps the product in 64 bits for any int n.
    LocalCmd cmd(table, HistoryClock::fromMicros(1'700'000'000'000'000LL + n * 1'000'000LL));
    cmd.command = text;
    cmd.data = data;
    cmd.dataSize = data.size();
    return cmd;
}

// The day is padded to two digits, so 3 becomes 2024-03-03T10:00:00Z and the text stays a valid
// ISO date. The id inside location is what ties an entry to its output in baselineData.
QJsonObject historyEntry(int day, const QString& command, int id)
{
    return {{"command", command},
            {"executeTime", QString("2024-03-%1T10:00:00Z").arg(day, 2, 10, QLatin1Char('0'))},
            {"tags", QJsonArray{}},
            {"location", QJsonObject{{"id", id}}}};
}

// The save dialog's answer, at once.
QCoro::Task<QString> ready(QString path)
{
    // The path is taken by value, so the coroutine keeps its own copy and a caller that changes
    // its string afterwards does not alter this answer.
    co_return path;
}

// Every test starts with one data-only connection and one defined command, "show version". Records
// are stored under the connection's unique id, and the pages are given the same id, which is how
// they find them.
class HistoryRecordsTest : public ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        testing_support::runSync(app.localCmdDb->init(), 10000);
        app.fullCmdMgr->setFullCmdList(QStringLiteral("T1"), {definition(QStringLiteral("show version"))});
        connection = testing_support::DataConnections::add(deviceData());
        table = connection->connectionData.uniqueId();
    }
    void TearDown() override
    {
        // The pages were built on the window, so they are destroyed before the base class tears
        // its own things down.
        pages.clear();
        // This factory and the save dialog below are static and outlive the test. One test ties
        // them to its local clock and variables, so they are cleared before another test can call
        // into them.
        ViewCommandPage::timerFactory() = {};
        HomeMenuBar::setSaveFileDialogForTests({});
        ServerViewTest::TearDown();
    }
    void store(const QList<LocalCmd>& list)
    {
        for (const LocalCmd& cmd : list) {
            testing_support::runSync(app.localCmdDb->saveCommand(cmd));
        }
    }
    // Opens the page and waits until its first load has ended, so tests can read it straight away.
    // The fixture owns the page; the returned pointer is good until TearDown clears the list.
    HistoryPage* history(const QString& command)
    {
        auto page = std::make_unique<HistoryPage>(command, table, window.get());
        page->show();
        HistoryPage* raw = page.get();
        waitUntil([raw] { return raw->loaded(); });
        pages.push_back(std::move(page));
        return raw;
    }
    CliRecordPage* records()
    {
        auto page = std::make_unique<CliRecordPage>(table, window.get());
        page->show();
        CliRecordPage* raw = page.get();
        waitUntil([raw] { return raw->loaded(); });
        pages.push_back(std::move(page));
        return raw;
    }

    Connection* connection = nullptr;
    QString table;
    // Held as QWidget so that both kinds of page fit in one list; the virtual destructor of
    // QWidget makes deleting them through it correct.
    std::vector<std::unique_ptr<QWidget>> pages;
};

// "show interfaces" is not among the stored commands, so the selection falls to row 0. That is
// "show version", since n = 2 is newer than n = 1.
TEST_F(HistoryRecordsTest, HistoryOpensOnTheNewestCommandWhenTheGivenOneWasNeverRecorded)
{
    store({record(table, "show clock", 1), record(table, "show version", 2)});
    // The days are given as 1, 3, 2, so a page that kept this order would fail the newest-first
    // check.
    server->set("baselines", QJsonArray{historyEntry(1, "show version", 1), historyEntry(3, "show version", 3),
                                        historyEntry(2, "show version", 2)});
    // Outputs are keyed by the JSON text of an entry's location. Id 3 has text and id 1 has an
    // empty output, for the two taps further down.
    server->set("baselineData", QJsonObject{{R"({"id":3})", "newest output"}, {R"({"id":1})", ""}});
    HistoryPage* page = history(QStringLiteral("show interfaces"));
    ASSERT_EQ(page->commandList(), (QStringList{"show version", "show clock"}));
    EXPECT_EQ(page->selectedCommandIndex(), 0);
    ASSERT_EQ(page->historyList().size(), 3);
    EXPECT_GT(page->historyList().at(0).time, page->historyList().at(1).time) << "newest first";
    const QJsonObject body = bodyOf(requests("CliCommandSummary").last()).toObject();
    EXPECT_EQ(body["name"].toString(), "show version");
    EXPECT_EQ(body["timeAround"].toObject()["pageSize"].toInt(), 1005);
    EXPECT_FALSE(page->compareButton()->isEnabled());

    // Row 0 is day 3, so its location selects "newest output". Row 2, tapped later, is day 1 and
    // leads to the empty one.
    RunningVoid loading(page->onTapHistoryList(0));
    ASSERT_TRUE(loading.finish());
    EXPECT_EQ(page->shownText(), "newest output");
    EXPECT_TRUE(page->compareButton()->isEnabled());

    // An entry with an empty output: "No Data", nothing to compare.
    RunningVoid empty(page->onTapHistoryList(2));
    ASSERT_TRUE(empty.finish());
    EXPECT_EQ(page->shownText(), "No Data");
    EXPECT_FALSE(page->compareButton()->isEnabled());
}

TEST_F(HistoryRecordsTest, HistoryWithoutEntriesOrCommands)
{
    // The two kinds of empty differ: a recorded command is asked about once and gets a "No
    // History" row, while without commands there is nothing to ask, so no request, no row and no
    // text.
    const struct {
        const char* name;
        QList<LocalCmd> stored;
        QStringList rows;
        int requests;
        QString shown;
    } rows[] = {
        {"a command without server entries", {record(table, "show clock", 1)}, {"No History"}, 1, "No Data"},
        {"no recorded commands", {}, {}, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Init runs again in each round because the second row needs a store without the "show
        // clock" saved by the first.
        testing_support::runSync(app.localCmdDb->init(), 10000);
        // The request log is cleared so that the count below belongs to this row alone; the second
        // row expects 0 after the first has sent one.
        server->command({{"cmd", "reset-log"}});
        store(row.stored);
        HistoryPage* page = history(QStringLiteral("show clock"));
        EXPECT_EQ(page->historyRows(), row.rows);
        EXPECT_EQ(requests("CliCommandSummary").size(), row.requests);
        EXPECT_EQ(page->shownText(), row.shown);
        EXPECT_FALSE(page->compareButton()->isEnabled());
    }
}

TEST_F(HistoryRecordsTest, HistoryFailuresAreShownWithTheServersText)
{
    store({record(table, "show clock", 1)});
    // The failure has to be armed before the page is opened, because opening it already sends the
    // summary request.
    failNext("CliCommandSummary", "History is asleep.");
    HistoryPage* page = history(QStringLiteral("show clock"));
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(boxes.at(0).contains("Failed to query the command history list.")) << boxes.at(0).toStdString();
    EXPECT_TRUE(boxes.at(0).contains("History is asleep.")) << boxes.at(0).toStdString();
    // "No History" means the server answered with nothing. A failed query leaves the list without
    // rows, so the two cases stay distinguishable.
    EXPECT_TRUE(page->historyRows().isEmpty()) << "no \"No History\" after a failure";

    // The armed failure was used up by the first query, so choosing the command again succeeds and
    // supplies the row that is tapped below.
    server->set("baselines", QJsonArray{historyEntry(1, "show clock", 1)});
    RunningVoid reload(page->onSelectCommand(0));
    ASSERT_TRUE(reload.finish());
    // The first message must be closed and forgotten before the next failure, or boxes.at(0) would
    // still hold the text of the list query.
    ASSERT_TRUE(waitBoxesGone());
    boxes.clear();
    failNext("DeDeviceData/CliCommand", "Output is asleep.");
    RunningVoid tap(page->onTapHistoryList(0));
    ASSERT_TRUE(tap.finish());
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.at(0).contains("Failed to query the command history.")) << boxes.at(0).toStdString();
    EXPECT_FALSE(page->compareButton()->isEnabled());
}

TEST_F(HistoryRecordsTest, ALateHistoryReplyForAnEarlierCommandIsDropped)
{
    store({record(table, "show clock", 1), record(table, "show version", 2)});
    server->set("baselines", QJsonArray{historyEntry(1, "show version", 1)});
    HistoryPage* page = history(QStringLiteral("show version"));
    // Only the next summary request is delayed. The choice of row 0 takes that delay, and the
    // choice of row 1, made while it is pending, is answered first.
    delayNext("CliCommandSummary", 1500);
    RunningVoid slow(page->onSelectCommand(0));
    server->set("baselines", QJsonArray{historyEntry(2, "show clock", 2), historyEntry(3, "show clock", 3)});
    RunningVoid quick(page->onSelectCommand(1));
    ASSERT_TRUE(quick.finish());
    // The slow call is also awaited before checking, so its late reply has had its chance to
    // overwrite the list. Two entries belong to the later choice; the first load had only one.
    ASSERT_TRUE(slow.finish());
    EXPECT_EQ(page->selectedCommandIndex(), 1);
    EXPECT_EQ(page->historyList().size(), 2) << "the reply for the earlier choice is not shown";
}

TEST_F(HistoryRecordsTest, RecordsListTheNewestThousandAndOneAndSearchIgnoresCase)
{
    QList<LocalCmd> many;
    // Odd i gives "show version" and even i a ping. The newest 1001 of the 1003 records are i = 2
    // to 1002, which hold the odd numbers 3 to 1001, so 500 records match the search below.
    for (int i = 0; i < 1003; ++i) {
        many.append(record(table, i % 2 ? QStringLiteral("show version") : QStringLiteral("ping 10.0.0.%1").arg(i), i));
    }
    store(many);
    CliRecordPage* page = records();
    ASSERT_EQ(page->records().size(), 1001);
    EXPECT_EQ(page->records().first().time, many.last().time);
    EXPECT_EQ(page->counterText(), "Items: 1001/1001");

    page->searchController()->setText(QStringLiteral("SHOW"));
    page->onTapSearchButton();
    EXPECT_EQ(page->counterText(), "Items: 500/1001");
    // The search text is upper case but the marked text is "show" as recorded: the match ignores
    // case and the highlight keeps the command's own spelling.
    EXPECT_TRUE(page->shownCommandTexts().first().contains(">show</span> version")) << page->shownCommandTexts().first().toStdString();

    page->searchController()->setText(QStringLiteral("nothing like it"));
    page->onTapSearchButton();
    EXPECT_EQ(page->counterText(), "Items: 0/1001");
}

TEST_F(HistoryRecordsTest, RecordMenuOffersAddingOnlyCommandsWithoutADefinition)
{
    store({record(table, "show version", 1), record(table, "ping 10.0.0.1", 2)});
    CliRecordPage* page = records();
    // Selects the row first, because the menu is built for the selected record. Disabled entries
    // get a suffix so that one list comparison covers text, order and state.
    auto entries = [page](int index) {
        page->select(index);
        QStringList out;
        for (const CliRecordPage::MenuEntry& entry : page->buildMenu()) {
            out.append(entry.text + (entry.enabled ? QString() : QStringLiteral(" (disabled)")));
        }
        return out;
    };
    // Row 0 is the newer ping, which has no definition. Row 1 is "show version", defined in SetUp,
    // so its add entry stays visible but disabled.
    EXPECT_EQ(entries(0), (QStringList{"View Command Data", "Add to Full Command Definition", "Save Command Output",
                                       "Schedule Command Execution"}));
    EXPECT_EQ(entries(1), (QStringList{"View Command Data", "Add to Full Command Definition (disabled)",
                                       "Save Command Output", "Schedule Command Execution"}));
    // The flag is changed while the page is open. The next buildMenu call follows it, so the same
    // record now offers only viewing.
    connection->connectionData.isLocal = true;
    EXPECT_EQ(entries(1), (QStringList{"View Command Data"}));
}

TEST_F(HistoryRecordsTest, AFailedDefinitionSubmitShowsTheServersTextAndKeepsTheRecordAddable)
{
    store({record(table, "ping 10.0.0.1", 1)});
    CliRecordPage* page = records();
    page->select(0);
    failNext("FullCmd/Submit", "Tenant locked.");
    RunningVoid adding(page->onMenuAddFullCmd());
    // onMenuAddFullCmd is still waiting for the dialog here. It finishes only after Save has been
    // clicked and the refused submit has been reported.
    DialogRoute* route = waitForRouteWith(QStringLiteral("fullCmdEditPage"));
    ASSERT_NE(route, nullptr);
    auto* edit = route->findChild<FullCmdEditPage*>(QStringLiteral("fullCmdEditPage"));
    EXPECT_EQ(edit->commandField()->text(), "ping 10.0.0.1");
    edit->controller()->allDeviceType = true;
    kit_test::click(kit_test::buttonOf(route, QStringLiteral("Save")));
    ASSERT_TRUE(adding.finish());
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_TRUE(boxes.at(0).contains("Failed to submit the full command.")) << boxes.at(0).toStdString();
    EXPECT_TRUE(boxes.at(0).contains("Tenant locked.")) << boxes.at(0).toStdString();
    const QJsonArray submits = requests("FullCmd/Submit");
    ASSERT_EQ(submits.size(), 1);
    EXPECT_EQ(bodyOf(submits.at(0)).toObject()["upsert"].toArray().at(0).toObject()["cmd"].toString(), "ping 10.0.0.1");
    // Becomes true if an enabled add entry is found anywhere in the menu, so the check does not
    // depend on its position.
    bool addable = false;
    for (const CliRecordPage::MenuEntry& entry : page->buildMenu()) {
        addable |= entry.text == "Add to Full Command Definition" && entry.enabled;
    }
    EXPECT_TRUE(addable) << "nothing was defined";
}

TEST_F(HistoryRecordsTest, AHugeOutputShowsItsHeadAfterLoadingAndExportsWhole)
{
    // Declared before the page, so it is destroyed after it and outlives the timer the page got
    // from its factory. The factory must be in place before the page is built.
    kit_test::ManualClock clock;
    ViewCommandPage::timerFactory() = clock.factory();
    // 30,000 lines of 100 characters, as a long configuration comes.
    const QString line = QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    LocalCmd cmd = record(table, QStringLiteral("show run | inc a/b"), 1, line.repeated(30'000));
    auto page = std::make_unique<ViewCommandPage>(cmd, window.get());
    page->show();
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(page->shownText().isEmpty());
    ASSERT_EQ(clock.fire(ViewCommandPage::loadingDelayMs), 1);
    EXPECT_FALSE(page->isLoading());
    // The view is cut at 2 x 1024 x 1024 = 2,097,152 characters and three dots are added. With 100
    // characters a line, the cut falls 52 characters into a line, hence the "x..." ending.
    EXPECT_EQ(page->shownText().size(), 2'097'152 + 3);
    EXPECT_TRUE(page->shownText().endsWith("x..."));

    QTemporaryDir dir;
    QStringList suggested;
    QString target = dir.filePath(QStringLiteral("out.txt"));
    // The lambda captures target by reference, so assigning a new path later redirects the same
    // dialog answer for the failing export.
    HomeMenuBar::setSaveFileDialogForTests([&](QWidget*, QString, QString name) {
        suggested.append(name);
        return ready(target);
    });
    RunningVoid exporting(page->onPressedExport());
    ASSERT_TRUE(exporting.finish());
    // The suggested name comes from the command, with "|" and "/" each replaced by "_" because
    // they cannot be used freely in file names.
    EXPECT_EQ(suggested, QStringList{"show run _ inc a_b.txt"});
    // 30,000 lines of 100 characters give 3,000,000 bytes: the export writes the record's data,
    // not the shortened text on screen, and does not widen the line ends.
    EXPECT_EQ(QFileInfo(target).size(), 3'000'000) << boxes.join('|').toStdString();

    // A path that cannot be written says so.
    target = dir.filePath(QStringLiteral("missing/folder/out.txt"));
    RunningVoid failing(page->onPressedExport());
    ASSERT_TRUE(failing.finish());
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.at(0).startsWith("Error: Failed to export the command output")) << boxes.at(0).toStdString();
}

} // namespace
