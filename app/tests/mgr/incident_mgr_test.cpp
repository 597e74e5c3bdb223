// The per-incident map and runbook choice and the map address built from it.

#include "mgr/incident_mgr.h"
#include "model/incident_info.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

TEST(IncidentMgrTest, SelectionIsStoredOnlyWhenSet)
{
    IncidentMgr mgr;
    const CurSelectedIncidentInfo none = mgr.getIncidentInfo("inc-1");
    EXPECT_TRUE(none.mapId.isEmpty() && none.runbookId.isEmpty());
    EXPECT_TRUE(mgr.curSelectedInfos.isEmpty());
    EXPECT_FALSE(mgr.getCurSelMapId("inc-1"));

    mgr.setCurSelMap("inc-1", "m-1", "Map 1");
    EXPECT_EQ(mgr.getCurSelMapId("inc-1"), "m-1");
    EXPECT_EQ(mgr.getCurSelRunbookpId("inc-1"), "");
    mgr.setCurSelRunbook("inc-1", "rb-1", "Runbook 1");
    mgr.setCurSelMap("inc-1", "m-2", "Map 2");
    const CurSelectedIncidentInfo both = mgr.getIncidentInfo("inc-1");
    EXPECT_EQ(both.mapName, "Map 2");
    EXPECT_EQ(both.runbookId, "rb-1");
    EXPECT_EQ(both.runbookName, "Runbook 1");

    mgr.setLastUsedIncident("d-1", "inc-1");
    EXPECT_EQ(mgr.lastUsedDomainId, "d-1");
    EXPECT_EQ(mgr.lastUsedIncidentId, "inc-1");

    EXPECT_EQ(IncidentMgr::genDefaultRunbookId(""), "");
    const QUuid id(IncidentMgr::genDefaultRunbookId("m-1"));
    EXPECT_FALSE(id.isNull());
    EXPECT_EQ(id.version(), QUuid::Random);
}

TEST(IncidentMgrTest, MapRunbookUrl)
{
    IncidentInfo incident;
    incident.incidentId = "inc-1";
    IncidentMapInfo map;
    map.id = "m-1";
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
        IncidentMgr mgr;
        if (!row.mapId.isEmpty()) {
            mgr.setCurSelMap("inc-1", row.mapId, "Map");
            mgr.setCurSelRunbook("inc-1", row.storedRunbook, "");
        }
        EXPECT_EQ(mgr.getCurMapRunbookUrl(incident, row.named), row.url);
    }
}

} // namespace
