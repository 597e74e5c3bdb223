/*
 * Queues notices while no shower is installed and replays them in posting order once one is.
 */
#include "util/store_notice.h"

#include <QStringList>

#include <utility>

namespace {

struct State {
    StoreNotice::Shower shower;
    QStringList waiting;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

namespace StoreNotice {

void post(const QString& text)
{
    if (state().shower) {
        state().shower(text);
    } else {
        state().waiting.append(text);
    }
}

void setShower(Shower shower)
{
    state().shower = std::move(shower);
    if (!state().shower) {
        return;
    }
    // Emptied before the loop, so the list being walked cannot change if a shower posts again.
    const QStringList waiting = std::exchange(state().waiting, {});
    for (const QString& text : waiting) {
        state().shower(text);
    }
}

} // namespace StoreNotice
