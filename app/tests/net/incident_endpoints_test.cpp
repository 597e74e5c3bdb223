// Incident endpoints against the fake server.

#include "net/records_env.h"

#include <QUrl>

using records_test::failureOf;
using records_test::RecordsTest;
using testing_support::runSync;

namespace {

// Exercises the incident calls of the web client: search, lookup by id, creation, summary, tree
// and device links. Tests set server data or script a reply, run the call through runSync or
// failureOf, and compare the parsed response and, in places, the request sent. failureOf gives
// back the exception, if one was thrown, and can fill a response for the success case. Records
// built here carry "elsewhere" as tenant and domain, so a test can tell values sent by the server
// from those the client stamps on from its selected pair.
QJsonObject incident(const char* id, const char* name, const char* domain = "elsewhere")
{
    return {{"id", id}, {"name", name}, {"alias", QString(id).toUpper()}, {"domainId", domain},
            {"tenantId", "elsewhere"}, {"status", 0}};
}

TEST_F(RecordsTest, SearchSendsTheFilterWholeAndWritesNoTimingLine)
{
    // The text holds characters with a meaning of their own in a URL. A bare & would end the
    // filter and a bare # would cut off the rest; encoded, the text starts a%26b%20%23c.
    const QString text = "a&b #c=d+e f/%?";
    auto call = web->searchIncident(text);
    SearchIncidentRsp rsp = runSync(std::move(call));
    EXPECT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    // Python does the expected encoding, so the check doesn't lean on the Qt routines the client
    // may use. The empty safe set makes it encode the slash as well, as %2F.
    const std::optional<QByteArray> quoted = testing_support::runPython(
        "import sys, urllib.parse\nsys.stdout.write(urllib.parse.quote(sys.stdin.read(), safe=''))\n", text.toUtf8());
    ASSERT_TRUE(quoted);
    EXPECT_EQ(lastRequest("IncidentPortal").value("path").toString(),
              "/api/IncidentPortal?filter=" + QString::fromLatin1(*quoted) + "&pageSize=10&pageNumber=1");
    EXPECT_FALSE(logged(logLines(), "IncidentPortal"));
}

TEST_F(RecordsTest, SearchKeepsTheLaterDuplicateAndStampsTheSelectedPair)
{
    // Three records with two distinct ids: the second i1 replaces the content of the first,
    // leaving two entries.
    answerData("IncidentPortal", QJsonArray{incident("i1", "first"), incident("i2", "other"), incident("i1", "later")});
    auto call = web->searchIncident("x");
    SearchIncidentRsp rsp = runSync(std::move(call));
    ASSERT_FALSE(rsp.hasError()) << rsp.errorText().toStdString();
    ASSERT_EQ(rsp.incidents.size(), 2);
    EXPECT_EQ(rsp.incidents[0].first, "i1");
    EXPECT_EQ(rsp.incidents[0].second.name, "later");
    EXPECT_EQ(rsp.incidents[0].second.tenantId, "tenant-1");
    EXPECT_EQ(rsp.incidents[0].second.domainId, "domain-1");
    // Only the incident itself takes the selected pair; its nested summary keeps the domain the
    // server sent.
    EXPECT_EQ(rsp.incidents[0].second.summary.domainId, "elsewhere");
}

TEST_F(RecordsTest, InterleavedSearchesKeepTheirOwnPair)
{
    server->set("incidents", QJsonArray{incident("i1", "core outage")});
    // Holds back a single reply for 400 ms, so the two searches overlap.
    server->override({{"path", ".*/IncidentPortal"}, {"delayMs", 400}, {"times", 1}});
    web->setTenantDomain("tenant-a", "domain-a");
    auto first = web->searchIncident("i1");
    // The pair changes while the first search is still unfinished. A client that read the
    // selection when the reply arrives would stamp domain-b on both results.
    web->setTenantDomain("tenant-b", "domain-b");
    auto second = web->searchIncident("i1");
    SearchIncidentRsp b = runSync(std::move(second));
    SearchIncidentRsp a = runSync(std::move(first));
    ASSERT_EQ(a.incidents.size(), 1);
    ASSERT_EQ(b.incidents.size(), 1);
    EXPECT_EQ(a.incidents[0].second.domainId, "domain-a");
    EXPECT_EQ(a.incidents[0].second.tenantId, "tenant-a");
    EXPECT_EQ(b.incidents[0].second.domainId, "domain-b");
    EXPECT_EQ(b.incidents[0].second.tenantId, "tenant-b");
}

TEST_F(RecordsTest, IncidentByIdAndSearchFailures)
{
    // i10 stands before i1, so taking the first record, or one whose id merely begins with i1,
    // would return "ten".
    server->set("incidents", QJsonArray{incident("i10", "ten"), incident("i1", "one")});
    {
        IncidentRsp rsp;
        EXPECT_FALSE(failureOf(web->getIncidentById("i1"), &rsp));
        ASSERT_TRUE(rsp.incident);
        EXPECT_EQ(rsp.incident->name, "one");
        // An unknown id is no failure: the call succeeds with an empty incident. As rsp still held
        // i1 from the lookup before, this also shows that the old value is gone.
        EXPECT_FALSE(failureOf(web->getIncidentById("i7"), &rsp));
        EXPECT_FALSE(rsp.incident);
        EXPECT_FALSE(rsp.hasError());
    }
    const struct {
        const char* name;
        // The scripts capture nothing, so answerError and answerData must stay callable without a
        // fixture object.
        std::function<void()> script;
        QString error;
    } rows[] = {
        {"error reply", [] { answerError("IncidentPortal", "Denied."); }, "Denied."},
        {"element not an object", [] { answerData("IncidentPortal", QJsonArray{5}); },
         R"(json member "data" is not an array of objects)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.script();
        const std::optional<WebExeption> e = failureOf(web->getIncidentById("i1"));
        ASSERT_TRUE(e);
        // The lookup reports the failure text of a search. That description is the same for both
        // rows, while error carries the cause: the server's own message or the parser's complaint.
        EXPECT_EQ(e->description, "Failed to search Incident(s).");
        EXPECT_EQ(e->error, row.error);
        ASSERT_TRUE(e->rsp);
    }
}

TEST_F(RecordsTest, NewIncidentBodies)
{
    const struct {
        const char* name;
        QList<std::pair<QString, QList<InterfaceInfo>>> devices;
        QJsonValue sent; // undefined: no "devices" member
    } rows[] = {
        {"no devices", {}, QJsonValue::Undefined},
        {"one device without interfaces", {{"d1", {}}},
         QJsonArray{QJsonObject{{"deviceId", "d1"}, {"intfs", QJsonArray{}}}}},
        {"interfaces in order", {{"d2", {InterfaceInfo{"if1", "Gi0/1"}, InterfaceInfo{"if2", "Gi0/2"}}}},
         QJsonArray{QJsonObject{{"deviceId", "d2"},
                                {"intfs", QJsonArray{QJsonObject{{"id", "if1"}, {"name", "Gi0/1"}},
                                                     QJsonObject{{"id", "if2"}, {"name", "Gi0/2"}}}}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NewIncidentReq req;
        req.name = "Outage";
        req.folderId = "f1";
        req.devWithIntf = row.devices;
        NewIncidentRes rsp;
        EXPECT_FALSE(failureOf(web->newIncident(req), &rsp));
        EXPECT_TRUE(rsp.incidentId && rsp.incidentId->startsWith("inc-"));
        // The slash at the end tells the creation path from the search path, where a question mark
        // follows IncidentPortal.
        const QJsonObject body = lastBody("IncidentPortal/").toObject();
        EXPECT_TRUE(body.value("createMap").toBool());
        // QJsonObject::value gives Undefined for an absent key, so the first row passes only if
        // "devices" is left out altogether; an empty array or null would fail. A device without
        // interfaces, by contrast, still sends an empty "intfs".
        EXPECT_EQ(body.value("devices"), row.sent);
    }
    // A successful reply without an id is accepted and leaves incidentId unset, so callers have to
    // test it before use.
    answerData("IncidentPortal/", QJsonObject{});
    NewIncidentRes rsp;
    EXPECT_FALSE(failureOf(web->newIncident(NewIncidentReq()), &rsp));
    EXPECT_FALSE(rsp.incidentId);
    answerError("IncidentPortal/", "No folder.");
    const std::optional<WebExeption> e = failureOf(web->newIncident(NewIncidentReq()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to create a new Incident.");
}

TEST_F(RecordsTest, SummaryTakesTheRequestDomain)
{
    server->set("summaries",
                QJsonObject{{"i1", QJsonObject{{"findingCount", 1}, {"messageCount", 4}, {"userCount", 2},
                                               {"maps", QJsonArray{QJsonObject{{"id", "m1"}, {"url", "http://x/?a=1"},
                                                                               {"type", 1}, {"name", "Map"}}}},
                                               {"devices", QJsonArray{QJsonObject{{"deviceId", "d1"},
                                                                                  {"deviceName", "r1"},
                                                                                  {"mgmtIP", "10.0.0.1"},
                                                                                  {"subtype", 3}}}}}}});
    server->override({{"path", ".*/summary/true"}, {"delayMs", 300}, {"times", 1}});
    auto task = web->getIncidentSumary("i1");
    // The selection moves on while the summary is delayed. Neither the summary nor its device
    // names a domain in the data above, so domain-1 must come from the pair selected when the
    // request was made.
    web->setTenantDomain("tenant-z", "domain-z");
    IncidentSummartRsp rsp = runSync(std::move(task));
    ASSERT_TRUE(rsp.summary);
    EXPECT_EQ(rsp.summary->domainId, "domain-1");
    EXPECT_EQ(rsp.summary->messageCount, 4);
    ASSERT_EQ(rsp.summary->devices.size(), 1);
    EXPECT_EQ(rsp.summary->devices[0].domainId, "domain-1");
    // The device data has no main type, and -1 stands for the missing value.
    EXPECT_EQ(rsp.summary->devices[0].mainType, -1);
    ASSERT_EQ(rsp.summary->maps.size(), 1);
    EXPECT_EQ(rsp.summary->maps[0].url, "http://x/?a=1");
    const std::optional<WebExeption> e = failureOf(web->getIncidentSumary("nope"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to load Incident Summary.");
    // The server answers an unknown incident with HTTP status 400, which ends up in error, while
    // description keeps the text for the user.
    EXPECT_EQ(e->error, "Http status error [400]");
}

TEST_F(RecordsTest, IncidentTreeRootOrNone)
{
    IncidentTreeInfoRsp rsp;
    EXPECT_FALSE(failureOf(web->getIncidentTree(), &rsp));
    // An empty tree is a valid answer: no exception, just no root.
    EXPECT_FALSE(rsp.root);
    // Only the first array element becomes the root. The second lacks id, name and folderType, yet
    // the call succeeds, so it is never parsed as a folder.
    server->set("incidentTree",
                QJsonArray{QJsonObject{{"folderType", 0}, {"id", "r"}, {"name", "A"},
                                       {"children", QJsonArray{QJsonObject{{"folderType", 1}, {"id", "b"},
                                                                           {"name", "B"}}}}},
                           QJsonObject{{"ignored", true}}});
    EXPECT_FALSE(failureOf(web->getIncidentTree(), &rsp));
    ASSERT_TRUE(rsp.root);
    // The returned pointer leads into the tree owned by rsp, so it is valid only while that root
    // stays in place.
    IncidentTreeInfo* b = rsp.root->getTreeNode([](const IncidentTreeInfo& f) { return f.id == "b"; });
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getFullPath(), "A/B");
    // This root has no folderType, and that makes the call fail. The absent children are not the
    // cause, since folder b above had none either and was read.
    answerData("IncidentTree", QJsonArray{QJsonObject{{"id", "r"}, {"name", "A"}}});
    const std::optional<WebExeption> e = failureOf(web->getIncidentTree());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to get Incident Tree.");
}

TEST_F(RecordsTest, DeviceAndLastIncidentCalls)
{
    WebRsp added;
    EXPECT_FALSE(failureOf(web->addDevice2Incident("d1", "i1"), &added));
    // The single device id is sent as an array of one.
    EXPECT_EQ(lastBody("/devices").toObject().value("ids").toArray(), QJsonArray{"d1"});
    BoolWebRsp last;
    EXPECT_FALSE(failureOf(web->updateLastIncidentId("d1", "i1"), &last));
    EXPECT_TRUE(last.result);
    // The error is scripted only after the successful call. Both calls get the same "Denied." from
    // the server, so the differing descriptions show that each adds its own text.
    answerError("updateLastIncident", "Denied.");
    const std::optional<WebExeption> e = failureOf(web->updateLastIncidentId("d1", "i1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Failed to update the last Incident(s).");
    answerError("/devices", "Denied.");
    const std::optional<WebExeption> e2 = failureOf(web->addDevice2Incident("d1", "i1"));
    ASSERT_TRUE(e2);
    EXPECT_EQ(e2->description, "Failed to add Device(s) to Incident(s).");
}

} // namespace
