#pragma once

#include <QObject>
#include <QString>

// The login state that views follow.
class LoginStatus : public QObject {
    Q_OBJECT
public:
    explicit LoginStatus(QObject* parent = nullptr);

    bool isLogined = false;
    QString userId;
    QString userName;

    void onLogout();

signals:
    void changed();
};
