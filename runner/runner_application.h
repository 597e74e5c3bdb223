#pragma once

#include <QApplication>

#include <functional>

// The Qt application of the executable. An exception that escapes an event
// handler must not unwind through the event loop: it is caught here, handed
// to the reporter and the loop goes on.
class RunnerApplication : public QApplication {
public:
    using Reporter = std::function<void(const QString& error, const QString& exceptionType, const QString& context)>;

    RunnerApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Where caught exceptions go; unset, they are printed on standard error.
    void setReporter(Reporter* reporter) { _reporter = reporter; }

private:
    void report(const QString& error, const QString& type, QObject* receiver, QEvent* event);

    Reporter* _reporter = nullptr;
};
