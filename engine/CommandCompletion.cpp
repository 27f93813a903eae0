/*
 * Passes one reply from the receiving side to one waiting caller. Complete stores the first reply
 * under the lock and wakes waiters; Wait may spin on the atomic flag before sleeping; TakeReply
 * copies the reply out afterwards.
 */
#include "engine/CommandCompletion.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/WorkerStop.h"

namespace q5 {

void CommandCompletion::Complete(const std::uint8_t* reply, int size) {
    {
        std::lock_guard lock(mutex_);
        if (completed_) return;
        completed_ = true;
        // A null reply records size 0; a larger size is clamped to kParsedFrameMax.
        size_ = reply != nullptr ? std::clamp(size, 0, static_cast<int>(kParsedFrameMax)) : 0;
        if (size_ > 0) std::memcpy(reply_, reply, static_cast<std::size_t>(size_));
    }
    done_.notify_all();
}

bool CommandCompletion::Wait(int waitMs) {
    if (spinMicros_ > 0 && waitMs != 0) {
        const std::stop_token stop = CurrentStopToken();
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicros_);
        while (!completed_.load(std::memory_order_acquire) && !stop.stop_requested() &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }
    std::unique_lock lock(mutex_);
    return WaitUnlessStopped(done_, lock, waitMs, [this] { return completed_.load(); });
}

int CommandCompletion::TakeReply(std::uint8_t* out, int capacity) {
    std::lock_guard lock(mutex_);
    if (out != nullptr && size_ > 0) {
        // A capacity below size_ copies only capacity bytes, yet the full size is returned.
        std::memcpy(out, reply_, static_cast<std::size_t>(std::min(size_, std::max(capacity, 0))));
    }
    return size_;
}

}  // namespace q5
