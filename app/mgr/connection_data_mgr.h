#pragma once

#include <QObject>

// Builds the connection data of server devices.
class ConnectionDataMgr : public QObject {
    Q_OBJECT
public:
    explicit ConnectionDataMgr(QObject* parent = nullptr) : QObject(parent) {}
};
