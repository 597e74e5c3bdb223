#include "widget/kit_timer.h"

#include <QTimer>

namespace {
class EventLoopTimer : public KitTimer {
public:
    EventLoopTimer()
    {
        _timer.setSingleShot(true);
        // Callers count on "not before": a minimum time on screen, a debounce.
        // A coarse timer may fire up to 5% early.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (onTimeout) {
                onTimeout();
            }
        });
    }
    void start(int milliseconds) override { _timer.start(milliseconds); }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};
} // namespace

std::unique_ptr<KitTimer> makeKitTimer()
{
    return std::make_unique<EventLoopTimer>();
}

std::unique_ptr<KitTimer> makeKitTimer(const KitTimerFactory& factory)
{
    return factory ? factory() : makeKitTimer();
}
