/*
 * Checks that the test program builds and cleanCommand strips outer spaces.
 */
#include "util/string_helper.h"

#include <gtest/gtest.h>

TEST(Sanity, Builds) { EXPECT_EQ(StringHelper::cleanCommand(QStringLiteral("  a ")), QStringLiteral("a")); }
