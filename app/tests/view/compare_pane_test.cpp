// The compare pane under a session's terminal, end to end: our plink against
// the simulated device, the real command recorder and cmdhis.db, the fake
// server for definitions, the command filter, baselines and tags. The
// pane's delays run on a hand-driven clock.

#include "view/tab_test_env.h"

#include "compare/compare_controller.h"
#include "compare/compare_menus.h"
#include "compare/compare_pane.h"
#include "compare/compare_pane_controller.h"
#include "compare/compare_views.h"
#include "mgr/command_mgrs.h"
#include "mgr/local_cmd_db.h"
#include "net/login_status.h"
#include "putty/cli_recorder.h"
#include "support/fake_server.h"
#include "util/config.h"
#include "util/coro.h"
#include "util/loger.h"
#include "widget/manual_timer.h"
#include "widget/tag.h"
#include "widget/util_widgets.h"

#include <termweave/frontend/terminal_view.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <dlfcn.h>

using tab_test::runSync;
using tab_test::waitUntil;

namespace {

// Records commands in a session tab, picks a baseline for them and checks the comparison that
// follows, across tab switches, cancellation and closing. The two builders below shape the
// baseline list that the fixture loads into one fake server shared by the suite, while each test
// gets its own manual clock. The order of calls matters: open a device, log in, record until the
// command list has the expected length, fire the refresh delay, and only then choose a baseline
// and press Compare. The cancellation tests also swap the diff library for a fake one just before
// Compare and read its call counters.
QJsonObject tagEntry(const QString& id, const QString& name)
{
    return {{"ID", id}, {"tagType", 2}, {"tagName", name}, {"tagDesc", ""},
            {"operateInfo", QJsonObject{{"opUser", "bob"}, {"opTime", "2024-03-01T09:00:00Z"}}}};
}

// The number is used three times over: baselineEntry(2, "tag-2") is executed on 2024-03-02,
// carries the tag "golden 2" and has the location id 2. The date pattern has a fixed zero before
// the placeholder, so n must stay between 1 and 9.
QJsonObject baselineEntry(int n, const QString& tagId)
{
    return {{"command", "show terminal"},
            {"executeTime", QString("2024-03-0%1T10:00:00Z").arg(n)},
            {"tags", QJsonArray{tagEntry(tagId, QString("golden %1").arg(n))}},
            {"location", QJsonObject{{"id", n}, {"store", "cli"}}}};
}

// The pane and the command selection are two objects to the tests: the pane belongs to the tab
// page, the selection to the connection. Helpers that can fail fatally return void and are called
// inside ASSERT_NO_FATAL_FAILURE, because a fatal failure leaves only the helper and not the test.
class ComparePaneTest : public tab_test::SessionTest {
protected:
    // Assertions belong to a test, so a failed start is only remembered here; SetUp turns the kept
    // text into a failure of each test, with the reason printed.
    static void SetUpTestSuite()
    {
        conndb_test::setUpApp();
        server = new testing_support::FakeServer();
        startError = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        // The factory is static, so it is replaced before the session and its tabs are set up. A
        // pane that took its timers from the default factory would run on real time and
        // clock.fire() would not reach it.
        ComparePane::timerFactory() = clock.factory();
        tab_test::SessionTest::SetUp();
        session_test::useFakeServer(*server);
        app.loginStatus->isLogin = true;
        // This is the definition that openServerDevice waits for. It gives the same text for the
        // command and its raw form, so the name in the summary request can be compared with
        // exactly what was typed.
        server->set("fullCmds", QJsonArray{QJsonObject{{"cmd", "show terminal"}, {"cmdRaw", "show terminal"},
                                                       {"mode", 1}, {"isAllDevcieType", true},
                                                       {"deviceTypes", ""}}});
        // The non-empty startWith has a second use: openServerDevice takes it as the sign that the
        // filter has arrived. Both commands typed in these tests, "show terminal" and "show
        // version", begin with it.
        server->set("cliFilter", QJsonObject{{"startWith", "show"}, {"include", ""}, {"exclude", ""}});
        // Two entries, so a finished refresh can be recognised by a server list of size 2. Their
        // location ids are 1 and 2, in list order.
        server->set("baselines", QJsonArray{baselineEntry(1, "tag-1"), baselineEntry(2, "tag-2")});
    }
    // The tabs are taken down while the factory is still in place. It is cleared afterwards
    // because it is static and hands out timers of this fixture's clock, which is destroyed with
    // the test.
    void TearDown() override
    {
        tab_test::SessionTest::TearDown();
        ComparePane::timerFactory() = {};
    }

    ComparePane* paneOf(Connection* connection)
    {
        // Pages are found by the connection's unique id, not by tab position, so the helper also
        // works for a tab in the background. The result is null when no page belongs to the
        // connection.
        HomeTabPage* page = tabs->view->pageOf(connection->connectionData.uniqueId());
        return page ? page->comparePane() : nullptr;
    }
    // Returns after both the filter and the definition have been seen, so that a command typed
    // next does not race with their loading. A wait that times out is reported but does not stop
    // the helper, since it has to return a value.
    Connection* openServerDevice()
    {
        ConnectionData data = serverData(QStringLiteral("R1"));
        data.subType = 5; // definitions apply to a device of a known sub-type
        Connection* connection = open(data);
        EXPECT_NE(connection, nullptr);
        // The definitions and the filter arrive in the background.
        EXPECT_TRUE(waitUntil([] { return !app.limitCmdMgr->startWith.isEmpty(); }));
        EXPECT_TRUE(waitUntil([connection] {
            return app.fullCmdMgr->getFullCmd(connection->connectionData.tenantId, QStringLiteral("show terminal"),
                                              connection->connectionData.subType)
                .has_value();
        }));
        return connection;
    }
    // Types a command and waits until the pane lists `count` commands.
    void record(Connection* connection, const QString& command, int count)
    {
        PuttyTerminal* term = connection->terminal;
        // The command may already be on the screen from an earlier round, so its mere presence
        // proves nothing. With one "show terminal" showing, before is 1 and the wait ends when the
        // echo makes it 2.
        const int before = session_test::screenText(*term).count(command);
        term->onInputData(command);
        ASSERT_TRUE(waitUntil([&] { return session_test::screenText(*term).count(command) > before; }));
        // Return is sent only after the echo has been seen, so the whole command stands on its
        // line when it is submitted.
        term->onInputData(QStringLiteral("\r"));
        ComparePaneController* selection = connection->cmparePaneController;
        // The count is the length of the whole list and not the number of new commands: after two
        // captures the next call has to pass 3. Waiting for it also means that the following
        // command is not typed before this one is listed.
        ASSERT_TRUE(waitUntil([&] { return selection->cmdList.size() == count; }, 15000))
            << selection->cmdList.size();
    }
    QStringList requestPaths()
    {
        QStringList out;
        for (const QJsonValue& entry : server->log()) {
            // Each entry is the method, a space and the last two parts of the path: a POST to
            // /a/b/c becomes "POST b/c". The order of the log is kept, which lets a test check
            // which of two requests came first.
            out.append(entry.toObject().value("method").toString() + " "
                       + entry.toObject().value("path").toString().section(QLatin1Char('/'), -2));
        }
        return out;
    }
    // Takes the selected command's first capture as the baseline once the
    // lists are in (captures of it in all), compares, and waits for the count.
    void compareWithFirstCapture(Connection* connection, int captures)
    {
        ComparePane* pane = paneOf(connection);
        ComparePaneController* selection = connection->cmparePaneController;
        // The pane may start its refresh delay at any moment, so every poll fires it again. The
        // loading flag alone would not do, as it does not tell whether the newest capture is in
        // the list yet; the number of captures does.
        ASSERT_TRUE(waitUntil([&] {
            clock.fire(ComparePane::refreshDelayMs);
            return !pane->isLoadingBaseline() && selection->localBaseineList.size() == captures;
        }));
        // Entries from localBase upwards are local captures, oldest first, and localBase + 1 is
        // the second one. Server baselines are counted from 0.
        pane->baselineMenu()->onSelectedBaseline(BaselineMenu::localBase);
        // The text of the baseline arrives after the choice. Compare is pressed only once the
        // right side has something to be compared with.
        ASSERT_TRUE(waitUntil([&] { return !pane->compareController()->rightText.isEmpty(); }));
        kit_test::click(pane->findChild<QPushButton*>(QStringLiteral("compareButton")));
        // Whatever delay is pending (the minimum "Comparing..." time) runs out.
        ASSERT_TRUE(waitUntil([&] {
            clock.fire();
            return pane->isCompared();
        }));
    }
    // What a pane shows: command, baseline, count and the selected row.
    static QStringList shownState(ComparePane* pane)
    {
        // The tests read the result by position: 0 is the command, 1 the baseline, 2 its tooltip,
        // 3 the count of changes or an empty text when that button is hidden, and 4 the selected
        // row or "none". isVisibleTo(pane) is used because isVisible() is false for everything on
        // a page in a background tab.
        auto* changes = pane->findChild<QPushButton*>(QStringLiteral("changesButton"));
        const std::optional<int> row = pane->compareController()->getSelectLine();
        return {pane->cmdListMenu()->button()->text(), pane->baselineMenu()->button()->text(),
                pane->baselineMenu()->button()->toolTip(), changes->isVisibleTo(pane) ? changes->text() : QString(),
                row ? QString::number(*row) : QStringLiteral("none")};
    }
    // Separators are dropped, so index 0 is the first real entry. A disabled action gets a suffix,
    // and since contains() on the list compares whole strings, contains("In Server") holds only
    // when that action is enabled.
    static QStringList actionTexts(QMenu* menu)
    {
        QStringList out;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                out.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
            }
        }
        return out;
    }

    // From here on the comparisons open a stand-in for the line diff
    // library (in an assets folder that is the built one otherwise) whose
    // next call runs until it is cancelled.
    void useSlowLinequill()
    {
        fakeAssets = std::make_unique<QTemporaryDir>();
        const QString built = putty_test::buildAssetsDir();
        const QString mine = fakeAssets->path();
        for (const QString& entry : QDir(built).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            // The dll folder is left out of the links and made as a real directory below. Were it
            // linked as a whole, the folder seen here would be the built one, and its library
            // could not be exchanged without changing the build.
            if (entry != QStringLiteral("dll")) {
                ASSERT_TRUE(QFile::link(built + QLatin1Char('/') + entry, mine + QLatin1Char('/') + entry));
            }
        }
        ASSERT_TRUE(QDir(mine).mkpath(QStringLiteral("dll/linux")));
        const QString dlls = built + QStringLiteral("/dll/linux/");
        for (const QString& entry : QDir(dlls).entryList(QDir::Files)) {
            // The other libraries are linked one by one and only the diff library is missing, so
            // its name is free for the link to the fake one.
            if (entry != QStringLiteral("liblinequill.so")) {
                ASSERT_TRUE(QFile::link(dlls + entry, mine + QStringLiteral("/dll/linux/") + entry));
            }
        }
        ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_LINEQUILL), mine + QStringLiteral("/dll/linux/liblinequill.so")));
        // Kept in a member because the variable has to stay set after this function returns, for
        // as long as the test makes comparisons.
        fakeAssetsEnv = std::make_unique<conndb_test::ScopedEnv>("PALLASTRO_ASSETS_DIR", mine.toUtf8());
        // The library stays loaded between tests of one process and so do its counters. They are
        // reset first, then one slow call is ordered; the call after that one finishes by itself.
        fake<void (*)()>("fakeReset")();
        fake<void (*)(int)>("fakeSetSlowCalls")(1);
    }
    // An export of the stand-in, which the application opened by the same file.
    template<typename Fn>
    static Fn fake(const char* name)
    {
        // The loader recognises a library by its file, not by the path used to open it. The link
        // in the assets folder and FAKE_LINEQUILL therefore lead to one loaded copy, and the
        // counters read here are those the application's calls change.
        void* handle = ::dlopen(FAKE_LINEQUILL, RTLD_NOW);
        return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
    }
    static int fakeRunning() { return fake<int (*)()>("fakeRunning")(); }
    static int fakeCancelled() { return fake<int (*)()>("fakeCancelled")(); }
    // A session with two captures of one command, the first one chosen as
    // the baseline, and Compare pressed: its comparison runs until cancelled.
    ComparePane* startSlowComparison(Connection*& connection)
    {
        // This helper returns a pane, and the ASSERT macros cannot be used in a function with a
        // return value. Failures are therefore recorded with EXPECT and the steps go on; the
        // connection is handed back through the reference.
        connection = openServerDevice();
        EXPECT_NO_FATAL_FAILURE(logIn(connection));
        EXPECT_NO_FATAL_FAILURE(record(connection, QStringLiteral("show terminal"), 1));
        // The second capture gives the tests another baseline to change to while the comparison
        // with the first one is running.
        EXPECT_NO_FATAL_FAILURE(record(connection, QStringLiteral("show terminal"), 2));
        ComparePane* pane = paneOf(connection);
        ComparePaneController* selection = connection->cmparePaneController;
        EXPECT_TRUE(waitUntil([&] {
            clock.fire(ComparePane::refreshDelayMs);
            return !pane->isLoadingBaseline() && selection->localBaseineList.size() == 2;
        }));
        pane->baselineMenu()->onSelectedBaseline(BaselineMenu::localBase);
        EXPECT_TRUE(waitUntil([&] { return !pane->compareController()->rightText.isEmpty(); }));
        // The library is exchanged after the baseline text has loaded and right before the press,
        // so that the one slow call is used up by this comparison.
        EXPECT_NO_FATAL_FAILURE(useSlowLinequill());
        kit_test::click(pane->findChild<QPushButton*>(QStringLiteral("compareButton")));
        // Waits until the library call has really begun. Cancelling before that point would leave
        // nothing for the cancelled counter to count.
        EXPECT_TRUE(waitUntil([] { return fakeRunning() == 1; }));
        EXPECT_TRUE(pane->isComparing());
        return pane;
    }

    static inline testing_support::FakeServer* server = nullptr;
    static inline QString startError;
    // A new clock for each test, since every test has its own fixture object. fire() with a delay
    // runs the timers of that length and returns how many there were; without an argument it runs
    // whatever is pending.
    kit_test::ManualClock clock;
    // Declared before the environment member and therefore destroyed after it: the variable is
    // released first, and only then is the folder it points to removed.
    std::unique_ptr<QTemporaryDir> fakeAssets;
    std::unique_ptr<conndb_test::ScopedEnv> fakeAssetsEnv;
};

// The resize is what makes the two captures differ. "show terminal" prints the terminal's width,
// so the same command typed in a narrower window gives an output with one changed row.
TEST_F(ComparePaneTest, ComparesTwoCapturesOfShowTerminalAcrossAWindowResize)
{
    Connection* connection = openServerDevice();
    ASSERT_NO_FATAL_FAILURE(logIn(connection));
    ComparePane* pane = paneOf(connection);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->height(), ComparePane::collapsedHeight);
    ComparePaneController* selection = connection->cmparePaneController;

    ASSERT_NO_FATAL_FAILURE(record(connection, QStringLiteral("show terminal"), 1));
    // fire() returns 0 as long as the pane has not started its delay, so this polls until a
    // refresh was really set off. That refresh is finished before the next capture, which keeps
    // its requests out of the log checked below.
    ASSERT_TRUE(waitUntil([&] { return clock.fire(ComparePane::refreshDelayMs) > 0; }));
    ASSERT_TRUE(waitUntil([&] { return !pane->isLoadingBaseline(); }));
    tabs->window->resize(760, 700);
    // The window's size reaches the terminal with a delay. Recording before the columns have
    // changed would produce two equal captures and no difference to find.
    ASSERT_TRUE(waitUntil([&] { return connection->terminal->terminal().viewWidth() < 100; }));
    ASSERT_NO_FATAL_FAILURE(record(connection, QStringLiteral("show terminal"), 2));
    EXPECT_EQ(selection->selCmdIndex, 1) << "the newest command is chosen";
    // Wide enough for every title item.
    tabs->window->resize(1400, 700);

    // The lists are refreshed only once the 200 ms delay ran out.
    server->command({{"cmd", "reset-log"}});
    // The delay has to be pending before the next checks mean anything: the pane already reports
    // that it is loading, while no summary request has gone out.
    ASSERT_TRUE(waitUntil([&] { return clock.active(ComparePane::refreshDelayMs) > 0; }));
    EXPECT_TRUE(pane->isLoadingBaseline());
    EXPECT_TRUE(requestPaths().filter("CliCommandSummary").isEmpty());
    clock.fire(ComparePane::refreshDelayMs);
    ASSERT_TRUE(waitUntil([&] { return !pane->isLoadingBaseline() && selection->serverBaseineList.size() == 2; }));
    ASSERT_TRUE(waitUntil([] { return !server->requests("CliCommandSummary").isEmpty(); }));
    const QJsonArray summaries = server->requests("CliCommandSummary");
    ASSERT_EQ(summaries.size(), 1);
    // The log keeps a request's body as text, so it is parsed again before its fields are
    // compared.
    const QJsonObject summary = QJsonDocument::fromJson(summaries.at(0).toObject()["body"].toString().toUtf8()).object();
    EXPECT_EQ(summary["timeAround"].toObject()["pageSize"].toInt(), 15);
    EXPECT_EQ(summary["name"].toString(), "show terminal");
    EXPECT_EQ(summary["devId"].toString(), connection->connectionData.stDeviceSetting.devId);

    // "In Local" offers both captures, the first one first.
    ASSERT_EQ(selection->localBaseineList.size(), 2);
    EXPECT_EQ(selection->localBaseineList.at(0).time, selection->cmdList.at(0).time);
    pane->baselineMenu()->openMenu();
    QMenu* menu = pane->baselineMenu()->menu();
    ASSERT_NE(menu, nullptr);
    const QStringList entries = actionTexts(menu);
    EXPECT_TRUE(entries.at(0).startsWith("View History - show terminal")) << entries.join('|').toStdString();
    EXPECT_TRUE(entries.contains("In Server"));
    EXPECT_TRUE(entries.contains("In Local"));
    // Local items carry their index in the object name, and the first of them is 100. The same
    // number goes to onTap, which stands for the user's click on that item.
    auto* firstLocal = menu->findChild<ListItem*>(QStringLiteral("baselineItem100"));
    ASSERT_NE(firstLocal, nullptr);
    firstLocal->onTap(100);
    EXPECT_EQ(pane->baselineMenu()->button()->toolTip(), "In Local");
    ASSERT_TRUE(waitUntil([&] { return pane->compareController()->rightText.contains("Width:"); }));

    // "Comparing..." stays at least 300 ms, then the one changed row.
    auto* compare = pane->findChild<QPushButton*>(QStringLiteral("compareButton"));
    ASSERT_TRUE(compare->isVisible());
    kit_test::click(compare);
    auto* comparing = pane->findChild<QLabel*>(QStringLiteral("comparingLabel"));
    EXPECT_TRUE(comparing->isVisible());
    // The controller has its result before the pane shows it. From here the only thing that holds
    // back the display is the minimum time, which is why exactly one timer may be active and
    // firing it is enough.
    ASSERT_TRUE(waitUntil([&] { return pane->compareController()->status == CompareStatus::compared; }));
    EXPECT_TRUE(comparing->isVisible()) << "the minimum time has not run out";
    EXPECT_EQ(clock.active(), 1);
    clock.fire();
    auto* changes = pane->findChild<QPushButton*>(QStringLiteral("changesButton"));
    ASSERT_TRUE(waitUntil([&] { return changes->isVisible(); }));
    EXPECT_EQ(changes->text(), "1 changes");
    EXPECT_FALSE(comparing->isVisible());
    ASSERT_TRUE(waitUntil([&] { return pane->height() == 250; })) << pane->height();

    // Next selects the size row; its changed digits are marked.
    kit_test::click(pane->findChild<QPushButton*>(QStringLiteral("nextDiffButton")));
    const std::optional<int> row = pane->compareController()->getSelectLine();
    ASSERT_TRUE(row.has_value());
    // The selected row is a position in the display, so getRealLine converts it into an index of
    // the result's lines before the lookup.
    const DiffLine& line = pane->compareController()->diffResult->lines.at(
        static_cast<size_t>(pane->compareController()->getRealLine(*row)));
    EXPECT_EQ(line.type, DiffType::changed);
    EXPECT_TRUE(line.leftText.contains("Width:")) << line.leftText.toStdString();
    QString marked;
    // Deleted and inserted pieces are both collected. If the width went from 132 to 95, only
    // digits may end up here; a marked letter or blank would mean that the difference was not
    // narrowed down to the number.
    for (const CharDiff::QOp& op : line.diffs) {
        if (op.operation != CharDiff::Equal) {
            marked += op.text;
        }
    }
    EXPECT_FALSE(marked.isEmpty());
    for (const QChar c : marked) {
        EXPECT_TRUE(c.isDigit()) << marked.toStdString();
    }

    // A server baseline is fetched by its location text exactly.
    server->set("baselineData", QJsonObject{{R"({"id":1,"store":"cli"})", "Router>show terminal\nother"}});
    server->command({{"cmd", "reset-log"}});
    // Index 0 is the first server entry, the one with location id 1. The old result has to be gone
    // at once, before the new text has arrived.
    pane->baselineMenu()->onSelectedBaseline(0);
    EXPECT_FALSE(pane->isCompared()) << "a new baseline ends the result on show";
    ASSERT_TRUE(waitUntil([&] { return pane->compareController()->rightText.contains("other"); }));
    const QJsonArray fetched = server->requests("DeDeviceData/CliCommand");
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(fetched.at(0).toObject()["body"].toString().toUtf8()).object(),
              (QJsonObject{{"id", 1}, {"store", "cli"}}));

    // A tag deleted after the confirmation, then the lists are refreshed.
    pane->baselineMenu()->openMenu();
    auto* tags = pane->baselineMenu()->menu()->findChild<MultiTag*>();
    ASSERT_NE(tags, nullptr);
    server->command({{"cmd", "reset-log"}});
    tags->deleteAt(0);
    EXPECT_EQ(answer(QStringLiteral("Yes")), "Are you sure you want to delete the selected item?");
    ASSERT_TRUE(waitUntil([&] { return clock.active(ComparePane::refreshDelayMs) > 0; }));
    clock.fire(ComparePane::refreshDelayMs);
    ASSERT_TRUE(waitUntil([&] { return !server->requests("CliCommandSummary").isEmpty(); }));
    const QStringList paths = requestPaths();
    // This check is needed for the one after it: indexOf gives -1 for a missing entry, and -1 is
    // less than any position. The expressions below begin and end with .* because indexOf matches
    // a pattern against the whole string.
    EXPECT_EQ(paths.filter("DeleteUserTag").size(), 1) << paths.join('|').toStdString();
    EXPECT_LT(paths.indexOf(QRegularExpression(".*DeleteUserTag.*")),
              paths.indexOf(QRegularExpression(".*CliCommandSummary.*")));

    // Choosing the first capture scrolls the terminal to the line it was typed on.
    for (int i = 0; i < 3; ++i) {
        // Two captures are already listed, so the expected lengths are 3, 4 and 5. The added
        // output also moves the terminal on from the line of the first capture, so that choosing
        // it has to scroll back.
        ASSERT_NO_FATAL_FAILURE(record(connection, QStringLiteral("show version"), 3 + i));
    }
    pane->cmdListMenu()->onMenuSelectCmd(0);
    CliRecorder* recorder = connection->terminal->cliRecorder;
    // The command list and the recorder keep separate entries for one command; its time is what
    // links them.
    const std::optional<int> index = recorder->find(selection->cmdList.at(0).time);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(connection->terminal->terminal().buffer().getFirstVisibleLine(), recorder->commands().at(*index).line);
}

// The two tabs are given different results on purpose: the first is resized between its captures
// and has one change with a row selected, the second is not and has none. State that leaked from
// one pane to the other would show in the comparison of the lists.
TEST_F(ComparePaneTest, EachTabKeepsItsComparisonAcrossTabSwitches)
{
    Connection* first = openServerDevice();
    ASSERT_NO_FATAL_FAILURE(logIn(first));
    ASSERT_NO_FATAL_FAILURE(record(first, QStringLiteral("show terminal"), 1));
    ASSERT_TRUE(waitUntil([&] { return clock.fire(ComparePane::refreshDelayMs) > 0; }));
    tabs->window->resize(760, 700);
    ASSERT_TRUE(waitUntil([&] { return first->terminal->terminal().viewWidth() < 100; }));
    ASSERT_NO_FATAL_FAILURE(record(first, QStringLiteral("show terminal"), 2));
    tabs->window->resize(1400, 700);
    ASSERT_NO_FATAL_FAILURE(compareWithFirstCapture(first, 2));
    ComparePane* firstPane = paneOf(first);
    // Selects a row so that the saved state holds a selection that could be lost.
    kit_test::click(firstPane->findChild<QPushButton*>(QStringLiteral("nextDiffButton")));
    const QStringList firstState = shownState(firstPane);
    ASSERT_TRUE(firstState.at(0).contains("show terminal")) << firstState.join('|').toStdString();
    ASSERT_EQ(firstState.at(2), "In Local");
    ASSERT_EQ(firstState.at(3), "1 changes");
    ASSERT_NE(firstState.at(4), "none");

    Connection* second = open(directData(QStringLiteral("R2")));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(settledAt(1));
    ASSERT_NO_FATAL_FAILURE(logIn(second));
    ASSERT_NO_FATAL_FAILURE(record(second, QStringLiteral("show version"), 1));
    ASSERT_NO_FATAL_FAILURE(record(second, QStringLiteral("show version"), 2));
    ASSERT_NO_FATAL_FAILURE(compareWithFirstCapture(second, 2));
    ComparePane* secondPane = paneOf(second);
    ASSERT_NE(secondPane, firstPane);
    const QStringList secondState = shownState(secondPane);
    ASSERT_TRUE(secondState.at(0).contains("show version")) << secondState.join('|').toStdString();
    ASSERT_NE(secondState.at(1), firstState.at(1)) << "each its own capture";
    ASSERT_EQ(secondState.at(3), "0 changes");
    EXPECT_EQ(secondState.at(4), "none");

    // Two rounds, because the second one starts from panes that have already been left and shown
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tabs->view->onTabClicked(0);
        ASSERT_TRUE(settledAt(0));
        EXPECT_EQ(tabs->view->currentPage()->comparePane(), firstPane);
        EXPECT_EQ(shownState(firstPane), firstState);
        EXPECT_TRUE(firstPane->isCompared());
        tabs->view->onTabClicked(1);
        ASSERT_TRUE(settledAt(1));
        EXPECT_EQ(tabs->view->currentPage()->comparePane(), secondPane);
        EXPECT_EQ(shownState(secondPane), secondState);
        EXPECT_TRUE(secondPane->isCompared());
    }
    EXPECT_EQ(first->cmparePaneController->selCmdIndex, 1);
    EXPECT_EQ(second->cmparePaneController->selCmdIndex, 1);
}

TEST_F(ComparePaneTest, ABaselineChosenDuringAComparisonCancelsItAndCompareRunsTheNewTexts)
{
    Connection* connection = nullptr;
    ComparePane* pane = startSlowComparison(connection);
    ASSERT_NE(pane, nullptr);
    // The other capture: the comparison of the old texts is called off and
    // the pane offers Compare again, without a result.
    pane->baselineMenu()->onSelectedBaseline(BaselineMenu::localBase + 1);
    // The clock is fired on every poll because the minimum "Comparing..." time may still be
    // pending after the cancellation and would keep the pane in its comparing state.
    ASSERT_TRUE(waitUntil([&] {
        clock.fire();
        return !pane->isComparing();
    }));
    EXPECT_EQ(fakeCancelled(), 1);
    EXPECT_EQ(fakeRunning(), 0);
    EXPECT_FALSE(pane->isCompared());
    auto* compare = pane->findChild<QPushButton*>(QStringLiteral("compareButton"));
    EXPECT_TRUE(compare->isVisibleTo(pane));
    kit_test::click(compare);
    ASSERT_TRUE(waitUntil([&] {
        clock.fire();
        return pane->isCompared();
    }));
    EXPECT_EQ(pane->compareController()->status, CompareStatus::compared);
    // Two calls in all, the cancelled one and the new one. A maximum of one running at a time
    // shows that the new call began only after the old one had ended.
    EXPECT_EQ(fake<int (*)()>("fakeCalls")(), 2);
    EXPECT_EQ(fake<int (*)()>("fakeMaxRunning")(), 1);
}

TEST_F(ComparePaneTest, ASecondPressDuringAComparisonSupersedesIt)
{
    Connection* connection = nullptr;
    ComparePane* pane = startSlowComparison(connection);
    ASSERT_NE(pane, nullptr);
    // The press of a second Compare (the button itself shows "Comparing..."
    // meanwhile): the first comparison is cancelled, the second one's result shown.
    detach(pane->onPressedCompare());
    // The pane must go straight on to the second result. The single cancellation and the two calls
    // checked below prove that this result is not the first comparison's.
    ASSERT_TRUE(waitUntil([&] {
        clock.fire();
        return pane->isCompared();
    }));
    EXPECT_FALSE(pane->isComparing());
    EXPECT_EQ(fakeCancelled(), 1);
    EXPECT_EQ(fake<int (*)()>("fakeCalls")(), 2);
    EXPECT_EQ(pane->compareController()->status, CompareStatus::compared);
}

TEST_F(ComparePaneTest, ClosingTheTabStopsItsComparison)
{
    Connection* connection = nullptr;
    ComparePane* pane = startSlowComparison(connection);
    ASSERT_NE(pane, nullptr);
    // Closed without the question (each test asks for it again).
    app.config->pair()->setString("confirm", "tab.close", "0");
    runSync(tabs->view->onClosePressed(0));
    // Objects released with deleteLater() go away when their DeferredDelete event is delivered,
    // and a test body does not return to an event loop that would do so. The events are sent by
    // hand, after which the pane pointer must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With the pane gone, the library's own counters are what is left to show that the call ended,
    // and that it ended by cancellation.
    EXPECT_TRUE(waitUntil([] { return fakeRunning() == 0; }, 20000));
    EXPECT_EQ(fakeCancelled(), 1);
}

}  // namespace

