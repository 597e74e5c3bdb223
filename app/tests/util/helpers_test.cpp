/*
 * Runs the text, time and JSON helpers on small inputs and compares the results with fixed tables,
 * mostly at the edges: empty or missing values, midnight and noon, odd zone offsets, numbers of
 * the wrong kind. The address check is also compared with Python's re module, which gets the same
 * inputs in one run and so serves as an independent judge. The tests share no state and can run in
 * any order.
 */
#include "util/json_util.h"
#include "util/string_helper.h"
#include "util/time_helper.h"

#include "support/test_support.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

TEST(StringHelperTest, Ellipses)
{
    const QString ten = QStringLiteral("0123456789");
    EXPECT_EQ(StringHelper::ellipses(ten, 10), ten);
    // The limit counts the characters that are kept, and the dots come on top: a limit of 4 gives
    // seven characters.
    EXPECT_EQ(StringHelper::ellipses(ten, 4), QStringLiteral("0123..."));
    EXPECT_EQ(StringHelper::ellipses(ten, 20), ten);
    EXPECT_EQ(StringHelper::ellipses(std::nullopt, 4), QString());
    // An empty text is not longer than 0, so it gets no dots, whereas ten characters cut to 0
    // leave the dots alone.
    EXPECT_EQ(StringHelper::ellipses(QString(), 0), QString());
    EXPECT_EQ(StringHelper::ellipses(ten, 0), QStringLiteral("..."));
}

TEST(StringHelperTest, BreakWordFollowsEveryCodePoint)
{
    // U+200B is the zero width space: it is invisible but lets a line break after any character.
    const QChar zw(0x200B);
    EXPECT_EQ(StringHelper::breakWord(QString()), QString());
    EXPECT_EQ(StringHelper::breakWord(QStringLiteral("ab")), QStringLiteral("a") + zw + QStringLiteral("b") + zw);
    // U+1F600 is two UTF-16 units; the space follows the whole character.
    const QString emoji = QString::fromUcs4(U"x\U0001F600");
    const QString broken = StringHelper::breakWord(emoji);
    // Five units: x, a space, the two halves of the emoji, a space. A space between the halves
    // would destroy the character.
    ASSERT_EQ(broken.size(), 5);
    EXPECT_EQ(broken.at(1), zw);
    EXPECT_TRUE(broken.at(2).isHighSurrogate());
    EXPECT_TRUE(broken.at(3).isLowSurrogate());
    EXPECT_EQ(broken.at(4), zw);
}

TEST(StringHelperTest, CleanCommandTrimsEndsOnly)
{
    // The three spaces inside the command are kept, since they may matter to the device that
    // receives it.
    EXPECT_EQ(StringHelper::cleanCommand(QStringLiteral("  show   run \t")), QStringLiteral("show   run"));
    EXPECT_EQ(StringHelper::cleanCommand(QString()), QString());
}

TEST(StringHelperTest, IsValideIpAgreesWithPythonRe)
{
    const QStringList inputs = {
        QStringLiteral("10.0.0.1"),          QStringLiteral("host 10.0.0.1 ok"), QStringLiteral("1.2.3.256"),
        QStringLiteral("1.2.3"),             QString(),                          QStringLiteral("255.255.255.255"),
        QStringLiteral("256.1.1.1"),         QStringLiteral("01.02.03.04"),      QStringLiteral("999.999.999.999"),
        QStringLiteral("a.b.c.d"),           QStringLiteral("1..2.3.4"),         QStringLiteral("192.168.1.1/24"),
        QStringLiteral("300.300.300.3000"),  QStringLiteral("1.2.3.4.5"),        QStringLiteral("-1.2.3.4"),
        QStringLiteral("1.2.3.\xd9\xa4"),    QStringLiteral("0.0.0.0"),          QStringLiteral("12.34.56"),
        QStringLiteral("249.250.199.100"),   QStringLiteral("fe80::1"),
    };
    // The inputs travel as a JSON array on standard input, so none needs quoting in the script,
    // and the answers come back in the same order.
    QJsonArray array;
    for (const QString& input : inputs) {
        array.append(input);
    }
    const QString script = QStringLiteral(
        "import sys, json, re\n"
        "p = re.compile(r'((25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d)))\\.){3}(25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d)))',"
        " re.ASCII)\n"
        "print(json.dumps([p.search(s) is not None for s in json.load(sys.stdin)]))\n");
    const auto out = testing_support::runPython(script, QJsonDocument(array).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(out.has_value()) << "python3 is needed for this test";
    const QJsonArray expected = QJsonDocument::fromJson(*out).array();
    // Both lists are read with one index below, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(expected.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(StringHelper::isValideIp(inputs[i]), expected[i].toBool()) << inputs[i].toStdString();
    }
    // Two answers are also fixed by hand, one of each kind, so that the rule can be read here
    // without the pattern.
    EXPECT_TRUE(StringHelper::isValideIp(QStringLiteral("1.2.3.256")));
    EXPECT_FALSE(StringHelper::isValideIp(QStringLiteral("1.2.3")));
}

TEST(TimeHelperTest, TwelveHourClock)
{
    struct Row {
        QTime time;
        const char* expected;
    };
    // Hour 0 is shown as 12 AM and hour 12 as 12 PM, while 15 becomes 3. The hour has no leading
    // zero, but minutes and seconds have two digits.
    const Row rows[] = {
        {QTime(0, 0, 0), "2024-01-31 12:00:00 AM"}, {QTime(0, 5, 9), "2024-01-31 12:05:09 AM"},
        {QTime(12, 0, 0), "2024-01-31 12:00:00 PM"}, {QTime(15, 4, 5), "2024-01-31 3:04:05 PM"},
        {QTime(11, 59, 59), "2024-01-31 11:59:59 AM"}, {QTime(23, 0, 1), "2024-01-31 11:00:01 PM"},
    };
    for (const auto& row : rows) {
        const QDateTime when(QDate(2024, 1, 31), row.time);
        EXPECT_EQ(TimeHelper::ymdhms12(when), QString::fromUtf8(row.expected));
        // The date takes ten characters and the space one, so mid(11) leaves just the time.
        EXPECT_EQ(TimeHelper::hms12(when), QString::fromUtf8(row.expected).mid(11));
    }
}

TEST(TimeHelperTest, TwentyFourHourWithZoneOffset)
{
    struct Row {
        const char* name;
        QTimeZone zone;
        QDateTime time; // in that zone
        const char* expected;
    };
    const QTimeZone shanghai("Asia/Shanghai");
    const QTimeZone newYork("America/New_York");
    const QTimeZone kolkata("Asia/Kolkata");
    // An unknown zone name gives an invalid QTimeZone, and the rows built from it would then fail
    // in confusing ways.
    ASSERT_TRUE(shanghai.isValid() && newYork.isValid() && kolkata.isValid()) << "tzdata is needed";
    // Hour, minute and second have no leading zeros. The offset is cut to whole hours and written
    // as hours times 100: five and a half hours give +500. Half an hour behind UTC is cut to zero
    // and takes the plus sign, +000.
    const Row rows[] = {
        {"eight hours ahead", shanghai, QDateTime(QDate(2024, 1, 31), QTime(15, 4, 5), shanghai), "2024-01-31 15:4:5+800"},
        {"five hours behind", newYork, QDateTime(QDate(2024, 1, 31), QTime(9, 30, 0), newYork), "2024-01-31 9:30:0-500"},
        {"summer time", newYork, QDateTime(QDate(2024, 7, 4), QTime(0, 0, 0), newYork), "2024-07-04 0:0:0-400"},
        {"half hour truncated", kolkata, QDateTime(QDate(2024, 12, 1), QTime(23, 59, 59), kolkata), "2024-12-01 23:59:59+500"},
        {"UTC", QTimeZone::utc(), QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), QTimeZone::utc()), "2024-02-29 1:2:3+000"},
        {"half hour behind UTC truncates to zero", QTimeZone(-1800),
         QDateTime(QDate(2024, 3, 1), QTime(4, 5, 6), QTimeZone(-1800)), "2024-03-01 4:5:6+000"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TimeHelper::ymdhms24zone(row.time), QString::fromUtf8(row.expected)) << row.name;
    }
}

TEST(JsonUtilTest, TypedGettersWithDefaults)
{
    const QJsonObject object = QJsonDocument::fromJson(
        R"({"s":"text","i":5,"f":5.5,"b":true,"n":null,"big":2.5e-1,"neg":-7,"huge":9999999999})").object();
    EXPECT_EQ(JsonUtil::getStringValue(object, QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_EQ(JsonUtil::getStringValue(object, QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    // A null member counts as a missing one and gives the default, unlike a value of the wrong
    // type, which throws.
    EXPECT_EQ(JsonUtil::getStringValue(object, QStringLiteral("n"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(JsonUtil::getIntValue(object, QStringLiteral("i")), 5);
    EXPECT_EQ(JsonUtil::getIntValue(object, QStringLiteral("neg")), -7);
    EXPECT_EQ(JsonUtil::getIntValue(object, QStringLiteral("missing"), 9), 9);
    EXPECT_EQ(JsonUtil::getIntValue(object, QStringLiteral("n"), 9), 9);
    EXPECT_TRUE(JsonUtil::getBoolValue(object, QStringLiteral("b")));
    EXPECT_FALSE(JsonUtil::getBoolValue(object, QStringLiteral("missing")));

    struct Row {
        const char* name;
        std::function<void()> call;
    };
    // Each call is wrapped in a function so that it runs inside EXPECT_THROW and not while the
    // table is built. 9999999999 is beyond the largest int, 2147483647, and must be refused rather
    // than wrapped.
    const Row errors[] = {
        {"5.5 is not an int", [&] { JsonUtil::getIntValue(object, QStringLiteral("f")); }},
        {"2.5e-1 is not an int", [&] { JsonUtil::getIntValue(object, QStringLiteral("big")); }},
        {"out of int range", [&] { JsonUtil::getIntValue(object, QStringLiteral("huge")); }},
        {"number where a text is wanted", [&] { JsonUtil::getStringValue(object, QStringLiteral("i")); }},
        {"text where an int is wanted", [&] { JsonUtil::getIntValue(object, QStringLiteral("s")); }},
        {"int where a bool is wanted", [&] { JsonUtil::getBoolValue(object, QStringLiteral("i")); }},
    };
    for (const auto& row : errors) {
        EXPECT_THROW(row.call(), JsonTypeError) << row.name;
    }
    // Objects built in code keep the same distinction.
    const QJsonObject built{{QStringLiteral("i"), 3}, {QStringLiteral("d"), 3.5}};
    // These numbers never passed through the parser: 3 is stored from an int and 3.5 from a
    // double.
    EXPECT_EQ(JsonUtil::getIntValue(built, QStringLiteral("i")), 3);
    EXPECT_THROW(JsonUtil::getIntValue(built, QStringLiteral("d")), JsonTypeError);
}
