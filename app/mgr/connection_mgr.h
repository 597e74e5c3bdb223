#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// One open session.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr) : QObject(parent) {}
};

// The open sessions in tab order and the selected one.
class ConnectionMgr : public QObject {
    Q_OBJECT
public:
    explicit ConnectionMgr(QObject* parent = nullptr) : QObject(parent) {}

    // Closes every open session of a server device that belongs to another user.
    void checkConnectionUserAfterLogin(const QString& userId);
    // Disconnects every connected or connecting session and releases its terminal.
    QCoro::Task<> closeAllConnections();

    int selectedIndex = 0;

signals:
    void changed();
};

// The state of the find box.
class FindMgr : public QObject {
    Q_OBJECT
public:
    explicit FindMgr(QObject* parent = nullptr) : QObject(parent) {}

    bool visible = false;

signals:
    void changed();
};
