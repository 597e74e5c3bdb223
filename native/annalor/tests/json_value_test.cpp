/*
 * Checks how flJson::Value converts, stores, copies and renders data. Two table suites cover
 * conversions and ISO date parsing; the remaining tests cover element access, misuse errors,
 * comments, assignment between overlapping values and the string allocator. Values come either
 * from JSON text through parseText and fromJson or from assignment, and the difference matters,
 * since the two routes can pick different integer kinds. Many tests read through a const reference
 * on purpose: non-const operator[] creates missing entries, while the const one returns
 * Value::sharedNull and leaves the value unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

#include "json_test_util.h"

using flJson::Value;
using namespace annalor_test;

namespace {

// Each row converts the value read from `json` and renders the result as text, or
// the exception's text.
struct ConversionRow {
    const char* name;
    // Must be valid JSON for the reader; the test stops on a row whose text does not parse.
    const char* json;
    // Returns text so that conversions with different result types fit one table. It may throw a
    // std::exception, which the test turns into text as well.
    std::function<std::string(const Value&)> convert;
    // Starts with "throws: " when the conversion is expected to throw, followed by the exact
    // exception text.
    std::string expected;
};

// Takes a signed type, so unsigned 64-bit results must not pass through it: 2^64 - 1 would come
// out as -1. That is why asUInt64 calls std::to_string itself.
std::string str(long long v) { return std::to_string(v); }

const auto asInt = [](const Value& v) { return str(v.asInt()); };
const auto asInt64 = [](const Value& v) { return str(v.asInt64()); };
const auto asUInt64 = [](const Value& v) { return std::to_string(v.asUInt64()); };
const auto asDouble = [](const Value& v) { return flJson::numberText(v.asDouble()); };
const auto asBool = [](const Value& v) { return std::string(v.asBool() ? "true" : "false"); };
const auto asString = [](const Value& v) { return v.asString(); };
const auto asTime = [](const Value& v) { return str(v.asTime()); };
// One letter for each integer type the value fits, or a dash. The real 2^63 gives "--U": it is one
// above the largest signed 64-bit number but within the unsigned range.
const auto fits = [](const Value& v) {
    return std::string(v.fitsInt() ? "I" : "-") + (v.fitsInt64() ? "L" : "-") + (v.fitsUInt64() ? "U" : "-");
};

class ConversionTest : public testing::TestWithParam<ConversionRow> {};

// Compares the result, or the exception text behind a "throws: " prefix, with the row. The prefix
// keeps an exception apart from a conversion that returns the same words.
TEST_P(ConversionTest, GivesValueOrFixedText)
{
    const ConversionRow& row = GetParam();
    const Parsed parsed = parseText(row.json);
    ASSERT_TRUE(parsed.ok) << row.json;
    std::string actual;
    try {
        actual = row.convert(parsed.value);
    } catch (const std::exception& e) {
        actual = std::string("throws: ") + e.what();
    }
    EXPECT_EQ(actual, row.expected);
}

// Range checks on reals look at the value before truncation: 2147483647.5 is refused as Int
// although it would truncate to 2147483647, and -0.5 is refused as UInt64 although it would
// truncate to 0. The real 2^63 is just outside Int64, while -2^63 is its lowest value and passes.
// As bool, the texts "false" and "0" are false, but the empty text is true. The numbers 6 and 7 in
// the string errors are ValueKind values, so reordering that enum changes these messages.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ConversionTest,
    testing::Values(
        ConversionRow{"IntOfNegativeRealTruncates", "-1.9", asInt, "-1"},
        ConversionRow{"IntOfRealAboveRange", "2147483647.5", asInt, "throws: double out of Int range"},
        ConversionRow{"IntOfRealAtLowEnd", "-2147483648.0", asInt, "-2147483648"},
        ConversionRow{"IntOfLargeNegative", "-2147483649", asInt, "throws: LargestInt out of Int range"},
        ConversionRow{"IntOfUnsigned", "2147483648", asInt, "throws: LargestUInt out of Int range"},
        ConversionRow{"IntOfBool", "true", asInt, "1"},
        ConversionRow{"IntOfNull", "null", asInt, "0"},
        ConversionRow{"IntOfString", "\"1\"", asInt, "throws: Value is not convertible to Int."},
        ConversionRow{"IntOfDate", "{\"$date\":1}", asInt, "throws: Value is not convertible to Int."},
        ConversionRow{"Int64OfRealTwoPow63", "9223372036854775808.0", asInt64, "throws: double out of Int64 range"},
        ConversionRow{"Int64OfRealMinusTwoPow63", "-9223372036854775808.0", asInt64, "-9223372036854775808"},
        ConversionRow{"Int64OfUnsignedTwoPow63", "9223372036854775808", asInt64, "throws: LargestUInt out of Int64 range"},
        ConversionRow{"Int64OfArray", "[]", asInt64, "throws: Value is not convertible to Int64."},
        ConversionRow{"UInt64OfMinusOne", "-1", asUInt64, "throws: LargestInt out of UInt64 range"},
        ConversionRow{"UInt64OfNegativeReal", "-0.5", asUInt64, "throws: double out of UInt64 range"},
        ConversionRow{"UInt64OfMax", "18446744073709551615", asUInt64, "18446744073709551615"},
        ConversionRow{"UInt64OfObject", "{}", asUInt64, "throws: Value is not convertible to UInt64."},
        ConversionRow{"DoubleOfBool", "true", asDouble, "1"},
        ConversionRow{"DoubleOfString", "\"1\"", asDouble, "throws: Value is not convertible to double."},
        ConversionRow{"DoubleOfBinary", "b1(x)", asDouble, "throws: Value is not convertible to double."},
        ConversionRow{"BoolOfTextFalse", "\"false\"", asBool, "false"},
        ConversionRow{"BoolOfTextZero", "\"0\"", asBool, "false"},
        ConversionRow{"BoolOfTextCapitalFalse", "\"False\"", asBool, "true"},
        ConversionRow{"BoolOfTextNo", "\"no\"", asBool, "true"},
        ConversionRow{"BoolOfEmptyText", "\"\"", asBool, "true"},
        ConversionRow{"BoolOfRealZero", "0.0", asBool, "false"},
        ConversionRow{"BoolOfNull", "null", asBool, "false"},
        ConversionRow{"BoolOfArray", "[1]", asBool, "throws: Value is not convertible to bool."},
        ConversionRow{"StringOfArray", "[1,2]", asString, "throws: Type is not convertible to string, value is: [1,2]\n, type is: 6"},
        ConversionRow{"StringOfObject", "{\"a\":1}", asString, "throws: Type is not convertible to string, value is: {\"a\":1}\n, type is: 7"},
        ConversionRow{"StringOfWholeReal", "1.0", asString, "1"},
        ConversionRow{"StringOfNegative", "-5", asString, "-5"},
        ConversionRow{"StringOfBool", "false", asString, "false"},
        ConversionRow{"StringOfNull", "null", asString, ""},
        ConversionRow{"StringOfDate", "{\"$date\":1000}", asString, "{\"$date\":1000}"},
        ConversionRow{"StringOfBinary", "b2(ab)", asString, "ab"},
        ConversionRow{"CStringOfInt", "1", [](const Value& v) { return std::string(v.asCString()); }, "throws: in flJson::Value::asCString(): requires stringValue"},
        ConversionRow{"BinaryOfString", "\"x\"", [](const Value& v) { return v.asBinary(); }, "throws: in flJson::Value::asBinary(): requires binaryValue"},
        ConversionRow{"TimeOfInvalidCalendarDay", "\"2020-02-30T00:00:00Z\"", asTime, "throws: Day of month is not valid for year"},
        ConversionRow{"TimeOfMidnight2020", "\"2020-01-01T00:00:00Z\"", asTime, "1577836800000"},
        ConversionRow{"TimeOfDateAlone", "\"2020-01-01\"", asTime, "throws: Value is not convertible to time."},
        ConversionRow{"TimeOfInt", "5", asTime, "throws: Value is not convertible to time."},
        ConversionRow{"TimeOfNull", "null", asTime, "0"},
        ConversionRow{"TimeOfDate", "{\"$date\":42}", asTime, "42"},
        ConversionRow{"FitsOfUnsignedTwoPow31", "2147483648", fits, "-LU"},
        ConversionRow{"FitsOfWholeReal", "1e3", fits, "ILU"},
        ConversionRow{"FitsOfFractionalReal", "1.5", fits, "---"},
        ConversionRow{"FitsOfNegativeInt", "-1", fits, "IL-"},
        ConversionRow{"FitsOfRealTwoPow63", "9223372036854775808.0", fits, "--U"},
        ConversionRow{"FitsOfBool", "true", fits, "---"}),
    [](const testing::TestParamInfo<ConversionRow>& info) { return std::string(info.param.name); });

// Calendar checks of Annalor's build, in the order day, month, year, day-in-month.
// Valid rows are checked against the C library's own UTC conversion.
struct DateRow {
    // Used as the gtest parameter name, so it must be unique within the date table.
    const char* name;
    const char* text;
    const char* error;  // nullptr: valid
    // The same moment as in the text, given again as numbers so that the expected result does not
    // depend on the parser under test. Rows that expect an error leave these at 0, as the test
    // returns before using them.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};

class IsoDateTest : public testing::TestWithParam<DateRow> {};

// A row with an error text must throw std::out_of_range with exactly that text. A row without one
// must give the same milliseconds as timegm.
TEST_P(IsoDateTest, ChecksCalendarOrConvertsLikeTimegm)
{
    const DateRow& row = GetParam();
    // A starting value that no valid row expects, so a call that returned true without setting the
    // result would be noticed.
    flJson::Int64 ms = -7;
    if (row.error != nullptr) {
        EXPECT_EQ(exceptionText([&] { flJson::parseIsoDate(row.text, ms); }), row.error);
        // Parses a second time because exceptionText catches any std::exception and gives back
        // only its text, not its type.
        EXPECT_THROW(flJson::parseIsoDate(row.text, ms), std::out_of_range);
        return;
    }
    ASSERT_TRUE(flJson::parseIsoDate(row.text, ms));
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2020-01 becomes 120 and 0.
    tm.tm_year = row.year - 1900;
    tm.tm_mon = row.month - 1;
    tm.tm_mday = row.day;
    tm.tm_hour = row.hour;
    tm.tm_min = row.minute;
    tm.tm_sec = row.second;
    // timegm normalises fields that run over, so hour 25 on 31 January becomes 01:00 on 1
    // February, which is what the parser must give too. The cast comes before the multiplication
    // so that the product is computed in 64 bits. One second before the epoch gives -1000.
    EXPECT_EQ(ms, static_cast<flJson::Int64>(timegm(&tm)) * 1000 + row.millis);
}

// Rows with two wrong fields fix which check reports first: 2020-13-32 names the day and
// 1399-13-01 names the month. 30 February passes the 1..31 check and fails only against the length
// of its month. 29 February is accepted for 2020 and refused for 2021.
INSTANTIATE_TEST_SUITE_P(
    Dates, IsoDateTest,
    testing::Values(DateRow{"Midnight2020", "2020-01-01T00:00:00Z", nullptr, 2020, 1, 1, 0, 0, 0, 0},
                    DateRow{"WithFraction", "2020-01-01T00:00:00.123Z", nullptr, 2020, 1, 1, 0, 0, 0, 123},
                    DateRow{"LeapDay", "2020-02-29T12:34:56Z", nullptr, 2020, 2, 29, 12, 34, 56, 0},
                    DateRow{"HourPastMidnightCarries", "2020-01-31T25:00:00Z", nullptr, 2020, 1, 31, 25, 0, 0, 0},
                    DateRow{"BeforeEpoch", "1969-12-31T23:59:59Z", nullptr, 1969, 12, 31, 23, 59, 59, 0},
                    DateRow{"LowestYear", "1400-01-01T00:00:00Z", nullptr, 1400, 1, 1, 0, 0, 0, 0},
                    DateRow{"DayOutOfRange", "2020-01-32T00:00:00Z", "Day of month value is out of range 1..31"},
                    DateRow{"DayCheckedBeforeMonth", "2020-13-32T00:00:00Z", "Day of month value is out of range 1..31"},
                    DateRow{"MonthOutOfRange", "2020-13-01T00:00:00Z", "Month number is out of range 1..12"},
                    DateRow{"MonthCheckedBeforeYear", "1399-13-01T00:00:00Z", "Month number is out of range 1..12"},
                    DateRow{"YearOutOfRange", "1399-01-01T00:00:00Z", "Year is out of valid range: 1400..9999"},
                    DateRow{"ThirtiethFebruary", "2020-02-30T00:00:00Z", "Day of month is not valid for year"},
                    DateRow{"NoLeapDay2021", "2021-02-29T00:00:00Z", "Day of month is not valid for year"}),
    [](const testing::TestParamInfo<DateRow>& info) { return std::string(info.param.name); });

// The minus sign of the hour applies to the minutes as well: -1:30 takes 3600 + 1800 seconds off
// midnight, which is 22:30 on the previous day, not 23:30.
TEST(IsoDateTest, NegativeClockFieldsSubtractTheirMagnitudes)
{
    flJson::Int64 ms = 0;
    ASSERT_TRUE(flJson::parseIsoDate("2020-01-01T-1:30:00Z", ms));
    EXPECT_EQ(ms, (1577836800LL - 3600 - 1800) * 1000);
}

// A text of the wrong shape returns false without throwing, unlike a well-formed text with an
// impossible date. The whole text must match: a leading x, surrounding quotes or missing seconds
// are enough to refuse it.
TEST(IsoDateTest, TextsOfAnotherShapeAreNotDates)
{
    for (const char* text : {"", "2020-01-01", "2020-01-01T00:00Z", "x2020-01-01T00:00:00Z", "\"2020-01-01T00:00:00Z\""}) {
        flJson::Int64 ms = 0;
        EXPECT_FALSE(flJson::parseIsoDate(text, ms)) << text;
    }
}

// Strings count as 0 whatever their length, and a nested array counts as one entry, so [1,[2,3],4]
// has size 3.
TEST(ValueTest, SizeCountsEntriesOfContainersOnly)
{
    EXPECT_EQ(fromJson("{}").size(), 0);
    EXPECT_EQ(fromJson("[]").size(), 0);
    EXPECT_EQ(fromJson("\"abc\"").size(), 0);
    EXPECT_EQ(fromJson("[1,[2,3],4]").size(), 3);
}

TEST(ValueTest, ArraysAreSparse)
{
    Value array;
    // Writing to index 5 of a null value turns it into an array that holds this one entry. Indexes
    // 0 to 4 are not filled in, so the size is 1, not 6.
    array[5] = 1;
    EXPECT_EQ(array.type(), flJson::arrayValue);
    EXPECT_EQ(array.size(), 1);
    // Reading goes through a const reference because non-const indexing would add the missing
    // entry and change what is being tested.
    const Value& view = array;
    EXPECT_EQ(&view[0], &Value::sharedNull);
    // The addresses are compared because a missing entry and a stored null both have the type
    // nullValue. 5u selects the ArrayIndex overload and the plain 5 below selects the int one;
    // both must find the same entry.
    EXPECT_NE(&view[5u], &Value::sharedNull);
    EXPECT_EQ(view[5].asInt(), 1);
}

// Names sort by byte value, not alphabetically or by insertion: B is 0x42, _ is 0x5F and a is
// 0x61.
TEST(ValueTest, MembersAreOrderedByBytes)
{
    Value object;
    object["a"] = 1;
    object["B"] = 2;
    object["_"] = 3;
    EXPECT_EQ(object.getMemberNames(), (std::vector<std::string>{"B", "_", "a"}));
}

TEST(ValueTest, IgnoreCaseFoldsNames)
{
    // The second argument switches on case folding. Names are stored in lower case, so the
    // spelling "Key" is lost and a later lookup in any case finds the same member.
    Value object(flJson::nullValue, true);
    object["Key"] = 1;
    EXPECT_EQ(&object["KEY"], &object["Key"]);
    EXPECT_EQ(object.getMemberNames(), std::vector<std::string>{"key"});
    const Value& view = object;
    EXPECT_EQ(view["kEy"].asInt(), 1);
}

TEST(ValueTest, MissingMemberOfNullIsTheSharedNull)
{
    Value value;
    const Value& view = value;
    EXPECT_EQ(&view["missing"], &Value::sharedNull);
    EXPECT_EQ(value.type(), flJson::nullValue);
    // This statement has an effect although its result is unused: non-const lookup turns the null
    // value into an object and adds the member, itself null. Afterwards the const lookup finds
    // that stored null and no longer the shared one.
    value["missing"];
    EXPECT_EQ(value.type(), flJson::objectValue);
    EXPECT_NE(&view["missing"], &Value::sharedNull);
    EXPECT_EQ(view["missing"].type(), flJson::nullValue);
}

// Besides comparing the texts, this catches a misuse that does not throw, since exceptionText then
// returns "(no exception)" and the comparison fails.
TEST(ValueTest, MisuseThrowsFixedTexts)
{
    Value number = fromJson("1");
    // The const references select the const overloads, whose messages differ from the non-const
    // ones.
    const Value& cnumber = number;
    Value array = fromJson("[1]");
    const Value& carray = array;
    const struct {
        const char* name;
        // The lambdas capture the local values by reference, so they may only run while this
        // test's variables exist.
        std::function<void()> misuse;
        const char* text;
    } rows[] = {
        {"index on number", [&] { number[0u]; }, "in flJson::Value::operator[](ArrayIndex): requires arrayValue"},
        {"negative index", [&] { array[-1]; }, "in flJson::Value::operator[](int index): index cannot be negative"},
        {"const index on number", [&] { cnumber[0u]; }, "in flJson::Value::operator[](ArrayIndex)const: requires arrayValue"},
        {"const negative index", [&] { carray[-1]; }, "in flJson::Value::operator[](int index) const: index cannot be negative"},
        {"const name on array", [&] { carray["a"]; }, "in flJson::Value::operator[](char const*)const: requires objectValue"},
        {"name on array", [&] { array.resolveReference("a"); }, "in flJson::Value::resolveReference(): requires objectValue"},
        {"names of array", [&] { array.getMemberNames(); }, "in flJson::Value::getMemberNames(), value must be objectValue"},
        {"comment with blank", [&] { array.setComment(" x", flJson::commentBefore); }, "in flJson::Value::setComment(): Comments must start with /"},
        {"comment with hash", [&] { array.setComment("#x", flJson::commentBefore); }, "in flJson::Value::setComment(): Comments must start with /"},
        {"huge duplicate", [&] { Value::duplicateStringValue("x", 4294967295u); },
         "in flJson::Value::duplicateStringValue(): Failed to allocate string value buffer"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(exceptionText(row.misuse), row.text) << row.name;
    EXPECT_EQ(compact(array), "[1]");  // refused accesses leave the value as it was
}

// The empty text is accepted although it has no leading slash. Comments are kept per placement, so
// setting the one after the value leaves the one before it empty.
TEST(ValueTest, CommentsStartWithSlashOrAreEmpty)
{
    Value value;
    value.setComment("", flJson::commentBefore);
    value.setComment("// note", flJson::commentAfter);
    EXPECT_EQ(value.getComment(flJson::commentBefore), "");
    EXPECT_EQ(value.getComment(flJson::commentAfter), "// note");
}

TEST(ValueTest, AssigningParentToChildAndChildToParentActLikeCopies)
{
    Value parent = fromJson("{\"a\":{\"b\":\"text\"},\"c\":1}");
    // The source lies inside the value being replaced, so its content must be secured before the
    // old tree is released.
    parent = parent["a"];
    EXPECT_EQ(compact(parent), "{\"b\":\"text\"}");

    Value tree = fromJson("{\"a\":{\"b\":\"text\"}}");
    // The expected result is built from separate copies, so that no source overlaps its target
    // there.
    Value expected = tree;
    Value independent = tree;
    expected["a"] = independent;
    // The target is part of the source. The assignment must use the tree as it was before, which
    // nests the old content once; linking it without a copy would make the tree contain itself.
    tree["a"] = tree;
    EXPECT_EQ(compact(tree), compact(expected));
    EXPECT_EQ(compact(tree), "{\"a\":{\"a\":{\"b\":\"text\"}}}");
}

// The source is held by pointer so that it can be destroyed while the copy lives on. Changing its
// name first shows that the copy does not follow later changes, and reading after the reset shows
// that it does not use the source's memory.
TEST(ValueTest, CopyIsAnIndependentRoot)
{
    auto source = std::make_unique<Value>(fromJson("{\"name\":\"router\",\"list\":[\"x\",{\"k\":\"v\"}]}"));
    Value copy(*source);
    (*source)["name"] = "switch";
    source.reset();  // the copy's texts live in its own allocator
    EXPECT_EQ(compact(copy), "{\"list\":[\"x\",{\"k\":\"v\"}],\"name\":\"router\"}");
    const Value& view = copy;
    EXPECT_EQ(view["list"][1]["k"].asString(), "v");
}

TEST(ValueTest, IntegerAndTextAssignmentOnMembers)
{
    Value record;
    record["v"] = 1;
    // The LL suffix selects a 64-bit assignment, whereas the plain 1 above is an int.
    record["n"] = 10000LL;
    record["s"] = "salt";
    record["t"] = std::string("hash");
    EXPECT_EQ(compact(record), "{\"n\":10000,\"s\":\"salt\",\"t\":\"hash\",\"v\":1}");
    // A literal 0 can also convert to a null pointer, so this checks that it is taken as an
    // integer and not as a C string. It also replaces a text with a number in place.
    record["s"] = 0;
    EXPECT_EQ(record["s"].type(), flJson::intValue);
}

TEST(ValueTest, RootTextReassignedFromItsOwnText)
{
    Value text;
    text = "hello";
    // asCString points into the text that this assignment replaces, so the characters must be
    // copied before the old storage is given up.
    text = text.asCString();
    EXPECT_EQ(text.asString(), "hello");
}

// The text assigned may live in what the target releases when it takes it: its own
// byte string, a child, or its comment. Long and short texts both, since short ones
// sit inside the byte string object itself.
TEST(ValueTest, TextAssignedFromTheTargetsOwnStorageIsCopiedFirst)
{
    for (const std::string& bytes : {std::string("short"), std::string(200, 'x') + "tail"}) {
        SCOPED_TRACE(bytes.size());
        // Constructing from std::string gives a binary value, while assigning a std::string gives
        // text. asBinary below therefore works on the first, and the type check after the
        // assignment expects stringValue.
        Value root(bytes);
        root = root.asBinary();
        EXPECT_EQ(root.type(), flJson::stringValue);
        EXPECT_EQ(root.asString(), bytes);

        Value tree = fromJson("{\"a\":{\"b\":1},\"c\":\"keep\"}");
        tree["a"]["b"] = Value(bytes);
        // The source bytes belong to the child b, which disappears when a changes from object to
        // text.
        tree["a"] = tree["a"]["b"].asBinary();
        EXPECT_EQ(tree["a"].asString(), bytes);
        // The sibling must survive, since only the subtree under a is replaced.
        EXPECT_EQ(tree["c"].asString(), "keep");

        Value nested = fromJson("{\"a\":{\"b\":{}}}");
        nested["a"]["b"]["c"] = bytes;
        // Here the text belongs to a descendant three levels down, and the assignment replaces the
        // root above it.
        nested = nested["a"]["b"]["c"].asCString();
        EXPECT_EQ(nested.asString(), bytes);
    }
}

// Integers keep their sign: an unsigned value that does not fit a signed 64-bit one
// stays unsigned instead of wrapping to a negative number.
TEST(ValueTest, UnsignedIntegersAboveInt64KeepTheirValue)
{
    struct Row {
        const char* name;
        // Receives the target as a parameter so that the C++ type on the right-hand side selects
        // the assignment operator; passing the number through a common type would lose that.
        std::function<void(Value&)> assign;
        flJson::ValueKind type;
        const char* json;
    };
    // Assigned integers become uintValue only from 2^63 upwards; 2^63 - 1 and 4294967295 are
    // intValue even when their C++ type is unsigned. The reader differs, as it already gives
    // uintValue for 2147483648.
    const Row rows[] = {
        {"uint64 max", [](Value& v) { v = std::numeric_limits<std::uint64_t>::max(); }, flJson::uintValue, "18446744073709551615"},
        {"2^63", [](Value& v) { v = std::uint64_t{1} << 63; }, flJson::uintValue, "9223372036854775808"},
        {"int64 max as unsigned", [](Value& v) { v = std::uint64_t{9223372036854775807u}; }, flJson::intValue, "9223372036854775807"},
        {"uint32 max", [](Value& v) { v = 4294967295u; }, flJson::intValue, "4294967295"},
        {"int64 min", [](Value& v) { v = std::numeric_limits<std::int64_t>::min(); }, flJson::intValue, "-9223372036854775808"},
        {"negative int", [](Value& v) { v = -1; }, flJson::intValue, "-1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Value record;
        row.assign(record["n"]);
        EXPECT_EQ(record["n"].type(), row.type);
        EXPECT_EQ(compact(record), std::string("{\"n\":") + row.json + "}");
    }
    // Repeats the largest value on a root, as the rows above assign to members only.
    Value big;
    big = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(big.asUInt64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(big.fitsInt64());
}

TEST(ValueTest, TextEndsAtFirstNulAndBinaryKeepsAllBytes)
{
    Value text;
    // The explicit length 5 keeps the bytes after the NUL in the std::string. Assignment as text
    // then stops at the NUL, while the constructor below stores binary and keeps all five bytes.
    text = std::string("ab\0cd", 5);
    EXPECT_EQ(text.asString(), "ab");
    const Value bytes(std::string("ab\0cd", 5));
    EXPECT_EQ(bytes.asBinary(), std::string("ab\0cd", 5));
    // The braces matter: with parentheses this line would declare a function. An empty binary
    // refers to the shared Value::emptyBinary, hence the address comparison.
    const Value none{std::string()};
    EXPECT_EQ(&none.asBinary(), &Value::emptyBinary);
}

TEST(ValueTest, AllocatorBucketsDoubleUpTo64KiBAndBigTextsGetTheirOwnBlock)
{
    Value::StringAllocator allocator;
    EXPECT_EQ(allocator.AllocData(nullptr), nullptr);
    // Null and empty texts take no storage, so no block exists until the first real text arrives.
    EXPECT_EQ(allocator.AllocData(""), Value::duplicateStringValue("", 0));  // the shared empty text
    EXPECT_EQ(allocator.blockCount(), 0u);

    const std::string text100(100, 'a');
    // 100 characters and the terminating NUL take 101 bytes, which fit the first bucket of 128.
    char* first = allocator.AllocData(text100.c_str());
    EXPECT_EQ(allocator.bucketSize(), 128);
    EXPECT_EQ(allocator.offset(), 101u);
    EXPECT_STREQ(first, text100.c_str());

    // 26 characters and the NUL take 27 bytes, and 101 + 27 = 128, so a text that ends exactly at
    // the bucket's end needs no new block.
    allocator.AllocData(std::string(26, 'b').c_str());  // exactly fills the bucket
    EXPECT_EQ(allocator.offset(), 128u);
    EXPECT_EQ(allocator.blockCount(), 1u);

    allocator.AllocData("c");  // a new bucket of the next size
    EXPECT_EQ(allocator.bucketSize(), 256);
    EXPECT_EQ(allocator.blockCount(), 2u);

    // 301 bytes do not fit a 256-byte bucket, so the text gets a block of its own. The current
    // bucket stays in use with its offset still at 2, the space taken by "c" and its NUL.
    allocator.AllocData(std::string(300, 'd').c_str());  // bigger than any bucket yet
    EXPECT_EQ(allocator.blockCount(), 3u);
    EXPECT_EQ(allocator.bucketSize(), 256);
    EXPECT_EQ(allocator.offset(), 2u);

    for (int i = 0; i < 12; ++i)
        allocator.AllocData(std::string(200, 'e').c_str());
    EXPECT_LE(allocator.bucketSize(), 65536);
    // These texts need 2000 * 1001 bytes, about 2 MB, far more than the buckets from 128 to 32768
    // hold together (65408 bytes). The bucket size must therefore reach 65536 and then stop
    // growing.
    for (int i = 0; i < 2000; ++i)
        allocator.AllocData(std::string(1000, 'f').c_str());
    EXPECT_EQ(allocator.bucketSize(), 65536);
    EXPECT_STREQ(first, text100.c_str());  // earlier texts never move
}

}  // namespace
