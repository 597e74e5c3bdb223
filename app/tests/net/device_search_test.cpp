// Device search and device groups against the fake server.

#include "net/server_data_env.h"

using namespace server_data_test;

namespace {

// Runs device searches and the device group tree through the web client in app.web and checks both
// the results and the requests the server logged. A test loads data or a scripted reply into the
// server, waits for the call with runSync, then compares. The id list handed to searchDevice works
// both ways: filled, it names the domains to search; empty, it makes the client load the domains,
// write them into the list and change the selected tenant and domain. Failures arrive as
// WebExeption, whose description is compared.
QJsonObject dev(const QString& id, const QString& name, const QString& ip)
{
    return QJsonObject{{"ID", id}, {"name", name}, {"IP", ip}, {"mainType", 2}, {"subType", 5}};
}

class DeviceSearchTest : public ServerDataTest {};

TEST_F(DeviceSearchTest, EmptyDomainListSearchesAllAndSelectsTheFirst)
{
    server->set("devices", QJsonObject{{"D1", QJsonArray{dev("a_R1", "r1", "10.0.0.1")}},
                                       {"D3", QJsonArray{dev("a_R1", "r1", "10.0.0.1")}}});
    auto ids = std::make_shared<QStringList>();
    // Starts on a pair other than the expected T1 and D1, so the checks below can only pass if the
    // search itself moved the selection.
    app.web->setTenantDomain("T2", "D3");
    const SearchDeviceResponse rsp = runSync(app.web->searchDevice("r", ids));
    EXPECT_EQ(*ids, (QStringList{"D1", "D2", "D3"})) << "filled in place";
    EXPECT_EQ(app.web->tenantGuid, "T1");
    EXPECT_EQ(app.web->domainGuid, "D1");
    // D2 has no devices here but still gets its own result, which is why D3 is found at index 2.
    ASSERT_EQ(rsp.results.size(), 3);
    EXPECT_EQ(rsp.results[0].devices.size(), 1);
    EXPECT_EQ(rsp.results[2].devices.size(), 1) << "the same device in two domains stays in both";
    EXPECT_EQ(rsp.results[2].devices[0].domainId, "D3");
    const QJsonObject body = bodyOf(server->requests("Search")[0]);
    EXPECT_EQ(body["domainIds"].toArray(), (QJsonArray{"D1", "D2", "D3"}));
    EXPECT_EQ(body["filterContent"].toString(), "r");
}

TEST_F(DeviceSearchTest, GivenDomainsLeaveTheSelectionAndTheReplyIsCleanedUp)
{
    server->set("devices", QJsonObject{{"D2", QJsonArray{
        dev("x_y_z", "b-router", "10.1.1.1/24"),
        dev("_lead", "a-router", "/32"),
        dev("x_y_z", "b-router", "10.1.1.1"),
        dev("x_y_z", "b-router", "10.1.1.2"),
        dev("n1", "Zeta", "10.2.2.2"),
        dev("n2", "alpha", "10.2.2.3"),
        dev("n3", "Alpha", "10.2.2.4"),
        QJsonObject{{"name", "r-bare"}},
    }}});
    app.web->setTenantDomain("T1", "D1");
    auto ids = std::make_shared<QStringList>(QStringList{"D2"});
    const SearchDeviceResponse rsp = runSync(app.web->searchDevice("", ids));
    EXPECT_EQ(app.web->domainGuid, "D1") << "selection untouched";
    // With the domains given, no user information is requested, so this path doesn't depend on the
    // tenant data.
    EXPECT_TRUE(server->requests("GetUserInfo").isEmpty());
    ASSERT_EQ(rsp.results.size(), 1);
    QStringList seen;
    for (const SearchDeviceInfo& d : rsp.results[0].devices) {
        seen.append(d.name + "|" + d.id + "|" + d.IP);
    }
    // Names sort by character code, not alphabetically: capitals come first, so Zeta precedes
    // a-router, and the hyphen puts a-router before alpha.
    EXPECT_EQ(seen, (QStringList{"Alpha|n3|10.2.2.4", "Zeta|n1|10.2.2.2", "a-router|lead|/32",
                                 "alpha|n2|10.2.2.3", "b-router|y_z|10.1.1.1", "b-router|y_z|10.1.1.2",
                                 "r-bare||"}));
    const SearchDeviceInfo& bare = rsp.results[0].devices.last();
    // -1 marks a type the server didn't send, which keeps it apart from a real 0.
    EXPECT_EQ(bare.mainType, -1);
    EXPECT_EQ(bare.subType, -1);
}

TEST_F(DeviceSearchTest, MalformedReplyThrowsItsFailureText)
{
    // Each entry breaks one thing: no domainId, no deviceList, then a subType sent as text instead
    // of a number.
    const QJsonValue bad[] = {
        QJsonArray{QJsonObject{{"deviceList", QJsonArray{}}}},
        QJsonArray{QJsonObject{{"domainId", "D1"}}},
        QJsonArray{QJsonObject{{"domainId", "D1"}, {"deviceList", QJsonArray{QJsonObject{{"subType", "5"}}}}}},
    };
    for (const QJsonValue& data : bad) {
        // ResultCode 0 reports success, so the exception can only come from reading the data. One
        // use per reply leaves nothing over for the next round.
        server->override({{"path", ".*/Search"}, {"times", 1},
                          {"body", QJsonObject{{"operationResult", QJsonObject{{"ResultCode", 0}, {"ResultDesc", ""}}},
                                               {"data", data}}}});
        try {
            runSync(app.web->searchDevice("x", std::make_shared<QStringList>(QStringList{"D1"})));
            ADD_FAILURE() << "no exception";
        } catch (const WebExeption& e) {
            EXPECT_EQ(e.description, "Failed to search device(s).");
        }
    }
    // Taken after the three malformed rounds, so the last check sees only searches added by the
    // failed domain load.
    const int searches = server->requests("/Search").size();
    server->set("tenants", QJsonArray{QJsonObject{{"ID", 1}}});
    try {
        // The empty list forces the domain load, which then fails on the tenant record set above.
        runSync(app.web->searchDevice("x", std::make_shared<QStringList>()));
        ADD_FAILURE() << "no exception";
    } catch (const WebExeption& e) {
        EXPECT_EQ(e.description, "Failed to load the Domain information.");
    }
    EXPECT_EQ(server->requests("/Search").size(), searches) << "no search after a failed domain load";
}

TEST_F(DeviceSearchTest, DeviceGroupsWithoutNameAreLeftOut)
{
    server->set("deviceGroups", QJsonArray{
        QJsonObject{{"ID", "G1"}, {"Name", "Core"}, {"isFolder", true},
                    {"children", QJsonArray{QJsonObject{{"ID", "G1a"}, {"Name", ""}}, QJsonObject{{"ID", "G1b"}, {"Name", "Leaf"}}}}},
        QJsonObject{{"ID", "G2"}, {"Name", ""}},
        QJsonObject{{"ID", "G3"}, {"Name", "Edge"}},
    });
    app.web->setTenantDomain("T1", "D1");
    const DeviceGroupTreeRes rsp = runSync(app.web->getDeviceGroupTree());
    ASSERT_EQ(rsp.trees.size(), 2);
    EXPECT_EQ(rsp.trees[0].group.Name, "Core");
    // The name rule holds below the top level too: G1a is dropped from the children of G1, and G1b
    // moves up to index 0.
    ASSERT_EQ(rsp.trees[0].children.size(), 1);
    EXPECT_EQ(rsp.trees[0].children[0].group.ID, "G1b");
    EXPECT_EQ(rsp.trees[1].group.ID, "G3");
    server->override({{"path", ".*DeviceGroup/tree"}, {"status", 500}});
    try {
        runSync(app.web->getDeviceGroupTree());
        ADD_FAILURE() << "no exception";
    } catch (const WebExeption& e) {
        EXPECT_EQ(e.description, "Failed to load device group(s).");
    }
}

} // namespace
