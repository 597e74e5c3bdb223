#pragma once

#include "net/login_rsp.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// The login state that the main window follows.
class LoginStatus : public QObject {
    Q_OBJECT
public:
    explicit LoginStatus(QObject* parent = nullptr);

    bool isLogin = false;
    QString serverUrl; // the web address of the last login
    QString userName;
    QString userId;
    UserProfile profile;

    // Loads the profile and avatar, then tells the listeners (after a failure too).
    QCoro::Task<> onLogin();
    void onLogout();
    // Writes the avatar's picture, keeps the file for a text without one,
    // deletes it for an empty text.
    QCoro::Task<> saveAvatar(QString avatar);

signals:
    void changed();
};
