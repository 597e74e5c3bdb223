/*
 * Checks the manager that reads jump boxes and SSH private keys from a network-setting reply into
 * two lists of shared records. A load replaces both lists and then links a jump box to the key
 * whose ID equals its SSHKeyId, pointing at the very object in the key list. That identity matters
 * again when writing: getJsonString takes a box, an SSH key and a decode-challenge key, and
 * chooses the keys to store partly by comparing objects and partly by comparing IDs. The written
 * text holds no links, so reading it back has to rebuild them.
 */
#include "record_table.h"

#include "mgr/network_setting_mgr.h"
#include "model/json_read.h"
#include "util/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace records_test;
using namespace Qt::Literals::StringLiterals;

namespace {

using KeyPtr = NetworkSettingMgr::KeyPtr;
using JumpboxPtr = NetworkSettingMgr::JumpboxPtr;

const QString kKey1 = u"6f1c2b1e-9a4d-4c1e-8f57-0b1f5e7d2a11"_s;
// This and kJump1 must equal the IDs of the second key and the only jump box in
// network_setting_reply.json, because the lookups below search for them.
const QString kKey2 = u"a3d0f6a2-1b2c-4d5e-9f60-7a8b9c0d1e22"_s;
const QString kJump1 = u"0b5e9c1d-7f3a-4e2b-a1c4-5d6e7f8091aa"_s;

// Each call makes a new object, so two keys with the same ID are still different pointers; the key
// rules below depend on that difference.
KeyPtr makeKey(const QString &id)
{
    auto key = std::make_shared<NsSshPrivateKey>();
    key->ID = id;
    return key;
}

// Keeps order and duplicates, so a key written twice shows up twice in the comparison.
QStringList ids(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &v : array)
        list << v.toObject().value(u"ID"_s).toString();
    return list;
}

TEST(NetworkSettingMgrTest, NewManagerHoldsNothing)
{
    NetworkSettingMgr mgr;
    EXPECT_TRUE(mgr.jumpboxList.isEmpty());
    EXPECT_TRUE(mgr.sshPrivateKeyList.isEmpty());
    EXPECT_TRUE(mgr.tenantId.isEmpty());
    EXPECT_TRUE(mgr.domainId.isEmpty());
}

TEST(NetworkSettingMgrTest, ReadsAReplyAndLinksJumpboxesToKeys)
{
    NetworkSettingMgr mgr;
    ASSERT_TRUE(mgr.loadFromJson(fixtureObject(u"network_setting_reply.json"_s)));
    ASSERT_EQ(mgr.jumpboxList.size(), 1);
    ASSERT_EQ(mgr.sshPrivateKeyList.size(), 2);
    // Linked to the very object in the key list.
    EXPECT_EQ(mgr.jumpboxList.at(0)->linkedKey, mgr.sshPrivateKeyList.at(0));
    EXPECT_EQ(mgr.getJumpboxById(kJump1), mgr.jumpboxList.at(0));
    EXPECT_EQ(mgr.getSshPrivateKeyById(kKey2), mgr.sshPrivateKeyList.at(1));
    // An unknown ID gives a null pointer rather than an exception, so callers have to test the
    // result.
    EXPECT_FALSE(mgr.getJumpboxById(u"none"_s));
    EXPECT_FALSE(mgr.getSshPrivateKeyById(u"none"_s));
}

// The manager unwraps further than JsonRead::unwrapData, which takes off one level: the doubly
// wrapped form must still yield one jump box and two keys.
TEST(NetworkSettingMgrTest, DataWrappersAtAnyDepthAndBareObjectsReadAlike)
{
    const QJsonObject bare = fixtureObject(u"network_setting_reply.json"_s).value(u"data"_s).toObject();
    const QList<QJsonObject> forms{bare, QJsonObject{{u"data"_s, bare}},
                                   QJsonObject{{u"data"_s, QJsonObject{{u"data"_s, bare}}}}};
    for (const QJsonObject &form : forms) {
        NetworkSettingMgr mgr;
        mgr.loadFromJson(form);
        EXPECT_EQ(mgr.jumpboxList.size(), 1);
        EXPECT_EQ(mgr.sshPrivateKeyList.size(), 2);
    }
}

TEST(NetworkSettingMgrTest, MissingArraysAreEmptyAndALoadReplacesTheLists)
{
    NetworkSettingMgr mgr;
    mgr.loadFromJson(fixtureObject(u"network_setting_reply.json"_s));
    // The second load gives one list as null and leaves the other out. Both count as empty, and
    // nothing from the first load may remain.
    mgr.loadFromJson(QJsonObject{{u"jumpbox"_s, QJsonValue::Null}});
    EXPECT_TRUE(mgr.jumpboxList.isEmpty());
    EXPECT_TRUE(mgr.sshPrivateKeyList.isEmpty());
}

TEST(NetworkSettingMgrTest, MalformedObjectsRaise)
{
    // The errors sit at different depths: a list of the wrong type, an entry that is no object, a
    // member of the wrong type and a "data" that is no object. The port 22.0 is refused only
    // because decodeObject keeps track of how the number was written.
    const QList<QByteArray> texts{
        R"({"jumpbox":{}})",       R"({"jumpbox":[1]})",        R"({"sshPrivateKey":"k"})",
        R"({"sshPrivateKey":[[]]})", R"({"jumpbox":[{"port":"22"}]})", R"({"jumpbox":[{"port":22.0}]})",
        R"({"sshPrivateKey":[{"ID":7}]})", R"({"data":"x"})"};
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.constData());
        NetworkSettingMgr mgr;
        EXPECT_ANY_THROW(mgr.loadFromJson(JsonRead::decodeObject(text)));
    }
}

TEST(NetworkSettingMgrTest, JumpboxWithUnknownKeyStaysUnlinked)
{
    NetworkSettingMgr mgr;
    // Box j1 names a key that is not in the list; the load still succeeds and leaves the link
    // null. Box j2 and the first key both have an empty ID, which a plain comparison would take
    // for a match.
    mgr.loadFromJson(JsonRead::decodeObject(
        QByteArray(R"({"jumpbox":[{"ID":"j1","SSHKeyId":"missing"},{"ID":"j2","SSHKeyId":""}],)"
                   R"("sshPrivateKey":[{"ID":""},{"ID":"k"}]})")));
    EXPECT_FALSE(mgr.jumpboxList.at(0)->linkedKey);
    // An empty SSHKeyId never links, even to a key without ID.
    EXPECT_FALSE(mgr.jumpboxList.at(1)->linkedKey);
}

TEST(NetworkSettingMgrTest, LookupsGiveTheFirstMatch)
{
    NetworkSettingMgr mgr;
    mgr.loadFromJson(JsonRead::decodeObject(
        QByteArray(R"({"sshPrivateKey":[{"ID":"k","alias":"first"},{"ID":"k","alias":"second"}]})")));
    // Duplicate IDs are accepted on load, and the lookup returns the one that comes first in the
    // list.
    EXPECT_EQ(mgr.getSshPrivateKeyById(u"k"_s)->alias, u"first"_s);
}

// Which keys the stored text carries for each combination of jump box (with or
// without a linked key), SSH key and decode-challenge key.
TEST(NetworkSettingMgrTest, JsonStringKeyRules)
{
    const KeyPtr linked = makeKey(u"L"_s);
    auto boxWithKey = std::make_shared<Jumpbox>();
    boxWithKey->ID = u"J"_s;
    boxWithKey->linkedKey = linked;
    auto boxWithoutKey = std::make_shared<Jumpbox>();
    boxWithoutKey->ID = u"J0"_s;
    const KeyPtr other = makeKey(u"K"_s);
    const KeyPtr sameIdAsLinked = makeKey(u"L"_s);
    const KeyPtr decode = makeKey(u"D"_s);
    const KeyPtr decodeLikeSsh = makeKey(u"K"_s);

    // Keys are written in the order linked key, SSH key, decode key. The SSH key is dropped when
    // it is the same object as the linked key; another object with the equal ID "L" is written as
    // well, giving L, L. The decode key is dropped when its ID equals the SSH key's, so K and K
    // give one K. It is not compared with the linked key, so the last row also gives L, L.
    const struct {
        const char *name;
        JumpboxPtr box;
        KeyPtr ssh;
        KeyPtr decode;
        QStringList boxes;
        QStringList keys;
    } rows[] = {
        {"nothing", nullptr, nullptr, nullptr, {}, {}},
        {"box with key only", boxWithKey, nullptr, nullptr, {u"J"_s}, {u"L"_s}},
        {"box without key", boxWithoutKey, nullptr, nullptr, {u"J0"_s}, {}},
        {"ssh key is the linked object", boxWithKey, linked, nullptr, {u"J"_s}, {u"L"_s}},
        {"ssh key equal id other object", boxWithKey, sameIdAsLinked, nullptr, {u"J"_s}, {u"L"_s, u"L"_s}},
        {"ssh and decode keys", boxWithKey, other, decode, {u"J"_s}, {u"L"_s, u"K"_s, u"D"_s}},
        {"decode key with ssh key id", nullptr, other, decodeLikeSsh, {}, {u"K"_s}},
        {"decode key without ssh key", nullptr, nullptr, decode, {}, {u"D"_s}},
        {"decode key is the linked key", boxWithKey, nullptr, linked, {u"J"_s}, {u"L"_s, u"L"_s}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonObject json =
            JsonRead::decodeObject(NetworkSettingMgr::getJsonString(row.box, row.ssh, row.decode));
        // Both arrays are present even when empty, as the "nothing" row requires.
        EXPECT_EQ(json.size(), 2);
        EXPECT_EQ(ids(json.value(u"jumpbox"_s).toArray()), row.boxes);
        EXPECT_EQ(ids(json.value(u"sshPrivateKey"_s).toArray()), row.keys);
    }
}

TEST(NetworkSettingMgrTest, JsonStringCarriesFullRecordsAndReadsBack)
{
    NetworkSettingMgr mgr;
    mgr.loadFromJson(fixtureObject(u"network_setting_reply.json"_s));
    // The first key is the object the jump box links to, so it is written once, and the second key
    // follows as the decode key. The text therefore holds the same two keys as the manager, which
    // lets the full lists be compared below.
    const QString text = NetworkSettingMgr::getJsonString(mgr.jumpboxList.at(0), mgr.sshPrivateKeyList.at(0),
                                                          mgr.sshPrivateKeyList.at(1));
    NetworkSettingMgr again;
    again.loadFromJson(JsonRead::decodeObject(text));
    EXPECT_EQ(NetworkSettingMgr::getJsonObject(again.jumpboxList, again.sshPrivateKeyList),
              NetworkSettingMgr::getJsonObject(mgr.jumpboxList, mgr.sshPrivateKeyList));
    // The new link was rebuilt from the IDs and must point into the second manager's own list, not
    // at a key of the first.
    EXPECT_EQ(again.jumpboxList.at(0)->linkedKey, again.sshPrivateKeyList.at(0));
    EXPECT_EQ(again.jumpboxList.at(0)->password, u"jump pw"_s);
}

} // namespace
