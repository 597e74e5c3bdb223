// Records read from server-shaped fixtures, written and read again.

#include "record_table.h"

#include "mgr/network_setting_mgr.h"
#include "model/connection_data.h"
#include "model/json_read.h"
#include "model/login_profile.h"
#include "model/shared_device_setting.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <bit>
#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace records_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives the payload of a server reply. If the reply has no "data", the value is undefined, which
// toArray and toObject turn into an empty array or object.
QJsonValue replyData(const QString &fixture)
{
    return fixtureObject(fixture).value(u"data"_s);
}

// Every member the server sent comes back under the same name with the same value.
void expectCarries(const QJsonObject &written, const QJsonObject &source)
{
    // The check runs one way: written may have more members than source, such as filled-in
    // defaults, but a member missing from it reads as undefined and fails.
    for (auto it = source.begin(); it != source.end(); ++it)
        EXPECT_EQ(written.value(it.key()), it.value()) << "member " << it.key().toStdString();
}

// Turns the object into bytes so that the second load passes through the text decoder instead of
// reusing the values in memory.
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
    // ASSERT_TRUE needs a function returning void and leaves only that function, so after a failed
    // load the caller's loop still goes on to the next fixture entry.
    ASSERT_TRUE(first.loadFromJson(source));
    QJsonObject written;
    first.saveToJson(written);
    expectCarries(written, source);

    Record second;
    ASSERT_TRUE(second.loadFromJson(JsonRead::decodeObject(text(written))));
    QJsonObject again;
    second.saveToJson(again);
    // Compared with the first output and not with the source, because written may hold defaults
    // the source lacks; a second pass must add or change nothing.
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
    // The first template goes through the full round trip; the second leaves members out, so it is
    // loaded separately and checked value by value.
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
    // cli is a copy, so the two removals take effect only once it is put back into expected.
    expected.insert(u"CliSetting"_s, cli);

    SharedDeviceSetting first;
    first.loadFromJson(shared);
    QJsonObject written;
    first.saveToJson(written);
    // Full equality is stricter than expectCarries: a member the record writes but the fixture
    // lacks fails here too, so a new saved member also needs an entry in the fixture.
    EXPECT_EQ(written, expected);

    SharedDeviceSetting second;
    // The text has no "data" wrapper this time, while the number test below passes the whole reply
    // to the same method; both forms must load.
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
    // Entries are compared by position, so writing must keep the order of both lists.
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
    // With the nested text removed from both sides, the remaining members must match exactly, with
    // none added or lost.
    EXPECT_EQ(plainWritten, plainSource);

    ConnectionData second;
    ASSERT_TRUE(second.loadFromJson(JsonRead::decodeObject(text(written))));
    QJsonObject again;
    second.saveToJson(again);
    // Here the nested text is compared as a plain string too, so writing must give the same
    // characters on both passes.
    EXPECT_EQ(again, written);
}

// Walks what a record wrote and finds every number at the same place in the
// text it was read from: the two must be the same double, bit for bit, and
// written alike. Members that hold a JSON text are compared inside.
void expectSameNumbers(const QJsonValue &written, const QJsonValue &source, const std::string &where)
{
    if (source.isUndefined())
        return; // a default the record filled in
    if (written.isObject()) {
        const QJsonObject object = written.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            expectSameNumbers(it.value(), source.toObject().value(it.key()), where + "/" + it.key().toStdString());
    } else if (written.isArray()) {
        const QJsonArray array = written.toArray();
        // An index past the end of the source array yields an undefined value, so extra written
        // entries are treated like filled-in defaults.
        for (qsizetype i = 0; i < array.size(); ++i)
            expectSameNumbers(array.at(i), source.toArray().at(i), where + "/" + std::to_string(i));
    } else if (written.isDouble()) {
        // A failed assertion leaves only this call; the walk goes on with the sibling values, and
        // the path in where tells the failures apart.
        ASSERT_TRUE(source.isDouble()) << where;
        // Comparing bits tells 0.0 from -0.0, which == treats as equal.
        EXPECT_EQ(std::bit_cast<quint64>(written.toDouble()), std::bit_cast<quint64>(source.toDouble()))
            << where << ": wrote " << written.toDouble() << ", read " << source.toDouble();
        // The bits alone can miss a change: the integers 9007199254740992 and 9007199254740993
        // become the same double but are written differently. The array is needed because a
        // QJsonDocument holds only an object or an array at its top.
        EXPECT_EQ(QJsonDocument(QJsonArray{written}).toJson(QJsonDocument::Compact),
                  QJsonDocument(QJsonArray{source}).toJson(QJsonDocument::Compact))
            << where;
    } else if (written.isString() && written.toString().startsWith(u'{')) {
        // A string starting with a brace is taken for nested JSON and walked with the same path.
        // If the text does not parse, Qt gives an empty object, which holds no numbers to compare.
        expectSameNumbers(QJsonDocument::fromJson(written.toString().toUtf8()).object(),
                          QJsonDocument::fromJson(source.toString().toUtf8()).object(), where);
    }
}

// Has the signature loadFromText expects of a select function, so the same function picks the
// record for the load and the matching part of the fixture for the comparison.
QJsonObject firstOfData(const QJsonObject &reply)
{
    return reply.value(u"data"_s).toArray().at(0).toObject();
}

template <class Record>
QJsonObject writtenFromText(const QByteArray &text, QJsonObject (*select)(const QJsonObject &))
{
    Record record;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // failed load the record is still written and the failure is reported.
    EXPECT_TRUE(JsonRead::loadFromText(record, text, select));
    QJsonObject written;
    record.saveToJson(written);
    return written;
}

// Each record fixture is read from its text as the application reads stored
// and received records, then written: every number comes back unchanged.
TEST(RecordFixtureTest, NumbersComeBackExactlyAsTheTextHasThem)
{
    const struct {
        const char *fixture;
        // Null means that the fixture is the record itself with nothing around it. Where
        // readAndWrite passes a select function on, it must be the same one, or the numbers would
        // be looked up in the wrong place.
        QJsonObject (*select)(const QJsonObject &); // the record's part of the fixture
        std::function<QJsonObject(const QByteArray &)> readAndWrite;
    } rows[] = {
        {"shared_device_setting_reply.json", JsonRead::unwrapData,
         [](const QByteArray &text) {
             // This row goes through loadFromJsonString, which finds the "data" member on its own,
             // so that route is checked for exact numbers as well.
             SharedDeviceSetting setting;
             EXPECT_TRUE(setting.loadFromJsonString(QString::fromUtf8(text)));
             QJsonObject written;
             setting.saveToJson(written);
             return written;
         }},
        {"connection_data.json", nullptr,
         [](const QByteArray &text) { return writtenFromText<ConnectionData>(text, nullptr); }},
        {"device_setting_reply.json", JsonRead::unwrapData,
         [](const QByteArray &text) { return writtenFromText<DeviceSetting>(text, JsonRead::unwrapData); }},
        {"jumpbox_list_reply.json", firstOfData,
         [](const QByteArray &text) { return writtenFromText<Jumpbox>(text, firstOfData); }},
        {"ssh_private_key_list_reply.json", firstOfData,
         [](const QByteArray &text) { return writtenFromText<NsSshPrivateKey>(text, firstOfData); }},
        {"login_profile_list_reply.json", firstOfData,
         [](const QByteArray &text) { return writtenFromText<LoginProfile>(text, firstOfData); }},
        {"network_setting_reply.json", JsonRead::unwrapData,
         [](const QByteArray &text) {
             // The manager is written through the static getJsonObject with its two lists, so this
             // row cannot use writtenFromText, which calls saveToJson.
             NetworkSettingMgr mgr;
             EXPECT_TRUE(JsonRead::loadFromText(mgr, text, JsonRead::unwrapData));
             return NetworkSettingMgr::getJsonObject(mgr.jumpboxList, mgr.sshPrivateKeyList);
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fixture);
        const QByteArray text = readFixture(QString::fromLatin1(row.fixture));
        const QJsonObject source = fixtureObject(QString::fromLatin1(row.fixture));
        const QJsonObject written = row.readAndWrite(text);
        // The walk follows what was written, so an empty object would give it nothing to compare
        // and the row would pass without a single check.
        ASSERT_FALSE(written.isEmpty());
        expectSameNumbers(written, row.select ? row.select(source) : source, row.fixture);
    }
}

TEST(RecordFixtureTest, DriverReadsFromReply)
{
    Driver driver;
    // The driver lies one level deeper than the other records, under "driver" inside "data", so
    // both levels are taken off before loading.
    ASSERT_TRUE(driver.loadFromJson(replyData(u"driver_reply.json"_s).toObject().value(u"driver"_s).toObject()));
    EXPECT_EQ(driver.enableCmd, u"enable"_s);
    EXPECT_TRUE(driver.loginScript.UseLoginScript);
}

} // namespace
