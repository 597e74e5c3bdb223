/*
 * Checks how JSON text turns into typed values. Decoding keeps the difference between a number
 * written as 5 and one written as 5.0, and the integer getters rely on it to refuse the second
 * with a JsonTypeError. Because that could disturb numbers a record merely stores, decodeText can
 * also give an exact reading beside the typed one, and loadFromText has to satisfy both needs in
 * one load. The remaining tests cover the required-member getters, the unwrapping of a "data"
 * member and the accepted date forms. Text that is no JSON object raises JsonFormatError instead,
 * so the two kinds of failure can be told apart.
 */
#include "record_table.h"

#include "model/json_read.h"
#include "model/shared_device_setting.h"
#include "util/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// How numbers in a JSON text read through the integer getter after decoding.
TEST(JsonReadDecodeTest, NumbersWithFractionOrExponentNeverReadAsIntegers)
{
    // The spelling decides, not the value: 50e-1 equals 5 and is still refused. 2147483648 is
    // written as an integer but is one more than a 32-bit int can hold, so it must raise rather
    // than wrap.
    const struct {
        const char *number;
        std::optional<int> asInt; // nullopt: the integer read must fail
    } rows[] = {
        {"5", 5},       {"-7", -7},          {"0", 0},           {"5.0", std::nullopt},
        {"5.00", std::nullopt}, {"5e0", std::nullopt}, {"5E+0", std::nullopt}, {"50e-1", std::nullopt},
        {"-5.0", std::nullopt}, {"0.0", std::nullopt}, {"-0.0", std::nullopt}, {"5.5", std::nullopt},
        {"1e300", std::nullopt}, {"2147483648", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.number);
        // The JSON is pieced together as text because the spelling under test exists only there;
        // an object built in code would hold just the number.
        const QJsonObject json =
            JsonRead::decodeObject(QByteArray(R"({"n":)") + row.number + QByteArray("}"));
        if (row.asInt)
            EXPECT_EQ(JsonUtil::getIntValue(json, u"n"_s), *row.asInt);
        else
            EXPECT_THROW(JsonUtil::getIntValue(json, u"n"_s), JsonTypeError);
    }
}

// The exact reading exists only when the text has numbers such as 5.0 or 1.0e3, whose value is
// whole although they are written as reals. The -2.5 in the second text does not call for one,
// since it cannot pass for an integer anyway, and neither does the string "5.0".
TEST(JsonReadDecodeTest, TheExactReadingHoldsEveryNumberAsWritten)
{
    const JsonRead::DecodedText decoded =
        JsonRead::decodeText(QByteArray(R"({"a":5.0,"b":-2.5,"c":[1.0e3,7,-4.0]})"));
    ASSERT_TRUE(decoded.exact.has_value());
    const QJsonObject &exact = *decoded.exact;
    // Compared exactly, not within a few units of the last place.
    EXPECT_EQ(exact.value(u"a"_s), QJsonValue(5.0));
    EXPECT_EQ(exact.value(u"b"_s), QJsonValue(-2.5));
    EXPECT_EQ(exact.value(u"c"_s), (QJsonArray{1000.0, 7, -4.0}));
    EXPECT_THROW(JsonUtil::getIntValue(decoded.typed, u"a"_s), JsonTypeError);
    // The 7 stands between 1.0e3 and -4.0 and is still a plain 7, so numbers are treated one by
    // one and not array by array.
    EXPECT_EQ(decoded.typed.value(u"c"_s).toArray().at(1), QJsonValue(7));

    // Without such numbers both readings are one.
    const JsonRead::DecodedText plain = JsonRead::decodeText(QByteArray(R"({"a":5,"b":-2.5,"s":"5.0"})"));
    EXPECT_FALSE(plain.exact.has_value());
    EXPECT_EQ(plain.typed, QJsonDocument::fromJson(R"({"a":5,"b":-2.5,"s":"5.0"})").object());
}

// A record read from a text keeps the numbers it stores as read (a login
// script) exactly, and still refuses 5.0 for its integer members.
TEST(JsonReadLoadTest, RecordsKeepNumbersExactlyAndRefuseRealsForIntegers)
{
    // Mixes whole numbers written as reals with a true fraction and a plain integer. 1e19 is
    // beyond the signed 64-bit range, so it can only be held as a double.
    const QByteArray script = R"({"timeout":10.0,"list":[1.0,2e0,-3.0,2.5,4],"big":1e19})";
    // The text is cut around the SSHPort value, so the same record can be read with 22, 22.0 and
    // 2.2e1. The four braces ending the tail close LoginScript, CliSetting, data and the outer
    // object.
    const QByteArray text = R"({"data":{"ID":"s-1","SubType":7,"CliSetting":{"TelnetPort":23,"SSHPort":)";
    const QByteArray tail = R"(,"LoginScript":{"UseLoginScript":true,"NonePrivate":)" + script + "}}}}";

    SharedDeviceSetting setting;
    ASSERT_TRUE(JsonRead::loadFromText(setting, text + "22" + tail, JsonRead::unwrapData));
    ASSERT_TRUE(setting.CliSetting.LoginScript.NonePrivate.has_value());
    // Qt's own parse of the script is the reference: the stored script must equal it although the
    // same load checks SSHPort as a strict integer.
    EXPECT_EQ(*setting.CliSetting.LoginScript.NonePrivate, QJsonDocument::fromJson(script).object());
    EXPECT_EQ(setting.CliSetting.SSHPort, 22);
    EXPECT_EQ(setting.SubType, 7);

    SharedDeviceSetting refused;
    EXPECT_THROW(JsonRead::loadFromText(refused, text + "22.0" + tail, JsonRead::unwrapData), JsonTypeError);
    // This entry point takes the whole reply without a select function, and must refuse a real in
    // an integer member just the same.
    EXPECT_THROW(refused.loadFromJsonString(QString::fromUtf8(text + "2.2e1" + tail)), JsonTypeError);
}

TEST(JsonReadDecodeTest, TextsAreLeftAsTheyAre)
{
    // Number-like text inside strings and member names must pass through unchanged. In "t" an
    // escaped quote comes right before 5.0 and an escaped backslash right before the closing
    // quote, so mistaking either for the end or continuation of the string would change the
    // result.
    const QJsonObject json =
        JsonRead::decodeObject(QByteArray(R"({"s":"5.0","t":"a\"5.0\\","u":"\u00e9 1e3","5.0":1})"));
    EXPECT_EQ(json.value(u"s"_s).toString(), u"5.0"_s);
    EXPECT_EQ(json.value(u"t"_s).toString(), u"a\"5.0\\"_s);
    EXPECT_EQ(json.value(u"u"_s).toString(), u"\u00e9 1e3"_s);
    EXPECT_EQ(json.value(u"5.0"_s).toInt(), 1);
}

TEST(JsonReadDecodeTest, TextsWithoutAnObjectRaise)
{
    // Some of these are valid JSON but not an object, such as [] and null; others are broken, such
    // as the object cut off after its colon or the minus sign without digits.
    for (const char *text : {"", "[]", "5.0", "\"x\"", "{\"a\":", "{\"a\":-}", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(JsonRead::decodeObject(QByteArray(text)), JsonFormatError);
    }
}

TEST(JsonReadTest, RequiredMembersRefuseMissingNullAndWrongTypes)
{
    const QJsonObject json = JsonRead::decodeObject(
        QByteArray(R"({"s":"x","i":3,"b":true,"o":{},"n":null,"f":3.0})"));
    EXPECT_EQ(JsonRead::requiredString(json, u"s"_s), u"x"_s);
    EXPECT_EQ(JsonRead::requiredInt(json, u"i"_s), 3);
    EXPECT_TRUE(JsonRead::requiredBool(json, u"b"_s));
    EXPECT_TRUE(JsonRead::requiredObject(json, u"o"_s).isEmpty());
    // A member that is null is refused exactly like one that is absent.
    for (const QString &key : {u"n"_s, u"missing"_s}) {
        EXPECT_THROW(JsonRead::requiredString(json, key), JsonTypeError);
        EXPECT_THROW(JsonRead::requiredInt(json, key), JsonTypeError);
        EXPECT_THROW(JsonRead::requiredBool(json, key), JsonTypeError);
        EXPECT_THROW(JsonRead::requiredObject(json, key), JsonTypeError);
    }
    EXPECT_THROW(JsonRead::requiredInt(json, u"f"_s), JsonTypeError);
    EXPECT_THROW(JsonRead::requiredString(json, u"i"_s), JsonTypeError);
    EXPECT_THROW(JsonRead::requiredBool(json, u"s"_s), JsonTypeError);
}

TEST(JsonReadTest, DataMemberUnwrapsOneLevel)
{
    const QJsonObject inner{{u"x"_s, 1}};
    EXPECT_EQ(JsonRead::unwrapData(QJsonObject{{u"data"_s, inner}}), inner);
    EXPECT_EQ(JsonRead::unwrapData(inner), inner);
    // A null "data" counts as no wrapper, so the object comes back whole, including the null
    // member. A "data" of another type, such as the array below, raises instead of being passed
    // over.
    const QJsonObject nullData{{u"data"_s, QJsonValue::Null}, {u"x"_s, 1}};
    EXPECT_EQ(JsonRead::unwrapData(nullData), nullData);
    EXPECT_THROW(JsonRead::unwrapData(QJsonObject{{u"data"_s, QJsonArray()}}), JsonTypeError);
}

TEST(JsonReadTest, DateTimesAsTheServerWritesThem)
{
    // Offsets are converted: 15:04:05+08:00 less eight hours and 02:04:05-0500 plus five hours are
    // both 07:04:05 UTC. Texts without an offset are taken as local time, and a bare date as local
    // midnight. February 29 is refused for 2023, which is no leap year.
    const struct {
        const char *text;
        std::optional<QDateTime> expected;
    } rows[] = {
        {"2024-01-31T07:04:05Z", QDateTime(QDate(2024, 1, 31), QTime(7, 4, 5), Qt::UTC)},
        {"2024-01-31T07:04:05.250Z", QDateTime(QDate(2024, 1, 31), QTime(7, 4, 5, 250), Qt::UTC)},
        {"2024-01-31T15:04:05+08:00", QDateTime(QDate(2024, 1, 31), QTime(7, 4, 5), Qt::UTC)},
        {"2024-01-31T02:04:05-0500", QDateTime(QDate(2024, 1, 31), QTime(7, 4, 5), Qt::UTC)},
        {"2024-01-31 07:04:05", QDateTime(QDate(2024, 1, 31), QTime(7, 4, 5))},
        {"2024-01-31", QDateTime(QDate(2024, 1, 31), QTime(0, 0))},
        {"2024-1-31", std::nullopt},
        {"2023-02-29T00:00:00", std::nullopt},
        {"2024-01-31T07:04:05 garbage", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const QJsonObject json{{u"t"_s, QString::fromUtf8(row.text)}};
        if (row.expected) {
            const QDateTime parsed = JsonRead::requiredDateTime(json, u"t"_s);
            // Comparing milliseconds since the epoch checks the instant only, so it does not
            // matter whether the parsed value is kept in UTC, with an offset or in local time.
            EXPECT_EQ(parsed.toMSecsSinceEpoch(), row.expected->toMSecsSinceEpoch());
        } else {
            EXPECT_THROW(JsonRead::requiredDateTime(json, u"t"_s), JsonTypeError);
        }
    }
}

} // namespace
