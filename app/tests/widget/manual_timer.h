#pragma once

#include "widget/kit_timer.h"

#include <QList>

#include <memory>

namespace kit_test {

// Timers that run out only when the test says so. The clock hands out
// factories; fire() runs every active timer whose delay is the given one.
class ManualClock {
public:
    class Timer : public KitTimer {
    public:
        explicit Timer(ManualClock* clock) : _clock(clock) { _clock->_timers.append(this); }
        ~Timer() override { _clock->_timers.removeOne(this); }
        void start(int milliseconds) override
        {
            _delay = milliseconds;
            _active = true;
            ++starts;
        }
        void stop() override { _active = false; }
        bool isActive() const override { return _active; }
        int delay() const { return _delay; }
        int starts = 0;

    private:
        friend class ManualClock;
        ManualClock* _clock;
        int _delay = 0;
        bool _active = false;
    };

    KitTimerFactory factory()
    {
        return [this] { return std::unique_ptr<KitTimer>(new Timer(this)); };
    }

    // Runs out the active timers of that delay (all when it is 0); returns how many fired.
    int fire(int delay = 0)
    {
        int fired = 0;
        const QList<Timer*> timers = _timers;
        for (Timer* t : timers) {
            if (_timers.contains(t) && t->_active && (delay == 0 || t->_delay == delay)) {
                t->_active = false;
                ++fired;
                if (t->onTimeout) {
                    t->onTimeout();
                }
            }
        }
        return fired;
    }

    int active(int delay = 0) const
    {
        int n = 0;
        for (const Timer* t : _timers) {
            n += t->_active && (delay == 0 || t->_delay == delay) ? 1 : 0;
        }
        return n;
    }

private:
    QList<Timer*> _timers;
};

} // namespace kit_test
