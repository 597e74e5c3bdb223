// Sharing end to end: a server device's session on the simulated device
// (through our plink) records two show commands; the Share page, opened with
// text selected across both outputs, posts them and the session log to the
// fake server, which inflates each attachment as gzip.

#include "view/tab_test_env.h"

#include "compare/compare_pane_controller.h"
#include "mgr/incident_mgr.h"
#include "mgr/local_cmd_db.h"
#include "model/incident_info.h"
#include "net/fake_server_suite.h"
#include "net/login_status.h"
#include "net/web_client.h"
#include "putty/session_log_addon.h"
#include "support/fake_server.h"
#include "util/time_helper.h"
#include "view/publish_page.h"
#include "view/server_view_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <termweave/frontend/xterm_helper.h>

using testing_support::FakeServer;
using testing_support::runSync;
using testing_support::waitUntil;

namespace {

// Joins the fake server suite with the session fixture. Instead of going through a login it takes
// a token from the server and sets the login state by hand, and it counts stored commands so that
// a test can type the next one at the right moment.
class ShareEndToEndTest : public testing_support::FakeServerSuiteOf<tab_test::SessionTest> {
protected:
    void SetUp() override
    {
        FakeServerSuiteOf::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it is checked here
        // before the server is used.
        if (HasFatalFailure()) {
            return;
        }
        // The addresses are set before initOption, and the token is fetched from the same server
        // that later receives the post.
        app.web->setApiServerUrl(server->httpBase() + QStringLiteral("/api/"));
        app.web->clientServerUrl = server->httpBase();
        app.web->initOption();
        app.web->accessToken =
            server->command({{"cmd", "token"}, {"userId", "alice-id"}, {"userName", "alice"}})["token"].toString();
        app.loginStatus->isLogin = true;
        app.loginStatus->userId = QStringLiteral("alice-id");
        // Gives the server the map that the test selects as "map-1", with empty editor fields.
        server->command({{"cmd", "set"},
                         {"state", QJsonObject{{"maps", QJsonObject{{"map-1", QJsonObject{
                                                   {"title", "Core map"},
                                                   {"editor", QJsonObject{{"opUserId", ""}, {"opUser", ""}}}}}}}}}});
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        app.loginStatus->isLogin = false;
        app.incidentMgr->curSelectedInfos.clear();
    }
    // Types a command and waits until the recorder stored `stored` commands.
    void run(Connection* conn, const QString& command, int stored)
    {
        conn->terminal->onInputData(command);
        ASSERT_TRUE(screenHas(conn, command));
        conn->terminal->onInputData(QStringLiteral("\r"));
        ASSERT_TRUE(waitUntil([&] { return storedCount >= stored; }, 15000))
            << session_test::screenText(*conn->terminal).toStdString();
    }

    int storedCount = 0;
};

TEST_F(ShareEndToEndTest, PostsTheSelectedOutputsAndTheSessionLogAsStored)
{
    ConnectionData data = serverData(QStringLiteral("R1"));
    data.isLocal = false;
    Connection* conn = open(data);
    ASSERT_NE(conn, nullptr);
    ASSERT_NO_FATAL_FAILURE(logIn(conn));
    auto incident = std::make_shared<IncidentInfo>();
    incident->incidentId = QStringLiteral("INC-1");
    incident->name = QStringLiteral("Core outage");
    conn->incident = incident;
    // The map and the runbook are filed under the same incident id that the connection carries.
    app.incidentMgr->setCurSelMap(QStringLiteral("INC-1"), QStringLiteral("map-1"), QStringLiteral("Core map"));
    app.incidentMgr->setCurSelRunbook(QStringLiteral("INC-1"), QStringLiteral("rb-1"), QStringLiteral("Checks"));

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("R1_session.log"));
    conn->sessionLogAddon->turnOnSessionLog(logPath);
    // Connected after the login and before the first command, so the count starts from zero with
    // the commands typed here.
    QObject::connect(conn->terminal->cliRecorder, &CliRecorder::changed, [this] { ++storedCount; });
    ASSERT_NO_FATAL_FAILURE(run(conn, QStringLiteral("terminal length 0"), 1));
    ASSERT_NO_FATAL_FAILURE(run(conn, QStringLiteral("show version"), 2));
    ASSERT_NO_FATAL_FAILURE(run(conn, QStringLiteral("show interfaces"), 3));
    // The log is written out once it is switched off; its path stays.
    conn->sessionLogAddon->turnOffSessionLog();
    // The file is opened afresh on each try, until the last command is found in it.
    ASSERT_TRUE(waitUntil([&] {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("show interfaces");
    }, 10000));

    // The compare pane's list: the stored show commands, oldest first.
    const QString table = conn->terminal->cliRecorder->tableName;
    QList<LocalCmd> rows = runSync(app.localCmdDb->getList(table, 100), 10000);
    std::sort(rows.begin(), rows.end(), [](const LocalCmd& a, const LocalCmd& b) { return a.time < b.time; });
    QList<LocalCmd> shows;
    for (const LocalCmd& row : rows) {
        if (row.command.startsWith(QStringLiteral("show"))) {
            shows.append(row);
        }
    }
    // Three commands were stored; "terminal length 0" does not start with "show" and drops out.
    ASSERT_EQ(shows.size(), 2);
    // The compare pane reads its own list after each stored command: that
    // reading ends first, so that it cannot replace the list given here.
    runSync(databaseFactory().settle());
    conn->cmparePaneController->cmdList = shows;
    QStringList stored;
    for (const LocalCmd& row : shows) {
        stored.append(runSync(app.localCmdDb->getCommandData(row), 10000).value_or(QStringLiteral("<none>")));
    }

    // Text selected from inside the first output into the second.
    const QList<CmdInputInfo>& commands = conn->terminal->cliRecorder->commands();
    ASSERT_EQ(commands.size(), 3);
    termweave::XtermHelper(conn->terminal->terminal()).selectText({0, commands.at(1).line + 1},
                                                                   {3, commands.at(2).line + 1});

    // The page's coroutine ends only when the dialog is finished with, so it runs beside the test
    // and is completed by finish() at the end.
    view_test::RunningVoid running(
        PublishPage::show(tabs->window.get(), conn->connectionData.uniqueId(), QStringLiteral("both outputs")));
    auto* page = view_test::waitForPage<PublishPage>(QStringLiteral("PublishPage"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->candidates().size(), 2);
    // Both are ticked without a click, because the selection reaches into both outputs.
    EXPECT_EQ(page->ticks(), (QList<bool>{true, true}));
    page->setCreateRunbookNodes(true);
    page->setSessionLogFile(true);
    kit_test::click(kit_test::buttonOf(DialogRoute::of(page), QStringLiteral("Post")));
    DialogRoute* note = view_test::waitForRouteWith(QStringLiteral("publishSuccessContent"), 20000);
    ASSERT_NE(note, nullptr);

    const QJsonArray sent = server->requests(QStringLiteral("Pallastro/Publish"));
    ASSERT_EQ(sent.size(), 1);
    // The recorded request holds its body as a string, so that JSON is parsed a second time.
    const QJsonObject body =
        QJsonDocument::fromJson(sent.at(0).toObject()["body"].toString().toUtf8()).object();
    const QJsonArray attachments = body["attachments"].toArray();
    // Two commands and the session log; the log comes last, so index i matches shows.at(i) for the
    // first two.
    ASSERT_EQ(attachments.size(), 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(attachments.at(i).toObject()["name"].toString(), shows.at(i).command);
        EXPECT_EQ(attachments.at(i).toObject()["time"].toString(), TimeHelper::ymdhms24zone(shows.at(i).dateTime()));
    }
    // The request shows what was sent, while the server's state holds the attachments after
    // unpacking, so content is compared there.
    const QJsonArray published =
        server->command({{"cmd", "state"}})["state"].toObject()["published"].toArray();
    ASSERT_EQ(published.size(), 1);
    const QJsonArray inflated = published.at(0).toObject()["attachments"].toArray();
    ASSERT_EQ(inflated.size(), 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(inflated.at(i).toObject()["content"].toString().toLatin1())),
                  stored.at(i));
    }
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(inflated.at(2).toObject()["type"].toInt(), 2);
    // Compared as raw bytes, without decoding to text. Logging is already off, so the file should
    // still be what was posted.
    EXPECT_EQ(QByteArray::fromBase64(inflated.at(2).toObject()["content"].toString().toLatin1()), file.readAll());

    // The success note has to be confirmed before the page's coroutine can finish.
    kit_test::click(kit_test::buttonOf(note, QStringLiteral("OK")));
    EXPECT_TRUE(running.finish());
}

} // namespace
