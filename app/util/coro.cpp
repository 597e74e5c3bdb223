/*
 * Turns exceptions into readable text and keeps a coroutine that nobody awaits from losing its
 * failure. runDetached awaits the task and passes a caught exception to reportZonedException,
 * which has describeException word it, logs the text if the log exists, and then calls the
 * handler.
 */
#include "util/coro.h"

#include "app.h"
#include "util/loger.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

QString currentExceptionTypeName()
{
    // Works only while an exception is being handled, so describeException calls this from inside
    // its catch blocks.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        return QStringLiteral("unknown exception");
    }
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter; on failure the
    // raw type name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                     std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
}

} // namespace

QString describeException(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error) {
        return QStringLiteral("no exception");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()) + QLatin1Char('\n') + currentExceptionTypeName();
    } catch (...) {
        return QStringLiteral("non-standard exception\n") + currentExceptionTypeName();
    }
}

void reportZonedException(std::exception_ptr error, const DetachErrorHandler& onError)
{
    const QString text = describeException(error);
    if (app.log) {
        app.log->error(Logs::main, QStringLiteral("zoned exception: ") + text);
    }
    if (onError) {
        try {
            onError(text);
        } catch (...) {
            // The handler's own failure must not escape either.
        }
    }
}

namespace detail {

QCoro::Task<> runDetached(QCoro::Task<> task, DetachErrorHandler onError)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportZonedException(failure, onError);
    }
}

} // namespace detail
