// Tenants and domains: the load against the fake server and the lookups.

#include "mgr/tenant_domain_mgr.h"
#include "net/server_data_env.h"

using namespace server_data_test;

namespace {

// Each test gets its own manager. Within one test the manager keeps its state from load to load,
// and several tests below depend on that.
class TenantDomainMgrTest : public ServerDataTest {
protected:
    TenantDomainMgr mgr;

    // Sets only the systemConf reply and waits for the load to finish. The tenants reply stays as
    // last set, so a test that needs other tenants must set them before calling this.
    void load(const QJsonValue& systemConf)
    {
        server->set(QStringLiteral("systemConf"), systemConf);
        runSync(mgr.loadTenants(app.web));
    }
};

TEST_F(TenantDomainMgrTest, LoadsTenantsDomainsAndSelectionClearingTheClientSelectionFirst)
{
    // The client starts with T2 and D3 selected, so the empty headers checked at the end can only
    // come from clearing that selection before GetUserInfo is sent.
    app.web->setTenantDomain(QStringLiteral("T2"), QStringLiteral("D3"));
    load(QJsonObject{{"selectedTenantGuid", "T1"}, {"selectedDomainGuids", QJsonArray{"D2", "D1"}}});
    const TenantList& list = mgr.tenantList();
    ASSERT_EQ(list.tenants.size(), 2);
    EXPECT_EQ(list.tenants[0].domains.size(), 2);
    EXPECT_EQ(list.tenants[1].domains[0], (DomainInfo{"D3", "Lab", "T2", "Tenant Two"}));
    EXPECT_EQ(list.selectedTenantGuid, "T1");
    // The reply lists D2 before D1, and the first entry of that list wins, not the first domain of
    // the tenant.
    EXPECT_EQ(list.selectedDomainGuid, "D2");
    const QJsonArray requests = server->requests(QStringLiteral("GetUserInfo"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(header(requests[0], "TenantGuid"), QString());
    EXPECT_EQ(header(requests[0], "DomainGuid"), QString());
}

TEST_F(TenantDomainMgrTest, SelectionCases)
{
    struct Row {
        const char* name;
        QJsonValue tenants;
        QJsonValue conf;
        QString tenant;
        QString domain;
    };
    // All rows load into the same manager. The first leaves T2 selected, so the empty results
    // expected after it also show that a load without a selection drops the earlier one.
    const Row rows[] = {
        {"empty selected list is none selected", twoTenants(),
         QJsonObject{{"selectedTenantGuid", "T2"}, {"selectedDomainGuids", QJsonArray{}}}, "T2", ""},
        {"no systemConf", twoTenants(), QJsonValue(QJsonValue::Null), "", ""},
        {"no keys", twoTenants(), QJsonObject{}, "", ""},
        {"no tenants keeps the selection empty", QJsonArray{},
         QJsonObject{{"selectedTenantGuid", "T1"}, {"selectedDomainGuids", QJsonArray{"D1"}}}, "", ""},
    };
    for (const Row& row : rows) {
        server->set(QStringLiteral("tenants"), row.tenants);
        load(row.conf);
        EXPECT_EQ(mgr.tenantList().selectedTenantGuid, row.tenant) << row.name;
        EXPECT_EQ(mgr.tenantList().selectedDomainGuid, row.domain) << row.name;
    }
}

TEST_F(TenantDomainMgrTest, MalformedReplyFailsAndKeepsTheOldList)
{
    // A good load comes first, so there is a list of two tenants that the failing loads must leave
    // alone.
    load(QJsonValue(QJsonValue::Null));
    // The first reply has a tenant without its domains member, the second a domain whose guid is a
    // number instead of text.
    const QJsonValue bad[] = {
        QJsonArray{QJsonObject{{"ID", "T9"}, {"name", "x"}}},
        QJsonArray{QJsonObject{{"ID", "T9"}, {"name", "x"}, {"domains", QJsonArray{QJsonObject{{"guid", 5}, {"name", "n"}}}}}},
    };
    for (const QJsonValue& tenants : bad) {
        server->set(QStringLiteral("tenants"), tenants);
        try {
            runSync(mgr.loadTenants(app.web));
            ADD_FAILURE() << "no exception";
        } catch (const WebExeption& e) {
            EXPECT_EQ(e.description, "Failed to load the Domain information.");
            EXPECT_FALSE(e.error.isEmpty());
        }
        // Both bad replies hold one tenant, so a list that was replaced or cleared before the
        // failure would not have size 2.
        EXPECT_EQ(mgr.tenantList().tenants.size(), 2);
    }
    // The tenants are valid again here, which leaves the number 7 among the selected domain guids
    // as the cause of the exception.
    server->set(QStringLiteral("systemConf"), QJsonObject{{"selectedDomainGuids", QJsonArray{7}}});
    server->set(QStringLiteral("tenants"), twoTenants());
    EXPECT_THROW(runSync(mgr.loadTenants(app.web)), WebExeption);
}

TEST_F(TenantDomainMgrTest, Lookups)
{
    // D3 is selected because it differs from the very first domain, D1. The rows can then tell the
    // selected domain from the first-domain fallback.
    load(QJsonObject{{"selectedTenantGuid", "T2"}, {"selectedDomainGuids", QJsonArray{"D3"}}});
    struct Row {
        const char* name;
        std::optional<QString> lastUsed;
        QString tenant;
        QString domain;
        QString expected; // guid, empty for null
    };
    // With both texts empty, a last-used id goes before the selection: D2 gives D2, and the
    // unknown D9 gives D1, not the selected D3. A named tenant limits the search to its own
    // domains, so T1 with D3 finds nothing.
    const Row rows[] = {
        {"empty texts give the selected domain", std::nullopt, "", "", "D3"},
        {"empty texts give the last-used domain", QStringLiteral("D2"), "", "", "D2"},
        {"unknown last-used falls back to the first tenant's first domain", QStringLiteral("D9"), "", "", "D1"},
        {"tenant by name, empty domain", std::nullopt, "Tenant One", "", "D1"},
        {"tenant by id, domain by name", std::nullopt, "T1", "Edge", "D2"},
        {"domain by guid", std::nullopt, "T1", "D2", "D2"},
        {"domain of another tenant", std::nullopt, "T1", "D3", ""},
        {"unknown tenant", std::nullopt, "T9", "", ""},
        {"empty tenant, named domain", std::nullopt, "", "Edge", "D2"},
    };
    for (const Row& row : rows) {
        // Assigned for every row, including nullopt, so that no row inherits the last-used id of
        // the row before.
        mgr.lastUseDomainId = row.lastUsed;
        const std::optional<DomainInfo> found = mgr.getDomainInfo(row.tenant, row.domain);
        EXPECT_EQ(found ? found->guid : QString(), row.expected) << row.name;
    }
    mgr.lastUseDomainId.reset();

    EXPECT_EQ(mgr.getDomainInfoById(QStringLiteral("D9")), DomainInfo()) << "empty, not null";
    EXPECT_EQ(mgr.getDomainInfoById(QStringLiteral("D2")).tenantName, "Tenant One");
    EXPECT_EQ(mgr.getAllDomainIds(), (QStringList{"D1", "D2", "D3"}));
    EXPECT_EQ(mgr.getAllDomainInfo().size(), 3);
    EXPECT_EQ(mgr.findTenantIndex(QString()), std::nullopt) << "empty id is null, not 0";
    EXPECT_EQ(mgr.findTenantIndex(QStringLiteral("T2")), 1);
    EXPECT_EQ(mgr.findTenantIndex(QStringLiteral("Tenant Two")), std::nullopt) << "by id only";
    // An empty id gives the first tenant although T2 is selected. Unlike findTenantIndex, this
    // lookup also accepts a tenant name.
    EXPECT_EQ(mgr.getTenant(QString())->id, "T1");
    EXPECT_EQ(mgr.getTenant(QStringLiteral("Tenant Two"))->id, "T2");
}

TEST_F(TenantDomainMgrTest, TenantWithoutDomainsGivesNull)
{
    // The only tenant has no domains, so the fallback to a first domain has nothing to return and
    // each lookup must give null.
    server->set(QStringLiteral("tenants"),
                QJsonArray{QJsonObject{{"ID", "T1"}, {"name", "Empty"}, {"domains", QJsonArray{}}}});
    load(QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(mgr.getDomainInfo(QStringLiteral("Empty"), QString()).has_value());
    EXPECT_FALSE(mgr.getDomainInfo(QString(), QString()).has_value());
    EXPECT_FALSE(mgr.getLastUseDomainInfo().has_value());
}

} // namespace
