/*
 * Checks how the smaller records are read from JSON and, where they can be saved, written back:
 * login templates, jump boxes, SSH keys, tags, runbooks, device types, device groups and maps. As
 * with the connection records, member tables feed one parameterised suite for missing and
 * malformed members. The tests after it cover defaults, cloning, type numbers, date texts and the
 * recursive group tree. Some loaders report bad input with an exception, while the device type and
 * group tree loaders also return a bool that must be checked.
 */
#include "record_table.h"

#include "model/device_group.h"
#include "model/device_type.h"
#include "model/jumpbox.h"
#include "model/json_read.h"
#include "model/login_profile.h"
#include "model/map_info.h"
#include "model/ns_ssh_private_key.h"
#include "model/runbook_info.h"
#include "model/tag_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace records_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Unlike a connection, a jump box is not changed by saving, so this helper accepts const records
// and temporaries.
QJsonObject saved(const Jumpbox &box)
{
    QJsonObject out;
    box.saveToJson(out);
    return out;
}

// The template holds just a user name. Its other CLI members take their defaults on load, such as
// 22 for the SSH port.
const QByteArray kProfileJson = R"({"id":"lp","userId":"u","name":"Core","description":"d",
    "isDefault":true,"connectionTemplete":{"UserName":"x"}})";

// The js delimiter is needed because the commands contain a closing parenthesis followed by a
// quote, as in $(IP)", which would end a plain raw string too early.
const QByteArray kJumpboxJson = R"js({"ID":"j","alias":"a","type":1,"ipAddr":"10.0.0.9","port":22,
    "mode":1,"userName":"u","password":"p","loginPrompt":"l:","passwordPrompt":"p:",
    "commandPrompt":"$","yesNoPrompt":"y/n","enableCmd":"su","enablePasswordPrompt":"ep:",
    "enablePassword":"ep","enablePrompt":"#","userId":"uid","quitCmd":"logout","SSHKeyId":"k",
    "telnetCommand":"telnet $(IP)","SSHCommand":"ssh $(IP)","viaJumpBox":"v"})js";

const QByteArray kKeyJson = R"({"ID":"k","userId":"u","alias":"a","keyName":"n","passwordPhrase":"pp",
    "md5KeyContent":"m","keyContent":"c"})";

const QByteArray kTagJson = R"({"ID":"t","tagType":2,"tagName":"n","tagDesc":"d",
    "operateInfo":{"opUser":"alice","opUserId":"u1","opTime":"2024-01-31T07:04:05Z"}})";

const QByteArray kRunbookJson = R"({"_id":"rb","name":"n","createInfo":{"dateTime":"2024-03-01 08:00:00"}})";

const QByteArray kDeviceTypeJson = R"({"deviceType":{"ID":2001,"typeName":"Router",
    "defaultDriverId":"drv","icons":{"defaultIconID":"icon"}}})";

const QByteArray kDeviceGroupJson = R"({"ID":"g","Name":"East","Type":1,"isFolder":true})";

// Records that can be saved are compared through savedView. For the others a small function loads
// the record and returns either the fields to compare or an empty object when all that matters is
// whether loading raises.
std::vector<RecordTable> tables()
{
    const QJsonValue empty(u""_s);
    RecordTable profile{"LoginProfile", kProfileJson, savedView<LoginProfile>,
                        {{u"id"_s, Kind::Text, empty},
                         {u"userId"_s, Kind::Text, required()},
                         {u"name"_s, Kind::Text, required()},
                         {u"description"_s, Kind::Text, empty},
                         {u"isDefault"_s, Kind::Bool, QJsonValue(false)},
                         {u"connectionTemplete"_s, Kind::Object, required()}}};

    // Starts with no members, and the loop below adds them from the shorter list of names and
    // fallbacks.
    RecordTable jumpbox{"Jumpbox", kJumpboxJson, savedView<Jumpbox>, {}};
    // These are the values for members missing from loaded JSON. They differ from those of a newly
    // made Jumpbox, whose port is 23 and whose prompts are empty.
    const QList<std::pair<QString, QJsonValue>> boxMembers{
        {u"ID"_s, empty}, {u"alias"_s, empty}, {u"type"_s, 0}, {u"ipAddr"_s, empty}, {u"port"_s, 0},
        {u"mode"_s, 0}, {u"userName"_s, empty}, {u"password"_s, empty},
        {u"loginPrompt"_s, u"Username"_s}, {u"passwordPrompt"_s, u"Password"_s},
        {u"commandPrompt"_s, u">"_s}, {u"yesNoPrompt"_s, u"(yes/no)?"_s}, {u"enableCmd"_s, empty},
        {u"enablePasswordPrompt"_s, empty}, {u"enablePassword"_s, empty}, {u"enablePrompt"_s, empty},
        {u"userId"_s, empty}, {u"quitCmd"_s, u"exit"_s}, {u"SSHKeyId"_s, empty},
        {u"telnetCommand"_s, empty}, {u"SSHCommand"_s, empty}, {u"viaJumpBox"_s, empty}};
    // The kind is taken from the fallback: a number such as the 0 of port means Int, anything else
    // Text. A bool member would wrongly be listed as Text, so it would need an entry of its own.
    for (const auto &[key, fallback] : boxMembers)
        jumpbox.members.append({key, fallback.isDouble() ? Kind::Int : Kind::Text, fallback});

    RecordTable key{"NsSshPrivateKey", kKeyJson, savedView<NsSshPrivateKey>, {}};
    for (const QString &k : {u"ID"_s, u"userId"_s, u"alias"_s, u"keyName"_s, u"passwordPhrase"_s,
                             u"md5KeyContent"_s, u"keyContent"_s})
        key.members.append({k, Kind::Text, empty});

    // TagInfo is only read here, never written. A slash in a member name leads into a nested
    // object, so operateInfo/opUser is the opUser member inside operateInfo.
    RecordTable tag{"TagInfo", kTagJson,
                    [](const QJsonObject &in) {
                        TagInfo t;
                        t.loadFromJson(in);
                        return QJsonObject{};
                    },
                    {{u"ID"_s, Kind::Text, required()},
                     {u"tagType"_s, Kind::Int, required()},
                     {u"tagName"_s, Kind::Text, required()},
                     {u"tagDesc"_s, Kind::Text, required()},
                     {u"operateInfo"_s, Kind::Object, required()},
                     {u"operateInfo/opUser"_s, Kind::Text, required()},
                     {u"operateInfo/opUserId"_s, Kind::Text, kNotKept},
                     {u"operateInfo/opTime"_s, Kind::Text, required()}}};

    // The date is required as text and must also parse as a date. The tests further down cover
    // which texts do.
    RecordTable runbook{"RunbookInfo", kRunbookJson,
                        [](const QJsonObject &in) {
                            RunbookInfo r;
                            r.loadFromJson(in);
                            return QJsonObject{};
                        },
                        {{u"_id"_s, Kind::Text, required()},
                         {u"name"_s, Kind::Text, required()},
                         {u"createInfo"_s, Kind::Object, required()},
                         {u"createInfo/dateTime"_s, Kind::Text, required()}}};

    // The type's data sits one level down in a deviceType object, with the icon id a level deeper.
    // Each of these objects is required as well as the values in it.
    RecordTable deviceType{"DeviceType", kDeviceTypeJson,
                           [](const QJsonObject &in) {
                               DeviceType t;
                               t.loadFromJson(in);
                               return QJsonObject{};
                           },
                           {{u"deviceType"_s, Kind::Object, required()},
                            {u"deviceType/ID"_s, Kind::Int, required()},
                            {u"deviceType/typeName"_s, Kind::Text, required()},
                            {u"deviceType/defaultDriverId"_s, Kind::Text, required()},
                            {u"deviceType/icons"_s, Kind::Object, required()},
                            {u"deviceType/icons/defaultIconID"_s, Kind::Text, required()}}};

    // The returned object is built by hand from the loaded fields. A new member with a fallback
    // must be added to it too, or there is nothing to compare the fallback with. Type is left out
    // and therefore marked kNotKept.
    RecordTable group{"DeviceGroup", kDeviceGroupJson,
                      [](const QJsonObject &in) {
                          DeviceGroup g;
                          g.loadFromJson(in);
                          return QJsonObject{{u"ID"_s, g.ID}, {u"Name"_s, g.Name}, {u"isFolder"_s, g.isFolder}};
                      },
                      {{u"ID"_s, Kind::Text, empty},
                       {u"Name"_s, Kind::Text, empty},
                       {u"Type"_s, Kind::Int, kNotKept},
                       {u"isFolder"_s, Kind::Bool, QJsonValue(false)}}};
    return {profile, jumpbox, key, tag, runbook, deviceType, group};
}

class CredentialRecordMemberTest : public testing::TestWithParam<MemberCase>
{
};

TEST_P(CredentialRecordMemberTest, FallsBackOrRaises)
{
    checkMemberCase(GetParam());
}

// Every table entry is expanded into its own named cases, so a failure points at one member of one
// record.
INSTANTIATE_TEST_SUITE_P(Members, CredentialRecordMemberTest, testing::ValuesIn(expand(tables())),
                         caseName);

// --- jump boxes ---------------------------------------------------------------

TEST(JumpboxTest, NewAndLoadedRecordsHaveDifferentDefaults)
{
    Jumpbox fresh;
    EXPECT_EQ(fresh.port, 23);
    EXPECT_EQ(fresh.loginPrompt, QString());
    EXPECT_EQ(fresh.quitCmd, QString());

    Jumpbox loaded;
    // Only the ID is given. Loading does not keep the old value of a missing member but writes the
    // load fallback over it, which is why the port goes from 23 to 0.
    loaded.loadFromJson(QJsonObject{{u"ID"_s, u"j"_s}});
    EXPECT_EQ(loaded.port, 0);
    EXPECT_EQ(loaded.loginPrompt, u"Username"_s);
    EXPECT_EQ(loaded.passwordPrompt, u"Password"_s);
    EXPECT_EQ(loaded.commandPrompt, u">"_s);
    EXPECT_EQ(loaded.yesNoPrompt, u"(yes/no)?"_s);
    EXPECT_EQ(loaded.quitCmd, u"exit"_s);
}

TEST(JumpboxTest, DefaultPromptLeavesAddressAndCredentials)
{
    Jumpbox box;
    // The sample sets its own value for every field, so the checks can tell a field that was reset
    // from one that was left alone.
    box.loadFromJson(JsonRead::decodeObject(kJumpboxJson));
    box.setDefaultPrompt();
    // These prompts are a third set of values: a missing loginPrompt loads as Username, but
    // setDefaultPrompt gives login: in lower case with a colon.
    EXPECT_EQ(box.loginPrompt, u"login:"_s);
    EXPECT_EQ(box.passwordPrompt, u"password:"_s);
    EXPECT_EQ(box.commandPrompt, u">"_s);
    EXPECT_EQ(box.yesNoPrompt, u"(yes/no)?"_s);
    // The placeholders stay in the stored command as plain text. Nothing is filled in at this
    // point.
    EXPECT_EQ(box.telnetCommand, u"telnet $(IP) $(PORT)"_s);
    EXPECT_EQ(box.SSHCommand, u"ssh -l $(USERNAME) -p $(PORT) $(IP)"_s);
    EXPECT_EQ(box.quitCmd, u"exit"_s);
    EXPECT_EQ(box.ipAddr, u"10.0.0.9"_s);
    EXPECT_EQ(box.port, 22);
    EXPECT_EQ(box.userName, u"u"_s);
    EXPECT_EQ(box.password, u"p"_s);
    EXPECT_EQ(box.enableCmd, u"su"_s);
}

TEST(JumpboxTest, CloneAndCopyCarryTheJsonButNotTheLinkedKey)
{
    Jumpbox box;
    box.loadFromJson(JsonRead::decodeObject(kJumpboxJson));
    // The linked key exists only in memory and is not part of the saved JSON, which holds just its
    // id in SSHKeyId.
    box.linkedKey = std::make_shared<NsSshPrivateKey>();
    const Jumpbox copy = box.clone();
    // A clone starts without a linked key, so its user has to link one again if it is needed.
    EXPECT_FALSE(copy.linkedKey);
    EXPECT_EQ(saved(copy), saved(box));

    Jumpbox target;
    auto own = std::make_shared<NsSshPrivateKey>();
    target.linkedKey = own;
    target.copy(box);
    // copy leaves the pointer of the target alone: it neither takes over the key of the source nor
    // drops its own. After copying, the id in SSHKeyId and the linked object can therefore belong
    // to different keys.
    EXPECT_EQ(target.linkedKey, own);
    EXPECT_EQ(saved(target), saved(box));
}

TEST(JumpboxTest, WritesChangeFlags)
{
    const QJsonObject json = saved(Jumpbox());
    // The 24 members are the 22 from the table plus the two change flags.
    EXPECT_EQ(json.size(), 24);
    EXPECT_EQ(json.value(u"isChangeEnablePassword"_s), QJsonValue(true));
    EXPECT_EQ(json.value(u"isChangePassword"_s), QJsonValue(true));
}

TEST(NsSshPrivateKeyTest, WritesChangeFlagAndClonesEqual)
{
    NsSshPrivateKey key;
    key.loadFromJson(JsonRead::decodeObject(kKeyJson));
    QJsonObject json;
    key.saveToJson(json);
    // Seven members from the table plus one change flag.
    EXPECT_EQ(json.size(), 8);
    EXPECT_EQ(json.value(u"isChangePassword"_s), QJsonValue(true));
    EXPECT_EQ(key.clone(), key);
}

// --- login templates ----------------------------------------------------------

TEST(LoginProfileTest, TemplateMemberIsSpeltAsTheServerSpellsIt)
{
    LoginProfile profile;
    profile.loadFromJson(JsonRead::decodeObject(kProfileJson));
    EXPECT_EQ(profile.connectionTemplete.UserName, u"x"_s);
    // The sample template has no SSHPort, so this is the default of the nested CLI setting.
    EXPECT_EQ(profile.connectionTemplete.SSHPort, 22);
    QJsonObject json;
    profile.saveToJson(json);
    EXPECT_TRUE(json.value(u"connectionTemplete"_s).isObject());
    // The misspelt name is the one the format uses. Writing the correct spelling as well, or
    // instead, would not match it.
    EXPECT_FALSE(json.contains(u"connectionTemplate"_s));
}

TEST(LoginProfileTest, CloneIsIndependent)
{
    LoginProfile profile;
    profile.loadFromJson(JsonRead::decodeObject(kProfileJson));
    LoginProfile copy = profile.clone();
    EXPECT_EQ(copy, profile);
    // The change is made in the nested template, because a clone that shared it with the original
    // would still pass the equality check above.
    copy.connectionTemplete.UserName = u"changed"_s;
    EXPECT_EQ(profile.connectionTemplete.UserName, u"x"_s);
}

// --- tags, runbooks, types, groups ------------------------------------------

TEST(TagInfoTest, ServerTypeNumbers)
{
    // An empty expected value means that loading must raise. The neighbours 0 and 3 and the
    // negative number show that unknown types are refused instead of falling back to manual.
    const struct {
        int serverType;
        std::optional<TagType> expected;
    } rows[] = {{1, TagType::auto_}, {2, TagType::manual}, {0, std::nullopt}, {3, std::nullopt}, {-1, std::nullopt}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.serverType);
        QJsonObject json = JsonRead::decodeObject(kTagJson);
        // Replaces just the type number in an otherwise valid tag, so nothing else can cause the
        // exception.
        json.insert(u"tagType"_s, row.serverType);
        TagInfo tag;
        if (row.expected) {
            ASSERT_NO_THROW(tag.loadFromJson(json));
            EXPECT_EQ(tag.type, *row.expected);
        } else {
            EXPECT_ANY_THROW(tag.loadFromJson(json));
        }
    }
    EXPECT_EQ(toString(TagType::auto_), u"TagType.auto"_s);
    EXPECT_EQ(toString(TagType::manual), u"TagType.manual"_s);
    // A new tag is manual, although a loaded one must state its type.
    EXPECT_EQ(TagInfo().type, TagType::manual);
}

TEST(TagInfoTest, OperationTimeBecomesLocalTime)
{
    const QJsonArray tags = fixtureObject(u"tag_list_reply.json"_s).value(u"data"_s).toArray();
    TagInfo first;
    first.loadFromJson(tags.at(0).toObject());
    // The server sends UTC and the record holds local time.
    EXPECT_EQ(first.opTime.timeSpec(), Qt::LocalTime);
    // Converted back to UTC before comparing, so the test gives the same result in whichever time
    // zone it runs.
    EXPECT_EQ(first.opTime.toUTC(), QDateTime(QDate(2024, 1, 31), QTime(7, 4, 5), Qt::UTC));
    EXPECT_EQ(first.opUser, u"System"_s);

    TagInfo second;
    second.loadFromJson(tags.at(1).toObject());
    // The date is a leap day, which must come through the conversion unchanged.
    EXPECT_EQ(second.opTime.toUTC(), QDateTime(QDate(2024, 2, 29), QTime(15, 59, 58), Qt::UTC));
    EXPECT_EQ(second.type, TagType::manual);
}

TEST(RunbookInfoTest, DateTextsThatParseAndThatDoNot)
{
    // Accepted are a T or a space between date and time, fractions with an offset, a date alone
    // and the compact form without separators. Texts with the right shape but an impossible value,
    // such as 30 February or hour 25, are refused like plain words and the empty text.
    const struct {
        const char *text;
        bool parses;
    } rows[] = {{"2024-03-01T08:00:00Z", true},     {"2024-03-01 08:00:00", true},
                {"2024-03-01T08:00:00.123456+05:30", true}, {"2024-03-01", true},
                {"20240301T080000", true},          {"yesterday", false},
                {"2024-02-30T08:00:00", false},     {"2024-03-01T25:00:00", false},
                {"", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        QJsonObject json = JsonRead::decodeObject(kRunbookJson);
        json.insert(u"createInfo"_s, QJsonObject{{u"dateTime"_s, QString::fromUtf8(row.text)}});
        RunbookInfo runbook;
        if (row.parses) {
            ASSERT_NO_THROW(runbook.loadFromJson(json));
            // The date is parsed only to check it. The record keeps the text exactly as it was
            // sent, so the compact and the offset forms are not normalised.
            EXPECT_EQ(runbook.dateTime, QString::fromUtf8(row.text));
        } else {
            EXPECT_ANY_THROW(runbook.loadFromJson(json));
        }
    }
}

TEST(DeviceTypeTest, ReadsTheServerList)
{
    const QJsonArray list = fixtureObject(u"device_type_list_reply.json"_s).value(u"data"_s).toArray();
    DeviceType type;
    // Asserted because the fields checked next mean nothing if the record was refused.
    ASSERT_TRUE(type.loadFromJson(list.at(1).toObject()));
    EXPECT_EQ(type.id, 2002);
    EXPECT_EQ(type.typeName, u"Cisco Switch"_s);
    EXPECT_EQ(type.defaultIconID, u"icon-switch"_s);
}

TEST(DeviceGroupTreeTest, RejectedChildDropsItsSubtree)
{
    const QJsonArray roots = fixtureObject(u"device_group_tree_reply.json"_s).value(u"data"_s).toArray();
    DeviceGroupTree tree;
    ASSERT_TRUE(tree.loadFromJson(roots.at(0).toObject()));
    EXPECT_EQ(tree.group.Name, u"All"_s);
    EXPECT_TRUE(tree.group.isFolder);
    // Children are read recursively. One that is refused is left out together with everything
    // below it, while its siblings stay and the root still loads. The sizes are asserted first
    // because at() must not be called with an index out of range.
    ASSERT_EQ(tree.children.size(), 2);
    EXPECT_EQ(tree.children.at(0).group.Name, u"East"_s);
    ASSERT_EQ(tree.children.at(0).children.size(), 1);
    EXPECT_EQ(tree.children.at(0).children.at(0).group.ID, u"g-east-core"_s);
    EXPECT_EQ(tree.children.at(1).group.Name, u"West"_s);
    EXPECT_FALSE(tree.children.at(1).group.isFolder);
}

TEST(DeviceGroupTreeTest, RootWithoutNameIsRejected)
{
    DeviceGroupTree tree;
    // An empty name makes the loader return false without raising, so callers must look at the
    // result.
    EXPECT_FALSE(tree.loadFromJson(QJsonObject{{u"ID"_s, u"g"_s}, {u"Name"_s, u""_s}}));
}

TEST(DeviceGroupTreeTest, MalformedChildrenRaise)
{
    // A text, an array holding a number and an object in place of the array are all errors in the
    // reply. They raise, in contrast to an empty name, which is only refused.
    for (const QJsonValue &children : {QJsonValue(u"x"_s), QJsonValue(QJsonArray{1}), QJsonValue(QJsonObject())}) {
        DeviceGroupTree tree;
        EXPECT_ANY_THROW(tree.loadFromJson(QJsonObject{{u"Name"_s, u"n"_s}, {u"children"_s, children}}));
    }
    DeviceGroupTree tree;
    // A null children member is not an error: it stands for a node without children.
    EXPECT_TRUE(tree.loadFromJson(QJsonObject{{u"Name"_s, u"n"_s}, {u"children"_s, QJsonValue::Null}}));
    EXPECT_TRUE(tree.children.isEmpty());
}

TEST(MapInfoTest, NewRecordIsEmpty)
{
    // A new map record has no placeholder values. All four texts are empty until something fills
    // them.
    const MapInfo map;
    EXPECT_TRUE(map.mapId.isEmpty() && map.mapTitle.isEmpty() && map.opUserId.isEmpty() && map.opUser.isEmpty());
}

} // namespace
