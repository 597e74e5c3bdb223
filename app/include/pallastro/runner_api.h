#pragma once

// The boundary between the pallastro executable and libapp.so. The executable
// never links the library: it opens it by path and calls the one C entry
// below, so this header holds only what both sides must agree on.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QWidget;

namespace pallastro {

// The answer to one call on a method channel.
struct MethodReply {
    enum class Status { Success, Error, NotImplemented };
    Status status = Status::NotImplemented;
    QVariant value;      // the result when status is Success
    QString errorCode;   // set when status is Error
    QString errorMessage;
};

using MethodCallHandler = std::function<MethodReply(const QString& method, const QVariant& arguments)>;

// What the executable hands to the application: its main window, the place
// where the application's root view goes, and the handlers it serves per
// method channel name. The application fills onUncaughtError so that the
// executable can report an exception that escaped an event handler.
struct RunnerHost {
    QWidget* window = nullptr;
    std::function<void(QWidget*)> setChildContent;
    QHash<QString, MethodCallHandler> methodHandlers;
    std::function<void(const QString& error, const QString& exceptionType, const QString& context)> onUncaughtError;
    // Filled by the application: the session asks the program to end (SIGTERM
    // or SIGHUP). The application quits as when its window is closed, then
    // ends the event loop itself.
    std::function<void(int signalNumber)> onQuitRequest;
    // Filled by the application: the user asked to close the main window
    // (title bar, Alt+F4, the end of the desktop session). The window stays;
    // the application asks and quits as its Exit does, or leaves everything
    // as it was. Unset, the window closes and the program ends.
    std::function<void()> onCloseRequest;
    // Filled by whoever runs the executable, when it wants to know: called by
    // the application once its start-up has finished and its view is shown.
    std::function<void()> onStarted;
};

} // namespace pallastro

// Starts the application with the program's arguments (program name removed).
// Returns at once; the work continues on the event loop the executable runs.
using PallastroAppMainFn = void (*)(pallastro::RunnerHost* host, const QStringList* args);
#define PALLASTRO_APP_MAIN_SYMBOL "pallastroAppMain"
