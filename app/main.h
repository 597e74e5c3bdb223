#pragma once

#include <pallastro/runner_api.h>

#include <QCoro/QCoroTask>
#include <QStringList>

class QWidget;

// Program entry of the application: installs the three error hooks and
// starts the start-up body on the event loop. Returns at once.
void appMain(pallastro::RunnerHost* host, const QStringList& args);

// The start-up body: App::create, the "app start" record, App::init, runWindows.
// A link handed over on standard input is read first. Without a link the root
// view is shown while App::init opens the session store.
QCoro::Task<> startUp(QStringList args);

// Decides about a launch link on the command line and shows the root view,
// or ends the process when the link went to the instance that owns it. A
// link never goes to starterPort, the instance that started this one.
QCoro::Task<> runWindows(QStringList args, int starterPort = 0);

// The session asked the program to end: quits as a window close does (App::onQuit,
// within a grace period), then ends the event loop with 0.
QCoro::Task<> quitOnRequest(int signalNumber);
// Logs the reason, then quits as above.
QCoro::Task<> quitWithoutQuestion(QString reason);

// The user asked to close the executable's window: the root view's close
// handling answers; before the view is shown, the program quits at once.
void onCloseRequest();

// Shows the root view in the executable's window (a window of its own when
// there is no executable, as in tests). Null until shown.
void showRootView();
QWidget* rootView();

// Exception hooks, reachable for tests.
void reportUncaughtError(const QString& error, const QString& exceptionType, const QString& context);
void reportStartUpFailure(const QString& error);

// The "app start" record for these arguments, links masked.
QString appStartText(const QStringList& args);
