/*
 * Feeds JSON texts to flJson::Reader and compares the outcome with fixed expectations: success or
 * failure, the first recorded error and the value rendered back as compact text. In the two table
 * suites a row's text goes through parseText, which parses with a fresh Reader and comments
 * switched off, and the returned Parsed is compared with the row. Tests that need a stream source,
 * a reused root, kept comments or error positions drive a Reader directly. Because values are
 * compared as rendered text, a change in flJson::toCompactString can fail rows here while the
 * reader behaves as before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "json_test_util.h"

using flJson::Value;
using namespace annalor_test;

namespace {

// expected: the value written back compactly (for a failed parse, what root holds).
struct ReadRow {
    // Becomes the gtest parameter name through the lambda at the end of the table, so it must be
    // unique there and made of letters, digits or underscores.
    const char* name;
    // A std::string rather than a C string, so that a row can hold a NUL byte:
    // NulWhereTokenExpected passes the length 4 for '[', '1', NUL and ']'.
    std::string input;
    bool ok;
    std::string expected;
    std::string error;  // first recorded error, "" for none
};

class ReaderTableTest : public testing::TestWithParam<ReadRow> {};

// The value is compared even after a failed parse, since what was read before the error is part of
// the expected behaviour: "[1,2,]" records an error and still leaves [1,2,null]. The checks are
// EXPECTs, so one run shows every mismatch of a row.
TEST_P(ReaderTableTest, ReadsOrRecordsTheError)
{
    const ReadRow& row = GetParam();
    const Parsed parsed = parseText(row.input);
    EXPECT_EQ(parsed.ok, row.ok);
    EXPECT_EQ(parsed.firstError, row.error);
    EXPECT_EQ(compact(parsed.value), row.expected);
}

// A recognised binary is written with a blank before "$type", a plain object without one; that
// blank alone tells BinaryObject from BinaryObjectOtherOrderStays. In b3(a"b) the count 3 makes
// the quote an ordinary byte, and the bytes 61 22 62 give YSJi in Base64. The DateToken row is
// 1577836800 seconds after the epoch plus 123 ms. The pair d83d de00 decodes as 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600, which takes four UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReaderTableTest,
    testing::Values(
        ReadRow{"EmptyObject", "{}", true, "{}", ""},
        ReadRow{"EmptyArray", "[]", true, "[]", ""},
        ReadRow{"BlanksAround", " \t[ 1 ,\r\n 2 ] \n", true, "[1,2]", ""},
        ReadRow{"TrailingCommaInArray", "[1,2,]", false, "[1,2,null]", "Syntax error: value, object or array expected."},
        ReadRow{"TrailingCommaInObject", "{\"a\":1,}", false, "{\"a\":1}", "Missing '}' or object member name"},
        ReadRow{"TrailingCommaAfterEmptyName", "{\"\":1,}", true, "{\"\":1}", ""},
        ReadRow{"TextAfterValueIgnored", "[1] tail", true, "[1]", ""},
        ReadRow{"LoneString", "\"s\"", true, "\"s\"", ""},
        ReadRow{"LoneNumber", "12", true, "12", ""},
        ReadRow{"LeadingZero", "01", true, "1", ""},
        ReadRow{"LoneMinus", "-", true, "0", ""},
        ReadRow{"TwoMinus", "--1", false, "null", "'--1' is not a number."},
        ReadRow{"TwoPoints", "1.5.7", true, "1.5", ""},
        ReadRow{"Exponent", "1e3", true, "1000", ""},
        ReadRow{"CommentsBetweenTokens", "[1 /* one */, 2] // end", true, "[1,2]", ""},
        ReadRow{"TokenAfterCommentIsSeparator", "{\"a\":1 /* c */ ] \"b\":2}", true, "{\"a\":1,\"b\":2}", ""},
        ReadRow{"ArrayChecksSeparatorAfterComment", "[1 /* c */ 2]", false, "[1]", "Missing ',' or ']' in array declaration"},
        ReadRow{"MissingColon", "{\"a\" 1}", false, "{}", "Missing ':' after object member name"},
        ReadRow{"MissingCommaInObject", "{\"a\":1 \"b\":2}", false, "{\"a\":1}", "Missing ',' or '}' in object declaration"},
        ReadRow{"PartialObjectKeepsWhatWasRead", "{\"a\":1,\"b\":[2,x", false, "{\"a\":1,\"b\":[2,null]}", "Syntax error: value, object or array expected."},
        ReadRow{"RepeatedNameLaterWins", "{\"a\":1,\"a\":[2]}", true, "{\"a\":[2]}", ""},
        ReadRow{"DateToken", "ISODate(2020-01-01T00:00:00.123Z)", true, "{\"$date\":1577836800123}", ""},
        ReadRow{"DateTokenDateAlone", "ISODate(2020-01-01)", false, "{\"$date\":0}", ""},
        ReadRow{"DateTokenQuoted", "ISODate(\"2020-01-01T00:00:00Z\")", false, "{\"$date\":0}", ""},
        ReadRow{"DateTokenUnclosed", "ISODate(2020", false, "null", "Syntax error: value, object or array expected."},
        ReadRow{"BinaryTokenRawBytes", "b3(a\"b)", true, "{\"$binary\":\"YSJi\", \"$type\":\"00\"}", ""},
        ReadRow{"BinaryTokenTooShort", "b3(ab)", false, "null", "Syntax error: value, object or array expected."},
        ReadRow{"BinaryTokenHugeCount", "b99999999999999999999999(ab)", false, "null", "Syntax error: value, object or array expected."},
        ReadRow{"BinaryTokenNoCount", "b(ab)", false, "null", "Syntax error: value, object or array expected."},
        ReadRow{"DateObject", "{\"$date\":5}", true, "{\"$date\":5}", ""},
        ReadRow{"DateObjectNegativeStays", "{\"$date\":-1}", true, "{\"$date\":-1}", ""},
        ReadRow{"DateObjectFractionStays", "{\"$date\":1.5}", true, "{\"$date\":1.5}", ""},
        ReadRow{"DateObjectTextStays", "{\"$date\":\"x\"}", true, "{\"$date\":\"x\"}", ""},
        ReadRow{"DateObjectWholeReal", "{\"$date\":1e3}", true, "{\"$date\":1000}", ""},
        ReadRow{"DateObjectAllBits", "{\"$date\":18446744073709551615}", true, "{\"$date\":18446744073709551615}", ""},
        ReadRow{"BinaryObject", "{\"$binary\":\"AQID\",\"$type\":\"00\"}", true, "{\"$binary\":\"AQID\", \"$type\":\"00\"}", ""},
        ReadRow{"BinaryObjectAlone", "{\"$binary\":\"AQID\"}", true, "{\"$binary\":\"AQID\", \"$type\":\"00\"}", ""},
        ReadRow{"BinaryObjectOtherOrderStays", "{\"$type\":\"00\",\"$binary\":\"AQID\"}", true, "{\"$binary\":\"AQID\",\"$type\":\"00\"}", ""},
        ReadRow{"BinaryObjectTypeNameCutAtNul", "{\"$binary\":\"AQID\",\"$type\\u0000x\":\"00\"}", true,
                "{\"$binary\":\"AQID\", \"$type\":\"00\"}", ""},
        ReadRow{"BinaryObjectNumberStays", "{\"$binary\":5}", true, "{\"$binary\":5}", ""},
        ReadRow{"BinaryObjectThirdMemberStays", "{\"$binary\":\"AQID\",\"$type\":\"00\",\"x\":1}", true,
                "{\"$binary\":\"AQID\",\"$type\":\"00\",\"x\":1}", ""},
        ReadRow{"EscapeTwoBytes", "\"\\u00e9\"", true, "\"\xC3\xA9\"", ""},
        ReadRow{"EscapeSurrogatePair", "\"\\ud83d\\ude00\"", true, "\"\xF0\x9F\x98\x80\"", ""},
        ReadRow{"HighSurrogateAtEnd", "\"\\ud83d\"", false, "null", "additional six characters expected to parse unicode surrogate pair."},
        ReadRow{"HighSurrogateWithoutSecond", "\"\\ud83dxxxxxx\"", false, "null",
                "expecting another \\u token to begin the second half of a unicode surrogate pair"},
        ReadRow{"ShortUnicodeEscape", "\"\\u12\"", false, "null", "Bad unicode escape sequence in string: four digits expected."},
        ReadRow{"NonHexUnicodeEscape", "\"\\u12G4\"", false, "null", "Bad unicode escape sequence in string: hexadecimal digit expected."},
        ReadRow{"BadEscape", "\"\\x\"", false, "null", "Bad escape sequence in string"},
        ReadRow{"EscapedNulCutsText", "\"a\\u0000b\"", true, "\"a\"", ""},
        ReadRow{"SimpleEscapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", true, "\"\\\"\\\\/\\b\\f\\n\\r\\t\"", ""},
        ReadRow{"UnterminatedString", "\"abc", false, "null", "Syntax error: value, object or array expected."},
        ReadRow{"UnterminatedComment", "[1 /* c", false, "[1]", "Missing ',' or ']' in array declaration"},
        ReadRow{"ByteOrderMark", "\xEF\xBB\xBF{}", false, "null", "Syntax error: value, object or array expected."},
        ReadRow{"NulWhereTokenExpected", std::string("[1\0]", 4), false, "[1]", "Missing ',' or ']' in array declaration"},
        ReadRow{"EmptyText", "", false, "null", "Syntax error: value, object or array expected."}),
    [](const testing::TestParamInfo<ReadRow>& info) { return std::string(info.param.name); });

// The kind needs its own column because the written text can hide it: 1e3 is stored as a realValue
// but is written as 1000, just like an integer.
struct NumberRow {
    const char* name;
    const char* text;
    flJson::ValueKind type;
    std::string written;
};

class ReaderNumberTest : public testing::TestWithParam<NumberRow> {};

TEST_P(ReaderNumberTest, PicksTheNarrowestKind)
{
    const NumberRow& row = GetParam();
    const Parsed parsed = parseText(row.text);
    // Ends the row on a failed parse, so that kind and text are not compared for a value that was
    // not fully read.
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.value.type(), row.type);
    EXPECT_EQ(compact(parsed.value), row.written);
}

// The rows sit on both sides of the points where the kind changes. Positive integers turn from
// intValue to uintValue after 2147483647, while negative ones stay intValue down to -2^63. One
// step beyond either 64-bit end gives a realValue, so 2^64 is written with 16 significant digits.
// An exponent makes a real even when the number is whole, and a real too large for a double still
// parses and is written as inf.
INSTANTIATE_TEST_SUITE_P(Numbers, ReaderNumberTest,
                         testing::Values(NumberRow{"IntMax", "2147483647", flJson::intValue, "2147483647"},
                                         NumberRow{"AboveIntMax", "2147483648", flJson::uintValue, "2147483648"},
                                         NumberRow{"BelowIntMin", "-2147483649", flJson::intValue, "-2147483649"},
                                         NumberRow{"UInt64Max", "18446744073709551615", flJson::uintValue, "18446744073709551615"},
                                         NumberRow{"TwoPow64", "18446744073709551616", flJson::realValue, "1.844674407370955e+19"},
                                         NumberRow{"Int64Min", "-9223372036854775808", flJson::intValue, "-9223372036854775808"},
                                         NumberRow{"BelowInt64Min", "-9223372036854775809", flJson::realValue, "-9.223372036854776e+18"},
                                         NumberRow{"ManyLeadingZeros", "000000000000000000000000042", flJson::intValue, "42"},
                                         NumberRow{"RealExponent", "1e3", flJson::realValue, "1000"},
                                         NumberRow{"Overflow", "1e999", flJson::realValue, "inf"},
                                         NumberRow{"Underflow", "-1e-999", flJson::realValue, "-0"},
                                         NumberRow{"MinusZero", "-0", flJson::intValue, "0"}),
                         [](const testing::TestParamInfo<NumberRow>& info) { return std::string(info.param.name); });

// The stream overload treats a 0xFF byte as the end of the text, so what counts is whether the
// bytes before it form a complete value.
TEST(ReaderTest, StreamStopsAtFirstFfByte)
{
    flJson::Reader reader;
    Value root;
    std::istringstream whole("[1]\xFF garbage");
    EXPECT_TRUE(reader.parse(whole, root, false));
    EXPECT_EQ(compact(root), "[1]");
    // Only "[1," comes before the 0xFF byte, and an element must follow the comma. The blank after
    // \xFF is needed, because \xFF2 would be read as one hex escape.
    std::istringstream cut("[1,\xFF 2]");
    EXPECT_FALSE(reader.parse(cut, root, false));
}

// Depth equal to maxNestingDepth is accepted and one level more is refused. The brackets are
// balanced in both texts, so depth is the only difference between them.
TEST(ReaderTest, NestingLimitIsASyntaxError)
{
    // Taken from the reader, so the test follows the limit when it is changed.
    const std::size_t limit = flJson::Reader::maxNestingDepth;
    const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_TRUE(parseText(deepest).ok);
    const Parsed tooDeep = parseText(std::string(limit + 1, '[') + std::string(limit + 1, ']'));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.firstError, "Syntax error: arrays and objects nested too deep.");
    // Far deeper input costs no stack: the limit stops the descent.
    EXPECT_FALSE(parseText(std::string(1000000, '{')).ok);
}

// The second parse must replace the object and its long text completely: the root changes from
// object to array, and no error from either run may remain.
TEST(ReaderTest, RootsAreReusedAcrossParses)
{
    flJson::Reader reader;
    Value root;
    const std::string first = "{\"name\":\"a long enough text to need the allocator\"}";
    ASSERT_TRUE(reader.parse(first.data(), first.data() + first.size(), root, false));
    const std::string second = "[\"x\"]";
    ASSERT_TRUE(reader.parse(second.data(), second.data() + second.size(), root, false));
    EXPECT_EQ(compact(root), "[\"x\"]");
    EXPECT_TRUE(reader.errors().empty());
}

// The last argument of parse keeps the comments. "// one" belongs to element 0 although a comma
// stands between them, and its text includes the line break. "// after" has none because the input
// ends there.
TEST(ReaderTest, KeptCommentsGoOnTheValueOnTheSameLine)
{
    flJson::Reader reader;
    Value root;
    const std::string text = "[1, // one\n 2]\n// after";
    ASSERT_TRUE(reader.parse(text.data(), text.data() + text.size(), root, true));
    EXPECT_EQ(root[0].getComment(flJson::commentAfterOnSameLine), "// one\n");
    EXPECT_EQ(root.getComment(flJson::commentAfter), "// after");
}

// Guards against rescanning the gap after the value for each comment. The comments take 5 * 200000
// = 1000000 bytes, so rescanning from the value each time would touch about 10^11 bytes in total.
TEST(ReaderTest, ManyCommentsAfterOneValueReadInLinearTime)
{
    std::string text = "[1";
    for (int i = 0; i < 200000; ++i)
        text += " /**/";
    // Starts on a new line, so this comment must not count as one on the same line as the 1.
    text += "\n// last\n]";
    flJson::Reader reader;
    Value root;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(reader.parse(text.data(), text.data() + text.size(), root, true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // One comment text is kept here, not the whole run joined together.
    EXPECT_EQ(root[0].getComment(flJson::commentAfterOnSameLine), "/**/");
}

// Offsets count from 0: '[' is 0, '1' is 1, ',' is 2, the quote is 3, the backslash is 4 and the x
// after it is 5. The error points at the byte that made the escape invalid, and its entry ends
// with a line break.
TEST(ReaderTest, ErrorTextNamesTheByte)
{
    flJson::Reader reader;
    Value root;
    const std::string text = "[1,\"\\x\"]";
    EXPECT_FALSE(reader.parse(text.data(), text.data() + text.size(), root, false));
    EXPECT_EQ(reader.errorText(), "byte 5: Bad escape sequence in string\n");
}

// One code point for each UTF-8 length from one to four bytes. 0x110000 is the first number above
// the Unicode range and gives an empty string instead of bytes.
TEST(ReaderTest, Utf8EncodingLengths)
{
    EXPECT_EQ(flJson::encodeUtf8(0x41), "A");
    EXPECT_EQ(flJson::encodeUtf8(0xE9), "\xC3\xA9");
    EXPECT_EQ(flJson::encodeUtf8(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(flJson::encodeUtf8(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(flJson::encodeUtf8(0x110000), "");
}

}  // namespace
