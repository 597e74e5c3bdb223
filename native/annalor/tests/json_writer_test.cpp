/*
 * Checks the JSON text and Base64 that flJson produces against expected strings given in full.
 * Values are parsed with fromJson or built by indexing a Value, then go through a FastWriter or
 * the compact helper. A change to spacing, key order, escaping or number format in the writer
 * therefore shows up here as a text difference.
 */
#include <gtest/gtest.h>

#include "json_test_util.h"

using flJson::Value;
using namespace annalor_test;

namespace {

Value sampleObject()
{
    Value object;
    object["b"] = 1;
    Value& list = object["a"];
    list[0] = fromJson("true");
    // Indexing alone creates the null element. Without it the array would hold two entries and be
    // written as [true,null], losing the "x" at index 2.
    list[1];
    list[2] = "x";
    return object;
}

TEST(FastWriterTest, WritesCompactlyInByteOrderWithFinalLineFeed)
{
    flJson::FastWriter writer;
    EXPECT_EQ(writer.write(sampleObject()), "{\"a\":[true,null,\"x\"],\"b\":1}\n");
    writer.setNoFinalLineFeed(true);
    EXPECT_EQ(writer.write(sampleObject()), "{\"a\":[true,null,\"x\"],\"b\":1}");
}

TEST(FastWriterTest, Options)
{
    flJson::FastWriter spaced;
    spaced.setSpaceAfterColon(true);
    EXPECT_EQ(spaced.write(sampleObject()), "{\"a\": [true,null,\"x\"],\"b\": 1}\n");

    flJson::FastWriter skipping;
    skipping.setSkipNulls(true);
    EXPECT_EQ(skipping.write(fromJson("[1,null,3]")), "[1,,3]\n");
    EXPECT_EQ(skipping.write(fromJson("{\"n\":null}")), "{\"n\":}\n");

    EXPECT_EQ(flJson::toCompactString(fromJson("\"x\""), true, true), "x");
    EXPECT_EQ(flJson::toCompactString(fromJson("{\"k\":\"x\"}"), true, true), "{\"k\":x}");
}

TEST(FastWriterTest, NullTextWritesNothingEmptyTextTwoQuotes)
{
    Value array;
    array[0] = Value(flJson::stringValue);
    array[1] = "";
    EXPECT_EQ(compact(array), "[,\"\"]");
}

TEST(FastWriterTest, SparseArrayWritesSizeEntriesFromZero)
{
    Value array;
    // One stored entry makes the size 1, so the writer covers index 0 alone and writes null for
    // it; the 1 at index 5 does not appear.
    array[5] = 1;
    EXPECT_EQ(compact(array), "[null]");
    array[0] = 2;
    EXPECT_EQ(compact(array), "[2,null]");
}

struct TextRow {
    const char* name;
    Value value;
    std::string written;
};

// Assigns instead of constructing, because a Value constructed from a std::string is binary data,
// as the "bytes" rows below show.
Value text(const std::string& s)
{
    Value v;
    v = s;
    return v;
}

TEST(FastWriterTest, ScalarForms)
{
    // Reals are written in a short form: 0.30000000000000004 becomes 0.3, which reads back as a
    // different double. The bytes 01 02 03 split into the 6-bit groups 0, 16, 8 and 3, which
    // Base64 spells A, Q, I, D.
    const TextRow rows[] = {
        {"whole real", fromJson("1.0"), "1"},
        {"tenth", fromJson("0.1"), "0.1"},
        {"huge real", fromJson("1e300"), "1e+300"},
        {"seventeen digits", fromJson("0.30000000000000004"), "0.3"},
        {"escape byte", text("\x1B"), "\"\\u001B\""},
        {"low control byte", text("\x01"), "\"\\u0001\""},
        {"tab", text("\t"), "\"\\t\""},
        {"slash and utf8", text("/\xC3\xA9\x7F"), "\"/\xC3\xA9\x7F\""},
        {"quote and backslash", text("a\"b\\c"), "\"a\\\"b\\\\c\""},
        {"date before 1970", fromJson("{\"$date\":18446744073709551615}"), "{\"$date\":18446744073709551615}"},
        {"bytes", Value(std::string("\x01\x02\x03")), "{\"$binary\":\"AQID\", \"$type\":\"00\"}"},
        {"no bytes", Value(std::string()), "{\"$binary\":\"\", \"$type\":\"00\"}"},
        {"int64 min", fromJson("-9223372036854775808"), "-9223372036854775808"},
    };
    for (const TextRow& row : rows)
        EXPECT_EQ(compact(row.value), row.written) << row.name;
}

TEST(FastWriterTest, DateBefore1970ReadsBackToTheSameBits)
{
    // The number is 2^64 - 1, which has the same 64 bits as a signed -1, one unit before the
    // epoch.
    const Value date = fromJson("{\"$date\":18446744073709551615}");
    ASSERT_EQ(date.type(), flJson::dateValue);
    EXPECT_EQ(date.asTime(), -1);
    EXPECT_EQ(flJson::dateText(-1), "{\"$date\":18446744073709551615}");
}

TEST(FastWriterTest, LongTextsWithManyEscapes)
{
    std::string source;
    std::string expected = "\"";
    for (int i = 0; i < 3000; ++i) {
        source += "ab\n";
        expected += "ab\\n";
    }
    expected += "\"";
    EXPECT_EQ(flJson::quotedText(source.c_str()), expected);
    EXPECT_EQ(flJson::quotedText(nullptr), "");
    EXPECT_EQ(flJson::quotedText("a\"", true), "a\"");
}

struct Base64Row {
    std::string bytes;
    std::string text;
};

TEST(Base64Test, Rfc4648Examples)
{
    const Base64Row rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Base64Row& row : rows) {
        EXPECT_EQ(flJson::encodeBase64(row.bytes.data(), row.bytes.size()), row.text) << row.bytes;
        EXPECT_EQ(flJson::decodeBase64(row.text), row.bytes) << row.text;
    }
}

TEST(Base64Test, LenientDecoding)
{
    // Padding is optional: "Zg" carries 12 bits, enough for one byte, while "Z" carries 6 and
    // yields none. Decoding ends at the first padding, so the second "QQ==" adds nothing.
    EXPECT_EQ(flJson::decodeBase64("Zg"), "f");
    EXPECT_EQ(flJson::decodeBase64("Z"), "");
    EXPECT_EQ(flJson::decodeBase64("QQ==QQ=="), "A");
    EXPECT_EQ(flJson::decodeBase64("Zm 9v").size(), 3u);  // a blank counts as 0: nothing is skipped
}

TEST(Base64Test, AllByteValuesRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    EXPECT_EQ(flJson::decodeBase64(flJson::encodeBase64(bytes.data(), bytes.size())), bytes);
}

}  // namespace
