#include "putty/one_shot_timer.h"

OneShotTimer::OneShotTimer(std::function<void()> onTimeout) : _onTimeout(std::move(onTimeout))
{
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _onTimeout(); });
}

void OneShotTimer::start(std::chrono::milliseconds interval)
{
    _timer.start(std::max(interval, std::chrono::milliseconds(0)));
}

void OneShotTimer::stop()
{
    _timer.stop();
}

void OneShotTimer::fire()
{
    _timer.stop();
    _onTimeout();
}
