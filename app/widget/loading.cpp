/*
 * A timer-driven spinner is shown in a modal layer for as long as an operation runs. start() opens
 * the layer and returns without waiting for it to close; end() pops it and resumes after
 * finished(). The static wait() puts both around an awaited operation. _ending tells the finished
 * handler who closed the layer, and so whether the handler or end() deletes it.
 */
#include "widget/loading.h"

#include "widget/widget_look.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>

#include <exception>

SpinnerIndicator::SpinnerIndicator(int size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("spinnerIndicator"));
    setFixedSize(size, size);
}

// The circle turns only while it can be seen: a hidden spinner (a page under
// another tab, a pane that is not loading) wakes nobody.
void SpinnerIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_timer == 0) {
        // A tick about every 16 ms turns the circle by 8 degrees, so a full turn takes 45 ticks,
        // roughly 720 ms. A _timer of 0 means none is running.
        _timer = startTimer(16);
    }
}

void SpinnerIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (_timer != 0) {
        killTimer(_timer);
        _timer = 0;
    }
}

void SpinnerIndicator::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == _timer) {
        _angle = (_angle + 8) % 360;
        update();
    }
}

void SpinnerIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the size, 100 px giving about 8.3, and stays at 3 for anything up to
    // 36 px.
    const qreal stroke = std::max(3.0, width() / 12.0);
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QColor track = WidgetSpec::primaryColor();
    track.setAlpha(40);
    p.setPen(QPen(track, stroke));
    p.drawEllipse(ring);
    p.setPen(QPen(WidgetSpec::primaryColor(), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes the
    // 100 degree arc turn clockwise.
    p.drawArc(ring, -_angle * 16, 100 * 16);
}

namespace {

// The white box around the indicator: 30 px of space, corner radius 20.
class SpinnerBox : public QWidget {
public:
    explicit SpinnerBox(int size)
    {
        setObjectName(QStringLiteral("spinnerBox"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(30, 30, 30, 30);
        layout->addWidget(new SpinnerIndicator(size));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

} // namespace

QCoro::Task<> Loading::start(QWidget* context, bool closeByOutside, int size)
{
    started = true;
    DialogRoute::Options options;
    options.closeByOutside = closeByOutside;
    auto* route = new DialogRoute(context, options);
    route->setObjectName(QStringLiteral("loadingRoute"));
    route->setContent(new SpinnerBox(size));
    _route = route;
    // The layer can outlive this object, so the handler checks a guarded pointer instead of using
    // `this`.
    QPointer<Loading> self(this);
    connect(route, &QDialog::finished, route, [self, route] {
        if (self && !self->_ending) {
            // Closed by the user: nobody awaits this layer, so it goes now.
            self->dismissed = true;
        }
        if (!self || !self->_ending) {
            route->deleteLater();
        }
    });
    route->open();
    co_return;
}

QCoro::Task<> Loading::end(QWidget* context)
{
    Q_UNUSED(context);
    if (!started || dismissed) {
        co_return;
    }
    QPointer<DialogRoute> route = _route;
    // A layer already fading out after the user closed it is left alone: _ending is still false,
    // so its finished handler deletes it.
    if (route && !route->isClosing()) {
        // Set before pop(), because the finished handler reads it and would otherwise report a
        // dismissal and delete the layer itself.
        _ending = true;
        // Listening starts before pop(), so a close that finishes at once is not missed.
        auto finished = qCoro(route.data(), &QDialog::finished);
        route->pop();
        co_await std::move(finished);
        if (route) {
            route->deleteLater();
        }
    }
    started = false;
}

QCoro::Task<> Loading::wait(QCoro::Task<> operation, QWidget* context)
{
    Loading loading;
    auto shown = loading.start(context, false, 50);
    co_await std::move(shown);
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is kept until the spinner
        // has been closed and is rethrown then.
        failure = std::current_exception();
    }
    auto ended = loading.end(context);
    co_await std::move(ended);
    if (failure) {
        std::rethrow_exception(failure);
    }
}
