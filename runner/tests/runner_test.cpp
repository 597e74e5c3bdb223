#include <gtest/gtest.h>
TEST(RunnerSanity, Builds) { SUCCEED(); }
