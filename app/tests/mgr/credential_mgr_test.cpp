// Jump boxes, keys and login templates through their managers against the
// fake server: list secrets under a one-time key, saves encrypted with the
// server's key (checked with the openssl command), ids, lookups, caching.

#include "mgr/login_profile_mgr.h"
#include "mgr/network_setting_mgr.h"
#include "net/server_data_env.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

using namespace server_data_test;

namespace {

// Drives NetworkSettingMgr and LoginProfileMgr through full round trips: a test seeds JSON on the
// fake server, runs a manager's asynchronous call to its end with runSync, then compares the
// manager's lists with the requests the server recorded. The fixture seeds domain D1 with two jump
// boxes and one key, the J1, J2 and K1 of the tests. Encrypted fields are checked by decrypting
// the recorded request with the server's own private key, independently of the client's code.
// Where a test expects the seeded entries in a list, the load must come before the save or
// removal.
QJsonObject jumpboxJson(const QString& id, const QJsonValue& password)
{
    // Both seeded boxes carry SSHKeyId K1, the id of the one seeded key, and the linkedKey check
    // rests on that match. The password is a QJsonValue so that a caller can pass an object in
    // place of a string.
    return QJsonObject{{"ID", id}, {"alias", "jb " + id}, {"ipAddr", "10.0.0.1"}, {"port", 22}, {"mode", 1},
                       {"password", password}, {"enablePassword", "en-" + id}, {"SSHKeyId", "K1"}};
}

class CredentialMgrTest : public ServerDataTest {
protected:
    void SetUp() override
    {
        ServerDataTest::SetUp();
        // J1 gets a string as its password, J2 an object that does not yield one. The
        // enablePassword of J2 is an ordinary string, which shows that one unreadable secret does
        // not spoil the others of the same entry.
        server->set("jumpboxes", QJsonObject{{"D1", QJsonArray{jumpboxJson("J1", "pass-1"),
                                                               jumpboxJson("J2", QJsonObject{{"raw", "bm90IGEgcmVjb3Jk"}})}}});
        server->set("sshKeys", QJsonObject{{"D1", QJsonArray{QJsonObject{{"ID", "K1"}, {"alias", "key one"},
                                                                         {"passwordPhrase", "phrase-1"},
                                                                         {"keyContent", "KEY"}}}}});
    }

    // The plain text of an RSA block (hex) by the openssl command and the
    // fake server's private key.
    static QString opensslDecrypt(const QString& hex)
    {
        // Removes itself and both files when it goes out of scope, so the private key does not
        // stay on disk after the call.
        QTemporaryDir dir;
        const QString keyFile = dir.filePath("key.pem");
        const QString inFile = dir.filePath("in.bin");
        testing_support::writeFile(keyFile, server->command({{"cmd", "privateKey"}})["pem"].toString().toUtf8());
        // The request carries the block as hex text, while openssl expects raw bytes: "0aff"
        // becomes the two bytes 0x0a and 0xff.
        testing_support::writeFile(inFile, QByteArray::fromHex(hex.toLatin1()));
        QProcess openssl;
        // The padding mode must be the one used for encrypting, or the typed text does not come
        // back.
        openssl.start("openssl", {"pkeyutl", "-decrypt", "-inkey", keyFile, "-in", inFile, "-pkeyopt",
                                  "rsa_padding_mode:pkcs1"});
        // Waits at most 10 seconds. If openssl cannot be started, the output stays empty and the
        // comparison in the calling test fails.
        openssl.waitForFinished(10000);
        return QString::fromUtf8(openssl.readAllStandardOutput());
    }
};

TEST_F(CredentialMgrTest, ListsDecryptSecretsAndLinkKeys)
{
    NetworkSettingMgr mgr;
    EXPECT_TRUE(runSync(mgr.loadUserNetworkSetting("D1", "T1")));
    ASSERT_EQ(mgr.jumpboxList.size(), 2);
    EXPECT_EQ(mgr.jumpboxList[0]->password, "pass-1");
    EXPECT_EQ(mgr.jumpboxList[0]->enablePassword, "en-J1");
    EXPECT_EQ(mgr.jumpboxList[1]->password, QString()) << "undecryptable reads empty and stays listed";
    EXPECT_EQ(mgr.jumpboxList[1]->enablePassword, "en-J2");
    ASSERT_EQ(mgr.sshPrivateKeyList.size(), 1);
    EXPECT_EQ(mgr.sshPrivateKeyList[0]->passwordPhrase, "phrase-1");
    // Compares pointers: the box must refer to the very object in the key list, not to an equal
    // copy.
    EXPECT_EQ(mgr.jumpboxList[0]->linkedKey, mgr.sshPrivateKeyList[0]);
    EXPECT_EQ(mgr.getJumpboxByName("jb J2"), mgr.jumpboxList[1]);
    EXPECT_EQ(mgr.getSshPrivateKeyByName("key one"), mgr.sshPrivateKeyList[0]);
    EXPECT_EQ(mgr.getJumpboxByName("J2"), nullptr) << "by alias only";
    const QJsonArray lists = server->requests("/list?key=");
    ASSERT_EQ(lists.size(), 2);
    // section('=', 1) returns what follows the first equals sign, so a path ending in
    // "/list?key=abc" leaves "abc".
    EXPECT_NE(lists[0].toObject()["path"].toString().section('=', 1),
              lists[1].toObject()["path"].toString().section('=', 1))
        << "each list has its own one-time key";
}

TEST_F(CredentialMgrTest, FailedLoadThrowsAndKeepsTheLists)
{
    NetworkSettingMgr mgr;
    runSync(mgr.loadUserNetworkSetting("D1", "T1"));
    // Only the key list is made to fail, which is why the expected description names the SSH key
    // and not the jump boxes.
    server->override({{"path", ".*SSHPrivateKey/list"}, {"status", 500}});
    try {
        runSync(mgr.loadUserNetworkSetting("D1", "T1"));
        // Reached only when the load returns normally; without it, a load that throws nothing
        // would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const WebExeption& e) {
        EXPECT_EQ(e.description, "Failed to load SSH Private Key.");
    }
    EXPECT_EQ(mgr.jumpboxList.size(), 2);
}

TEST_F(CredentialMgrTest, SaveGivesANewIdAppendsThenReplacesAndSendsSecretsEncrypted)
{
    NetworkSettingMgr mgr;
    runSync(mgr.loadUserNetworkSetting("D1", "T1"));
    auto box = std::make_shared<Jumpbox>();
    box->alias = "new";
    box->password = "typed-pass";
    box->enablePassword = "typed-enable";
    // The load was for T1 and D1. Since the save must still carry D1 in its DomainGuid header, the
    // manager has to use the ids of its own load and not the current selection in app.web.
    app.web->setTenantDomain("T2", "D3"); // another flow's selection
    EXPECT_TRUE(runSync(mgr.saveJumpbox(box)));
    // The save writes the new id into the caller's object. An empty or malformed ID would parse to
    // a null UUID, which has no version, and fail here.
    EXPECT_EQ(QUuid::fromString(box->ID).version(), QUuid::Random);
    ASSERT_EQ(mgr.jumpboxList.size(), 3);
    EXPECT_EQ(mgr.jumpboxList.last(), box);
    const QJsonArray saves = server->requests("Jumpbox/save");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(header(saves[0], "DomainGuid"), "D1");
    const QJsonObject sent = bodyOf(saves[0]);
    EXPECT_EQ(sent["ID"].toString(), box->ID);
    // A password sent as typed would not survive the hex decoding and decryption, so equality
    // shows that it was encrypted for this server's key.
    EXPECT_EQ(opensslDecrypt(sent["password"].toString()), "typed-pass");
    EXPECT_EQ(opensslDecrypt(sent["enablePassword"].toString()), "typed-enable");

    // The clone keeps the ID from the first save, and by that ID the second save finds the entry
    // to replace.
    auto edited = std::make_shared<Jumpbox>(box->clone());
    edited->alias = "renamed";
    runSync(mgr.saveJumpbox(edited));
    ASSERT_EQ(mgr.jumpboxList.size(), 3) << "a second save replaces";
    EXPECT_EQ(mgr.jumpboxList.last()->alias, "renamed");

    auto key = std::make_shared<NsSshPrivateKey>();
    key->passwordPhrase = "typed-phrase";
    key->keyContent = "PLAIN KEY";
    runSync(mgr.savePrivateKey(key));
    const QJsonObject keySent = bodyOf(server->requests("SSHPrivateKey/save")[0]);
    EXPECT_EQ(keySent["keyContent"].toString(), "PLAIN KEY");
    EXPECT_EQ(opensslDecrypt(keySent["passwordPhrase"].toString()), "typed-phrase");
    EXPECT_EQ(mgr.sshPrivateKeyList.size(), 2);

    // The fake server keeps what it decrypted; a fresh list brings it back.
    NetworkSettingMgr again;
    runSync(again.loadUserNetworkSetting("D1", "T1"));
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(again.getJumpboxById(box->ID));
    EXPECT_EQ(again.getJumpboxById(box->ID)->password, "typed-pass");
}

TEST_F(CredentialMgrTest, RemovalDropsEveryEntryWithTheId)
{
    NetworkSettingMgr mgr;
    runSync(mgr.loadUserNetworkSetting("D1", "T1"));
    // The list now holds J1, J2 and J1 again. The removal must take out both J1 entries, which
    // leaves one.
    mgr.jumpboxList.append(std::make_shared<Jumpbox>(mgr.jumpboxList[0]->clone()));
    EXPECT_TRUE(runSync(mgr.deleteJumbox("J1")));
    ASSERT_EQ(mgr.jumpboxList.size(), 1);
    EXPECT_EQ(mgr.jumpboxList[0]->ID, "J2");
    EXPECT_TRUE(runSync(mgr.deletePrivateKey("K1")));
    EXPECT_TRUE(mgr.sshPrivateKeyList.isEmpty());
    // Set only after J1 has been removed, as the pattern matches any id at the end of the path.
    server->override({{"path", ".*Jumpbox/remove/.*"}, {"status", 500}});
    EXPECT_THROW(runSync(mgr.deleteJumbox("J2")), WebExeption);
    EXPECT_EQ(mgr.jumpboxList.size(), 1) << "a failed removal keeps the entry";
}

TEST_F(CredentialMgrTest, LoginProfileMgrAsksOncePerDomainAndAgainAfterAFailure)
{
    const QJsonObject cliJson{{"UserPassword", "tpl-pass"}, {"EnablePassword", "tpl-en"}, {"TelnetPort", 23}, {"SSHPort", 22}};
    // The key is spelled connectionTemplete in the JSON as in the struct member, and both
    // spellings have to stay in step.
    server->set("profiles", QJsonObject{{"D1", QJsonArray{QJsonObject{{"id", "P1"}, {"userId", "alice-id"}, {"name", "first"},
                                                                      {"connectionTemplete", cliJson}}}}});
    LoginProfileMgr mgr(&app);
    EXPECT_TRUE(runSync(mgr.loadAllLoginProfiles(QString(), "T1")));
    EXPECT_TRUE(server->requests("Profile/list").isEmpty()) << "a fresh manager loads nothing for an empty domain";

    // With times at 1 only the next request fails, so the retry reaches the seeded profiles. The
    // failed request is recorded too, hence the count of 2 after the retry.
    server->override({{"path", ".*Profile/list"}, {"status", 500}, {"times", 1}});
    EXPECT_THROW(runSync(mgr.loadAllLoginProfiles("D1", "T1")), WebExeption);
    EXPECT_TRUE(mgr.profiles.isEmpty());
    EXPECT_TRUE(runSync(mgr.loadAllLoginProfiles("D1", "T1")));
    EXPECT_EQ(server->requests("Profile/list").size(), 2) << "a failed load is not remembered";
    ASSERT_EQ(mgr.profiles.size(), 1);
    EXPECT_TRUE(runSync(mgr.loadAllLoginProfiles("D1", "T1")));
    EXPECT_EQ(server->requests("Profile/list").size(), 2) << "a successful one is";

    LoginProfileMgr fresh(&app);
    runSync(fresh.loadAllLoginProfiles("D1", "T1"));
    ASSERT_EQ(fresh.profiles.size(), 1);
    EXPECT_EQ(fresh.profiles[0]->connectionTemplete.UserPassword, "tpl-pass");
    EXPECT_EQ(fresh.profiles[0]->connectionTemplete.EnablePassword, "tpl-en");
    EXPECT_EQ(fresh.getProfileById("P1"), fresh.profiles[0]);
    EXPECT_EQ(fresh.getProfileById("P9"), nullptr);
    EXPECT_EQ(fresh.getProfileIndexByName("first"), 0);
    EXPECT_EQ(fresh.getProfileIndexByName("missing"), -1);
    EXPECT_EQ(fresh.getFirstProfile(), fresh.profiles[0]);

    auto profile = std::make_shared<LoginProfile>();
    profile->userId = "alice-id";
    profile->name = "second";
    profile->connectionTemplete.UserPassword = "new-pass";
    // The call returns the pointer it was given and fills in the id of that object.
    EXPECT_EQ(runSync(fresh.saveProfile(profile)), profile);
    EXPECT_EQ(QUuid::fromString(profile->id).version(), QUuid::Random);
    EXPECT_EQ(fresh.profiles.size(), 2);
    const QJsonObject sent = bodyOf(server->requests("Profile/save")[0]);
    EXPECT_EQ(opensslDecrypt(sent["connectionTemplete"].toObject()["UserPassword"].toString()), "new-pass");
    EXPECT_TRUE(runSync(fresh.deleteProfile(profile->id)));
    EXPECT_EQ(fresh.profiles.size(), 1);

    ApplyProfileInfoReq req;
    req.applyGroup = true;
    req.deviceGroupIds = {"G1", "G2"};
    req.profile = fresh.profiles[0]->clone();
    // applyProfile takes no tenant or domain, so the selection is made on app.web beforehand.
    app.web->setTenantDomain("T1", "D1");
    runSync(app.web->applyProfile(req));
    const QJsonObject applied = bodyOf(server->requests("Profile/apply")[0]);
    EXPECT_EQ(applied["applyAll"], false);
    EXPECT_EQ(applied["applyGroup"], true);
    // The extra parentheses keep the macro from reading the comma in the braces as the start of
    // another argument.
    EXPECT_EQ(applied["deviceGroupIds"].toArray(), (QJsonArray{"G1", "G2"}));
    EXPECT_EQ(applied["profile"].toObject()["connectionTemplete"].toObject()["UserPassword"].toString(), "tpl-pass")
        << "the server takes the template's passwords plain";
}

TEST_F(CredentialMgrTest, SaveWithoutServerKeyFailsBeforeSending)
{
    NetworkSettingMgr mgr;
    // Sets the ids directly instead of loading, so the list starts empty and the last check can
    // show that the failed save added nothing.
    mgr.tenantId = "T1";
    mgr.domainId = "D1";
    app.web->publicKeyModulus.clear();
    app.web->publicKeyExponent.clear();
    auto box = std::make_shared<Jumpbox>();
    box->password = "p";
    EXPECT_THROW(runSync(mgr.saveJumpbox(box)), std::runtime_error);
    EXPECT_TRUE(server->requests("Jumpbox/save").isEmpty());
    EXPECT_TRUE(mgr.jumpboxList.isEmpty());
    // Waits until the modulus is filled again, so that the test does not end with app.web still
    // lacking its key.
    testing_support::waitUntil([] { return !app.web->publicKeyModulus.isEmpty(); });
}

} // namespace
