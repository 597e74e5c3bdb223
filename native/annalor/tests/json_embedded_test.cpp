// The copy of the JSON library that another library compiles into itself: no
// calendar checks (fields carry over), comments always kept, a writer without
// options, and none of its symbols visible outside that library. The test binary
// also links libannalor.so, so a leaked symbol would be bound to Annalor's build.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "fljson/json.h"

extern "C" int probe_parse_iso_date(const char* text, long long* milliseconds);
extern "C" char* probe_round_trip(const char* text, int* ok, char** comment);
extern "C" void probe_free(char* text);

namespace {

long long timegmMillis(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<long long>(timegm(&tm)) * 1000;
}

struct CarryRow {
    const char* text;
    long long expected;
};

TEST(JsonEmbeddedBuildTest, DatesCarryIntoTheNextUnitInsteadOfThrowing)
{
    const CarryRow rows[] = {
        {"2020-02-30T00:00:00Z", timegmMillis(2020, 3, 1, 0, 0, 0)},
        {"2020-13-01T00:00:00Z", timegmMillis(2021, 1, 1, 0, 0, 0)},
        {"2020-00-10T00:00:00Z", timegmMillis(2019, 12, 10, 0, 0, 0)},
        {"2020-01-32T00:00:00.250Z", timegmMillis(2020, 2, 1, 0, 0, 0) + 250},
        {"1399-01-01T00:00:00Z", timegmMillis(1399, 1, 1, 0, 0, 0)},
        {"2020-01-01T-1:30:00Z", timegmMillis(2020, 1, 1, -1, 30, 0)},
    };
    for (const CarryRow& row : rows) {
        long long ms = 0;
        EXPECT_EQ(probe_parse_iso_date(row.text, &ms), 1) << row.text;
        EXPECT_EQ(ms, row.expected) << row.text;
    }
    long long ms = 0;
    EXPECT_EQ(probe_parse_iso_date("2020-01-01", &ms), 0);

    // Annalor's own build, loaded in the same process, still checks the calendar.
    flJson::Int64 annalorMs = 0;
    EXPECT_THROW(flJson::parseIsoDate("2020-02-30T00:00:00Z", annalorMs), std::out_of_range);
}

TEST(JsonEmbeddedBuildTest, KeepsCommentsAndEndsRecordsWithLineFeed)
{
    int ok = 0;
    char* comment = nullptr;
    char* text = probe_round_trip("[1 /* one */, {\"b\":2,\"a\":\"x\"}]", &ok, &comment);
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(text, "[1,{\"a\":\"x\",\"b\":2}]\n");
    EXPECT_STREQ(comment, "/* one */");
    probe_free(text);
    probe_free(comment);
}

// Mangled names of the library's own functions, data, vtables and type info start
// with the flJson namespace; standard-library templates instantiated for its types
// (kept out of line in unoptimised builds) are std's and do not count.
TEST(JsonEmbeddedBuildTest, ExportsNoJsonSymbols)
{
    const std::string command = "nm -D --defined-only '" EMBEDDED_PROBE_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        listing += buffer;
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_NE(listing.find("probe_round_trip"), std::string::npos);
    const std::regex own(R"(\s_Z(N|NK|TVN|TIN|TSN|THN)6flJson)");
    std::smatch match;
    EXPECT_FALSE(std::regex_search(listing, match, own)) << match.suffix().str().substr(0, 200);
}

}  // namespace
