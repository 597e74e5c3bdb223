// The per-incident map and runbook choice and the map address built from it.

#include "mgr/command_mgrs.h"
#include "mgr/incident_mgr.h"
#include "model/connection_data.h"
#include "model/incident_info.h"
#include "net/server_data_env.h"

#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

using namespace server_data_test;

namespace {

// Asking about an incident must leave the store untouched, and each setter must change only its
// own half of an entry. The check on curSelectedInfos directly follows the first read, because a
// look-up that inserted a default entry would return the same empty values and be visible only
// there.
TEST(IncidentMgrTest, SelectionIsStoredOnlyWhenSet)
{
    IncidentMgr mgr;
    const CurSelectedIncidentInfo none = mgr.getIncidentInfo("inc-1");
    EXPECT_TRUE(none.mapId.isEmpty() && none.runbookId.isEmpty());
    EXPECT_TRUE(mgr.curSelectedInfos.isEmpty());
    // With no entry the result tests false. Once an entry exists, a part that was never chosen
    // reads as an empty string instead, as the runbook does below after only the map is set.
    EXPECT_FALSE(mgr.getCurSelMapId("inc-1"));

    mgr.setCurSelMap("inc-1", "m-1", "Map 1");
    EXPECT_EQ(mgr.getCurSelMapId("inc-1"), "m-1");
    EXPECT_EQ(mgr.getCurSelRunbookpId("inc-1"), "");
    mgr.setCurSelRunbook("inc-1", "rb-1", "Runbook 1");
    // The second map choice replaces m-1 but has to keep rb-1, so a setter must update the
    // existing entry and not start a new one.
    mgr.setCurSelMap("inc-1", "m-2", "Map 2");
    const CurSelectedIncidentInfo both = mgr.getIncidentInfo("inc-1");
    EXPECT_EQ(both.mapName, "Map 2");
    EXPECT_EQ(both.runbookId, "rb-1");
    EXPECT_EQ(both.runbookName, "Runbook 1");

    mgr.setLastUsedIncident("d-1", "inc-1");
    EXPECT_EQ(mgr.lastUsedDomainId, "d-1");
    EXPECT_EQ(mgr.lastUsedIncidentId, "inc-1");

    // No map gives no runbook id. With a map the id is a random version 4 UUID, so its form can be
    // checked but not its value; text that is no UUID would make the QUuid null.
    EXPECT_EQ(IncidentMgr::genDefaultRunbookId(""), "");
    const QUuid id(IncidentMgr::genDefaultRunbookId("m-1"));
    EXPECT_FALSE(id.isNull());
    EXPECT_EQ(id.version(), QUuid::Random);
}

// An address needs a chosen map that the incident still lists. The runbook in it is the one named
// in the call, or else the stored one, or else nothing after "rba=".
TEST(IncidentMgrTest, MapRunbookUrl)
{
    IncidentInfo incident;
    incident.incidentId = "inc-1";
    IncidentMapInfo map;
    map.id = "m-1";
    // The map's own address already has a query, so the runbook is expected after "&" and not
    // after "?".
    map.url = "https://kelvane.example/map.html?id=m-1";
    incident.summary.maps = {map};
    const struct {
        const char* name;
        QString mapId; // empty: nothing stored
        QString storedRunbook;
        QString named;
        QString url;
    } rows[] = {
        {"nothing chosen", "", "", "rb-9", ""},
        {"stored runbook", "m-1", "rb-1", "", "https://kelvane.example/map.html?id=m-1&rba=rb-1"},
        {"named runbook wins", "m-1", "rb-1", "rb-2", "https://kelvane.example/map.html?id=m-1&rba=rb-2"},
        {"no runbook ends with rba", "m-1", "", "", "https://kelvane.example/map.html?id=m-1&rba="},
        {"map no longer there", "m-gone", "rb-1", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new manager for each row keeps the choice of one row from reaching the next.
        IncidentMgr mgr;
        // The first row skips both setters, and its named runbook rb-9 alone yields no address.
        // The fourth row does store an entry, with an empty runbook, and so gets the address
        // ending in "rba=".
        if (!row.mapId.isEmpty()) {
            mgr.setCurSelMap("inc-1", row.mapId, "Map");
            mgr.setCurSelRunbook("inc-1", row.storedRunbook, "");
        }
        EXPECT_EQ(mgr.getCurMapRunbookUrl(incident, row.named), row.url);
    }
}


QJsonObject incidentJson(const QString& id, const QString& name)
{
    return {{"id", id}, {"name", name}, {"alias", id.toUpper()}, {"status", 0}};
}

// A runbook carries its id under "_id", unlike incidents and maps, which use "id".
QJsonObject runbookJson(const QString& id, const QString& name)
{
    return {{"_id", id}, {"name", name}, {"createInfo", QJsonObject{{"dateTime", "2024-05-01T10:00:00Z"}}}};
}

QJsonObject mapJson(const QString& id, const QString& name)
{
    return {{"id", id}, {"url", "https://kelvane.example/map.html?id=" + id}, {"type", 1}, {"name", name}};
}

// An unset incidentId and an empty one are separate inputs, and the table below uses both. The
// device id is fixed because it has to equal the key under which relation() stores its record.
ConnectionData serverDevice(const QString& tenant, const QString& domain, std::optional<QString> incidentId = {})
{
    ConnectionData data;
    data.isLocal = false;
    data.tenantId = tenant;
    data.domainId = domain;
    data.stDeviceSetting.devId = "dev-1";
    data.incidentId = incidentId;
    return data;
}

// Every test starts from the same data: i1 has two maps, i2 has a summary without maps, and i10 is
// listed but has no summary. The manager is a member, so googletest builds a new one for each
// test.
class IncidentMgrServerTest : public ServerDataTest {
protected:
    void SetUp() override
    {
        ServerDataTest::SetUp();
        // Both the id and the name of i10 contain "i1", so a text filter for i1 can match two
        // incidents. Finding the right one takes a comparison of the whole id.
        server->set("incidents", QJsonArray{incidentJson("i1", "core outage"), incidentJson("i2", "edge loss"),
                                            incidentJson("i10", "i1 follow-up")});
        server->set("summaries",
                    QJsonObject{{"i1", QJsonObject{{"messageCount", 2},
                                                   {"maps", QJsonArray{mapJson("m1", "Map 1"), mapJson("m2", "Map 2")}}}},
                                {"i2", QJsonObject{{"messageCount", 1}}}});
        server->set("runbooks", QJsonObject{{"m1", QJsonArray{runbookJson("rb-a", "A")}},
                                            {"m2", QJsonArray{runbookJson("rb-b", "B"), runbookJson("rb-c", "C")}}});
        server->set("profileRels", QJsonObject{});
        // Clearing the log comes last, so that flow() begins with the first request of the test
        // itself.
        server->command({{"cmd", "reset-log"}});
    }

    // The requests of the flow as "METHOD path" without the API root.
    static QStringList flow()
    {
        QStringList lines = requestLines();
        for (QString& line : lines) {
            line.replace("/api/", "");
        }
        return lines;
    }
    // Stores the record that names the last incident of dev-1. An empty id gives a relation that
    // exists but names no incident, which is a different case from the empty profileRels of the
    // set-up.
    static void relation(const QString& lastIncidentId)
    {
        server->set("profileRels", QJsonObject{{"dev-1", QJsonObject{{"id", "rel-1"}, {"devId", "dev-1"},
                                                                     {"userId", "alice-id"}, {"lastProfileId", ""},
                                                                     {"lastIncidentId", lastIncidentId}}}});
    }
    // The failure is carried by a nonzero ResultCode in the answer's body. It applies to one
    // request only, so later requests to the same path get their normal answer.
    static void failing(const QString& pathEnd)
    {
        server->override({{"path", ".*" + pathEnd},
                          {"times", 1},
                          {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 5}, {"ResultDesc", "No."}}}}}});
    }

    IncidentMgr mgr;
};

// The order is part of the expectation: the summary names the maps, then the runbooks are fetched
// map by map, and a default runbook is requested for the first map alone. That last request is
// left out when a choice already exists.
const QStringList reloadOfI1{
    "GET IncidentPortal/i1/summary/true",
    "GET runbook/briefs/m1/0/2000",
    "GET runbook/briefs/m2/0/2000",
    "GET runbook/getOrCreateDefaultRunbook/m1",
};

// The rows walk through the sources of an incident id in order of priority: the id in the
// connection data, then the relation's last incident, then the last used incident if its domain
// matches. Only an id from the connection data is reported to the server, and a failed report ends
// the load before the search.
TEST_F(IncidentMgrServerTest, LoadIncidentFromConnTable)
{
    const QString searchI1 = "GET IncidentPortal?filter=i1&pageSize=10&pageNumber=1";
    const struct {
        const char* name;
        ConnectionData data;
        // Prepares the server or the manager for the row, and may be empty.
        std::function<void(IncidentMgr&)> script;
        std::optional<QString> incident; // the incident found
        QStringList requests;            // before the reload, which follows a found incident
        std::optional<QString> storedId; // the id left in the data
    } rows[] = {
        {"direct connection", [] { auto d = serverDevice("T1", "D1", "i1"); d.isLocal = true; return d; }(), {},
         std::nullopt, {}, "i1"},
        {"no tenant", serverDevice("", "D1", "i1"), {}, std::nullopt, {}, "i1"},
        {"no domain", serverDevice("T1", "", "i1"), {}, std::nullopt, {}, "i1"},
        {"link id: reported, then searched", serverDevice("T1", "D1", "i1"), {}, "i1",
         {"POST Pallastro/DeviceProfileRel/updateLastIncident", searchI1}, "i1"},
        {"relation's last incident, not reported", serverDevice("T1", "D1"), [](IncidentMgr&) { relation("i2"); },
         "i2",
         {"GET Pallastro/DeviceProfileRel/getDeviceProfileRel/dev-1",
          "GET IncidentPortal?filter=i2&pageSize=10&pageNumber=1"},
         "i2"},
        {"last used incident of the same domain", serverDevice("T1", "D1"),
         [](IncidentMgr& m) {
             // The relation exists but names no incident, so the load moves on to the last used
             // one. It qualifies because D1 is also the domain of the connection; the next row
             // stores D2 and finds nothing.
             relation("");
             m.setLastUsedIncident("D1", "i1");
         },
         "i1", {"GET Pallastro/DeviceProfileRel/getDeviceProfileRel/dev-1", searchI1}, "i1"},
        {"empty id counts as none; relation missing; last used elsewhere", serverDevice("T1", "D1", ""),
         [](IncidentMgr& m) { m.setLastUsedIncident("D2", "i1"); }, std::nullopt,
         {"GET Pallastro/DeviceProfileRel/getDeviceProfileRel/dev-1"}, ""},
        {"failing report: no incident", serverDevice("T1", "D1", "i1"),
         [](IncidentMgr&) { failing("updateLastIncident"); }, std::nullopt,
         {"POST Pallastro/DeviceProfileRel/updateLastIncident"}, "i1"},
        {"no exact id in the search", serverDevice("T1", "D1", "i7"), {}, std::nullopt,
         {"POST Pallastro/DeviceProfileRel/updateLastIncident", "GET IncidentPortal?filter=i7&pageSize=10&pageNumber=1"},
         "i7"},
        {"failing search", serverDevice("T1", "D1", "i1"), [](IncidentMgr&) { failing("IncidentPortal"); },
         std::nullopt, {"POST Pallastro/DeviceProfileRel/updateLastIncident", searchI1}, "i1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A relation set by an earlier row would otherwise supply an incident here. The log is
        // cleared after that, and the row's script runs only later, so it can override this empty
        // state.
        server->set("profileRels", QJsonObject{});
        server->command({{"cmd", "reset-log"}});
        IncidentMgr local;
        if (row.script) {
            row.script(local);
        }
        // The load writes the id it settled on into the data it is given, so it needs a copy of
        // the constant row. In the relation row the id is unset before and "i2" afterwards.
        ConnectionData data = row.data;
        const std::shared_ptr<IncidentInfo> found = runSync(local.loadIncidentFromConn(data));
        QStringList expected = row.requests;
        if (row.incident) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->incidentId, *row.incident);
            EXPECT_EQ(found->tenantId, "T1");
            EXPECT_EQ(found->domainId, "D1");
            if (*row.incident == "i1") {
                // A found incident is reloaded at once, so its requests follow those of the
                // search. For i1 that is one summary, two runbook lists and one default runbook.
                expected += reloadOfI1;
            } else {
                // Without maps there are no runbooks to fetch, so the reload of i2 is a single
                // request.
                expected.append("GET IncidentPortal/i2/summary/true");
            }
        } else {
            EXPECT_FALSE(found);
        }
        EXPECT_EQ(flow(), expected);
        // Holds for the rows without a result too: a failed load leaves the given id as it was,
        // and an empty id stays empty rather than becoming unset.
        EXPECT_EQ(data.incidentId, row.storedId);
        if (expected.contains("POST Pallastro/DeviceProfileRel/updateLastIncident")) {
            EXPECT_EQ(bodyOf(server->requests("updateLastIncident").first()),
                      (QJsonObject{{"devId", "dev-1"}, {"incidentId", data.incidentId.value_or("")}}));
        }
    }
}

TEST_F(IncidentMgrServerTest, ReloadReplacesTheSharedSummaryAndChoosesTheFirstMap)
{
    auto incident = std::make_shared<IncidentInfo>();
    incident->incidentId = "i1";
    incident->tenantId = "T1";
    incident->domainId = "D1";
    // A second pointer to the same object. All checks on the summary go through it, so a reload
    // that put its result into a new object would fail here.
    const std::shared_ptr<IncidentInfo> otherHolder = incident;
    const std::optional<IncidentSummary> summary = runSync(mgr.refrenceIncident(incident));
    ASSERT_TRUE(summary);
    EXPECT_EQ(flow(), reloadOfI1);
    ASSERT_EQ(otherHolder->summary.maps.size(), 2);
    EXPECT_EQ(otherHolder->summary.messageCount, 2);
    // The runbooks must land under their own map and in the order of the server: m1 has only rb-a,
    // while m2 has rb-b and then rb-c.
    ASSERT_EQ(otherHolder->summary.maps[1].runbooks.size(), 2);
    EXPECT_EQ(otherHolder->summary.maps[1].runbooks[1].id, "rb-c");
    EXPECT_EQ(otherHolder->summary.maps[0].runbooks[0].id, "rb-a");
    const CurSelectedIncidentInfo chosen = mgr.getIncidentInfo("i1");
    EXPECT_EQ(chosen.mapId, "m1");
    EXPECT_EQ(chosen.mapName, "Map 1");
    // With nothing chosen before, the reload stores the first map together with the default
    // runbook that the server returned for it.
    EXPECT_EQ(chosen.runbookId, "rb-default-m1");
    EXPECT_EQ(chosen.runbookName, "Default Runbook");
    EXPECT_EQ(mgr.getCurMapRunbookUrl(*incident), "https://kelvane.example/map.html?id=m1&rba=rb-default-m1");

    // A second reload keeps the choice and asks for no default runbook.
    mgr.setCurSelMap("i1", "m2", "Map 2");
    server->command({{"cmd", "reset-log"}});
    ASSERT_TRUE(runSync(mgr.refrenceIncident(incident)));
    // Drops the fourth request, the one for the default runbook, because the choice of m2 is
    // already stored.
    EXPECT_EQ(flow(), reloadOfI1.mid(0, 3));
    EXPECT_EQ(mgr.getIncidentInfo("i1").mapId, "m2");
    EXPECT_EQ(otherHolder->summary.maps.size(), 2) << "replaced, not appended to";
}

// Shows what remains when a reload is cut short. The maps are read from the incident and not from
// the return value, because a reload can return nothing and still have stored part of the summary.
TEST_F(IncidentMgrServerTest, ReloadEdgeCases)
{
    const struct {
        const char* name;
        QString incidentId;
        std::function<void()> script;
        bool summary;
        int storedMaps;
        int runbooksOfSecondMap; // -1: no second map
        bool selectionStored;
    } rows[] = {
        {"no default runbook: a fresh UUID v4, no name", "i1", [] { failing("getOrCreateDefaultRunbook/m1"); }, true,
         2, 2, true},
        {"no maps: nothing chosen", "i2", {}, true, 0, -1, false},
        {"failure midway keeps what loaded", "i1", [] { failing("briefs/m2/0/2000"); }, false, 2, 0, false},
        {"no summary", "i9", {}, false, 0, -1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.script) {
            row.script();
        }
        IncidentMgr local;
        auto incident = std::make_shared<IncidentInfo>();
        incident->incidentId = row.incidentId;
        incident->tenantId = "T1";
        incident->domainId = "D1";
        EXPECT_EQ(runSync(local.refrenceIncident(incident)).has_value(), row.summary);
        EXPECT_EQ(incident->summary.maps.size(), row.storedMaps);
        // In the row that fails midway, m1 already has its one runbook and m2 is present with
        // none. The choice is made only after all lists are loaded, so that row stores no
        // selection.
        if (row.runbooksOfSecondMap >= 0) {
            ASSERT_GE(incident->summary.maps.size(), 2);
            EXPECT_EQ(incident->summary.maps[1].runbooks.size(), row.runbooksOfSecondMap);
            EXPECT_EQ(incident->summary.maps[0].runbooks.size(), 1);
        }
        EXPECT_EQ(local.curSelectedInfos.contains(row.incidentId), row.selectionStored);
        // Only the first row gets here. Its request for a default runbook fails, so the manager
        // makes up a random id itself, and the reload still counts as successful.
        if (row.selectionStored && row.storedMaps > 0) {
            const CurSelectedIncidentInfo chosen = local.getIncidentInfo(row.incidentId);
            EXPECT_EQ(chosen.mapId, "m1");
            EXPECT_EQ(QUuid(chosen.runbookId).version(), QUuid::Random) << chosen.runbookId.toStdString();
            EXPECT_EQ(chosen.runbookName, "");
        }
        if (!row.selectionStored) {
            EXPECT_EQ(local.getCurMapRunbookUrl(*incident), "");
        }
    }
}

// The chain for T1 and D1 shares app.web with queries for T2. Each request must carry the tenant
// and domain it was started for, whatever was selected while the chain was waiting.
TEST_F(IncidentMgrServerTest, AnInterleavedFullCmdQueryLeavesTheChainsHeadersRight)
{
    // Every step of the chain waits long enough for the full-command query to
    // change the shared selection in between.
    for (const char* step : {"updateLastIncident", "IncidentPortal", "summary/true", "briefs/m1/0/2000",
                             "briefs/m2/0/2000", "getOrCreateDefaultRunbook/m1"}) {
        server->override({{"path", QString(".*") + step}, {"times", 1}, {"delayMs", 150}});
    }
    FullCmdMgr fullCmds;
    ConnectionData data = serverDevice("T1", "D1", "i1");
    // The task is kept without waiting for it. It advances while runSync waits for the queries in
    // the loop, which is what mixes the two request streams.
    auto loading = mgr.loadIncidentFromConn(data);
    int queries = 0;
    // The limit of 40 ends the loop even if the chain never finishes.
    while (!loading.isReady() && queries < 40) {
        auto query = fullCmds.query(app.web, "T2");
        runSync(std::move(query));
        ++queries;
    }
    const std::shared_ptr<IncidentInfo> found = runSync(std::move(loading));
    ASSERT_TRUE(found);
    // With a single query the two streams might hardly have overlapped, and the header checks
    // would prove little.
    EXPECT_GT(queries, 1);
    int chainRequests = 0;
    for (const QJsonValue& entry : server->requests("/api/")) {
        const QString path = entry.toObject()["path"].toString();
        if (path.contains("FullCmd")) {
            EXPECT_EQ(header(entry, "TenantGuid"), "T2");
            continue;
        }
        ++chainRequests;
        EXPECT_EQ(header(entry, "TenantGuid"), "T1") << path.toStdString();
        EXPECT_EQ(header(entry, "DomainGuid"), "D1") << path.toStdString();
    }
    // The six are the report, the search, the summary, two runbook lists and the default runbook.
    // A lower count would mean that the loop above had checked only part of the chain.
    EXPECT_EQ(chainRequests, 6);
}

} // namespace
