// Numbers must read and write the same whatever the process locale is: Qt sets the
// user's locale at start-up, and a decimal comma there would otherwise corrupt
// stored records.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "json_test_util.h"

using namespace annalor_test;
namespace fs = std::filesystem;

namespace {

// Switches to a locale with a decimal comma for the test's duration: the
// installed de_DE.UTF-8, else one compiled into a temporary folder with localedef.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
            _active = true;
            return;
        }
        char pattern[] = "/tmp/annalor-locale-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        _folder = pattern;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + _folder.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", _folder.c_str(), 1);
        _active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        if (!_folder.empty())
            fs::remove_all(_folder);
    }
    bool active() const { return _active; }

private:
    bool _active = false;
    fs::path _folder;
};

TEST(JsonLocaleTest, NumbersIgnoreTheDecimalComma)
{
    DecimalCommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma could be made (localedef and de_DE sources needed)";

    // The hazard is real in this process: the C library now prints a comma.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.16g", 1.5);
    ASSERT_STREQ(printed, "1,5");

    const Parsed parsed = parseText("[1.5,2e-1,-0.25,1e300,123456789012345678901,7]");
    ASSERT_TRUE(parsed.ok) << parsed.firstError;
    EXPECT_EQ(parsed.value[0].asDouble(), 1.5);
    EXPECT_EQ(parsed.value[1].asDouble(), 0.2);
    EXPECT_EQ(compact(parsed.value), "[1.5,0.2,-0.25,1e+300,1.234567890123457e+20,7]");
    EXPECT_EQ(flJson::numberText(0.1), "0.1");
    EXPECT_EQ(parsed.value[2].asString(), "-0.25");

    flJson::Int64 ms = 0;
    ASSERT_TRUE(flJson::parseIsoDate("2020-01-01T00:00:00.500Z", ms));
    EXPECT_EQ(ms, 1577836800500);
}

}  // namespace
