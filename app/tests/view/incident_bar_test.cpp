// The incident bar of the toolbar against the fake server: what it shows for
// the selected session, how its groups give way, and its actions.

#include "view/incident_env.h"

#include "mgr/connection_db.h"
#include "view/dlg_search_incident.h"
#include "view/dlg_select_map_runbook.h"
#include "widget/tq/dropdown.h"
#include "view/incident_bar.h"
#include "widget/search_dropdown.h"

#include <QMenu>
#include <QPushButton>

using namespace incident_test;
using kit_test::buttonOf;
using kit_test::click;

namespace {

// Puts an incident bar over sessions made from plain data and checks what it shows and does for
// the selected one. The fixture fills the fake server with two incidents; showWith then adds a
// session, attaches an incident, builds the bar and selects the session. Menus are compared as
// plain text lists, with dividers dropped and "(v)" added to checked entries. Actions run as
// coroutines in RunningVoid, so a test can work a dialog between the start and finish(). Their
// effect is read from the server's log, the message boxes, the opened addresses and the incident
// manager.
QStringList textsOf(const QList<IncidentMenuEntry>& entries)
{
    QStringList texts;
    for (const IncidentMenuEntry& entry : entries) {
        if (entry.kind != IncidentMenuEntry::Kind::divider) {
            texts.append(entry.text + (entry.checked ? "(v)" : ""));
        }
    }
    return texts;
}

// Gives the first entry with exactly this text, or null. The pointer leads into the list passed
// in, so with a temporary list it is good only within the same expression; callers here just test
// it for null.
const IncidentMenuEntry* entryNamed(const QList<IncidentMenuEntry>& entries, const QString& text)
{
    for (const IncidentMenuEntry& entry : entries) {
        if (entry.text == text) {
            return &entry;
        }
    }
    return nullptr;
}

class IncidentBarTest : public IncidentViewTest {
protected:
    // inc-1 has two maps, the devices DEV and DEV9, 12 messages with 3 unread and 4 members; just
    // its map m1 has a runbook. inc-2 has no map and lacks DEV, the device of the default session,
    // so the bar can offer to add it. The base SetUp comes first because it provides the server
    // that is filled here.
    void SetUp() override
    {
        IncidentViewTest::SetUp();
        server->set("incidents", QJsonArray{incidentJson("inc-1", "Core outage", "BGP flaps"),
                                            incidentJson("inc-2", "Edge loss")});
        server->set("runbooks", QJsonObject{{"m1", QJsonArray{runbookJson("rb-1", "Triage")}}});
        setSummary("inc-1", summaryJson({mapJson("m1", "Core map"), mapJson("m2", "Edge map")},
                                        {deviceJson("DEV", "R1"), deviceJson("DEV9", "R9", 7)}, 12, 3, 4));
        setSummary("inc-2", summaryJson({}, {deviceJson("DEV9", "R9")}));
    }
    // The bar is a child of the window but owned by the unique_ptr, so it is deleted before the
    // base class clears up. That also keeps it from hearing about sessions that go away. The
    // selected index is then written directly, not through select().
    void TearDown() override
    {
        bar.reset();
        app.connectionMgr->selector->selectedIndex = 0;
        IncidentViewTest::TearDown();
    }
    // The bar in the window, 900 px wide, over a selected session of the data.
    Connection* showWith(const ConnectionData& data, std::shared_ptr<IncidentInfo> incident = {})
    {
        Connection* session = testing_support::DataConnections::add(data);
        // The incident is attached before the selection, because the bar reads it from the session
        // when the selection reaches it.
        session->incident = std::move(incident);
        makeBar();
        // The bar already exists when the session is selected, so it sees the change the way it
        // would in use.
        app.connectionMgr->selector->select(app.connectionMgr->connections().indexOf(session));
        return session;
    }
    // show() matters as much as the size: isVisible() of a group is true only while its parents
    // are shown as well. The default of 900 px leaves room for the three groups.
    void makeBar(int width = 900)
    {
        // The new bar is built before the assignment deletes the old one, so for a moment two bars
        // listen. A test that must not have this calls bar.reset() first.
        bar = std::make_unique<IncidentBar>(32, window.get());
        bar->setGeometry(0, 0, width, 32);
        bar->show();
    }
    std::unique_ptr<IncidentBar> bar;
};

// Goes through the conditions for an empty bar one by one: no session, a direct session, and a
// logout while a server session is shown. The server session in between proves that the bar can
// fill at all, so the empty results mean something.
TEST_F(IncidentBarTest, EmptyWhenLoggedOutWithoutSessionOrForADirectSession)
{
    makeBar();
    EXPECT_FALSE(bar->isShowing()); // no session
    EXPECT_FALSE(bar->shareGroup()->isVisible());

    ConnectionData direct = deviceData();
    direct.isLocal = true;
    showWith(direct);
    EXPECT_FALSE(bar->isShowing());
    EXPECT_FALSE(bar->incidentGroup()->isVisible());

    bar.reset();
    showWith(deviceData());
    EXPECT_TRUE(bar->isShowing());
    EXPECT_TRUE(bar->shareGroup()->isVisible());
    // Writing the field notifies nobody; the bar reacts to the changed() signal sent after it.
    app.loginStatus->isLogin = false;
    emit app.loginStatus->changed();
    EXPECT_FALSE(bar->isShowing());
    EXPECT_FALSE(bar->shareGroup()->isVisible());
    EXPECT_FALSE(bar->incidentGroup()->isVisible());
}

// Without an incident the message count still reads as zero, but its menu is empty, and the
// incident menu is reduced to connecting. Share stays clickable and answers with a warning instead
// of opening the publish page.
TEST_F(IncidentBarTest, WithoutIncidentOnlyConnectIsOfferedAndShareWarns)
{
    showWith(deviceData());
    EXPECT_EQ(bar->incidentText(), "None");
    EXPECT_EQ(bar->messagesText(), "0 New Messages");
    EXPECT_TRUE(bar->incidentTooltip().isEmpty());
    EXPECT_EQ(textsOf(bar->incidentMenuEntries()), QStringList({"Connect to Incident"}));
    EXPECT_TRUE(bar->messagesMenuEntries().isEmpty());

    click(bar->shareButton());
    ASSERT_TRUE(waitUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes.first(), "Warning: Please associate an incident before share.");
}

// The menu lists devices, maps, the current runbook if there is one, and the actions, in that
// order. R1 is checked as the device of the session and Core map as the chosen map. Since R1
// belongs to the incident, no entry to add the device appears.
TEST_F(IncidentBarTest, WithIncidentShowsDevicesMapsCurrentRunbookAndTooltip)
{
    const auto incident = loadIncident(incidentJson("inc-1", "Core outage", "BGP flaps"));
    // The first map and its default runbook were chosen; the default one is
    // not among the map's runbooks, so no current runbook shows.
    EXPECT_EQ(app.incidentMgr->getCurSelRunbookpId("inc-1"), "rb-default-m1");
    showWith(deviceData(), incident);
    EXPECT_EQ(bar->incidentText(), "INC-1");
    EXPECT_EQ(bar->messagesText(), "3 New Messages");
    EXPECT_EQ(bar->incidentTooltip(), "ID:inc-1\nSubject:Core outage\nDescription:BGP flaps\n"
                                      "12 Total Messages,3 Unread\n2 Maps,2 Devices,4 Members\n");
    EXPECT_EQ(textsOf(bar->incidentMenuEntries()),
              QStringList({"Devices", "R1(v)", "R9", "Maps", "Core map(v)", "Edge map", "Select Map/Runbook",
                           "Connect to Incident", "Open in Tessaro"}));

    // rb-1 is among the runbooks of m1, so the heading "Current Runbook" and the checked "Triage"
    // now appear between the maps and the actions.
    app.incidentMgr->setCurSelRunbook("inc-1", "rb-1", "Triage");
    EXPECT_EQ(textsOf(bar->incidentMenuEntries()),
              QStringList({"Devices", "R1(v)", "R9", "Maps", "Core map(v)", "Edge map", "Current Runbook",
                           "Triage(v)", "Select Map/Runbook", "Connect to Incident", "Open in Tessaro"}));
    EXPECT_EQ(textsOf(bar->messagesMenuEntries()),
              QStringList({"12 Total Messages, 3 Unread", "Core outage:BGP flaps", "Open in Tessaro"}));
}

// A name of 25 characters stays whole; one of 26 is shown as its first 25 with "..." behind, while
// the tooltip keeps the full name.
TEST_F(IncidentBarTest, LongNamesAreCutAfter25Characters)
{
    const QString name25 = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    const QString name26 = name25 + QStringLiteral("z");
    setSummary("inc-2", summaryJson({mapJson("m1", name26)}, {deviceJson("DEV5", name25), deviceJson("DEV6", name26)}));
    const auto incident = loadIncident(incidentJson("inc-2", "Edge loss", QString(50, QLatin1Char('d'))));
    showWith(deviceData(), incident);
    const QList<IncidentMenuEntry> entries = bar->incidentMenuEntries();
    const struct {
        const char* name;
        // Position in the full entry list, headings included: 0 is "Devices", 1 and 2 are the
        // devices, 3 is "Maps" and 4 is the map.
        int index;
        QString text;
        QString tooltip;
    } rows[] = {
        {"device of 25", 1, name25, name25},
        {"device of 26", 2, name25 + "...", name26},
        {"map of 26", 4, name25 + "...", name26},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LT(row.index, entries.size());
        EXPECT_EQ(entries.at(row.index).text, row.text);
        EXPECT_EQ(entries.at(row.index).tooltip, row.tooltip);
    }
    // Not the session's device: it may be added.
    EXPECT_TRUE(entryNamed(entries, "Add Device to Incident"));
    const QList<IncidentMenuEntry> messages = bar->messagesMenuEntries();
    // Dividers count here, unlike in textsOf, which is why the subject line stands at index 2. Its
    // description of 50 characters is cut after 20, and the tooltip has the whole of it.
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages.at(2).text, "Edge loss:" + QString(20, QLatin1Char('d')) + "...");
    EXPECT_EQ(messages.at(2).tooltip, "Edge loss:" + QString(50, QLatin1Char('d')));
}

// fit() is tested with two groups of 200 and a share group of 50. An exact fit counts: 450 holds
// the three, 449 drops the messages. 250 still holds incident and share, 249 leaves share alone,
// and below 50 nothing is shown.
TEST_F(IncidentBarTest, GroupsGiveWayMessagesFirstThenIncidentShareLast)
{
    const struct {
        const char* name;
        double available;
        bool incident, messages, share;
    } rows[] = {
        {"all fit", 600, true, true, true},
        {"exactly all", 450, true, true, true},
        {"no messages", 449, true, false, true},
        {"exactly incident and share", 250, true, false, true},
        {"share only", 249, false, false, true},
        {"exactly share", 50, false, false, true},
        {"nothing", 49, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const IncidentBar::Fit fit = IncidentBar::fit(row.available, 200, 200, 50);
        EXPECT_EQ(fit.incident, row.incident);
        EXPECT_EQ(fit.messages, row.messages);
        EXPECT_EQ(fit.share, row.share);
    }

    // The widget itself, by its groups' own widths.
    showWith(deviceData(), loadIncident(incidentJson("inc-1", "Core outage")));
    // Real widths depend on font and style, so the limits are computed from the size hints instead
    // of being fixed. The 5 px above or below a limit keep the middle, narrow and tiny rows off
    // the exact boundary.
    const int w1 = bar->incidentGroup()->sizeHint().width();
    const int w2 = bar->messagesGroup()->sizeHint().width();
    const int w3 = bar->shareGroup()->sizeHint().width();
    const struct {
        const char* name;
        int width;
        bool incident, messages, share;
    } widths[] = {
        {"wide", w1 + w2 + w3 + 40, true, true, true},
        {"middle", w1 + w3 + 5, true, false, true},
        {"narrow", w3 + 5, false, false, true},
        {"tiny", w3 - 5, false, false, false},
    };
    for (const auto& row : widths) {
        SCOPED_TRACE(row.name);
        bar->resize(row.width, 32);
        // Lets pending layout work run after the resize, so that the visibility read next belongs
        // to the new width.
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->incidentGroup()->isVisible(), row.incident);
        EXPECT_EQ(bar->messagesGroup()->isVisible(), row.messages);
        EXPECT_EQ(bar->shareGroup()->isVisible(), row.share);
    }
}

// Selecting a session makes the bar record its domain and incident as last used. A session without
// an incident records its domain with an empty incident id, so the earlier inc-1 does not linger.
TEST_F(IncidentBarTest, TabSwitchRecordsTheLastUsedIncidentAndStopsWithTheBar)
{
    const auto incident = loadIncident(incidentJson("inc-1", "Core outage"));
    Connection* with = showWith(deviceData(), incident);
    ConnectionData otherData = deviceData(QStringLiteral("R2"));
    otherData.domainId = QStringLiteral("D7");
    Connection* without = testing_support::DataConnections::add(otherData);
    // A reference to the manager's own list, not a copy, so the positions looked up below are
    // those the selector works with.
    const QList<Connection*>& open = app.connectionMgr->connections();

    app.connectionMgr->selector->select(open.indexOf(with));
    EXPECT_EQ(app.incidentMgr->lastUsedDomainId, "D1");
    EXPECT_EQ(app.incidentMgr->lastUsedIncidentId, "inc-1");
    app.connectionMgr->selector->select(open.indexOf(without));
    EXPECT_EQ(app.incidentMgr->lastUsedDomainId, "D7");
    EXPECT_EQ(app.incidentMgr->lastUsedIncidentId, "");
    EXPECT_EQ(bar->incidentText(), "None");

    // Gone with the bar: no notification reaches it any more.
    bar.reset();
    // The marker value would be overwritten if a connection of the deleted bar were still active.
    // The selection and both signals are then sent to provoke that.
    app.incidentMgr->setLastUsedIncident("sentinel", "sentinel");
    app.connectionMgr->selector->select(open.indexOf(with));
    emit app.connectionMgr->changed();
    emit app.loginStatus->changed();
    EXPECT_EQ(app.incidentMgr->lastUsedDomainId, "sentinel");
}

// The rows found are the entries that can be chosen; the headings "Devices" and "Maps" are in the
// entry list but do not become rows. Once closed, openMenu() has to return null again.
TEST_F(IncidentBarTest, MenuOpensUnderTheButtonAndRunsTheChosenEntry)
{
    showWith(deviceData(), loadIncident(incidentJson("inc-1", "Core outage")));
    click(bar->incidentButton());
    ASSERT_TRUE(waitUntil([&] { return bar->openMenu() && bar->openMenu()->isVisible(); }));
    QStringList rows;
    for (QWidget* row : bar->openMenu()->findChildren<QWidget*>(QStringLiteral("incidentMenuRow"))) {
        rows.append(row->property("entryText").toString());
    }
    EXPECT_EQ(rows, QStringList({"R1", "R9", "Core map", "Edge map", "Select Map/Runbook", "Connect to Incident",
                                 "Open in Tessaro"}));
    bar->openMenu()->close();
    ASSERT_TRUE(waitUntil([&] { return !bar->openMenu(); }));

    // Choosing a map opens it and leaves the chosen map alone.
    server->command({{"cmd", "reset-log"}});
    // m2 is deliberately not the chosen map, which is m1. The opened address gets the incident id
    // added as "&i=inc-1", and the choice is still m1 afterwards.
    IncidentMapInfo edge;
    edge.id = "m2";
    edge.name = "Edge map";
    edge.url = "https://kelvane.example/map.html?id=m2";
    RunningVoid map(bar->onMapEntry(edge));
    ASSERT_TRUE(map.finish());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(redirectOf(opened.first()), "https://kelvane.example/map.html?id=m2&i=inc-1");
    EXPECT_EQ(app.incidentMgr->getCurSelMapId("inc-1"), "m1");
}

// The order of requests is part of the check: the device is posted first and the summary fetched
// second. The other way round, the reload would bring the old device list and the entry for adding
// would stay in the menu.
TEST_F(IncidentBarTest, AddDeviceAsksAddsAndReloads)
{
    const auto incident = loadIncident(incidentJson("inc-2", "Edge loss"));
    showWith(deviceData(), incident);
    ASSERT_TRUE(entryNamed(bar->incidentMenuEntries(), "Add Device to Incident"));
    server->command({{"cmd", "reset-log"}});
    // The server now lists the device in the incident.
    setSummary("inc-2", summaryJson({}, {deviceJson("DEV9", "R9"), deviceJson("DEV", "R1")}));
    // The answer is laid down before the action starts, because the question comes up while it
    // runs.
    answers = {QStringLiteral("Yes")};
    RunningVoid adding(bar->onAddDevice());
    ASSERT_TRUE(adding.finish());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().endsWith("The currently connected device does not belong to the associated incident. "
                                       "Are you sure you want to add this device?"));
    QStringList paths;
    for (const QJsonValue& entry : server->log()) {
        paths.append(entry.toObject()["method"].toString() + " " + entry.toObject()["path"].toString());
    }
    // At least two requests: the first two are compared exactly, and later ones are allowed.
    ASSERT_GE(paths.size(), 2);
    EXPECT_EQ(paths.at(0), "POST /api/IncidentPortal/inc-2/devices");
    EXPECT_EQ(paths.at(1), "GET /api/IncidentPortal/inc-2/summary/true");
    EXPECT_EQ(bodyOf(server->log().at(0)).toObject(), (QJsonObject{{"ids", QJsonArray{"DEV"}}}));
    // The reload has brought DEV into the incident's devices, so the entry is no longer offered.
    EXPECT_FALSE(entryNamed(bar->incidentMenuEntries(), "Add Device to Incident"));

    // No: nothing is sent.
    server->command({{"cmd", "reset-log"}});
    answers = {QStringLiteral("No")};
    RunningVoid declined(bar->onAddDevice());
    ASSERT_TRUE(declined.finish());
    EXPECT_TRUE(server->log().isEmpty());
}

// Both maps get a runbook here, unlike in the fixture, so that changing the map in the dialog can
// bring a runbook along. Share then finds a complete choice and goes straight to the publish page.
TEST_F(IncidentBarTest, SelectMapRunbookStoresTheChoiceAndShareOpensThePublishPage)
{
    server->set("runbooks", QJsonObject{{"m1", QJsonArray{runbookJson("rb-1", "Triage")}},
                                        {"m2", QJsonArray{runbookJson("rb-7", "Edge checks")}}});
    showWith(deviceData(), loadIncident(incidentJson("inc-1", "Core outage")));
    RunningVoid choosing(bar->onSelectMapRunbook());
    auto* dialog = waitForPage<DlgSelectMapRunbook>(QStringLiteral("DlgSelectMapRunbook"));
    ASSERT_NE(dialog, nullptr);
    // Only the map is picked by the test. rb-7 is stored all the same, because the dialog takes
    // the first runbook of the new map.
    dialog->mapDropdown()->choose(1); // "Edge map", its first runbook
    click(buttonOf(DialogRoute::of(dialog), QStringLiteral("OK")));
    ASSERT_TRUE(choosing.finish());
    const CurSelectedIncidentInfo stored = app.incidentMgr->getIncidentInfo("inc-1");
    EXPECT_EQ(stored.mapId, "m2");
    EXPECT_EQ(stored.mapName, "Edge map");
    EXPECT_EQ(stored.runbookId, "rb-7");
    EXPECT_EQ(stored.runbookName, "Edge checks");
    // Skips "Devices", R1 and R9 and compares the next five texts, where the check mark has moved
    // from Core map to Edge map.
    EXPECT_EQ(textsOf(bar->incidentMenuEntries()).mid(3, 5),
              QStringList({"Maps", "Core map", "Edge map(v)", "Current Runbook", "Edge checks(v)"}));

    // A complete choice: Share opens the publish page for the session.
    RunningVoid sharing(bar->onShare());
    auto* page = waitForPage<QWidget>(QStringLiteral("PublishPage"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(boxes.isEmpty());
    click(buttonOf(DialogRoute::of(page), QStringLiteral("Cancel")));
    ASSERT_TRUE(sharing.finish());
}

// Adds the pair of flags to the bar's fixture, so the same data and helpers serve a test that runs
// once per combination.
class ConnectToIncidentTest : public IncidentBarTest,
                              public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// (add-device flag, add-device call fails)
TEST_P(ConnectToIncidentTest, AttachesTheChosenIncidentAndRecordsIt)
{
    const auto [addDevice, failing] = GetParam();
    ConnectionData data = deviceData();
    data.domainId = QStringLiteral("D1"); // the recent table is per domain and user
    Connection* session = showWith(data);
    const std::shared_ptr<IncidentInfo> before = session->incident;
    server->command({{"cmd", "reset-log"}});
    if (failing) {
        // The failure is arranged before the dialog opens, since the request to add the device
        // goes out once OK is pressed.
        failNext(QStringLiteral("/devices"), QStringLiteral("no such device"));
    }
    RunningVoid connecting(bar->onConnectToIncident());
    auto* dialog = waitForPage<DlgSearchIncident>(QStringLiteral("DlgSearchIncident"));
    ASSERT_NE(dialog, nullptr);
    dialog->setSearchText(QStringLiteral("Edge"));
    dialog->searchField()->searchDelay()->input();
    ASSERT_TRUE(waitUntil([&] {
        // Waits until the input delay has run out, the search is done and one result is left.
        // "Edge" matches the subject of inc-2 but not "Core outage", so the first result is the
        // expected one.
        return !dialog->searchField()->searchDelay()->pending()
               && dialog->state() == DlgSearchIncident::_SearchState::searched && dialog->results().size() == 1;
    }));
    RunningVoid choose(dialog->onSelectIncident(dialog->results().first()));
    ASSERT_TRUE(choose.finish());
    // The flag is set after the incident was chosen and before OK, as OK ends the dialog with the
    // values it has then.
    dialog->setAddDevice(addDevice);
    click(buttonOf(DialogRoute::of(dialog), QStringLiteral("OK")));
    ASSERT_TRUE(connecting.finish());

    const bool sentAdd = !requests("/devices").isEmpty();
    EXPECT_EQ(sentAdd, addDevice);
    // The last incident is reported to the server once, and only after the device was added.
    // Without the flag, or when adding fails, the count is 0.
    EXPECT_EQ(requests("updateLastIncident").size(), addDevice && !failing ? 1 : 0);
    if (failing) {
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.first().contains("Failed to add Device(s) to Incident(s).")) << boxes.first().toStdString();
    } else {
        EXPECT_TRUE(boxes.isEmpty());
    }
    // Attached in every case, and recorded as recent.
    ASSERT_TRUE(session->incident);
    EXPECT_EQ(session->incident->incidentId, "inc-2");
    EXPECT_EQ(bar->incidentText(), "INC-2");
    EXPECT_EQ(app.incidentMgr->lastUsedIncidentId, "inc-2");
    // Reads the recent incidents back from the database for domain D1, the domain given to the
    // session above. The incident just attached has to come first, even when adding the device
    // failed.
    Running<QList<IncidentInfo>> recent(app.connectionDb->getRecentIncidents(QStringLiteral("D1")));
    ASSERT_TRUE(recent.finish());
    ASSERT_FALSE(recent.result->isEmpty());
    EXPECT_EQ(recent.result->first().incidentId, "inc-2");
}

// A failing call without the flag is left out: with no device to add, no request is sent that
// could fail.
INSTANTIATE_TEST_SUITE_P(Flags, ConnectToIncidentTest,
                         ::testing::Values(std::make_tuple(false, false), std::make_tuple(true, false),
                                           std::make_tuple(true, true)),
                         [](const auto& info) {
                             // Test names may hold letters and digits only and must differ, so the
                             // flags are spelled out: NoAddDevice, AddDevice and AddDeviceFailing.
                             const bool add = std::get<0>(info.param);
                             const bool fail = std::get<1>(info.param);
                             return std::string(add ? "AddDevice" : "NoAddDevice") + (fail ? "Failing" : "");
                         });

// With m1 chosen, the address carries the map, its default runbook and the incident. When the
// chosen map is not among the incident's maps, a new empty map is created on the server and opened
// instead.
TEST_F(IncidentBarTest, OpenInTessaroUsesTheChosenMapElseANewEmptyOne)
{
    const auto incident = loadIncident(incidentJson("inc-1", "Core outage"));
    showWith(deviceData(), incident);
    RunningVoid chosen(bar->onOpenInTessaro());
    ASSERT_TRUE(chosen.finish());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(redirectOf(opened.first()), "https://kelvane.example/map.html?id=m1&rba=rb-default-m1&i=inc-1");

    // The chosen map is gone from the incident: a new empty map, not chosen.
    app.incidentMgr->setCurSelMap("inc-1", "m-gone", "Gone");
    // Clears the log so that the requests counted below belong to the second call alone.
    server->command({{"cmd", "reset-log"}});
    RunningVoid fresh(bar->onOpenInTessaro());
    ASSERT_TRUE(fresh.finish());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(redirectOf(opened.last()), "map.html?t=T1&d=D1&id=map-1&i=inc-1");
    EXPECT_EQ(requests("createEmptyMapForQuorvel").size(), 1);
    // Creating the map leaves the stored choice as it was, so the new map is not selected, and no
    // device is added to the incident on the way.
    EXPECT_EQ(app.incidentMgr->getCurSelMapId("inc-1"), "m-gone");
    EXPECT_TRUE(requests("/devices").isEmpty());
}

} // namespace
