// Map, runbook, CLI-node and interface endpoints against the fake server.

#include "net/records_env.h"

using records_test::failureOf;
using records_test::RecordsTest;
using testing_support::runSync;

namespace {

// Scripts the server's data or replaces a single reply, makes one call, and checks the parsed
// result together with the request that was sent. getMapInfo reports a bad reply inside its
// response object. The other calls go through failureOf, which gives an empty optional on success
// and otherwise a WebExeption, whose description is the fixed text of the call and whose error
// holds the detail. Parsing is strict: a member of the wrong type fails the whole reply. An
// unknown map is no error, so callers must check map before using it.
TEST_F(RecordsTest, MapInfoKeepsTheAskedIdAndNoDataIsNoMap)
{
    server->set("maps", QJsonObject{{"m1", QJsonObject{{"title", "Core"},
                                                       {"editor", QJsonObject{{"opUserId", "u2"}, {"opUser", "bob"}}},
                                                       {"mapId", "other"}}}});
    auto found = web->getMapInfo("m1");
    MapInfoRsp rsp = runSync(std::move(found));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    ASSERT_TRUE(rsp.map);
    // The server's record says "other", but the id that was asked for wins.
    EXPECT_EQ(rsp.map->mapId, "m1");
    EXPECT_EQ(rsp.map->mapTitle, "Core");
    EXPECT_EQ(rsp.map->opUser, "bob");
    auto missing = web->getMapInfo("m9");
    MapInfoRsp none = runSync(std::move(missing));
    EXPECT_FALSE(none.hasError());
    EXPECT_FALSE(none.map);
    // A number where a text is expected. It is not converted, and the message names the member.
    answerData("map/property/m1", QJsonObject{{"title", 5}});
    auto broken = web->getMapInfo("m1");
    MapInfoRsp bad = runSync(std::move(broken));
    EXPECT_EQ(bad.errorText(), R"(json member "title" is not a text)");
    const QStringList lines = logLines();
    EXPECT_TRUE(logged(lines, "request map info"));
    // The text in the log is the same one that the caller gets.
    EXPECT_TRUE(logged(lines, "request map info response: " + bad.errorText()));
}

TEST_F(RecordsTest, MapAndRunbookCalls)
{
    CreateMapRsp created;
    // On success failureOf stores the reply in its second argument.
    EXPECT_FALSE(failureOf(web->createMap(), &created));
    ASSERT_TRUE(created.map);
    EXPECT_EQ(created.map->mapId, "map-1");

    const QJsonObject good{{"_id", "rb1"}, {"name", "First"}, {"createInfo", QJsonObject{{"dateTime", "2024-01-01T00:00:00Z"}}}};
    server->set("runbooks", QJsonObject{{"m1", QJsonArray{good}}});
    RunbookListRsp list;
    EXPECT_FALSE(failureOf(web->getRunbookList("m1"), &list));
    ASSERT_EQ(list.list.size(), 1);
    EXPECT_EQ(list.list[0].id, "rb1");
    // The path ends with the map id followed by the fixed parts 0 and 2000.
    EXPECT_TRUE(lastRequest("runbook/briefs").value("path").toString().endsWith("/m1/0/2000"));
    QJsonObject badDate = good;
    badDate.insert("createInfo", QJsonObject{{"dateTime", "not a date"}});
    server->set("runbooks", QJsonObject{{"m1", QJsonArray{good, badDate}}});
    // One entry with an unreadable date fails the whole list; the good entry beside it is not
    // returned.
    std::optional<WebExeption> e = failureOf(web->getRunbookList("m1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to get Runbook List.");

    RunbookInfoRsp def;
    EXPECT_FALSE(failureOf(web->getOrCreateDefaultRunbook("m1"), &def));
    ASSERT_TRUE(def.runbook);
    EXPECT_EQ(def.runbook->id, "rb-default-m1");
    EXPECT_EQ(def.runbook->name, "Default Runbook");
    // An empty date is accepted here, unlike the unreadable one in the list above.
    EXPECT_TRUE(def.runbook->dateTime.isEmpty());
    // The pattern has to allow for the map id that follows in the path.
    answerError("getOrCreateDefaultRunbook/.*", "Denied.");
    e = failureOf(web->getOrCreateDefaultRunbook("m1"));
    ASSERT_TRUE(e);
    // The server's own "Denied." does not appear in the description, which names the action that
    // failed.
    EXPECT_EQ(e->description, "Failed to get or create the Default Runbook.");
    answerError("createEmptyMapForQuorvel", "Denied.");
    e = failureOf(web->createMap());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to create Map(s).");
}

// Checks how a request is laid out as JSON, then that a reply lacking one expected text is
// refused.
TEST_F(RecordsTest, AddCliNodeBodyAndStrictReply)
{
    AddCliNodeReq req;
    req.mapId = "m1";
    req.runbookId = "rb1";
    req.retrieveItems = {CliNodeRetrieveItem{"d1", "r1", 3, {"show run", "show ver"}}};
    req.options = CliNodeOptions{true, 0, 0};
    AddCliNodeRes rsp;
    EXPECT_FALSE(failureOf(web->addCliNode(req), &rsp));
    EXPECT_EQ(rsp.runbookNodeId, "node-1");
    const QJsonObject body = lastBody("addCliNode").toObject();
    const QJsonArray items = body.value("retrieveItems").toArray();
    ASSERT_EQ(items.size(), 1);
    // Both commands stay together in the one item, in the order given.
    EXPECT_EQ(items[0].toObject().value("commands").toArray(), (QJsonArray{"show run", "show ver"}));
    // The map id is sent inside a mapInfo object and not beside the items.
    EXPECT_EQ(body.value("mapInfo").toObject().value("mapId").toString(), "m1");

    // This reply has no runbookNodeName. A missing text counts as an error just like one of the
    // wrong type, even though the node id is present.
    answerData("addCliNode", QJsonObject{{"runbookId", "rb1"}, {"runbookName", "n"}, {"runbooNodeId", "node-2"}});
    const std::optional<WebExeption> e = failureOf(web->addCliNode(req));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to add Cli Node to the Runbook.");
    EXPECT_EQ(e->error, R"(json member "runbookNodeName" is not a text)");
}

TEST_F(RecordsTest, InterfacesSkipUnnamedDevicesAndNeedChildren)
{
    const QJsonObject child{{"ID", "if1"}, {"name", "Gi0/1"}, {"ip", "10.0.0.1"}};
    // d1 has a null address, d2 has neither a name nor children, and d3 has an empty list of
    // children.
    server->set("devicesWithIntfs",
                QJsonObject{{"d1", QJsonObject{{"ID", "d1"}, {"name", "r1"}, {"mgmtIP", QJsonValue::Null},
                                               {"children", QJsonArray{child}}}},
                            {"d2", QJsonObject{{"ID", "d2"}, {"name", ""}}},
                            {"d3", QJsonObject{{"ID", "d3"}, {"name", "r3"}, {"children", QJsonArray{}}}}});
    DeviceWithIntfRsp rsp;
    EXPECT_FALSE(failureOf(web->getIntfaceByDevId({"d1", "d2", "d3"}), &rsp));
    // d2 is skipped for its empty name, so its missing children cause no error. The second entry
    // of the result is therefore d3, and callers cannot match the result to the asked ids by
    // position.
    ASSERT_EQ(rsp.list.size(), 2);
    EXPECT_EQ(rsp.list[0].interfaces.size(), 1);
    EXPECT_EQ(rsp.list[0].interfaces[0].name, "Gi0/1");
    EXPECT_TRUE(rsp.list[1].interfaces.isEmpty());
    // The ids go out as a bare array, including the one whose device is skipped later.
    EXPECT_EQ(lastBody("getDeviceWithPhysicalIntfs").toArray(), (QJsonArray{"d1", "d2", "d3"}));

    // d4 has a name but no children member, which is an error, whereas the empty array of d3 was
    // accepted.
    answerData("getDeviceWithPhysicalIntfs/true", QJsonArray{QJsonObject{{"ID", "d4"}, {"name", "r4"}}});
    const std::optional<WebExeption> e = failureOf(web->getIntfaceByDevId({"d4"}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to get Interfaces via device ID.");
    EXPECT_EQ(e->error, R"(json member "children" is not an array)");
}

} // namespace
