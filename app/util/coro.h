#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

// Un-awaited work. A task that nobody awaits would swallow its exception, so
// every such task is started through detach(), which logs the failure on the
// main channel as "zoned exception: " + the error + "\n" + its type and then
// calls onError, if given. Nothing escapes to std::terminate.

using DetachErrorHandler = std::function<void(const QString& error)>;

// "what()" of the exception, and a second line naming its type.
QString describeException(std::exception_ptr error);
void reportZonedException(std::exception_ptr error, const DetachErrorHandler& onError);

namespace detail {
QCoro::Task<> runDetached(QCoro::Task<> task, DetachErrorHandler onError);

template<typename T>
QCoro::Task<> dropResult(QCoro::Task<T> task)
{
    (void)co_await std::move(task);
}
} // namespace detail

inline void detach(QCoro::Task<> task, DetachErrorHandler onError = {})
{
    detail::runDetached(std::move(task), std::move(onError));
}

template<typename T>
void detach(QCoro::Task<T> task, DetachErrorHandler onError = {})
{
    detail::runDetached(detail::dropResult(std::move(task)), std::move(onError));
}
