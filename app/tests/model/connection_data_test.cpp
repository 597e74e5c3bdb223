/*
 * Checks how a connection record, with the device and CLI settings nested in it, is read from
 * JSON, written back and cloned. Member tables drive one parameterised suite for missing or
 * malformed members, and the separate tests cover what a table can't express: linked objects, ids,
 * ports and failures. The jump box and keys live both as shared objects and as JSON text in
 * netwokSetting. Saving rewrites that text from the objects, while loading and cloning rebuild the
 * objects from the text, so an edited object reaches a clone only after a save.
 */
#include "record_table.h"

#include "mgr/network_setting_mgr.h"
#include "model/cli_protocol.h"
#include "model/connection_data.h"
#include "model/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace records_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Takes a non-const reference because saveToJson also rewrites netwokSetting in the record itself.
// Some tests call this only for that effect and drop the result.
QJsonObject saved(ConnectionData &data)
{
    QJsonObject json;
    data.saveToJson(json);
    return json;
}

// Returns the ids in the order in which the keys were written. A text without an sshPrivateKey
// array gives an empty list.
QStringList keyIdsOf(const QString &netwokSetting)
{
    QStringList ids;
    for (const QJsonValue &key : JsonRead::decodeObject(netwokSetting).value(u"sshPrivateKey"_s).toArray())
        ids << key.toObject().value(u"ID"_s).toString();
    return ids;
}

// Gives each caller a separate record with a jump box, an SSH key and a decode-challenge key
// already linked, and with access method 2.
ConnectionData loadedFixture()
{
    ConnectionData data;
    data.loadFromJson(fixtureObject(u"connection_data.json"_s));
    return data;
}

// --- member tables ---------------------------------------------------------

const QByteArray kCliJson = R"({"UserName":"u","UserPassword":"p","decodeChallengeEnable":true,
    "decodeChallengePrivateKeyID":"k2","EnableUsername":"eu","EnablePassword":"ep","AccessMethod":1,
    "TelnetPort":2323,"SSHPort":2222,"SSHKeyId":"k1","TelnetProxyIdForPallastro":"j1"})";

// cliSetting holds a single member here: the object itself is required, but its members may be
// missing and then take their defaults.
const QByteArray kDeviceJson = R"({"id":"ds","userId":"u1","profileId":"p1","devId":"d1","version":3,
    "hostname":"h","manageIp":"10.0.0.1","cliSetting":{"AccessMethod":1}})";

// The empty netwokSetting means that loading this text links no jump box or key. Tests that need
// them put their own text in its place.
const QByteArray kConnectionJson = R"({"isLocal":true,"name":"n","tenantId":"t","tenantName":"tn",
    "domainId":"d","domainName":"dn","stDeviceSetting":{"id":"ds","userId":"u1","profileId":"p1",
    "cliSetting":{}},"netwokSetting":"","devSetting":"{}","driver":"drv","mainType":2,"subType":7,
    "intfName":"eth0","profileName":"tmpl"})";

// Each table pairs a complete sample object with a function that loads it and returns what the
// record holds, followed by the members with their kind and either a fallback value or required().
// A new persisted member needs an entry here and a value in the sample.
std::vector<RecordTable> tables()
{
    // The two ports fall back to 23 and 22, not to 0, so a setting stored without ports can still
    // be used to connect.
    RecordTable cli{"CliSetting", kCliJson,
                    [](const QJsonObject &in) {
                        CliSetting s;
                        s.loadFromJson(in);
                        QJsonObject out;
                        s.saveToJson(out);
                        return out;
                    },
                    {{u"UserName"_s, Kind::Text, QJsonValue(u""_s)},
                     {u"UserPassword"_s, Kind::Text, QJsonValue(u""_s)},
                     {u"decodeChallengeEnable"_s, Kind::Bool, QJsonValue(false)},
                     {u"decodeChallengePrivateKeyID"_s, Kind::Text, QJsonValue(u""_s)},
                     {u"EnableUsername"_s, Kind::Text, QJsonValue(u""_s)},
                     {u"EnablePassword"_s, Kind::Text, QJsonValue(u""_s)},
                     {u"AccessMethod"_s, Kind::Int, QJsonValue(0)},
                     {u"TelnetPort"_s, Kind::Int, QJsonValue(23)},
                     {u"SSHPort"_s, Kind::Int, QJsonValue(22)},
                     {u"SSHKeyId"_s, Kind::Text, QJsonValue(u""_s)},
                     {u"TelnetProxyIdForPallastro"_s, Kind::Text, QJsonValue(u""_s)}}};

    // The three ids and cliSetting are required, while the descriptive members fall back to empty
    // text or 0.
    RecordTable device{"DeviceSetting", kDeviceJson,
                       [](const QJsonObject &in) {
                           DeviceSetting s;
                           s.loadFromJson(in);
                           QJsonObject out;
                           s.saveToJson(out);
                           return out;
                       },
                       {{u"id"_s, Kind::Text, required()},
                        {u"userId"_s, Kind::Text, required()},
                        {u"profileId"_s, Kind::Text, required()},
                        {u"devId"_s, Kind::Text, QJsonValue(u""_s)},
                        {u"version"_s, Kind::Int, QJsonValue(0)},
                        {u"hostname"_s, Kind::Text, QJsonValue(u""_s)},
                        {u"manageIp"_s, Kind::Text, QJsonValue(u""_s)},
                        {u"cliSetting"_s, Kind::Object, required()}}};

    // Only intfName and profileName may be missing from a connection. Every other member listed
    // here is required, even where its text may be empty, as with netwokSetting.
    RecordTable connection{"ConnectionData", kConnectionJson,
                           [](const QJsonObject &in) {
                               ConnectionData d;
                               d.loadFromJson(in);
                               return saved(d);
                           },
                           {{u"isLocal"_s, Kind::Bool, required()},
                            {u"name"_s, Kind::Text, required()},
                            {u"tenantId"_s, Kind::Text, required()},
                            {u"tenantName"_s, Kind::Text, required()},
                            {u"domainId"_s, Kind::Text, required()},
                            {u"domainName"_s, Kind::Text, required()},
                            {u"stDeviceSetting"_s, Kind::Object, required()},
                            {u"netwokSetting"_s, Kind::Text, required()},
                            {u"devSetting"_s, Kind::Text, required()},
                            {u"driver"_s, Kind::Text, required()},
                            {u"mainType"_s, Kind::Int, required()},
                            {u"subType"_s, Kind::Int, required()},
                            {u"intfName"_s, Kind::Text, QJsonValue(u""_s)},
                            {u"profileName"_s, Kind::Text, QJsonValue(u""_s)}}};
    return {cli, device, connection};
}

// Adds nothing to the base class. It gives the parameterised cases a suite name of their own.
class ConnectionRecordMemberTest : public testing::TestWithParam<MemberCase>
{
};

TEST_P(ConnectionRecordMemberTest, FallsBackOrRaises)
{
    checkMemberCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Members, ConnectionRecordMemberTest, testing::ValuesIn(expand(tables())),
                         caseName);

// --- CliSetting and the access methods ------------------------------------

TEST(CliSettingTest, WritesChangeFlagsAndIgnoresThemOnLoad)
{
    CliSetting s;
    QJsonObject json;
    s.saveToJson(json);
    EXPECT_EQ(json.value(u"isChangePassword"_s), QJsonValue(true));
    EXPECT_EQ(json.value(u"isChangeEnablePassword"_s), QJsonValue(true));
    // The 13 members are the 11 from the table above plus the two change flags, so a new persisted
    // member changes this number.
    EXPECT_EQ(json.size(), 13);

    // A text in place of the bool would raise if the flag were read as a typed member. Loading
    // without an exception shows that the flag is only ever written.
    json.insert(u"isChangePassword"_s, u"not a bool"_s);
    CliSetting back;
    EXPECT_NO_THROW(back.loadFromJson(json));
    EXPECT_EQ(back, s);
}

TEST(CliSettingTest, PortSetterFollowsAccessMethod)
{
    // A new setting has access method 0, which is Telnet, so setPort changes TelnetPort and leaves
    // SSHPort at 22.
    CliSetting telnet;
    telnet.setPort(2300);
    EXPECT_EQ(telnet.TelnetPort, 2300);
    EXPECT_EQ(telnet.SSHPort, 22);

    CliSetting ssh;
    // Method 2 is SSH with a public key and shares the SSH port with method 1.
    ssh.AccessMethod = 2;
    ssh.setPort(2300);
    EXPECT_EQ(ssh.SSHPort, 2300);
    EXPECT_EQ(ssh.TelnetPort, 23);
}

TEST(CliSettingTest, CopyTakesOverEveryPersistedMember)
{
    CliSetting source;
    // Each value in this sample differs from the default of a new CliSetting, so a member that
    // copy left out would keep a visibly different value in the target.
    source.loadFromJson(JsonRead::decodeObject(kCliJson));
    CliSetting target;
    target.copy(source);
    EXPECT_EQ(target, source);
    EXPECT_EQ(target.SSHKeyId, u"k1"_s);
}

TEST(CliProtocolTest, NamesAndTransports)
{
    EXPECT_EQ(CliProtocol::stringToInt(u"SSH Public Key"_s), 2);
    EXPECT_EQ(CliProtocol::stringToInt(u"Telnet"_s), 0);
    // Names are matched with their case, and an unknown name gives -1. In the other direction a
    // number without a name gives an empty text, not an error.
    EXPECT_EQ(CliProtocol::stringToInt(u"ssh public key"_s), -1);
    EXPECT_EQ(CliProtocol::nameOf(1), u"SSH"_s);
    EXPECT_EQ(CliProtocol::nameOf(3), QString());
    EXPECT_EQ(CliProtocol::nameOf(-1), QString());
    EXPECT_EQ(connProtocolOf(0), ConnProtocol::emTelnet);
    EXPECT_EQ(connProtocolOf(1), ConnProtocol::emSsh);
    // 7 is no known access method and still maps to SSH. Only 0 is expected to give Telnet here.
    EXPECT_EQ(connProtocolOf(7), ConnProtocol::emSsh);
    EXPECT_EQ(toString(ConnProtocol::emTelnet), u"ConnProtocol.emTelnet"_s);
    EXPECT_EQ(toString(ConnProtocol::emSsh), u"ConnProtocol.emSsh"_s);
}

// --- ConnectionData --------------------------------------------------------

TEST(ConnectionDataTest, NewRecordDefaults)
{
    ConnectionData a;
    ConnectionData b;
    // Matches a random UUID in lower case without braces: the third group starts with the version
    // digit 4, the fourth with one of the variant digits 8, 9, a or b.
    static const QRegularExpression uuid4(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    EXPECT_TRUE(uuid4.match(a.uniqueId()).hasMatch()) << a.uniqueId().toStdString();
    EXPECT_NE(a.uniqueId(), b.uniqueId());
    EXPECT_FALSE(a.isLocal);
    EXPECT_EQ(a.mainType, -1);
    EXPECT_EQ(a.subType, -1);
    EXPECT_FALSE(a.incidentId.has_value());
    EXPECT_TRUE(a.prevProfileId.isEmpty());
    EXPECT_TRUE(a.globalCliSetting.decodeChallengeRule.isEmpty());
    EXPECT_EQ(a.stDeviceSetting, DeviceSetting());
    EXPECT_EQ(a.stDeviceSetting.cliSetting.TelnetPort, 23);
    EXPECT_EQ(a.stDeviceSetting.cliSetting.SSHPort, 22);
    EXPECT_FALSE(a.jumpbox());
    EXPECT_FALSE(a.privateKey());
    EXPECT_FALSE(a.decodeChallengePrivateKey());
    // The default access method is Telnet, so the port of a new record is the Telnet port.
    EXPECT_EQ(a.port(), 23);
}

TEST(ConnectionDataTest, LoadLinksJumpboxAndKeysFromNetworkSetting)
{
    ConnectionData data = loadedFixture();
    // The pointers are asserted before use, because reading through a null one would end the whole
    // test program instead of failing this test.
    ASSERT_TRUE(data.jumpbox());
    EXPECT_EQ(data.jumpbox()->alias, u"dc-east-jump"_s);
    ASSERT_TRUE(data.privateKey());
    EXPECT_EQ(data.privateKey()->alias, u"core-key"_s);
    // The jump box's key and the connection's key are one object.
    EXPECT_EQ(data.jumpbox()->linkedKey, data.privateKey());
    ASSERT_TRUE(data.decodeChallengePrivateKey());
    EXPECT_EQ(data.decodeChallengePrivateKey()->alias, u"challenge-key"_s);
    EXPECT_EQ(data.port(), 2222); // access method 2 uses the SSH port
}

TEST(ConnectionDataTest, SavesSharedKeyOnceAndSkipsDecodeKeyWithSshKeyId)
{
    ConnectionData data = loadedFixture();
    // Called for its effect on data.netwokSetting, which the next check reads.
    saved(data);
    // Three places refer to a key (jump box, connection and decode challenge), but the jump box
    // and the connection share one. That leaves two entries, the SSH key first.
    EXPECT_EQ(keyIdsOf(data.netwokSetting),
              QStringList({u"6f1c2b1e-9a4d-4c1e-8f57-0b1f5e7d2a11"_s, u"a3d0f6a2-1b2c-4d5e-9f60-7a8b9c0d1e22"_s}));

    // A decode-challenge key with the SSH key's ID is not written a second time.
    auto sameId = std::make_shared<NsSshPrivateKey>(data.privateKey()->clone());
    // This key is a separate object with the same ID, so the duplicate has to be recognised by ID
    // and not by address.
    data.setDecodeChallengePrivateKey(sameId);
    saved(data);
    EXPECT_EQ(keyIdsOf(data.netwokSetting), QStringList({u"6f1c2b1e-9a4d-4c1e-8f57-0b1f5e7d2a11"_s}));
}

TEST(ConnectionDataTest, EmptyNetworkSettingLeavesObjectsAlone)
{
    ConnectionData data;
    auto box = std::make_shared<Jumpbox>();
    box->ID = u"j-9"_s;
    data.setJumpbox(box);
    QJsonObject json = JsonRead::decodeObject(kConnectionJson);
    // The netwokSetting in this JSON is an empty text. It is passed over instead of parsed, so the
    // jump box set before the load stays linked.
    data.loadFromJson(json);
    EXPECT_EQ(data.jumpbox(), box);
}

TEST(ConnectionDataTest, NetworkSettingThatIsNoJsonFailsLoadAndClone)
{
    QJsonObject json = JsonRead::decodeObject(kConnectionJson);
    json.insert(u"netwokSetting"_s, u"{not json"_s);
    ConnectionData data;
    EXPECT_THROW(data.loadFromJson(json), JsonFormatError);
    EXPECT_EQ(data.name, u"n"_s); // read before the failure, kept
    // The failed load has already stored the broken text in the record. Cloning parses that text
    // again and fails in the same way.
    EXPECT_THROW(data.clone(false), JsonFormatError);

    // An array is valid JSON but not the object that is needed here, and it raises the same
    // exception as broken text.
    json.insert(u"netwokSetting"_s, u"[]"_s);
    EXPECT_THROW(ConnectionData().loadFromJson(json), JsonFormatError);
}

TEST(ConnectionDataTest, LoadKeepsIdsOfMissingEntries)
{
    QJsonObject json = JsonRead::decodeObject(kConnectionJson);
    // Qt JSON objects are values, so the nested object is taken out, changed and inserted again.
    // Changing the copy alone would leave json as it was.
    QJsonObject device = json.value(u"stDeviceSetting"_s).toObject();
    device.insert(u"cliSetting"_s, QJsonObject{{u"TelnetProxyIdForPallastro"_s, u"gone"_s}});
    json.insert(u"stDeviceSetting"_s, device);
    json.insert(u"netwokSetting"_s, uR"({"jumpbox":[{"ID":"other"}]})"_s);
    ConnectionData data;
    data.loadFromJson(json);
    EXPECT_FALSE(data.jumpbox());
    // The list has only a jump box called other, so nothing can be linked. The id stays in the
    // setting all the same, and the unresolved reference is not lost by loading.
    EXPECT_EQ(data.stDeviceSetting.cliSetting.TelnetProxyIdForPallastro, u"gone"_s);
}

TEST(ConnectionDataTest, SaveAndLoadGiveEqualJsonAndANewUniqueId)
{
    ConnectionData first = loadedFixture();
    const QJsonObject written = saved(first);
    ConnectionData second;
    // The JSON goes through its text form and back, so the comparison also covers what is lost or
    // changed when it is stored as bytes.
    second.loadFromJson(JsonRead::decodeObject(QJsonDocument(written).toJson()));
    EXPECT_EQ(saved(second), written);
    // The unique id is not part of the JSON: each record object makes its own, even when two hold
    // the same data.
    EXPECT_NE(second.uniqueId(), first.uniqueId());
}

TEST(ConnectionDataTest, CloneKeepsOrRenewsTheUniqueId)
{
    ConnectionData source = loadedFixture();
    // None of these three values is written to the JSON. A clone has to carry prevProfileId over
    // by itself, while the incident id and the challenge rules start empty in the copy.
    source.incidentId = u"inc-1"_s;
    source.prevProfileId = u"lp-0002"_s;
    source.globalCliSetting.decodeChallengeRule.append({u"challenge $(challenge text)"_s, u"$(challenge code)"_s});

    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep" : "renew");
        ConnectionData copy = source.clone(keep);
        // With true the copy has the id of the source, with false it gets a new one. The rest of
        // the checks are the same for both.
        EXPECT_EQ(copy.uniqueId() == source.uniqueId(), keep);
        EXPECT_FALSE(copy.incidentId.has_value());
        EXPECT_TRUE(copy.globalCliSetting.decodeChallengeRule.isEmpty());
        EXPECT_EQ(copy.prevProfileId, u"lp-0002"_s);
        EXPECT_EQ(saved(copy), saved(source));
    }
}

TEST(ConnectionDataTest, CloneRebuildsObjectsFromStoredText)
{
    ConnectionData source = loadedFixture();
    // No save follows this edit, so netwokSetting still holds the old alias, dc-east-jump, and
    // that is the one the clone gets.
    source.jumpbox()->alias = u"edited after the last save"_s;
    source.stDeviceSetting.cliSetting.UserName = u"edited"_s;

    ConnectionData copy = source.clone(false);
    ASSERT_TRUE(copy.jumpbox());
    EXPECT_NE(copy.jumpbox(), source.jumpbox());
    EXPECT_EQ(copy.jumpbox()->alias, u"dc-east-jump"_s);
    // The copy has its own jump box and key, but inside the copy the two again share one key
    // object, as they do in the source.
    EXPECT_EQ(copy.jumpbox()->linkedKey, copy.privateKey());
    // The device setting is copied as it is now, and independently.
    EXPECT_EQ(copy.stDeviceSetting.cliSetting.UserName, u"edited"_s);
    copy.stDeviceSetting.cliSetting.UserName = u"changed in copy"_s;
    EXPECT_EQ(source.stDeviceSetting.cliSetting.UserName, u"edited"_s);
}

TEST(ConnectionDataTest, ObjectSettersCopyTheirIds)
{
    ConnectionData data = loadedFixture();
    // Passing null unlinks the object and also clears the matching id in the CLI setting, so no id
    // is left pointing at an object that is gone.
    data.setJumpbox(nullptr);
    data.setPrivateKey(nullptr);
    data.setDecodeChallengePrivateKey(nullptr);
    // A reference, not a copy, so it also shows the id written by the later setJumpbox call.
    const CliSetting &cli = data.stDeviceSetting.cliSetting;
    EXPECT_EQ(cli.TelnetProxyIdForPallastro, QString());
    EXPECT_EQ(cli.SSHKeyId, QString());
    EXPECT_EQ(cli.decodeChallengePrivateKeyID, QString());
    saved(data);
    // Without any objects both arrays are still written, each of them empty.
    EXPECT_EQ(JsonRead::decodeObject(data.netwokSetting),
              QJsonObject({{u"jumpbox"_s, QJsonArray()}, {u"sshPrivateKey"_s, QJsonArray()}}));

    auto box = std::make_shared<Jumpbox>();
    // The ID has to be set before setJumpbox, because the setter copies it into the CLI setting
    // during the call.
    box->ID = u"j-new"_s;
    data.setJumpbox(box);
    EXPECT_EQ(cli.TelnetProxyIdForPallastro, u"j-new"_s);
}

TEST(ConnectionDataTest, DeviceSettersWriteIntoDeviceSetting)
{
    ConnectionData data;
    data.setUserId(u"u"_s);
    // The setter and the field are named differently: the management address ends up in manageIp.
    data.setMgmtIp(u"10.9.9.9"_s);
    data.setHostname(u"h"_s);
    data.setDevId(u"d"_s);
    data.setProfileId(u"DEVICE_CUSTOMIZED_PROFILE"_s);
    EXPECT_EQ(data.stDeviceSetting.userId, u"u"_s);
    EXPECT_EQ(data.stDeviceSetting.manageIp, u"10.9.9.9"_s);
    EXPECT_EQ(data.stDeviceSetting.hostname, u"h"_s);
    EXPECT_EQ(data.stDeviceSetting.devId, u"d"_s);
    EXPECT_EQ(data.stDeviceSetting.profileId, u"DEVICE_CUSTOMIZED_PROFILE"_s);
}

TEST(ConnectionDataTest, AdjustDeviceSettingLeavesTheRecordAsItIs)
{
    ConnectionData data = loadedFixture();
    const QJsonObject before = saved(data);
    data.adjustDeviceSetting();
    EXPECT_EQ(saved(data), before);
    data.devSetting = u"{broken"_s;
    // A devSetting that is not JSON must not raise here, unlike a broken netwokSetting on load.
    EXPECT_NO_THROW(data.adjustDeviceSetting());
}

TEST(ConnectionDataTest, WritesMemberNamesAsTheServerSpellsThem)
{
    ConnectionData data;
    const QJsonObject json = saved(data);
    // The spelling netwokSetting is part of the stored format, so correcting it would break the
    // exchange with the server. The list is exact: an added or renamed member fails the comparison
    // below.
    const QStringList expected{u"isLocal"_s, u"name"_s, u"tenantId"_s, u"tenantName"_s,
                               u"domainId"_s, u"domainName"_s, u"stDeviceSetting"_s,
                               u"netwokSetting"_s, u"devSetting"_s, u"driver"_s, u"mainType"_s,
                               u"subType"_s, u"intfName"_s, u"profileName"_s};
    QStringList keys = json.keys();
    QStringList sorted = expected;
    // Both lists are sorted so that only the set of names counts, not their order.
    keys.sort();
    sorted.sort();
    EXPECT_EQ(keys, sorted);
    EXPECT_TRUE(json.value(u"netwokSetting"_s).isString());
    // These two members exist only in memory. Writing them would add keys that the format does not
    // have.
    EXPECT_FALSE(json.contains(u"prevProfileId"_s));
    EXPECT_FALSE(json.contains(u"incidentId"_s));
}

} // namespace
