// Pictures of the save, tag, notification and schedule dialogs for a person
// to look at: taken only when PALLASTRO_SHOTS_DIR names a folder (run under
// a real display server, e.g. xvfb-run with QT_QPA_PLATFORM=xcb); skipped
// otherwise. The whole screen is taken with imagemagick's import when it is
// there, else the window is grabbed.

#include "view/server_view_env.h"

#include "mgr/command_mgrs.h"
#include "mgr/device_icon_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "util/command_line_parser.h"
#include "util/config.h"
#include "view/add_tag_page.h"
#include "view/result_notifycation.h"
#include "view/save_cmd_page.h"
#include "view/schedule_dialogs.h"
#include "view/schedule_page.h"
#include "view/publish_page.h"
#include "compare/compare_pane_controller.h"
#include "mgr/incident_mgr.h"
#include "model/incident_info.h"
#include "putty/cli_recorder.h"
#include "putty/putty_terminal.h"
#include "widget/tq/tq_controls.h"
#include <termweave/terminal/terminal.h>
#include "widget/tq/tq_text_field.h"
#include "widget/widget_look.h"


using namespace view_test;
using kit_test::buttonOf;
using kit_test::click;

namespace {

// Each case drives the dialogs like a user and takes pictures on the way: it starts a dialog's
// show() in a Running object, waits for the page by its object name, fills it, calls shoot() and
// clicks a button that ends the dialog. finish() comes after that click, because the show() call
// is answered only when its dialog closes. The dialogs are fed from a connection, the fake server
// and the shared app, so a case sets those up before it opens the page that reads them. The class
// itself adds nothing to its bases.
class SaveScheduleShots : public kit_test::ShotsOf<ServerViewTest> {
protected:
};

TEST_F(SaveScheduleShots, SaveDialogTagPageAndNotification)
{
    LocalCmd cmd(QStringLiteral("table-1"), HistoryClock::now());
    cmd.command = QStringLiteral("show interface GigabitEthernet0/1");
    cmd.data = QStringLiteral("GigabitEthernet0/1 is up");
    Connection* connection =
        testing_support::DataConnections::add(deviceData(QStringLiteral("core-router-01.example.net")));
    Running<std::optional<bool>> saving(SaveCmdPage::show(window.get(), cmd, connection));
    auto* page = waitForPage<SaveCmdPage>(QStringLiteral("SaveCmdPage"));
    ASSERT_NE(page, nullptr);
    const QStringList names{QStringLiteral("baseline"), QStringLiteral("after-change")};
    // Two rounds give the save page two tags. A round must end with the tag page's layer gone, or
    // the next waitForPage could find the closing page by the same name.
    for (const QString& name : names) {
        click(page->findChild<QPushButton*>(QStringLiteral("addTagButton")));
        auto* tagPage = waitForPage<AddTagPage>(QStringLiteral("AddTagPage"));
        ASSERT_NE(tagPage, nullptr);
        tagPage->nameField()->setText(name);
        tagPage->descriptionField()->setText(QStringLiteral("Saved before the maintenance window."));
        // The names differ, so this holds in the last round alone and the tag page is pictured
        // once, with "after-change" typed in.
        if (name == names.last()) {
            shoot(QStringLiteral("add-tag-page"));
        }
        click(buttonOf(DialogRoute::of(tagPage), QStringLiteral("OK")));
        ASSERT_TRUE(waitLayerGone(QStringLiteral("AddTagPage")));
    }
    shoot(QStringLiteral("save-dialog"));
    // Cancel is enough here, since the pictures are already taken and no result is checked beyond
    // the call ending.
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(saving.finish());

    RunningVoid notifying(ResultNotifycation::show(
        window.get(), QStringLiteral("The CLI automation node was added to the runbook of the incident."),
        ResultType::success,
        {{QStringLiteral("map.html?id=M1"), QStringLiteral("Map: Core outage 2024-05-01")},
         {QStringLiteral("runbook.html?id=R1"), QStringLiteral("Runbook: Default Runbook")},
         {QStringLiteral("incident.html?id=I1"),
          QStringLiteral("Incident: BGP session flapping between core-router-01 and edge-router-07 since noon")}}));
    ASSERT_NE(waitForPage<ResultNotifycation>(QStringLiteral("ResultNotifycation")), nullptr);
    shoot(QStringLiteral("result-notification"));
    click(buttonOf(routeWith(QStringLiteral("ResultNotifycation")), QStringLiteral("OK")));
    ASSERT_TRUE(notifying.finish());
}

TEST_F(SaveScheduleShots, SchedulePageAndConflictDialog)
{
    QJsonObject list;
    const QStringList frequencies{QStringLiteral("Every hour"), QStringLiteral("Every day"), QStringLiteral("Every week")};
    for (int i = 0; i < frequencies.size(); ++i) {
        // QJsonObject keeps its keys sorted, so k0, k1, k2 hold the list order. With i = 1 the
        // entry is k1: id f1, "Every day", interval 1, unit 2. From eleven entries on, k10 would
        // sort before k2.
        list.insert(QStringLiteral("k%1").arg(i), QJsonObject{{"id", QStringLiteral("f%1").arg(i)},
                                                               {"name", frequencies[i]}, {"interval", 1},
                                                               {"unit", i + 1}});
    }
    // Both replies are keyed by device id and must be set before the page opens, because it loads
    // them while opening.
    server->set("frequencies", QJsonObject{{"DEV", list}});
    server->set("scheduleCount", QJsonObject{{"DEV", 4}});
    Connection* connection = testing_support::DataConnections::add(deviceData(QStringLiteral("R1")));
    RunningVoid scheduling(SchedulePage::show(window.get(), connection->connectionData.uniqueId(),
                                              QStringLiteral("show version")));
    auto* page = waitForPage<SchedulePage>(QStringLiteral("SchedulePage"));
    ASSERT_NE(page, nullptr);
    // The add button opens no editor while the page has no frequencies, so loading must be over
    // before the click below.
    ASSERT_TRUE(waitUntil([page] { return page->loaded(); }, 15000));
    click(page->findChild<QPushButton*>(QStringLiteral("normalAddButton")));
    auto* editor = waitForPage<ScheduleEditPage>(QStringLiteral("ScheduleEditPage"));
    ASSERT_NE(editor, nullptr);
    editor->commandField()->setText(QStringLiteral("show ip route, show interfaces status"));
    editor->descriptionField()->setText(QStringLiteral("Routing and port state before the change"));
    // The argument is a position in the offered list, so 1 picks "Every day".
    editor->selectFrequency(1);
    shoot(QStringLiteral("schedule-editor"));
    click(buttonOf(DialogRoute::of(editor), QStringLiteral("OK")));
    // One row comes from the command given to show() and two from the comma-separated text, which
    // makes 3.
    ASSERT_TRUE(waitUntil([page] { return page->rows().size() == 3; }));
    shoot(QStringLiteral("schedule-page"));

    // The kind decides which settings count: 2 means description and frequency both differ, 0
    // means the frequency alone, which is why the second conflict leaves its descriptions empty.
    // The last two names are the creator and the last modifier.
    ScheduleConflict conflict{QStringLiteral("show ip route"), 2, QStringLiteral("Routing table"),
                              QStringLiteral("Routing and port state before the change"), QStringLiteral("Every hour"),
                              QStringLiteral("Every day"), QStringLiteral("bob"), QStringLiteral("carol")};
    ScheduleConflict second{QStringLiteral("show version"), 0, QString(), QString(), QStringLiteral("Every week"),
                            QStringLiteral("Every day"), QStringLiteral("bob"), QStringLiteral("bob")};
    Running<std::optional<QList<bool>>> resolving(ScheduleConflictPage::show(window.get(), {conflict, second}));
    auto* resolve = waitForPage<ScheduleConflictPage>(QStringLiteral("ScheduleConflictPage"));
    ASSERT_NE(resolve, nullptr);
    // Decisions start as true, so setting the second to false puts both possible answers into one
    // picture.
    resolve->setDecision(1, false);
    QWidget* cell = nullptr;
    // The single = stores the found widget, and the pointer itself is the condition. Once the wait
    // succeeds, cell is not null and can be used below.
    ASSERT_TRUE(waitUntil([&] { return (cell = resolve->findChild<QWidget*>(QStringLiteral("conflictCell"))); }));
    // The point is relative to the cell: 30 pixels in and halfway down, so the pointer rests on
    // the row whose tooltip is wanted.
    QTest::mouseMove(cell, QPoint(30, cell->height() / 2));
    QTest::qWait(1300); // the tooltip's rest time
    shoot(QStringLiteral("schedule-conflict"));
    click(buttonOf(DialogRoute::of(resolve), QStringLiteral("Cancel")));
    ASSERT_TRUE(resolving.finish());
    // The conflict page was opened while the schedule page was still up, so the schedule page is
    // closed second.
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(scheduling.finish());
}

TEST_F(SaveScheduleShots, SharePageOwnerBoxAndNotification)
{
    Connection* connection =
        testing_support::DataConnections::add(deviceData(QStringLiteral("core-router-01.example.net")));
    auto incident = std::make_shared<IncidentInfo>();
    incident->incidentId = QStringLiteral("INC-2024-0815");
    incident->name = QStringLiteral("BGP session flapping at the edge");
    connection->incident = incident;
    // The map and runbook selections are stored under an incident id, which must be the id of the
    // incident attached to the connection.
    app.incidentMgr->setCurSelMap(incident->incidentId, QStringLiteral("map-1"),
                                  QStringLiteral("Core and edge routers of the northern region"));
    app.incidentMgr->setCurSelRunbook(incident->incidentId, QStringLiteral("rb-1"), QStringLiteral("Default Runbook"));
    // The text puts prompts with commands on rows 0, 2 and 4, one line of output after each, and a
    // bare prompt on row 6. The recorder entries below rely on this spacing.
    connection->terminal->terminal().write(std::string_view("R1#show version\r\n v\r\nR1#show ip bgp summary\r\n"
                                                            " b\r\nR1#show interfaces\r\n i\r\nR1#"));
    const QStringList commands{QStringLiteral("show version"), QStringLiteral("show ip bgp summary"),
                               QStringLiteral("show interfaces")};
    for (int i = 0; i < commands.size(); ++i) {
        CmdInputInfo info;
        // Command i sits on row 2 * i, so "show interfaces" with i = 2 is recorded at row 4.
        info.line = 2 * i;
        info.cmd = commands.at(i);
        connection->terminal->cliRecorder->add(info);
        // The output takes its time from the recorder entry just added, so the two describe the
        // same run of the command. The add() call must therefore come first.
        LocalCmd output(connection->connectionData.uniqueId(),
                        connection->terminal->cliRecorder->commands().last().time());
        output.command = commands.at(i);
        connection->cmparePaneController->cmdList.append(output);
    }
    // The selected map-1 is being edited by another user, alice, which is what makes the page ask
    // before it posts to the map.
    server->set("maps", QJsonObject{{"map-1", QJsonObject{{"title", "Core"},
                                                          {"editor", QJsonObject{{"opUserId", "alice-id"},
                                                                                 {"opUser", "alice"}}}}}});
    // The flag is static and outlives a page, so it is set here instead of relying on the value it
    // was left with.
    PublishPage::mapOwnerReminder = true;
    app.config->setPromptSpliters({QStringLiteral(">"), QStringLiteral("#")});
    CommandLineParser::loadParserRule();
    // The scripted answers are switched off so that the owner box stays on screen to be pictured
    // and is answered by the click below.
    responder.stop();
    RunningVoid sharing(PublishPage::show(window.get(), connection->connectionData.uniqueId(),
                                          QStringLiteral("BGP neighbour 10.0.0.7 went down at 12:03 and came back "
                                                         "at 12:05; interface counters show CRC errors on Gi0/1.")));
    auto* page = waitForPage<PublishPage>(QStringLiteral("PublishPage"));
    ASSERT_NE(page, nullptr);
    page->headlineField()->setText(QStringLiteral("Edge BGP flaps caused by CRC errors"));
    click(page->findChild<TextCheckBox*>(QStringLiteral("publishShowInMap")));
    click(page->findChild<TextCheckBox*>(QStringLiteral("publishCreateNodes")));
    // Three commands were recorded, and the latest one is expected as the attachment.
    EXPECT_EQ(page->attachmentSummary(), "show interfaces");
    shoot(QStringLiteral("share-page"));
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Post")));
    DialogRoute* box = waitForRouteWith(QStringLiteral("publishOwnerSilence"));
    ASSERT_NE(box, nullptr);
    shoot(QStringLiteral("share-owner-box"));
    // Posting stops at the owner box, and the success content appears after Continue.
    click(buttonOf(box, QStringLiteral("Continue")));
    ASSERT_NE(waitForRouteWith(QStringLiteral("publishSuccessContent"), 15000), nullptr);
    shoot(QStringLiteral("share-success"));
    click(buttonOf(routeWith(QStringLiteral("publishSuccessContent")), QStringLiteral("OK")));
    ASSERT_TRUE(sharing.finish());
    responder.start(10);
    // The selections live in the shared app, so they are emptied to keep them from reaching a
    // later case.
    app.incidentMgr->curSelectedInfos.clear();
}

} // namespace
