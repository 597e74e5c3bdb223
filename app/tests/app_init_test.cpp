// Start-up's work that needs no store is done while the session store opens
// on its worker, instead of after it: the window is built meanwhile.
#include "app.h"
#include "app_init.h"

#include "mgr/connection_db.h"
#include "support/test_support.h"
#include "util/database.h"

#include <gtest/gtest.h>

#include <optional>

using testing_support::runSync;

TEST(AppInit, WorkThatNeedsNoStoreRunsWhileTheSessionStoreOpens)
{
    qputenv("PALLASTRO_DATA_DIR", testing_support::programDir().toUtf8());
    app.create();
    int calls = 0;
    std::optional<QCoro::Task<QList<ConnectionData>>> readDuring;
    runSync(initApp([&calls, &readDuring] {
        ++calls;
        // Started here, the read finds the store not open yet.
        readDuring.emplace(app.connectionDb->getRecentConnection(QString(), {}));
    }));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(readDuring.has_value());
    EXPECT_THROW(runSync(std::move(*readDuring)), SqliteException);
    // Once start-up has finished the store is open.
    EXPECT_NO_THROW(runSync(app.connectionDb->getRecentConnection(QString(), {})));
}
