#include "engine/CommandCompletion.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/WorkerStop.h"

namespace q5 {

void CommandCompletion::Complete(const std::uint8_t* reply, int size) {
    {
        std::lock_guard lock(mutex_);
        if (completed_) return;
        completed_ = true;
        size_ = reply != nullptr ? std::clamp(size, 0, static_cast<int>(kParsedFrameMax)) : 0;
        if (size_ > 0) std::memcpy(reply_, reply, static_cast<std::size_t>(size_));
    }
    done_.notify_all();
}

bool CommandCompletion::Wait(int waitMs) {
    std::unique_lock lock(mutex_);
    const auto completed = [this] { return completed_; };
    const std::stop_token stop = CurrentStopToken();
    if (waitMs < 0) return done_.wait(lock, stop, completed);
    return done_.wait_for(lock, stop, std::chrono::milliseconds(waitMs), completed);
}

int CommandCompletion::TakeReply(std::uint8_t* out, int capacity) {
    std::lock_guard lock(mutex_);
    if (out != nullptr && size_ > 0) {
        std::memcpy(out, reply_, static_cast<std::size_t>(std::min(size_, std::max(capacity, 0))));
    }
    return size_;
}

}  // namespace q5
