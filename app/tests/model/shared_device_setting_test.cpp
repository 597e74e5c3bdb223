/*
 * Feeds four setting records with JSON in which one member at a time is missing, null, of the
 * wrong type or written as 5.0, and checks that each load falls back or raises as its table row
 * says. The tables are expanded into parameterized cases that run through checkMemberCase. The
 * tests after them cover what a row cannot express: script members kept whatever their type, reply
 * texts with and without a wrapper, partly read records after a failure, and a save and load round
 * trip.
 */
#include "record_table.h"

#include "model/json_read.h"
#include "model/shared_device_setting.h"
#include "util/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace records_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every member named in the SharedCliSetting table is present and valid here. A case changes just
// one of them, so a raise can be traced to that member.
const QByteArray kSharedCliJson = R"({"UserName":"u","UserPassword":"p","EnableUsername":"eu",
    "EnablePassword":"ep","LoginPrompt":"login:","PasswordPrompt":"Password:",
    "EnableUsernameprompt":"User:","EnablePasswordPrompt":"Pass:","NonprivilegePrompt":">",
    "PrivilegePrompt":"#","AccessMethod":1,"TelnetPort":23,"SSHPort":22,"SSHKeyId":"k",
    "TelnetProxyIdForPallastro":"j","decodeChallengeEnable":false,"decodeChallengePrivateKeyID":"",
    "LoginScript":{"UseLoginScript":true}})";

// CliSetting holds the two ports because they are required there. Without them every load would
// raise, and the fallback rows for ID, HostName and the others would fail for an unrelated reason.
const QByteArray kSharedDeviceJson = R"({"ID":"s1","HostName":"h","ManageIp":"10.0.0.1",
    "DriverId":"drv","EnableCmd":"enable","SubType":2001,"CliSetting":{"TelnetPort":23,"SSHPort":22}})";

// Also the input of the round trip test below, which expects the saved object to equal this one. A
// member added here must therefore be one that LoginScriptData writes back.
const QByteArray kScriptJson = R"({"UseLoginScript":true,"Private":{"a":1},"NonePrivate":{"b":2},
    "cliModes":[{"name":"config"}]})";

// The nested cliParam rows are changed inside this object by their path, so both of its members
// have to be here and valid.
const QByteArray kDriverJson = R"({"ID":"drv","TelnetPort":23,"SSHPort":22,
    "cliParam":{"EnableCmd":"enable","LoginScript":{"UseLoginScript":true}}})";

// Builds one table per record. An Int member gives four cases and any other kind three, because
// 5.0 is tried on integers only: the 18 SharedCliSetting rows, three of them Int, become 57 cases.
std::vector<RecordTable> tables()
{
    // An empty text and null are different JSON values in the comparison, so these rows demand
    // that the record writes "" for a missing or null member.
    const QJsonValue empty(u""_s);
    RecordTable cli{"SharedCliSetting", kSharedCliJson, savedView<SharedCliSetting>,
                    {{u"UserName"_s, Kind::Text, empty},
                     {u"UserPassword"_s, Kind::Text, empty},
                     {u"EnableUsername"_s, Kind::Text, empty},
                     {u"EnablePassword"_s, Kind::Text, empty},
                     {u"LoginPrompt"_s, Kind::Text, empty},
                     {u"PasswordPrompt"_s, Kind::Text, empty},
                     {u"EnableUsernameprompt"_s, Kind::Text, empty},
                     {u"EnablePasswordPrompt"_s, Kind::Text, empty},
                     {u"NonprivilegePrompt"_s, Kind::Text, empty},
                     {u"PrivilegePrompt"_s, Kind::Text, empty},
                     {u"AccessMethod"_s, Kind::Int, QJsonValue(0)},
                     {u"TelnetPort"_s, Kind::Int, required()},
                     {u"SSHPort"_s, Kind::Int, required()},
                     {u"SSHKeyId"_s, Kind::Text, empty},
                     {u"TelnetProxyIdForPallastro"_s, Kind::Text, empty},
                     {u"decodeChallengeEnable"_s, Kind::Bool, kNotKept},
                     {u"decodeChallengePrivateKeyID"_s, Kind::Text, kNotKept},
                     // Left out, the existing (here: new) script data stays.
                     {u"LoginScript"_s, Kind::Object, QJsonValue(QJsonObject{{u"UseLoginScript"_s, false}})}}};

    // SubType falls back to -1 and not to 0, unlike AccessMethod above. CliSetting is required as
    // a whole, so leaving it out raises just as leaving out a port inside it does.
    RecordTable device{"SharedDeviceSetting", kSharedDeviceJson, savedView<SharedDeviceSetting>,
                       {{u"ID"_s, Kind::Text, empty},
                        {u"HostName"_s, Kind::Text, empty},
                        {u"ManageIp"_s, Kind::Text, empty},
                        {u"DriverId"_s, Kind::Text, empty},
                        {u"EnableCmd"_s, Kind::Text, empty},
                        {u"SubType"_s, Kind::Int, QJsonValue(-1)},
                        {u"CliSetting"_s, Kind::Object, required()}}};

    // Only the flag fits a table row. The other three members accept any type, so their WrongType
    // case would not raise; ScriptsAreKeptAsReadAndWrittenOnlyWhenPresent checks them instead.
    RecordTable script{"LoginScriptData", kScriptJson, savedView<LoginScriptData>,
                       {{u"UseLoginScript"_s, Kind::Bool, QJsonValue(false)}}};

    RecordTable driver{"Driver", kDriverJson,
                       [](const QJsonObject &in) {
                           // The view is put together by hand from the fields of Driver. The ports
                           // are written as a constant 0, which is harmless because their rows are
                           // kNotKept and the check returns before comparing them.
                           Driver d;
                           d.loadFromJson(in);
                           QJsonObject script;
                           d.loginScript.saveToJson(script);
                           // The nesting repeats the input's shape, since a value is looked up in
                           // the view by the same path, such as cliParam/EnableCmd, that was
                           // changed in the input.
                           return QJsonObject{{u"TelnetPort"_s, 0},
                                              {u"SSHPort"_s, 0},
                                              {u"cliParam"_s, QJsonObject{{u"EnableCmd"_s, d.enableCmd},
                                                                          {u"LoginScript"_s, script}}}};
                       },
                       {{u"ID"_s, Kind::Text, required()},
                        {u"TelnetPort"_s, Kind::Int, kNotKept},
                        {u"SSHPort"_s, Kind::Int, kNotKept},
                        {u"cliParam"_s, Kind::Object, required()},
                        {u"cliParam/EnableCmd"_s, Kind::Text, required()},
                        {u"cliParam/LoginScript"_s, Kind::Object, required()}}};
    return {cli, device, script, driver};
}

class SharedSettingMemberTest : public testing::TestWithParam<MemberCase>
{
};

TEST_P(SharedSettingMemberTest, FallsBackOrRaises)
{
    checkMemberCase(GetParam());
}

// Test names may hold only letters, digits and underscores and must be unique, which caseName
// takes care of: the path cliParam/EnableCmd with the member left out becomes
// Driver_cliParam_EnableCmd_Missing.
INSTANTIATE_TEST_SUITE_P(Members, SharedSettingMemberTest, testing::ValuesIn(expand(tables())), caseName);

// The three script members are kept as read, whatever their type; null and
// missing both mean "no script" and are not written back.
TEST(LoginScriptDataTest, ScriptsAreKeptAsReadAndWrittenOnlyWhenPresent)
{
    const QJsonObject full = JsonRead::decodeObject(kScriptJson);
    LoginScriptData data;
    data.loadFromJson(full);
    QJsonObject out;
    data.saveToJson(out);
    EXPECT_EQ(out, full);

    for (const QString &key : {u"Private"_s, u"NonePrivate"_s, u"cliModes"_s}) {
        SCOPED_TRACE(key.toStdString());
        // Undefined stands for a key that is not there and Null for an explicit null. Both must
        // end in a save without the key, so a null that was read is not echoed.
        for (const QJsonValue &gap : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
            QJsonObject in = full;
            if (gap.isUndefined())
                in.remove(key);
            else
                in.insert(key, gap);
            LoginScriptData d;
            d.loadFromJson(in);
            QJsonObject written;
            d.saveToJson(written);
            EXPECT_FALSE(written.contains(key));
        }
        QJsonObject odd = full;
        // The samples hold two objects and an array, so a text is a foreign type for all three
        // keys. It has to come back unchanged instead of raising.
        odd.insert(key, u"a text"_s);
        LoginScriptData d;
        d.loadFromJson(odd);
        QJsonObject written;
        d.saveToJson(written);
        EXPECT_EQ(written.value(key), QJsonValue(u"a text"_s));
    }
}

TEST(LoginScriptDataTest, OnlyUseLoginScriptWritesOnlyThatMember)
{
    LoginScriptData data;
    data.loadFromJson(QJsonObject{{u"UseLoginScript"_s, true}});
    QJsonObject out;
    data.saveToJson(out);
    // Guards against optional members being written as null or as empty objects when they were
    // never read.
    EXPECT_EQ(out, QJsonObject({{u"UseLoginScript"_s, true}}));
}

TEST(SharedDeviceSettingTest, EmptyTextReadsNothing)
{
    SharedDeviceSetting s;
    s.HostName = u"kept"_s;
    // Empty text is reported by the return value and leaves the fields alone, whereas text that is
    // present but is no object raises.
    EXPECT_FALSE(s.loadFromJsonString(QString()));
    EXPECT_EQ(s.HostName, u"kept"_s);
}

TEST(SharedDeviceSettingTest, ReplyWrapperAndBareTextReadTheSame)
{
    const QByteArray reply = readFixture(u"shared_device_setting_reply.json"_s);
    SharedDeviceSetting wrapped;
    ASSERT_TRUE(wrapped.loadFromJsonString(QString::fromUtf8(reply)));
    // Takes the content of the reply's data member as its own text, so the same record is read
    // once through the wrapper and once directly.
    const QJsonObject inner = fixtureObject(u"shared_device_setting_reply.json"_s).value(u"data"_s).toObject();
    SharedDeviceSetting bare;
    ASSERT_TRUE(bare.loadFromJsonString(QString::fromUtf8(QJsonDocument(inner).toJson())));
    // Two records that read nothing would also be equal, so the checks that follow pin values that
    // must come from the fixture.
    EXPECT_EQ(wrapped, bare);
    EXPECT_EQ(bare.SubType, 2001);
    EXPECT_EQ(bare.CliSetting.EnableUsernameprompt, u"Username:"_s);
    EXPECT_TRUE(bare.CliSetting.LoginScript.UseLoginScript);
    ASSERT_TRUE(bare.CliSetting.LoginScript.cliModes.has_value());
    EXPECT_TRUE(bare.CliSetting.LoginScript.cliModes->isArray());
}

TEST(SharedDeviceSettingTest, TextsThatAreNoObjectRaise)
{
    // An array, a bare string, an object cut off in the middle, and a wrapper whose data is an
    // array.
    for (const QString &text : {u"[1,2]"_s, u"\"text\""_s, u"{\"ID\":"_s, u"{\"data\":[]}"_s}) {
        SCOPED_TRACE(text.toStdString());
        SharedDeviceSetting s;
        EXPECT_ANY_THROW(s.loadFromJsonString(text));
    }
}

TEST(SharedDeviceSettingTest, WrongTypeRaisesTheJsonTypeError)
{
    SharedDeviceSetting s;
    // Both ports are given, so the number in ID is the only thing that can raise.
    EXPECT_THROW(s.loadFromJsonString(uR"({"ID":5,"CliSetting":{"TelnetPort":23,"SSHPort":22}})"_s),
                 JsonTypeError);
    // ID is valid here and the required CliSetting is missing, which raises the same error type as
    // a wrong type does.
    EXPECT_THROW(s.loadFromJsonString(uR"({"ID":"x"})"_s), JsonTypeError);
    EXPECT_EQ(s.ID, u"x"_s); // read before the failing member, kept
}

TEST(SharedDeviceSettingTest, SavedTextLoadsIntoAnEqualRecord)
{
    SharedDeviceSetting original;
    original.loadFromJsonString(QString::fromUtf8(readFixture(u"shared_device_setting_reply.json"_s)));
    QJsonObject json;
    original.saveToJson(json);
    EXPECT_TRUE(json.value(u"CliSetting"_s).toObject().contains(u"EnableUsernameprompt"_s));
    SharedDeviceSetting again;
    ASSERT_TRUE(again.loadFromJsonString(QString::fromUtf8(QJsonDocument(json).toJson())));
    EXPECT_EQ(again, original);
}

TEST(DriverTest, ReadsEnableCommandAndLoginScriptFromCliParam)
{
    // A wrong key on this path would give an empty object, and the load would then raise because
    // ID is required.
    const QJsonObject driverJson =
        fixtureObject(u"driver_reply.json"_s).value(u"data"_s).toObject().value(u"driver"_s).toObject();
    Driver driver;
    ASSERT_TRUE(driver.loadFromJson(driverJson));
    EXPECT_EQ(driver.enableCmd, u"enable"_s);
    EXPECT_TRUE(driver.loginScript.UseLoginScript);
    // The fixture has one of the two script parts. The absent one must stay without a value, not
    // turn into a null that counts as present.
    ASSERT_TRUE(driver.loginScript.NonePrivate.has_value());
    EXPECT_FALSE(driver.loginScript.Private.has_value());
}

} // namespace
