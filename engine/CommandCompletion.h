// The completion of one synchronous command, owned jointly by its caller and the channel.
//
// The sender stores the matched reply here, never in the caller's own buffers: a caller whose
// wait ran out may be gone by the time a late reply matches. The caller copies the reply out
// after its wait, on its own thread. Each command has its own completion, so the late end of a
// command that its caller gave up on never wakes the next caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "protocol/Frame.h"

namespace q5 {

class CommandCompletion {
public:
    // Wait first polls for up to spinMicros (yielding between looks) before it sleeps: a reply
    // on a fast link comes within microseconds, and a sleeping caller costs a wake-up.
    explicit CommandCompletion(int spinMicros = 0) : spinMicros_(spinMicros) {}

    // The reply (at most kParsedFrameMax bytes are kept) or, with size 0, the failure of the
    // command. Only the first call counts.
    void Complete(const std::uint8_t* reply, int size);
    // Waits up to waitMs (negative: no limit); true once the command has completed. A stop of
    // the calling CThread ends the wait (false).
    bool Wait(int waitMs);
    // The reply's size (0: none) and a copy of it into out (capacity bytes at most) when out is
    // given. Meaningful once Wait returned true.
    int TakeReply(std::uint8_t* out, int capacity);

private:
    std::mutex mutex_;
    std::condition_variable done_;
    const int spinMicros_;
    std::atomic<bool> completed_{false};
    int size_ = 0;
    std::uint8_t reply_[kParsedFrameMax] = {};
};

}  // namespace q5
