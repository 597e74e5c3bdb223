#pragma once

#include <QCoro/QCoroTask>

// The command-history database cmdhis.db, recreated at every start.
class LocalCmdDb {
public:
    LocalCmdDb() = default;

    // Deletes cmdhis.db and opens a fresh one.
    QCoro::Task<> init();
};
