#pragma once

#include "widget/dialog_route.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

// The turning circle of a spinner.
class SpinnerIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerIndicator(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int _angle = 0;
    int _timer = 0;
};

// A modal spinner for one wait. When the user closes it (a tap outside,
// Escape; only with closeByOutside) `dismissed` tells the waiting view to
// drop its late result. `end` closes this spinner only, never a dialog that
// was opened above or beneath it.
class Loading : public QObject {
    Q_OBJECT
public:
    bool started = false;
    bool dismissed = false;

    // Shows the spinner and returns once it is shown.
    QCoro::Task<> start(QWidget* context, bool closeByOutside = true, int size = 100);
    // Closes the spinner when it was started and the user did not close it;
    // waits until it is gone.
    QCoro::Task<> end(QWidget* context);

    // Waits for the operation under a spinner (size 50) that the user cannot
    // close; the spinner is gone before the result or the failure reaches
    // the caller.
    template<typename T>
    static QCoro::Task<T> wait(QCoro::Task<T> operation, QWidget* context);
    static QCoro::Task<> wait(QCoro::Task<> operation, QWidget* context);

    DialogRoute* route() const { return _route.data(); }

private:
    // Awaits the operation and keeps its value in the waiting frame.
    template<typename T>
    static QCoro::Task<> keep(QCoro::Task<T> operation, std::optional<T>* result)
    {
        *result = co_await std::move(operation);
    }

    QPointer<DialogRoute> _route;
    bool _ending = false;
};

template<typename T>
QCoro::Task<T> Loading::wait(QCoro::Task<T> operation, QWidget* context)
{
    std::optional<T> result;
    auto waited = wait(keep(std::move(operation), &result), context);
    co_await std::move(waited);
    co_return std::move(*result);
}
