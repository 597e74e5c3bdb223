#include "options.h"
#include "term_size_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using plink::Options;
using plink::Protocol;
using plink::TermSizeFilter;

struct Filtered {
    std::string data;
    std::vector<std::pair<int, int>> sizes;
};

Filtered runFilter(const std::vector<std::string> &reads)
{
    Filtered f;
    TermSizeFilter filter([&](int c, int r) { f.sizes.emplace_back(c, r); });
    for (const std::string &r : reads)
        filter.feed(r, f.data);
    f.data += filter.flush();
    return f;
}

TEST(TermSizeFilterTest, CommandSplitAtEveryPositionIsRemovedAndReported)
{
    const std::string text = "ab$$set_term_size(132,50);cd";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const Filtered f = runFilter({text.substr(0, cut), text.substr(cut)});
        EXPECT_EQ(f.data, "abcd") << "cut at " << cut;
        ASSERT_EQ(f.sizes.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(f.sizes[0], std::make_pair(132, 50)) << "cut at " << cut;
    }
}

TEST(TermSizeFilterTest, LookAlikesPassThroughUnchanged)
{
    const std::vector<std::string> inputs = {
        "$", "$$", "$$$set_term_size(1,2)", "$$set_term_size(", "$$set_term_size(12,x);",
        "$$set_term_size(,2);", "$$set_term_size(123456,2);", "$$set_term_size(1,2)x", "echo $HOME\r",
        "$$set_term_siZe(1,2);",
    };
    for (const std::string &in : inputs) {
        // Byte by byte, the hardest split.
        std::vector<std::string> reads;
        for (char c : in)
            reads.emplace_back(1, c);
        const Filtered f = runFilter(reads);
        EXPECT_EQ(f.data, in) << in;
        EXPECT_TRUE(f.sizes.empty()) << in;
    }
}

TEST(TermSizeFilterTest, CommandAfterFalseStartAndTwoInARow)
{
    Filtered f = runFilter({"$$$set_term_size(80,24);x", "$$set_term_size(100,30);$$set_term_size(90,20);"});
    EXPECT_EQ(f.data, "$x");
    ASSERT_EQ(f.sizes.size(), 3u);
    EXPECT_EQ(f.sizes[0], std::make_pair(80, 24));
    EXPECT_EQ(f.sizes[2], std::make_pair(90, 20));
}

TEST(OptionsTest, ParsesTheSessionClientsCommandLine)
{
    Options o;
    std::string error;
    ASSERT_TRUE(plink::parseOptions({"-ssh", "-load", "non-launchable-session", "10.0.0.1", "-l", "admin", "-P",
                                     "2222", "-i", "/tmp/k.ppk", "-W", "132", "-H", "50", "-prefer-known-hostkeys"},
                                    o, error))
        << error;
    EXPECT_EQ(o.protocol, Protocol::Ssh);
    EXPECT_EQ(o.sessionName, "non-launchable-session");
    EXPECT_EQ(o.host, "10.0.0.1");
    EXPECT_EQ(o.user, "admin");
    EXPECT_EQ(o.effectivePort(), 2222);
    EXPECT_EQ(o.keyFile, "/tmp/k.ppk");
    EXPECT_EQ(o.columns, 132);
    EXPECT_EQ(o.rows, 50);
    EXPECT_TRUE(o.preferKnownHostkeys);
}

TEST(OptionsTest, DefaultPortsFollowTheProtocol)
{
    Options o;
    std::string error;
    ASSERT_TRUE(plink::parseOptions({"-telnet", "-load", "x", "router1"}, o, error));
    EXPECT_EQ(o.effectivePort(), 23);
    EXPECT_FALSE(o.columns.has_value());
    ASSERT_TRUE(plink::parseOptions({"-ssh", "router1"}, o, error));
    EXPECT_EQ(o.effectivePort(), 22);
}

TEST(OptionsTest, RejectsUnusableLines)
{
    const std::vector<std::vector<std::string>> bad = {
        {"-ssh"}, {"-ssh", "h", "-P"}, {"-ssh", "h", "-P", "0"}, {"-ssh", "h", "-P", "70000"},
        {"-ssh", "h", "-W", "abc"}, {"-ssh", "h", "-x"}, {"-ssh", "h", "extra"},
    };
    for (const auto &args : bad) {
        Options o;
        std::string error;
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        EXPECT_FALSE(plink::parseOptions(args, o, error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

}  // namespace
