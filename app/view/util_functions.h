#pragma once

#include <QCoro/QCoroTask>

class QWidget;

// Actions that several menus and screens share.
class UtilFunctions {
public:
    // Logs the user out of the server. A refused log-out is reported (not
    // awaited) and still leaves the client logged out. With plainFailureBox
    // (the log-out that a 401 error box starts) the report is a plain error
    // box that starts no further log-out, so one 401 leads to at most one.
    static QCoro::Task<> logout(QWidget* context, bool plainFailureBox = false);
};
