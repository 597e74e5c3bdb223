// The library as the application uses it: opened by path, Compare resolved
// by name, called concurrently.
#include "compare_abi.h"

#include <gtest/gtest.h>

TEST(CompareExportTest, LoadsByPathAndServesEightThreadsAtOnce)
{
    char error[512] = {};
    const char* failure = lq_run_threads(LINEQUILL_LIBRARY_PATH, 8, 20, error, sizeof error);
    EXPECT_EQ(failure, nullptr) << (failure ? failure : "");
}
