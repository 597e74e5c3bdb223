// The Share dialog: which recorded outputs it offers and ticks, what a post
// sends to the fake server (which inflates every attachment as gzip), the map
// check with the owner reminder, and the success notification.

#include "view/server_view_env.h"

#include "compare/compare_pane_controller.h"
#include "mgr/incident_mgr.h"
#include "mgr/local_cmd_db.h"
#include "model/incident_info.h"
#include "putty/cli_recorder.h"
#include "putty/putty_terminal.h"
#include "putty/session_log_addon.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "util/gzip_base64.h"
#include "util/time_helper.h"
#include "view/publish_page.h"
#include "widget/tq/tq_controls.h"
#include "widget/tq/tq_text_field.h"

#include <QFile>
#include <QTemporaryDir>

#include <termweave/frontend/xterm_helper.h>
#include <termweave/terminal/terminal.h>

using namespace view_test;
using kit_test::buttonOf;
using kit_test::click;
using testing_support::DataConnections;

namespace {

const QString incidentId = QStringLiteral("INC-7");

// A session of host R1 linked to incident INC-7, whose chosen map is map-1
// ("Core map") and runbook rb-1 ("Checks").
Connection* linkedSession()
{
    // Only a session is made here, with no recorded commands, so a page opened on it has nothing
    // to attach until recordThree has run.
    Connection* conn = DataConnections::add(deviceData());
    auto incident = std::make_shared<IncidentInfo>();
    incident->incidentId = incidentId;
    incident->name = QStringLiteral("Packet loss in core");
    conn->incident = incident;
    // Both choices are filed under the incident id in the app-wide incidentMgr, not on the
    // session. The ids map-1 and rb-1 set here are the ones the post's body is later compared
    // with.
    app.incidentMgr->setCurSelMap(incidentId, QStringLiteral("map-1"), QStringLiteral("Core map"));
    app.incidentMgr->setCurSelRunbook(incidentId, QStringLiteral("rb-1"), QStringLiteral("Checks"));
    return conn;
}

// Three recorded commands on lines 0, 3 and 5 of the terminal, each with its
// output in the compare pane's list; returns their outputs.
QList<LocalCmd> recordThree(Connection* conn, bool extraWithoutOutput = false)
{
    // The text fixes the row numbers used below: "show a" on row 0 with output on rows 1 and 2,
    // "show b" on row 3 with output on row 4, "show c" on row 5 with output on row 6, and a bare
    // prompt on row 7. Changing it means changing the lines given to the recorder and the
    // selections in the tick test.
    conn->terminal->terminal().write(std::string_view("R1#show a\r\n a1\r\n a2\r\nR1#show b\r\n b1\r\n"
                                                      "R1#show c\r\n c1\r\nR1#"));
    CliRecorder* recorder = conn->terminal->cliRecorder;
    const QList<std::pair<int, QString>> commands{{0, "show a"}, {3, "show b"}, {5, "show c"}};
    QList<LocalCmd> outputs;
    for (const auto& [line, text] : commands) {
        CmdInputInfo info;
        info.line = line;
        info.cmd = text;
        recorder->add(info);
        // The output takes over the time of the command just added. That shared time ties an
        // output to its recorded command, and the tests compare candidates by it.
        LocalCmd output(conn->connectionData.uniqueId(), recorder->commands().last().time());
        output.command = text;
        outputs.append(output);
    }
    // The fourth command goes to the recorder alone. It is not appended to outputs, so the compare
    // pane still holds three entries.
    if (extraWithoutOutput) {
        CmdInputInfo info;
        info.line = 7;
        info.cmd = QStringLiteral("show d");
        recorder->add(info);
        (void)recorder->commands().last().time();
    }
    // The pane's list is filled before any output text is set. A caller that fills in data on the
    // returned list has to store it itself, as the attachment test does through the database.
    conn->cmparePaneController->cmdList = outputs;
    return outputs;
}

// Runs one dialog at a time: open() shows it and keeps its pending result in running, post()
// presses Post, and closeNotification() ends a successful run. A run without a notification has to
// be ended with Cancel and running->finish() before the next open(), which replaces running.
class PublishPageTest : public ServerViewTest {
protected:
    void SetUp() override
    {
        ServerViewTest::SetUp();
        // The chosen maps and runbooks live in the app, so a choice left by another test would
        // otherwise be found under the same incident id.
        app.incidentMgr->curSelectedInfos.clear();
        // The reminder flag is static and outlives a page. One test here turns it off, and the
        // owner boxes would then be missing from whichever test ran next.
        PublishPage::mapOwnerReminder = true;
        // The recorded rows begin with "R1#", so "#" has to be among the prompt endings.
        app.config->setPromptSpliters({QStringLiteral(">"), QStringLiteral("#")});
        CommandLineParser::loadParserRule();
        // Starts with map-1 present and without an owner, so a post that checks the map goes
        // through with no box. It needs the fake server, hence its place after the base SetUp.
        setMap(QString(), QString());
    }
    void TearDown() override
    {
        app.incidentMgr->curSelectedInfos.clear();
        ServerViewTest::TearDown();
    }
    static void setMap(const QString& ownerId, const QString& owner)
    {
        // The value sent becomes the server's whole set of maps. That is why a test can empty the
        // set to make map-1 disappear, and calling this again brings it back.
        server->command({{"cmd", "set"},
                         {"state", QJsonObject{{"maps", QJsonObject{{"map-1", QJsonObject{
                                                   {"title", "Core map"},
                                                   {"editor", QJsonObject{{"opUserId", ownerId},
                                                                          {"opUser", owner}}}}}}}}}});
    }
    PublishPage* open(Connection* conn, const QString& message = {},
                      std::optional<HistoryTime> cmdTime = std::nullopt)
    {
        // show() yields a result that is complete only once the dialog closes, so it is held here
        // while the test works on the page. The page itself is looked up by its name, and callers
        // check it for null.
        running = std::make_unique<RunningVoid>(
            PublishPage::show(window.get(), conn->connectionData.uniqueId(), message, cmdTime));
        return waitForPage<PublishPage>(QStringLiteral("PublishPage"));
    }
    // Presses Post and waits until the attempt has ended; the notification
    // (when one came) is left open.
    bool post(PublishPage* page)
    {
        bool ended = false;
        QObject::connect(page, &PublishPage::postFinished, [&ended] { ended = true; });
        click(buttonOf(DialogRoute::of(page), QStringLiteral("Post")));
        // Either sign ends the wait. The notification marks a success that is still on screen,
        // while postFinished covers attempts that open none, such as a refused or failed post.
        // False means neither came within 15 seconds.
        return waitUntil([&] { return ended || routeWith(QStringLiteral("publishSuccessContent")); }, 15000);
    }
    QStringList notificationItems()
    {
        // A missing notification and one without items both give an empty list, so tests that
        // expect no items first assert that the notification is there.
        QStringList items;
        if (DialogRoute* note = routeWith(QStringLiteral("publishSuccessContent"))) {
            for (QLabel* label : note->findChildren<QLabel*>(QStringLiteral("publishSuccessItem"))) {
                // The item's name is read from a property of the label, so the result doesn't
                // depend on how the label's text is laid out.
                items.append(label->property("item").toString());
            }
        }
        return items;
    }
    QString notificationUrl()
    {
        DialogRoute* note = routeWith(QStringLiteral("publishSuccessContent"));
        QWidget* link = note ? note->findChild<QWidget*>(QStringLiteral("publishSuccessLink")) : nullptr;
        // An empty string stands for no notification or no link in it; a test comparing with a
        // full address fails in both cases.
        return link ? link->property("url").toString() : QString();
    }
    void closeNotification()
    {
        // Waits for the notification rather than looking once, since the test that presses Post by
        // hand comes here without having waited for it.
        DialogRoute* note = waitForRouteWith(QStringLiteral("publishSuccessContent"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(kit_test::titleOf(note), "Notification");
        click(buttonOf(note, QStringLiteral("OK")));
        // The dialog's pending result completes only after OK on the notification, so this also
        // shows that a successful post closed the Share dialog.
        EXPECT_TRUE(running->finish());
    }
    // These are the posts as the server kept them, with the attachments already inflated.
    // requests() gives the bodies as they were sent.
    static QJsonArray published() { return server->command({{"cmd", "state"}})["state"].toObject()["published"].toArray(); }

    std::unique_ptr<RunningVoid> running;
};

// ---- which outputs are offered and ticked -----------------------------------

struct TickRow {
    const char* name;
    int selFirst, selLast; // -1: nothing selected
    int cmdTimeOf;         // index of the output whose time is given; -1 none; 9 a time of no output
    // One flag per offered output, oldest first: "show a", "show b", "show c".
    QList<bool> ticks;
};

TEST_F(PublishPageTest, TicksOutputsBySelectionOrTimeElseTheNewest)
{
    const TickRow rows[] = {
        {"no selection, no time: the newest", -1, -1, -1, {false, false, true}},
        {"selection from the first output into the second", 1, 4, -1, {true, true, false}},
        {"selection inside one output", 1, 2, -1, {true, false, false}},
        {"time given: exactly that output, whatever the selection", 1, 4, 1, {false, true, false}},
        {"time of no output: the newest", -1, -1, 9, {false, false, true}},
    };
    for (const TickRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row with a new session, so neither a selection nor recorded commands carry
        // over.
        DataConnections::clear();
        Connection* conn = linkedSession();
        const QList<LocalCmd> outputs = recordThree(conn, true);
        termweave::XtermHelper helper(conn->terminal->terminal());
        if (row.selFirst >= 0) {
            // Positions are column first, then line. The selection begins in column 1 and ends in
            // column 2, so it covers its first and last lines only in part, and that is enough to
            // tick an output.
            helper.selectText({1, row.selFirst}, {2, row.selLast});
        }
        std::optional<HistoryTime> cmdTime;
        if (row.cmdTimeOf == 9) {
            // The clock is read after the three outputs were recorded, so this time belongs to
            // none of them and the page has to fall back to the newest.
            cmdTime = HistoryClock::now();
        } else if (row.cmdTimeOf >= 0) {
            cmdTime = outputs.at(row.cmdTimeOf).time;
        }
        // The page is built directly, without showing a dialog, because the offered outputs and
        // ticks are settled by its constructor.
        PublishPage page(nullptr, conn->connectionData.uniqueId(), QStringLiteral("typed"), cmdTime);
        // "show d" was recorded but has no stored output: it is not offered.
        ASSERT_EQ(page.candidates().size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Compares times, not command texts, as the time is what identifies an output. It also
            // pins the order, oldest first.
            EXPECT_EQ(page.candidates().at(i).time, outputs.at(i).time);
        }
        EXPECT_EQ(page.ticks(), row.ticks);
        EXPECT_EQ(page.messageField()->text(), "typed");
        EXPECT_EQ(page.deviceName(), "R1");
    }
}

TEST_F(PublishPageTest, SummaryFollowsTheTicks)
{
    Connection* conn = linkedSession();
    recordThree(conn);
    PublishPage page(nullptr, conn->connectionData.uniqueId(), QString());
    // With no selection and no time given only the newest output is ticked, so the summary starts
    // with "show c" alone.
    EXPECT_EQ(page.attachmentSummary(), "show c");
    page.setTick(0, true);
    page.setSessionLogFile(true);
    page.setMessageFlag(true);
    // The summary keeps the order of the list, not the order of ticking: "show a" was ticked last
    // but comes before "show c". The log file and the message follow the outputs.
    EXPECT_EQ(page.attachmentSummary(), "show a, show c, Session Log File, Message");
}

// ---- what a post sends ------------------------------------------------------

struct PostRow {
    const char* name;
    QString headline, message;
    bool showInMap, createNodes;
    // False means that Post is refused on the page and nothing reaches the server; the fields
    // after it are then not looked at.
    bool sent;
    // What the body must hold, as opposed to message above, which is what was typed. Both the sent
    // message and the note are derived from that one text.
    QString sentMessage, note;
    bool createMessageNode;
    QStringList items;
};

TEST_F(PublishPageTest, SendsTheFieldsAsTheTableSays)
{
    // Small limits let short strings go past them: 20 characters for the message and 8 for the map
    // note.
    app.config->pair()->setString("publish", "incident.message.length.max", "20");
    app.config->pair()->setString("publish", "map.note.length.max", "8");
    const QString longMessage = QStringLiteral("0123456789abcdefghijKLMNOP");
    // Worked cases: the 26-character message keeps its first 20 characters,
    // "0123456789abcdefghij", and gains "...". For the note, the first 8 characters of "  note
    // text here" are "  note t", which trims to "note t"; cutting comes before trimming, or the
    // result would be "note tex". The message of that row has 16 characters, under 20, and is sent
    // with its leading spaces.
    const PostRow rows[] = {
        {"both empty: refused", {}, {}, false, false, false, {}, {}, false, {}},
        {"headline of spaces is sent as typed", "   ", {}, false, false, true, {}, {}, false, {}},
        {"long message cut to N + ...", "h", longMessage, false, false, true, "0123456789abcdefghij...", {}, false,
         {"Incident Message"}},
        {"note: first max characters, trimmed", {}, "  note text here", true, false, true, "  note text here",
         "note t", false, {"Incident Message", "Map Note"}},
        {"show in map without message: empty note, still listed", "h", {}, true, false, true, {}, {}, false,
         {"Map Note"}},
        {"runbook nodes with nothing to attach", "h", {}, false, true, true, {}, {}, false, {}},
        {"runbook nodes with a message", {}, "m", false, true, true, "m", {}, true, {"Incident Message"}},
    };
    for (const PostRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the request log so that the counts below belong to this row alone.
        server->command({{"cmd", "reset-log"}});
        DataConnections::clear();
        Connection* conn = linkedSession();
        PublishPage* page = open(conn, row.message);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(kit_test::titleOf(DialogRoute::of(page)), "Share for R1");
        page->headlineField()->setText(row.headline);
        page->setShowInMap(row.showInMap);
        page->setCreateRunbookNodes(row.createNodes);
        for (int i = 0; i < page->ticks().size(); ++i) {
            page->setTick(i, false);
        }
        // The box list is compared as a whole below, so texts from earlier rows have to go first.
        boxes.clear();
        ASSERT_TRUE(post(page));
        const QJsonArray sent = requests(QStringLiteral("Pallastro/Publish"));
        if (!row.sent) {
            EXPECT_TRUE(sent.isEmpty());
            // The box may be noted after the attempt has ended, so its text is waited for before
            // it is compared.
            EXPECT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
            EXPECT_EQ(boxes, QStringList{"Information: Please enter the Headline or Message, or both to ensure a "
                                         "successful posting."});
            // A refused post leaves the dialog open. It has to be cancelled here, or it would
            // still be up when the next row opens its own.
            click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
            ASSERT_TRUE(running->finish());
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        const QJsonObject body = bodyOf(sent.at(0)).toObject();
        // The chosen map and runbook are sent in every row that posts, even when neither the map
        // nor the runbook option is on.
        EXPECT_EQ(body["mapInfo"].toObject(), (QJsonObject{{"mapId", "map-1"}, {"mapPageId", ""}}));
        EXPECT_EQ(body["runbookId"].toString(), "rb-1");
        EXPECT_EQ(body["runbookNodeId"].toString(), "");
        EXPECT_EQ(body["devId"].toString(), "DEV");
        EXPECT_EQ(body["devName"].toString(), "R1");
        EXPECT_EQ(body["incidentId"].toString(), incidentId);
        EXPECT_EQ(body["headLine"].toString(), row.headline);
        EXPECT_EQ(body["message"].toString(), row.sentMessage);
        EXPECT_EQ(body["note"].toString(), row.note);
        EXPECT_EQ(body["showHeadLineInMap"].toBool(), row.showInMap);
        // The runbook option alone is not enough: the flag is true only in the row that also has a
        // message, and stays false with just a headline.
        EXPECT_EQ(body["createMessageNode"].toBool(), row.createMessageNode);
        // With nothing to attach the key is left out altogether instead of being sent as an empty
        // array.
        EXPECT_FALSE(body.contains("attachments"));
        // The map is asked for only when it matters.
        EXPECT_EQ(requests(QStringLiteral("map/property/")).size(), (row.showInMap || row.createNodes) ? 1 : 0);
        ASSERT_TRUE(waitForRouteWith(QStringLiteral("publishSuccessContent")));
        EXPECT_EQ(notificationItems(), row.items);
        closeNotification();
    }
    app.config->pair()->setString("publish", "incident.message.length.max", "");
    app.config->pair()->setString("publish", "map.note.length.max", "");
}

// ---- attachments ------------------------------------------------------------

TEST_F(PublishPageTest, AttachesTickedOutputsAndTheSessionLogAsGzip)
{
    // The database has to be ready before the outputs are saved below; runSync blocks until the
    // call is done.
    testing_support::runSync(app.localCmdDb->init(), 10000);
    Connection* conn = linkedSession();
    QList<LocalCmd> outputs = recordThree(conn);
    // The second text holds a non-ASCII letter, which is two bytes in UTF-8. The byte comparison
    // below would fail if the text were packed in a one-byte encoding.
    const QStringList data{QStringLiteral("a1\na2\n"), QStringLiteral("b1 \u00e9\n"), QStringLiteral("c1\n")};
    for (int i = 0; i < 3; ++i) {
        // The text is put into the local list and saved to the database; the compare pane got its
        // entries earlier, without it.
        outputs[i].data = data.at(i);
        testing_support::runSync(app.localCmdDb->saveCommand(outputs.at(i)), 10000);
    }
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("R1_session.log"));
    QByteArray logBytes;
    // Each round adds 30 bytes, so the log comes to 150,000 bytes of repetitive text with CRLF
    // line ends.
    for (int i = 0; i < 5000; ++i) {
        logBytes += "R1#show clock\r\n*10:00:0" + QByteArray::number(i % 10) + " UTC\r\n";
    }
    {
        // The inner block ends the file object's life, which flushes and closes the file before
        // the dialog reads it.
        QFile file(logPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(logBytes);
    }
    conn->sessionLogAddon->sessionLogFile.path = logPath;

    // The order matters, since the second pass deletes the file that the first one needs. Session,
    // outputs and chosen map are the same in both.
    for (const bool logGone : {false, true}) {
        SCOPED_TRACE(logGone ? "log file deleted" : "log file there");
        server->command({{"cmd", "reset-log"}});
        if (logGone) {
            QFile::remove(logPath);
        }
        PublishPage* page = open(conn, QStringLiteral("findings"));
        ASSERT_NE(page, nullptr);
        page->setCreateRunbookNodes(true);
        page->setTick(0, true);
        page->setTick(1, true);
        // The newest output is ticked by default, so it has to be unticked for only the first two
        // to be sent.
        page->setTick(2, false);
        page->setSessionLogFile(true);
        ASSERT_TRUE(post(page));
        const QJsonArray sent = requests(QStringLiteral("Pallastro/Publish"));
        ASSERT_EQ(sent.size(), 1);
        const QJsonArray attachments = bodyOf(sent.at(0)).toObject()["attachments"].toArray();
        // The log box stays ticked in both passes. When the file is gone the post still goes out,
        // just without the log: two attachments instead of three.
        ASSERT_EQ(attachments.size(), logGone ? 2 : 3);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject a = attachments.at(i).toObject();
            // Recorded outputs are sent as type 1 and the session log as type 2.
            EXPECT_EQ(a["type"].toInt(), 1);
            EXPECT_EQ(a["name"].toString(), outputs.at(i).command);
            EXPECT_TRUE(a["isCompressed"].toBool());
            EXPECT_EQ(a["time"].toString(), TimeHelper::ymdhms24zone(outputs.at(i).dateTime()));
            // The packed content has to be one unbroken line, so base64 wrapped at a fixed width
            // would fail here.
            EXPECT_FALSE(a["content"].toString().contains(QLatin1Char('\n')));
        }
        // What the server inflated (it refuses anything but gzip).
        const QJsonArray inflated = published().last().toObject()["attachments"].toArray();
        ASSERT_EQ(inflated.size(), attachments.size());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(QByteArray::fromBase64(inflated.at(i).toObject()["content"].toString().toLatin1()),
                      data.at(i).toUtf8());
        }
        if (!logGone) {
            const QJsonObject log = inflated.at(2).toObject();
            EXPECT_EQ(log["type"].toInt(), 2);
            EXPECT_EQ(log["name"].toString(), "R1_session.log");
            // Compares raw bytes, so a translation of the CRLF line ends on reading would show up.
            EXPECT_EQ(QByteArray::fromBase64(log["content"].toString().toLatin1()), logBytes);
        }
        // The items come in a fixed order, and the log's item is listed only if the log was really
        // sent, not merely because its box was ticked.
        QStringList expected{"Incident Message", "CLI Findings", "Runbook Node"};
        if (!logGone) {
            expected.append(QStringLiteral("Attached Session Log File"));
        }
        EXPECT_EQ(notificationItems(), expected);
        closeNotification();
    }
}

// ---- the map check and the owner -------------------------------------------

TEST_F(PublishPageTest, MapErrorsAndOwnerBoxes)
{
    Connection* conn = linkedSession();
    struct Row {
        const char* name;
        // Prepares the fake server for this row; it runs after the log is emptied and before the
        // page opens.
        std::function<void()> script;
        // The buttons to press on the boxes that come up, while the boxes list below holds the
        // texts those boxes must show.
        QStringList answers;
        QStringList boxes;
        bool posted;
    };
    // The second row leaves the server without maps, so each later row sets map-1 again. Cancel
    // and Continue are tried with the same owner and the same box, so only the answer decides
    // whether the post is sent.
    const Row rows[] = {
        {"map info fails",
         [] { failNext(QStringLiteral("map/property/map-1"), QStringLiteral("no maps today")); },
         {},
         {"Error: Failed to post to Kelvane.The map ownership information cannot be retrieved.\nno maps today"},
         false},
        {"map missing", [] { server->command({{"cmd", "set"}, {"state", QJsonObject{{"maps", QJsonObject{}}}}}); },
         {},
         {"Error: Cannot find the map Core map. This map may be deleted or not saved."},
         false},
        {"no owner: no box", [] { setMap(QString(), QString()); }, {}, {}, true},
        {"another owner, Cancel", [] { setMap("carol-id", "carol"); }, {"Cancel"},
         {"Information: carol is currently the owner of the map, and any unsaved changes made by map owner will be "
          "lost if you click 'Continue'.\nPlease remind carol to save the map first."},
         false},
        {"another owner, Continue", [] { setMap("carol-id", "carol"); }, {"Continue"},
         {"Information: carol is currently the owner of the map, and any unsaved changes made by map owner will be "
          "lost if you click 'Continue'.\nPlease remind carol to save the map first."},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server->command({{"cmd", "reset-log"}});
        row.script();
        PublishPage* page = open(conn, QStringLiteral("m"));
        ASSERT_NE(page, nullptr);
        // The map is looked up only if the map or runbook option is on; without this line none of
        // the errors and boxes would come.
        page->setShowInMap(true);
        boxes.clear();
        answers = row.answers;
        ASSERT_TRUE(post(page));
        // This wait is over at once for the row that expects no box. The full comparison after it
        // is what catches a box too many.
        EXPECT_TRUE(waitUntil([&] { return boxes.size() >= row.boxes.size(); }));
        EXPECT_EQ(boxes, row.boxes);
        EXPECT_EQ(requests(QStringLiteral("Pallastro/Publish")).size(), row.posted ? 1 : 0);
        if (row.posted) {
            closeNotification();
        } else {
            // Everything typed stays.
            EXPECT_EQ(page->messageField()->text(), "m");
            click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
            ASSERT_TRUE(running->finish());
        }
    }
}

TEST_F(PublishPageTest, OwnReminderSilencedForTheRest)
{
    Connection* conn = linkedSession();
    // This owner is the signed-in user, so the box speaks of "your" map instead of naming someone
    // else.
    setMap(QStringLiteral("alice-id"), QStringLiteral("alice"));
    // First post: the box, ticked "Do not show this message again", Continue.
    PublishPage* page = open(conn, QStringLiteral("m"));
    ASSERT_NE(page, nullptr);
    page->setShowInMap(true);
    // The responder would answer the box by itself before the test could tick the check box, so it
    // is paused while the box is handled by hand.
    responder.stop();
    // Post is clicked directly because the post() helper waits for the attempt to end, and this
    // one can't end until the box is answered.
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Post")));
    DialogRoute* box = waitForRouteWith(QStringLiteral("publishOwnerSilence"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(kit_test::titleOf(box), "Information");
    EXPECT_EQ(kit_test::textOf(box), "You are the current map owner, and please save any changes you made before "
                                     "clicking 'Continue', otherwise all the changes will be lost. ");
    EXPECT_NE(buttonOf(box, QStringLiteral("Cancel")), nullptr);
    EXPECT_NE(buttonOf(box, QStringLiteral("Continue")), nullptr);
    auto* silence = box->findChild<TextCheckBox*>(QStringLiteral("publishOwnerSilence"));
    ASSERT_NE(silence, nullptr);
    click(silence);
    // The flag changes with the tick itself, before Continue is pressed.
    EXPECT_TRUE(waitUntil([] { return !PublishPage::mapOwnerReminder; }));
    click(buttonOf(box, QStringLiteral("Continue")));
    closeNotification();
    responder.start(10);
    // Second post: no box.
    boxes.clear();
    // This is a new page, so a missing box shows that the choice is kept outside the page it was
    // made on.
    page = open(conn, QStringLiteral("m"));
    ASSERT_NE(page, nullptr);
    page->setShowInMap(true);
    ASSERT_TRUE(post(page));
    EXPECT_TRUE(boxes.isEmpty());
    // The log is not emptied between the two posts, so the count covers both.
    EXPECT_EQ(requests(QStringLiteral("Pallastro/Publish")).size(), 2);
    closeNotification();
}

// ---- the reply --------------------------------------------------------------

TEST_F(PublishPageTest, NotificationAndLinkFollowTheReplyIds)
{
    Connection* conn = linkedSession();
    // The link takes its runbook id from the reply, rb-9, and not from the chosen rb-1; map and
    // incident are those of the session.
    const QString base = QStringLiteral("map.html?t=T1&d=D1&id=map-1&rba=rb-9&i=") + incidentId;
    struct Row {
        const char* name;
        QJsonObject data;
        QStringList items;
        QString url;
    };
    // A message is typed in every row, so the difference comes from the reply alone. "Incident
    // Message" needs incidentMessageId. A node id without a result id drops both runbook items and
    // leaves rbNodeId out of the link.
    const Row rows[] = {
        {"every id", {{"runbookId", "rb-9"}, {"runbookCliNodeId", "n-1"}, {"runbookCliResultId", "r-1"},
                      {"incidentMessageId", "msg-1"}},
         {"Incident Message", "CLI Findings", "Runbook Node"}, base + "&rbNodeId=n-1"},
        {"no result id: no node in the link", {{"runbookId", "rb-9"}, {"runbookCliNodeId", "n-1"},
                                               {"incidentMessageId", "msg-1"}},
         {"Incident Message"}, base},
        {"nothing but the runbook", {{"runbookId", "rb-9"}}, {}, base},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the reply to one post only, so each row sets its own before pressing Post. The
        // path is a regular expression.
        server->override({{"path", ".*Pallastro/Publish"}, {"times", 1},
                          {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}},
                                               {"data", row.data}}}});
        PublishPage* page = open(conn, QStringLiteral("m"));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(post(page));
        ASSERT_TRUE(waitForRouteWith(QStringLiteral("publishSuccessContent")));
        EXPECT_EQ(notificationItems(), row.items);
        EXPECT_EQ(notificationUrl(), row.url);
        closeNotification();
    }
}

TEST_F(PublishPageTest, PostErrorKeepsThePageAndAClosedTabPostsNothing)
{
    Connection* conn = linkedSession();
    failNext(QStringLiteral("Pallastro/Publish"), QStringLiteral("disk full"));
    PublishPage* page = open(conn, QStringLiteral("my message"));
    ASSERT_NE(page, nullptr);
    page->headlineField()->setText(QStringLiteral("my headline"));
    ASSERT_TRUE(post(page));
    EXPECT_TRUE(waitUntil([&] { return !boxes.isEmpty(); }));
    // The text joins a fixed first line with the server's own description after a line break.
    EXPECT_EQ(boxes, QStringList{"Error: Failed to post to Kelvane.\ndisk full"});
    EXPECT_EQ(page->headlineField()->text(), "my headline");
    EXPECT_EQ(page->messageField()->text(), "my message");

    // The failed post above did reach the server, so the log is emptied before checking that the
    // next attempt sends nothing.
    server->command({{"cmd", "reset-log"}});
    // The session goes away while its Share dialog is still open, as when the tab is closed. The
    // same page then has to end the attempt without a request.
    DataConnections::clear();
    ASSERT_TRUE(post(page));
    EXPECT_TRUE(requests(QStringLiteral("Pallastro/Publish")).isEmpty());
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(running->finish());
}

} // namespace
