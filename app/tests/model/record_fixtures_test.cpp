// Records read from server-shaped fixtures, written and read again.

#include "record_table.h"

#include "mgr/network_setting_mgr.h"
#include "model/connection_data.h"
#include "model/json_read.h"
#include "model/login_profile.h"
#include "model/shared_device_setting.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace records_test;
using namespace Qt::Literals::StringLiterals;

namespace {

QJsonValue replyData(const QString &fixture)
{
    return fixtureObject(fixture).value(u"data"_s);
}

// Every member the server sent comes back under the same name with the same value.
void expectCarries(const QJsonObject &written, const QJsonObject &source)
{
    for (auto it = source.begin(); it != source.end(); ++it)
        EXPECT_EQ(written.value(it.key()), it.value()) << "member " << it.key().toStdString();
}

QByteArray text(const QJsonObject &json)
{
    return QJsonDocument(json).toJson();
}

// Load the object, write it, decode the written text, load and write again:
// both written objects are equal and carry every member of the source.
template <class Record>
void roundTrip(const QJsonObject &source)
{
    Record first;
    ASSERT_TRUE(first.loadFromJson(source));
    QJsonObject written;
    first.saveToJson(written);
    expectCarries(written, source);

    Record second;
    ASSERT_TRUE(second.loadFromJson(JsonRead::decodeObject(text(written))));
    QJsonObject again;
    second.saveToJson(again);
    EXPECT_EQ(again, written);
}

TEST(RecordFixtureTest, JumpboxesRoundTrip)
{
    for (const QJsonValue &item : replyData(u"jumpbox_list_reply.json"_s).toArray())
        roundTrip<Jumpbox>(item.toObject());
}

TEST(RecordFixtureTest, SshPrivateKeysRoundTrip)
{
    for (const QJsonValue &item : replyData(u"ssh_private_key_list_reply.json"_s).toArray())
        roundTrip<NsSshPrivateKey>(item.toObject());
}

TEST(RecordFixtureTest, LoginProfilesRoundTrip)
{
    const QJsonArray list = replyData(u"login_profile_list_reply.json"_s).toArray();
    roundTrip<LoginProfile>(list.at(0).toObject());
    // The sparse template fills the left-out members with their defaults.
    LoginProfile sparse;
    sparse.loadFromJson(list.at(1).toObject());
    EXPECT_EQ(sparse.description, QString());
    EXPECT_FALSE(sparse.isDefault);
    EXPECT_EQ(sparse.connectionTemplete.SSHPort, 22);
    EXPECT_EQ(sparse.connectionTemplete.UserName, u"lab"_s);
}

TEST(RecordFixtureTest, DeviceSettingRoundTrips)
{
    roundTrip<DeviceSetting>(replyData(u"device_setting_reply.json"_s).toObject());
}

TEST(RecordFixtureTest, SharedDeviceSettingRoundTrips)
{
    const QJsonObject shared = replyData(u"shared_device_setting_reply.json"_s).toObject();
    // Not kept: the two decode-challenge members of the shared CLI setting.
    QJsonObject expected = shared;
    QJsonObject cli = expected.value(u"CliSetting"_s).toObject();
    cli.remove(u"decodeChallengeEnable"_s);
    cli.remove(u"decodeChallengePrivateKeyID"_s);
    expected.insert(u"CliSetting"_s, cli);

    SharedDeviceSetting first;
    first.loadFromJson(shared);
    QJsonObject written;
    first.saveToJson(written);
    EXPECT_EQ(written, expected);

    SharedDeviceSetting second;
    second.loadFromJsonString(QString::fromUtf8(text(written)));
    EXPECT_EQ(second, first);
}

TEST(RecordFixtureTest, NetworkSettingRoundTrips)
{
    const QJsonObject source = replyData(u"network_setting_reply.json"_s).toObject();
    NetworkSettingMgr mgr;
    mgr.loadFromJson(source);
    const QJsonObject written = NetworkSettingMgr::getJsonObject(mgr.jumpboxList, mgr.sshPrivateKeyList);
    const QJsonArray keys = written.value(u"sshPrivateKey"_s).toArray();
    expectCarries(written.value(u"jumpbox"_s).toArray().at(0).toObject(),
                  source.value(u"jumpbox"_s).toArray().at(0).toObject());
    expectCarries(keys.at(1).toObject(), source.value(u"sshPrivateKey"_s).toArray().at(1).toObject());

    NetworkSettingMgr again;
    again.loadFromJson(JsonRead::decodeObject(text(written)));
    EXPECT_EQ(NetworkSettingMgr::getJsonObject(again.jumpboxList, again.sshPrivateKeyList), written);
}

TEST(RecordFixtureTest, ConnectionDataRoundTrips)
{
    const QJsonObject source = fixtureObject(u"connection_data.json"_s);
    ConnectionData first;
    ASSERT_TRUE(first.loadFromJson(source));
    QJsonObject written;
    first.saveToJson(written);
    // The jump box and keys are written anew; compare what the text holds.
    const QString netKey = u"netwokSetting"_s;
    EXPECT_EQ(JsonRead::decodeObject(written.value(netKey).toString()),
              JsonRead::decodeObject(source.value(netKey).toString()));
    QJsonObject plainWritten = written;
    QJsonObject plainSource = source;
    plainWritten.remove(netKey);
    plainSource.remove(netKey);
    EXPECT_EQ(plainWritten, plainSource);

    ConnectionData second;
    ASSERT_TRUE(second.loadFromJson(JsonRead::decodeObject(text(written))));
    QJsonObject again;
    second.saveToJson(again);
    EXPECT_EQ(again, written);
}

TEST(RecordFixtureTest, DriverReadsFromReply)
{
    Driver driver;
    ASSERT_TRUE(driver.loadFromJson(replyData(u"driver_reply.json"_s).toObject().value(u"driver"_s).toObject()));
    EXPECT_EQ(driver.enableCmd, u"enable"_s);
    EXPECT_TRUE(driver.loginScript.UseLoginScript);
}

} // namespace
