// Prompt parsing with the terminators read from a real configuration file,
// and the record of a typed command.

#include "util/command_line_parser.h"

#include "app.h"
#include "support/test_support.h"
#include "util/cmd_input_info.h"
#include "util/config.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

namespace {

// Stores the terminators in the user's configuration and loads them, as the
// prompt dialog does.
void useSpliters(const QStringList& spliters)
{
    // The flag limits init to the first call in the process. Later calls only replace the
    // terminator list, so cases can run in sequence on one configuration.
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        testing_support::ensureAppCreated();
        const QString dir = testing_support::programDir();
        app.config->init(dir + QStringLiteral("/fix_pallastro.ini"), dir + QStringLiteral("/pallastro.ini"));
    }
    // An ASSERT leaves this helper only. The calling test goes on after a failure here, so its own
    // checks may then fail as a consequence.
    ASSERT_TRUE(app.config->setPromptSpliters(spliters));
    // The list has to be stored first, because the parser takes its rules from the configuration
    // at this call and keeps them in a static member.
    CommandLineParser::loadParserRule();
    ASSERT_EQ(CommandLineParser::spliters, spliters);
}

} // namespace

// Must stay the first test of this file: the rules are process-wide.
TEST(CommandLineParserTest, FailsBeforeTheRulesAreLoaded)
{
    // Loading the rules is a precondition of these calls: without it they throw, rather than
    // report that no prompt was found.
    EXPECT_THROW(CommandLineParser::isPromptOnly(QStringLiteral("R1#")), std::logic_error);
    EXPECT_THROW(CommandLineParser::findSpliter(QStringLiteral("R1#")), std::logic_error);
    EXPECT_THROW(CommandLineParser::fetchCommand(QStringLiteral("R1#")), std::logic_error);
}

// One prompt line with its expected results. The three results are separate: with "#" listed
// first, "R1#ping>" gives the command "ping>" at position 2 and still counts as prompt only,
// because it ends with another terminator.
struct ParseCase {
    const char* name;
    QStringList spliters;
    QString line;
    std::optional<QString> command;
    // Zero-based index in the untrimmed line, or -1 without a match. Three blanks before
    // "core-sw1#" give 3 + 8 = 11.
    int position;
    bool promptOnly;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ParseCase& row, std::ostream* os)
{
    *os << row.name;
}

class CommandLineParserCases : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParserCases, FindsThePromptAndTheCommand)
{
    const ParseCase& row = GetParam();
    useSpliters(row.spliters);
    EXPECT_EQ(CommandLineParser::fetchCommand(row.line), row.command);
    EXPECT_EQ(CommandLineParser::findSpliter(row.line), row.position);
    EXPECT_EQ(CommandLineParser::isPromptOnly(row.line), row.promptOnly);
}

namespace {
// Same terminators in two orders, since the order in the list is the search priority.
const QStringList gtHash{QStringLiteral(">"), QStringLiteral("#")};
const QStringList hashGt{QStringLiteral("#"), QStringLiteral(">")};
const std::optional<QString> none;
std::optional<QString> some(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

// The prefix is left empty and the lambda supplies the suffix, so row names must be unique and
// valid in a test name. In "R1#show run | include #" the last "#" is at index 22, with nothing
// behind it, hence no command. An empty terminator matches at the end of "R1#show", which is its
// length, 7.
INSTANTIATE_TEST_SUITE_P(
    , CommandLineParserCases,
    testing::Values(
        ParseCase{"CommandAfterHash", gtHash, QStringLiteral("core-sw1#show ip route  "), some("show ip route"), 8, false},
        ParseCase{"HashAtTheEnd", gtHash, QStringLiteral("core-sw1#"), none, 8, true},
        ParseCase{"OnlyBlanksAfterHash", gtHash, QStringLiteral("core-sw1#   "), none, 8, true},
        ParseCase{"NoTerminator", gtHash, QStringLiteral("Password: secret"), none, -1, false},
        ParseCase{"BarePromptWithBlanks", gtHash, QStringLiteral("   core-sw1#   "), none, 11, true},
        // The order of the list decides, not the place in the line.
        ParseCase{"GreaterListedFirstWinsAtTheEnd", gtHash, QStringLiteral("R1#ping>"), none, 7, true},
        ParseCase{"HashListedFirstKeepsTheWholeCommand", hashGt, QStringLiteral("R1#ping>"), some("ping>"), 2, true},
        ParseCase{"LastOccurrenceOfTheTerminator", gtHash, QStringLiteral("R1#show run | include #"), none, 22, true},
        ParseCase{"UserModePrompt", gtHash, QStringLiteral("R1>enable"), some("enable"), 2, false},
        // A longer terminator: the command starts after its first character.
        ParseCase{"LongTerminator", {QStringLiteral("]:")}, QStringLiteral("[fw-1]: display"), some(": display"), 5, false},
        // The line is lower-cased, the terminators are not.
        ParseCase{"UpperCaseTerminatorNeverMatches", {QStringLiteral("X")}, QStringLiteral("HOSTX cmd"), none, -1, false},
        ParseCase{"LowerCaseTerminatorMatchesUpperCaseLine", {QStringLiteral("x")}, QStringLiteral("HOSTX cmd"), some("cmd"), 4, false},
        // Positions stay those of the line even where lower-casing all of it would change its length.
        ParseCase{"PositionsSurviveCaseMapping", gtHash, QStringLiteral("\u0130STANBUL#show"), some("show"), 8, false},
        ParseCase{"NoTerminators", {}, QStringLiteral("R1#show"), none, -1, false},
        ParseCase{"EmptyTerminatorMatchesEveryLineButGivesNoCommand", {QString()}, QStringLiteral("R1#show"), none, 7, true}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CmdInputInfoTest, TimeIsFixedAtItsFirstReadingAndPrinted)
{
    // The printed text depends on the time zone, so the zone is pinned first, and tzset makes the
    // C library read the variable again.
    qputenv("TZ", "UTC");
    ::tzset();
    // 2026-03-04 05:06:07.123456 UTC
    const qint64 micros = 1772600767123456;
    HistoryClock::setSource([micros] {
        return std::chrono::system_clock::time_point(std::chrono::microseconds(micros));
    });
    CmdInputInfo info;
    info.line = 42;
    info.cmd = QStringLiteral("show version");
    const HistoryTime first = info.time();
    // The clock moves on five seconds, yet the object must keep the instant of its first reading.
    HistoryClock::setSource([micros] {
        return std::chrono::system_clock::time_point(std::chrono::microseconds(micros + 5'000'000));
    });
    EXPECT_EQ(info.time(), first);
    EXPECT_EQ(HistoryClock::toMicros(first), micros);
    EXPECT_EQ(info.toString(), QStringLiteral("2026-03-04 05:06:07.123456 line: 42 cmd: show version"));

    // Subtracting 456 leaves exactly 123 milliseconds, the case in which the last three digits are
    // dropped.
    HistoryClock::setSource([micros] {
        return std::chrono::system_clock::time_point(std::chrono::microseconds(micros - 456));
    });
    CmdInputInfo whole;
    EXPECT_EQ(whole.toString(), QStringLiteral("2026-03-04 05:06:07.123 line: 0 cmd: "))
        << "no microsecond digits when they are 000";
    // Drops the fixed clock, so that it does not carry over into later tests.
    HistoryClock::setSource({});
}
