/*
 * Wraps Qt's event delivery so that an exception thrown by a handler becomes a report with its
 * text, type name and the event concerned. The report goes to the installed reporter, or else to
 * standard error.
 */
#include "runner_application.h"

#include <QEvent>
#include <QMetaEnum>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

// Works only inside a catch block, where the runtime still knows the current exception. Demangling
// turns "St13runtime_error" into "std::runtime_error"; if it fails, the raw name is used.
QString currentExceptionType()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        return QStringLiteral("unknown exception");
    }
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

} // namespace

RunnerApplication::RunnerApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool RunnerApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()), currentExceptionType(), receiver, event);
    } catch (...) {
        report(QStringLiteral("non-standard exception"), currentExceptionType(), receiver, event);
    }
    return false;
}

void RunnerApplication::report(const QString& error, const QString& type, QObject* receiver, QEvent* event)
{
    const QString context = QStringLiteral("while delivering event %1 to %2")
                                .arg(event ? static_cast<int>(event->type()) : -1)
                                .arg(receiver ? QString::fromUtf8(receiver->metaObject()->className())
                                              : QStringLiteral("nothing"));
    // The reporter is a pointer to a std::function that is checked at each report, so a handler
    // assigned after setReporter still takes effect. One that throws must not escape into the
    // event loop.
    if (_reporter && *_reporter) {
        try {
            (*_reporter)(error, type, context);
            return;
        } catch (...) {
            // Fall back to standard error below.
        }
    }
    std::fprintf(stderr, "uncaught exception: %s (%s) %s\n", error.toUtf8().constData(), type.toUtf8().constData(),
                 context.toUtf8().constData());
    std::fflush(stderr);
}
