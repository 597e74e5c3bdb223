// Decode-challenge rules: finding the challenge in a device's prompt and
// building the answer.
#include "model/global_cli_setting.h"

#include <gtest/gtest.h>

namespace {

// Builds a rule with only the two members these tests need. The response defaults to empty, so
// matching and extraction tests can pass the format alone.
DecodeChallengeRule rule(const QString& format, const QString& response = {})
{
    DecodeChallengeRule out;
    out.challengeFormat = format;
    out.challengeResponse = response;
    return out;
}

// The text before and after the placeholder are separate pieces, and case is ignored, so
// "CHALLENGE:" satisfies "Challenge:". An empty format matches whatever is on the screen, so a
// caller that searches a list of rules has to pass over empty formats itself.
TEST(DecodeChallengeRuleTest, MatchesWhenEveryPieceOccurs)
{
    const struct {
        const char* name;
        QString format;
        QString screen;
        bool matches;
    } rows[] = {
        {"both pieces, other case", "Challenge: $(challenge text) Response:", "CHALLENGE: abc response:", true},
        {"suffix missing", "Challenge: $(challenge text) Response:", "Challenge: abc", false},
        {"placeholder at the start", "$(challenge text) end", "xyz end", true},
        {"no placeholder", "Enter code", "please enter code", true},
        {"empty format matches anything", "", "whatever", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rule(row.format).isMatch(row.screen), row.matches) << row.name;
    }
}

TEST(DecodeChallengeRuleTest, ExtractsTheChallengeText)
{
    // Extraction asks for more than matching: "$(challenge text) end" matches "xyz end" above, but
    // a format with nothing before or after the placeholder extracts nothing here. For
    // "[$(challenge text)]" on "x [one] [two]" the challenge runs from the first "[" to the next
    // "]", giving "one".
    const struct {
        const char* name;
        QString format;
        QString screen;
        QString challenge;
    } rows[] = {
        {"between prefix and suffix, trimmed", "Challenge: $(challenge text) Response:",
         "Challenge:   AbC123  \r\nResponse:", "AbC123"},
        {"box and quote marks and line ends removed", "Challenge: $(challenge text) End",
         "| Challenge: ab\r\n| cd\r\n> ef End", "abcdef"},
        {"first occurrences are used", "[$(challenge text)]", "x [one] [two]", "one"},
        {"placeholder at the start yields nothing", "$(challenge text) End", "abc End", ""},
        {"placeholder at the end yields nothing", "Challenge: $(challenge text)", "Challenge: abc", ""},
        {"suffix before the prefix's end yields nothing", "Code: $(challenge text) C", "C then Code: x", ""},
        {"prefix missing yields nothing", "Challenge: $(challenge text) End", "abc End", ""},
        {"no placeholder yields nothing", "Challenge", "Challenge x", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(rule(row.format).getChallengeText(row.screen), row.challenge) << row.name;
    }
}

TEST(DecodeChallengeRuleTest, MakesTheResponse)
{
    EXPECT_EQ(rule("", "$(challenge code)$(password)").makeResponse("C0DE", "pw"), "C0DEpw");
    // Repeated placeholders are all replaced, so "c" appears both after "code=" and at the end.
    EXPECT_EQ(rule("", "code=$(challenge code) pw=$(password) $(challenge code)").makeResponse("c", "p"),
              "code=c pw=p c");
    EXPECT_EQ(rule("", "fixed answer").makeResponse("c", "p"), "fixed answer");
}

TEST(DecodeChallengeRuleTest, FindRuleSkipsEmptyFormats)
{
    GlobalCliSetting setting;
    setting.decodeChallengeRule = {rule(""), rule("Other $(challenge text) X"), rule("Challenge: $(challenge text) End")};
    // The result is the address of the element inside the list, not a copy, so it stays valid only
    // while the list is unchanged. Rule 0 would match but is passed over for its empty format, and
    // rule 1 lacks its "Other" piece.
    EXPECT_EQ(setting.findRule("Challenge: abc End"), &setting.decodeChallengeRule[2]);
    EXPECT_EQ(setting.findRule("router login:"), nullptr) << "the empty format is no catch-all";
}

} // namespace
