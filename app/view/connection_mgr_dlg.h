#pragma once

#include "mgr/connection_db.h"

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

// Stands in for the favourite-connection manager (the tree of stored
// connections and folders to open, edit, copy and delete). It shows a
// "Connection Manager" box without entries; whatever closes its layer with a
// stored record (DialogRoute::pop) chooses that connection.
class ConnectionMgrDlg {
public:
    static QCoro::Task<std::optional<ConnectionDbData>> show(QWidget* context);
};
