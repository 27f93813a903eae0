/*
 * Keeps the flag under one mutex, notifies after releasing it, and leaves stop-aware waiting to
 * WaitUnlessStopped.
 */
#include "engine/Event.h"

#include "engine/WorkerStop.h"

namespace q5 {

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::Wait(int waitMs) {
    std::unique_lock lock(mutex_);
    const bool got = WaitUnlessStopped(changed_, lock, waitMs, [this] { return set_; });
    // Clearing under the lock lets only the first waiter to recheck take each automatic-reset
    // signal.
    if (got && !manual_) set_ = false;
    return got;
}

}  // namespace q5
