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
    const auto isSet = [this] { return set_; };
    const std::stop_token stop = CurrentStopToken();
    bool got;
    if (waitMs < 0) {
        got = changed_.wait(lock, stop, isSet);
    } else {
        got = changed_.wait_for(lock, stop, std::chrono::milliseconds(waitMs), isSet);
    }
    if (got && !manual_) set_ = false;
    return got;
}

}  // namespace q5
