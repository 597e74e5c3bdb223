// Calling a comparison off from another thread, and the limits that keep a
// comparison of huge inputs short.
#pragma once

#include <cstdint>

namespace linequill {

// Thrown out of a comparison whose caller has called it off. Only the flat
// export catches it; nothing of the comparison survives.
struct Cancelled {};

// The caller's flag: an int that another thread sets to non-zero. It is read
// atomically (relaxed: it carries no data with it) at the comparison's
// regular checks, so a comparison stops within moments of the request.
class CancelFlag {
public:
    CancelFlag() = default;
    explicit CancelFlag(const int* flag) : _flag(flag) {}

    bool requested() const { return _flag != nullptr && __atomic_load_n(_flag, __ATOMIC_RELAXED) != 0; }
    void check() const
    {
        if (requested()) {
            throw Cancelled();
        }
    }

private:
    const int* _flag = nullptr;
};

// How much character-level matching one block of replaced lines may cost,
// counted in the cells the run search visits (pairs of equal characters).
// Spending is deterministic: the same texts always take the same path.
class WorkBudget {
public:
    explicit WorkBudget(int64_t units) : _left(units) {}

    // False, and nothing spent, when the units are no longer there.
    bool spend(int64_t units)
    {
        if (units > _left) {
            _left = 0;
            return false;
        }
        _left -= units;
        return true;
    }

private:
    int64_t _left;
};

}  // namespace linequill
