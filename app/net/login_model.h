#pragma once

#include <QString>

// The login form's values.
struct LoginModel {
    QString addr;     // server address
    QString userName;
    QString password;
    QString code;     // one-time code
    bool cancelled = false;

    // Reloads the configuration and takes the server address and user name
    // from it. The password is never kept there, so it stays empty.
    void fromConfig();
};
