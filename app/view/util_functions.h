#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

// Actions that several menus and screens share. Static operations only: the
// state they act on belongs to the managers of the registry.
class UtilFunctions {
public:
    // Logs the user out of the server. A refused log-out is reported (not
    // awaited) and still leaves the client logged out. With plainFailureBox
    // (the log-out that a 401 error box starts) the report is a plain error
    // box that starts no further log-out, so one 401 leads to at most one.
    static QCoro::Task<> logout(QWidget* context, bool plainFailureBox = false);

    // False when logged in; otherwise shows "Please log in to Kelvane first."
    // (not awaited) and answers true: the caller stops.
    static bool showLoginMsgboxIfNeed(QWidget* context);
    // True when a command output of that many UTF-16 units may be saved;
    // otherwise shows the size warning (not awaited) and answers false.
    static bool checkSaveCmdAvailable(const QString& text, QWidget* context);

    // What a paste of the clipboard text sends: the text trimmed at both
    // ends, with one line feed appended when it holds several lines, so that
    // the last of them runs too while a single line waits for Enter.
    static QString preparePaste(const QString& clipboardText);
};
