// Connection data of server devices against the fake server: request order,
// the failure table, the tenant and domain of every request (also with a
// second load interleaved), updateSession, and no secret in the log.

#include "mgr/connection_data_mgr.h"
#include "mgr/tenant_domain_mgr.h"
#include "net/server_data_env.h"

#include <QJsonDocument>
#include <QUuid>

using namespace server_data_test;

namespace {

// Runs ConnectionDataMgr against the fake server and compares both the ConnectionData it returns
// and the requests the server recorded. fillServer() stores two parallel data sets whose ids and
// secrets carry the domain, so a value fetched for the wrong domain shows up as a wrong string.
// The fixture fills the server, loads the tenants and then clears the request log, in that order,
// before a test body starts. Tests change the server with set() and override() before they load;
// the failure table resets and refills it for each row, so no row sees the settings of the one
// before.
QJsonObject cli(const QString& user, const QString& password, const QString& jumpbox, const QString& key)
{
    // The enable password is derived from the password: "tpl-pass-D1" gives "tpl-pass-D1-en". One
    // argument therefore sets both secrets, and the load test can check each of them.
    return QJsonObject{{"UserName", user},         {"UserPassword", password}, {"EnablePassword", password + "-en"},
                       {"EnableUsername", ""},     {"AccessMethod", 1},        {"TelnetPort", 23},
                       {"SSHPort", 2222},          {"SSHKeyId", key},          {"TelnetProxyIdForPallastro", jumpbox},
                       {"decodeChallengeEnable", false}, {"decodeChallengePrivateKeyID", ""}};
}

// Per domain (D1 of T1, D3 of T2): a template, a jump box and its key with
// secrets named after the domain; devices dev1 (D1) and dev3 (D3).
void fillServer(FakeServer* server)
{
    // These four are keyed by domain id, while the relations and shared settings further down are
    // keyed by device id. A test that replaces one of them has to keep the same shape.
    QJsonObject profiles, jumpboxes, keys, options;
    for (const QString& d : {QStringLiteral("D1"), QStringLiteral("D3")}) {
        // The ids form the chain a load has to follow: template "P-D1" names jump box "J-D1" and
        // key "K-D1" through cli(). Changing one id here without the others breaks the lookup of
        // the jump box or the key.
        profiles[d] = QJsonArray{QJsonObject{{"id", "P-" + d}, {"userId", "alice-id"}, {"name", "tpl " + d},
                                             {"description", ""}, {"isDefault", false},
                                             {"connectionTemplete", cli("admin-" + d, "tpl-pass-" + d, "J-" + d, "K-" + d)}}};
        jumpboxes[d] = QJsonArray{QJsonObject{{"ID", "J-" + d}, {"alias", "jb " + d}, {"ipAddr", "10.0.0.1"}, {"port", 22},
                                              {"mode", 1}, {"userName", "jbuser"}, {"password", "jb-pass-" + d},
                                              {"enablePassword", "jb-en-" + d}, {"SSHKeyId", "K-" + d}}};
        keys[d] = QJsonArray{QJsonObject{{"ID", "K-" + d}, {"alias", "key " + d}, {"keyName", "k"},
                                         {"passwordPhrase", "phrase-" + d}, {"keyContent", "KEYTEXT"},
                                         {"md5KeyContent", ""}, {"userId", "alice-id"}}};
        // The domain id is part of the challenge text, so a test can tell from the rule alone
        // which domain's options were read.
        options[d] = QJsonObject{{"globalCliSetting", QJsonObject{{"decodeChallengeRule", QJsonArray{QJsonObject{
                                     {"challengeFormat", "Challenge " + d + ": $(challenge text) end"},
                                     {"challengeResponse", "$(challenge code)"}}}}}}};
    }
    server->set(QStringLiteral("profiles"), profiles);
    server->set(QStringLiteral("jumpboxes"), jumpboxes);
    server->set(QStringLiteral("sshKeys"), keys);
    server->set(QStringLiteral("domainOptions"), options);
    QJsonObject rels, shared;
    // The digit ties a device to its domain: "1" gives dev1 with last template "P-D1", and "3"
    // gives dev3 with "P-D3". Tests must pair the same numbers when they call device().
    for (const QString& d : {QStringLiteral("1"), QStringLiteral("3")}) {
        rels["dev" + d] = QJsonObject{{"id", "r" + d}, {"devId", "dev" + d}, {"userId", "alice-id"},
                                      {"lastProfileId", "P-D" + d}, {"lastIncidentId", "I" + d}};
        shared["dev" + d] = QJsonObject{{"ID", "dev" + d}, {"HostName", "shared-name"}, {"ManageIp", "10.9.9." + d},
                                        {"DriverId", "DRV"}, {"SubType", 7},
                                        {"CliSetting", QJsonObject{{"UserPassword", "shared-secret"}, {"TelnetPort", 23},
                                                                   {"SSHPort", 22},
                                                                   {"LoginScript", QJsonObject{{"UseLoginScript", false}}}}}};
    }
    server->set(QStringLiteral("profileRels"), rels);
    server->set(QStringLiteral("sharedSettings"), shared);
    // Both devices point to this one driver. Its command and its used login script are absent from
    // the shared settings above, so finding them in a result proves that the driver was merged in.
    server->set(QStringLiteral("drivers"),
                QJsonObject{{"DRV", QJsonObject{{"ID", "DRV"},
                                                {"cliParam", QJsonObject{{"EnableCmd", "enable 15"},
                                                                         {"LoginScript", QJsonObject{{"UseLoginScript", true},
                                                                                                     {"Private", QJsonObject{{"x", 1}}}}}}}}}});
}

SearchDeviceInfo device(const QString& n, const QString& domain, int subType = 0)
{
    SearchDeviceInfo info;
    info.id = "dev" + n;
    info.name = "router-" + n;
    info.IP = "10.0.0." + n;
    info.mainType = 2;
    info.subType = subType;
    info.domainId = domain;
    return info;
}

class ConnectionDataMgrTest : public ServerDataTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because fillServer() and the tenant load both use the
        // server it provides.
        ServerDataTest::SetUp();
        fillServer(server);
        runSync(app.domainMgr->loadTenants(app.web));
        // Clearing the log after the tenant load leaves just the requests of the test itself.
        // UpdateSession depends on this when it expects the request list to be empty.
        server->command({{"cmd", "reset-log"}});
    }
    // Runs the load to its end before returning. The interleaving test calls loadConnection()
    // directly because it needs two loads open at once.
    ConnectionData load(const SearchDeviceInfo& info) { return runSync(mgr.loadConnection(info)); }
    // "METHOD path" of the requests after the tenant load, keys cut off.
    static QStringList order()
    {
        QStringList lines;
        for (const QString& line : requestLines()) {
            // User info requests are left out here and in the header check of the load test, so
            // the expected order doesn't depend on whether or when they are sent.
            if (!line.contains(QLatin1String("GetUserInfo"))) {
                // Cuts the query and the prefix: "GET /api/Pallastro/Profile/list?x=1" becomes
                // "GET Pallastro/Profile/list".
                lines.append(line.section(QLatin1Char('?'), 0, 0).remove(QStringLiteral("/api/")));
            }
        }
        return lines;
    }

    // One manager serves every load of a test. Anything it kept about a current tenant or domain
    // between two requests would be shared by interleaved loads.
    ConnectionDataMgr mgr;
};

TEST_F(ConnectionDataMgrTest, LoadsInOrderWithTemplateSharedSettingDriverJumpboxKeysAndRules)
{
    // Throws away what the set-up logged, so the search for secrets at the end covers this load
    // alone.
    conndb_test::logCapture().take();
    const ConnectionData data = load(device("1", "D1"));
    // The order follows from what each answer supplies: the relation names the template, the
    // shared setting names the driver, and the template names the jump box and the key. The domain
    // options depend on none of them and come last.
    EXPECT_EQ(order(), (QStringList{"GET Pallastro/DeviceProfileRel/getDeviceProfileRel/dev1",
                                    "GET Pallastro/Profile/list",
                                    "GET DataModel/getSafeDeviceSettingByGuid/dev1",
                                    "POST DeviceDriver/getDriverDatabyID",
                                    "GET Pallastro/Jumpbox/list",
                                    "GET Pallastro/SSHPrivateKey/list",
                                    "GET Admin/DomainOptions"}));
    for (const QJsonValue& entry : server->requests(QStringLiteral("/api/"))) {
        if (entry.toObject()["path"].toString().contains(QLatin1String("GetUserInfo")))
            continue;
        // Checked on each request, since right data in the result would not show that a request
        // went out under another tenant or domain.
        EXPECT_EQ(header(entry, "TenantGuid"), "T1");
        EXPECT_EQ(header(entry, "DomainGuid"), "D1");
    }
    EXPECT_EQ(data.tenantId, "T1");
    EXPECT_EQ(data.tenantName, "Tenant One");
    EXPECT_EQ(data.domainName, "Core");
    EXPECT_EQ(data.stDeviceSetting.profileId, "P-D1");
    EXPECT_EQ(data.stDeviceSetting.userId, "alice-id");
    // Name and address come from the searched device, not from the shared setting, which holds
    // "shared-name" and 10.9.9.1.
    EXPECT_EQ(data.stDeviceSetting.hostname, "router-1");
    EXPECT_EQ(data.stDeviceSetting.manageIp, "10.0.0.1");
    EXPECT_EQ(data.subType, 7) << "a searched sub type of 0 is replaced";
    const CliSetting& cliSetting = data.stDeviceSetting.cliSetting;
    EXPECT_EQ(cliSetting.UserName, "admin-D1");
    EXPECT_EQ(cliSetting.UserPassword, "tpl-pass-D1");
    EXPECT_EQ(cliSetting.EnablePassword, "tpl-pass-D1-en");
    ASSERT_TRUE(data.jumpbox());
    EXPECT_EQ(data.jumpbox()->password, "jb-pass-D1");
    ASSERT_TRUE(data.privateKey());
    EXPECT_EQ(data.privateKey()->passwordPhrase, "phrase-D1");
    // The shared setting is kept as JSON text in devSetting, so it is parsed again here to look at
    // the merged result.
    SharedDeviceSetting shared;
    ASSERT_TRUE(shared.loadFromJsonString(data.devSetting));
    EXPECT_EQ(shared.EnableCmd, "enable 15");
    EXPECT_TRUE(shared.CliSetting.LoginScript.UseLoginScript) << "the driver's script replaces an unused one";
    EXPECT_EQ(shared.CliSetting.UserPassword, QString()) << "shared secrets are emptied";
    ASSERT_EQ(data.globalCliSetting.decodeChallengeRule.size(), 1);
    EXPECT_EQ(data.globalCliSetting.decodeChallengeRule[0].challengeFormat, "Challenge D1: $(challenge text) end");

    // No decrypted secret reaches the log.
    const QString all = conndb_test::logCapture().take().join(QLatin1Char('\n'));
    // A substring search is enough for the derived password too: "tpl-pass-D1-en" contains
    // "tpl-pass-D1".
    for (const char* secret : {"tpl-pass-D1", "jb-pass-D1", "jb-en-D1", "phrase-D1", "shared-secret"}) {
        EXPECT_FALSE(all.contains(QLatin1String(secret))) << secret;
    }
}

TEST_F(ConnectionDataMgrTest, InterleavedLoadsKeepTheirOwnTenantAndDomain)
{
    // The first load's relation answers late, so the second load selects its
    // own pair while the first still has requests to send.
    server->override(QJsonObject{{"path", ".*getDeviceProfileRel/dev1"}, {"delayMs", 150}});
    server->override(QJsonObject{{"path", ".*Jumpbox/list"}, {"delayMs", 60}, {"times", 1}});
    // Both loads are started before either is waited for. Going through load() would finish the
    // first before the second began, and nothing would overlap.
    auto first = mgr.loadConnection(device("1", "D1"));
    auto second = mgr.loadConnection(device("3", "D3"));
    const ConnectionData a = runSync(std::move(first));
    const ConnectionData b = runSync(std::move(second));
    // Each result is paired with the domain it was asked for, and all expected strings are built
    // from that id: the second load must hold "tpl-pass-D3", "jb-pass-D3" and "phrase-D3".
    for (const auto& [data, d] : {std::pair{&a, QStringLiteral("D1")}, std::pair{&b, QStringLiteral("D3")}}) {
        EXPECT_EQ(data->domainId, d);
        EXPECT_EQ(data->stDeviceSetting.cliSetting.UserPassword, "tpl-pass-" + d) << "template of its own domain";
        ASSERT_TRUE(data->jumpbox()) << d.toStdString();
        EXPECT_EQ(data->jumpbox()->password, "jb-pass-" + d);
        ASSERT_TRUE(data->privateKey()) << d.toStdString();
        EXPECT_EQ(data->privateKey()->passwordPhrase, "phrase-" + d);
        ASSERT_EQ(data->globalCliSetting.decodeChallengeRule.size(), 1);
        EXPECT_TRUE(data->globalCliSetting.decodeChallengeRule[0].challengeFormat.contains(d));
    }
}

TEST_F(ConnectionDataMgrTest, FailureTable)
{
    // One failure case: script changes the freshly filled server, thrown is the exact description
    // expected, and check looks at a completed load. Rows that expect an exception leave check
    // empty.
    struct Row {
        const char* name;
        std::function<void()> script;
        QString thrown; // the description thrown, empty for a completed load
        std::function<void(const ConnectionData&)> check;
    };
    // A template with empty jump box and key ids, for the row which shows that nothing is
    // requested when nothing is named.
    const QJsonObject noNames = QJsonObject{{"D1", QJsonArray{QJsonObject{
                                                {"id", "P-D1"}, {"userId", "alice-id"}, {"name", "tpl"}, {"description", ""},
                                                {"isDefault", false}, {"connectionTemplete", cli("u", "p", "", "")}}}}};
    const Row rows[] = {
        {"no relation: the user's own setting, none stored",
         [] { server->set("profileRels", QJsonObject{}); }, {},
         [](const ConnectionData& d) {
             // Without a relation the load falls back to the user's own setting under this fixed
             // profile id, asks for it once, and never requests the template list. As none is
             // stored, the host name stays that of the searched device and the CLI setting stays
             // at its defaults.
             EXPECT_EQ(d.stDeviceSetting.profileId, "DEVICE_CUSTOMIZED_PROFILE");
             EXPECT_EQ(d.stDeviceSetting.hostname, "router-1");
             EXPECT_EQ(d.stDeviceSetting.cliSetting, CliSetting());
             const QJsonArray asked = server->requests("getDeviceSetting");
             ASSERT_EQ(asked.size(), 1);
             EXPECT_EQ(ServerDataTest::bodyOf(asked[0])["profileId"].toString(), "DEVICE_CUSTOMIZED_PROFILE");
             EXPECT_TRUE(server->requests("Profile/list").isEmpty());
         }},
        {"the user's own setting replaces the record's",
         [] {
             // The relation has to go as well; with it in place the load would take the template
             // P-D1 instead of this stored setting.
             server->set("profileRels", QJsonObject{});
             QJsonObject setting{{"id", "S1"}, {"userId", "alice-id"}, {"profileId", "DEVICE_CUSTOMIZED_PROFILE"},
                                 {"devId", "dev1"}, {"hostname", "own-name"}, {"manageIp", "10.2.2.2"}, {"version", 1},
                                 {"cliSetting", cli("own", "own-pass", "", "")}};
             server->set("deviceSettings", QJsonObject{{"D1", QJsonObject{{"dev1", setting}}}});
         },
         {},
         [](const ConnectionData& d) {
             EXPECT_EQ(d.stDeviceSetting.id, "S1");
             EXPECT_EQ(d.stDeviceSetting.hostname, "own-name");
             EXPECT_EQ(d.stDeviceSetting.cliSetting.UserPassword, "own-pass");
         }},
        {"unreadable relation", [] { server->override({{"path", ".*getDeviceProfileRel.*"}, {"status", 500}}); }, {},
         [](const ConnectionData& d) { EXPECT_EQ(d.stDeviceSetting.profileId, "DEVICE_CUSTOMIZED_PROFILE"); }},
        {"template list fails", [] { server->override({{"path", ".*Profile/list"}, {"status", 500}}); },
         "Failed to load Login Template(s).", {}},
        {"template not listed", [] { server->set("profiles", QJsonObject{}); }, {},
         [](const ConnectionData& d) {
             // A missing template is no error, unlike a template list that cannot be read. The CLI
             // setting keeps its defaults, access method 0 and port 23, where the template would
             // have given 1 and 23.
             EXPECT_EQ(d.stDeviceSetting.cliSetting.AccessMethod, 0);
             EXPECT_EQ(d.stDeviceSetting.cliSetting.TelnetPort, 23);
             EXPECT_TRUE(d.netwokSetting.isEmpty());
         }},
        {"shared setting fails", [] { server->set("sharedSettings", QJsonObject{}); }, {},
         [](const ConnectionData& d) {
             // The driver id comes from the shared setting, so without that setting there is no
             // driver request, and the searched sub type 0 is not replaced by 7.
             EXPECT_TRUE(d.devSetting.isEmpty());
             EXPECT_EQ(d.subType, 0);
             EXPECT_TRUE(server->requests("getDriverDatabyID").isEmpty());
         }},
        {"driver fails", [] { server->set("drivers", QJsonObject{}); }, {},
         [](const ConnectionData& d) {
             // The shared setting survives a missing driver, just without its additions: no enable
             // command, and the login script remains unused.
             SharedDeviceSetting shared;
             ASSERT_TRUE(shared.loadFromJsonString(d.devSetting));
             EXPECT_EQ(shared.EnableCmd, QString());
             EXPECT_FALSE(shared.CliSetting.LoginScript.UseLoginScript);
         }},
        {"jump boxes fail", [] { server->override({{"path", ".*Jumpbox/list"}, {"status", 500}}); },
         "Failed to load the Jumpbox.", {}},
        {"keys fail", [] { server->override({{"path", ".*SSHPrivateKey/list"}, {"status", 500}}); },
         "Failed to load SSH Private Key.", {}},
        {"named jump box not among the user's", [] { server->set("jumpboxes", QJsonObject{}); }, {},
         [](const ConnectionData& d) {
             // A jump box that is named but absent leaves the result without one, and the key is
             // still found. A failing list request, in contrast, ends the load with an exception.
             EXPECT_FALSE(d.jumpbox());
             EXPECT_TRUE(d.privateKey());
             EXPECT_FALSE(d.netwokSetting.contains("jumpbox\":[{"));
         }},
        {"nothing named: no jump-box or key request", [noNames] { server->set("profiles", noNames); }, {},
         [](const ConnectionData& d) {
             EXPECT_TRUE(d.netwokSetting.isEmpty());
             EXPECT_TRUE(server->requests("Jumpbox/list").isEmpty());
             EXPECT_TRUE(server->requests("SSHPrivateKey/list").isEmpty());
         }},
        {"domain options fail", [] { server->override({{"path", ".*DomainOptions"}, {"status", 500}}); }, {},
         [](const ConnectionData& d) { EXPECT_TRUE(d.globalCliSetting.decodeChallengeRule.isEmpty()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset drops the previous row's data and overrides, so tenants, token and domain data
        // are all put back before the row's script runs. The script must come last, or
        // fillServer() would overwrite its changes.
        server->reset();
        server->set(QStringLiteral("tenants"), twoTenants());
        app.web->accessToken =
            server->command({{"cmd", "token"}, {"userId", "alice-id"}, {"userName", "alice"}})["token"].toString();
        fillServer(server);
        row.script();
        try {
            const ConnectionData data = load(device("1", "D1"));
            EXPECT_TRUE(row.thrown.isEmpty()) << "no exception";
            // Calling an empty std::function throws std::bad_function_call, so rows without a
            // check are skipped here.
            if (row.check)
                row.check(data);
        } catch (const WebExeption& e) {
            // Serves both kinds of row: where a completed load is expected, thrown is empty and
            // the description of an unexpected error doesn't match it.
            EXPECT_EQ(e.description, row.thrown);
        }
    }
}

TEST_F(ConnectionDataMgrTest, UpdateSession)
{
    ConnectionData local;
    // Tenant and domain are both set, so it is the local flag alone that keeps this connection
    // from being reported. The next one is not local but lacks a domain.
    local.isLocal = true;
    local.tenantId = "T1";
    local.domainId = "D1";
    runSync(mgr.updateSession(local));
    ConnectionData noDomain;
    noDomain.tenantId = "T1";
    runSync(mgr.updateSession(noDomain));
    EXPECT_TRUE(requestLines().isEmpty()) << "direct or domainless connections send nothing";

    ConnectionData withTemplate;
    withTemplate.tenantId = "T1";
    withTemplate.domainId = "D1";
    withTemplate.setDevId("dev1");
    withTemplate.setProfileId("P-D1");
    runSync(mgr.updateSession(withTemplate));
    // With a template profile the update is a single request that records the last used profile.
    // The device setting is not saved.
    EXPECT_EQ(requestLines(), (QStringList{"POST /api/Pallastro/DeviceProfileRel/updateLastProfile"}));

    ConnectionData own = withTemplate;
    own.tenantId = "T2";
    own.domainId = "D3";
    // An empty profile id selects the other path: the setting is saved as the user's own, under
    // DEVICE_CUSTOMIZED_PROFILE.
    own.setProfileId(QString());
    own.stDeviceSetting.cliSetting.UserPassword = "typed-pass";
    // The web client is deliberately left on T1 and D1 while the connection belongs to T2 and D3.
    // The save must carry the connection's own domain in its header.
    app.web->setTenantDomain("T1", "D1");
    runSync(mgr.updateSession(own));
    const QJsonArray saved = server->requests("updateDeviceSetting");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(header(saved[0], "DomainGuid"), "D3");
    const QJsonObject body = bodyOf(saved[0]);
    // The connection was given no setting id, so a new one is made; a version 4 UUID is expected.
    EXPECT_EQ(QUuid::fromString(body["id"].toString()).version(), QUuid::Random);
    EXPECT_EQ(body["profileId"].toString(), "DEVICE_CUSTOMIZED_PROFILE");
    EXPECT_NE(body["cliSetting"].toObject()["UserPassword"].toString(), "typed-pass") << "sent encrypted";
    const QJsonObject state = server->command({{"cmd", "state"}})["state"].toObject();
    // The body carried the password encrypted, and the server's state shows it as plain text
    // again, which proves that the server could decrypt what was sent.
    EXPECT_EQ(state["deviceSettings"]["D3"]["dev1"]["cliSetting"]["UserPassword"].toString(), "typed-pass");
    EXPECT_EQ(state["profileRels"]["dev1"]["lastProfileId"].toString(), "DEVICE_CUSTOMIZED_PROFILE");

    server->override({{"path", ".*updateLastProfile"}, {"status", 500}});
    // The successful save above is already in the log, so the count is compared with its value
    // before the failing call, not with zero.
    const int before = server->requests("updateDeviceSetting").size();
    EXPECT_NO_THROW(runSync(mgr.updateSession(own))) << "server errors are swallowed";
    EXPECT_EQ(server->requests("updateDeviceSetting").size(), before) << "a failed first call skips the save";
}

TEST_F(ConnectionDataMgrTest, LoadDeviceSettingRefreshesAStoredRecordInPlace)
{
    // loadDeviceSetting() updates the object it is handed, so the test keeps the shared pointer
    // and reads the result from the same record.
    auto record = std::make_shared<ConnectionData>();
    record->name = "my router";
    record->tenantId = "T1";
    record->domainId = "D1";
    record->setDevId("dev1");
    record->setHostname("router-1");
    // Leftovers of an earlier session. The refresh has to clear both, while the name and unique id
    // that identify the stored record must survive it.
    record->incidentId = QStringLiteral("I-old");
    record->prevProfileId = "P-old";
    const QString unique = record->uniqueId();
    runSync(mgr.loadDeviceSetting(record));
    EXPECT_EQ(record->name, "my router");
    EXPECT_EQ(record->uniqueId(), unique);
    EXPECT_EQ(record->stDeviceSetting.profileId, "P-D1");
    ASSERT_TRUE(record->jumpbox());
    EXPECT_EQ(record->stDeviceSetting.cliSetting.TelnetProxyIdForPallastro, "J-D1");
    EXPECT_FALSE(record->incidentId.has_value());
    EXPECT_TRUE(record->prevProfileId.isEmpty());
}

} // namespace
