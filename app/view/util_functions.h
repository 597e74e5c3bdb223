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

    // False without a selected session. A session without an incident, or
    // whose incident has no chosen map and runbook, says so in a box first.
    static QCoro::Task<bool> isPublishable(QWidget* context);
    // New Connection: the connection dialog, then a session for its result.
    static QCoro::Task<> openConnectionPage(QWidget* context);
    // The favourite-connection manager, then a session for the chosen record
    // with its device settings refreshed. A server error is shown; no session opens.
    static QCoro::Task<> openConnectionManagerPage(QWidget* context);
    // Typing goes to the selected session's terminal.
    static void focusTerminalView();
    // The clipboard's text into the selected session (see preparePaste).
    static QCoro::Task<> pasteToTerminal();
    // A non-empty selection of the selected session onto the clipboard.
    static void copyTerminalSelection();
    // Ends the program from the menu: asks once when a session is live;
    // otherwise, or on Yes, stops every plink, writes out every log and
    // ends with code 0. Completes only when the user declined (or, with a
    // replaced exit hook, after the hook ran).
    static QCoro::Task<> exitApp(QWidget* context);
    // How the program ends with a code; the default ends the event loop, after
    // which the executable ends the process.
    static std::function<void(int)>& exitHook();
};
