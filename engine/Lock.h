// The engine's lock: a recursive mutex with the names the engine's code uses.
//
// Recursive because a channel operation may call another one that takes the same lock on the
// same thread. Use it with std::lock_guard / std::unique_lock (it is Lockable).
#pragma once

#include <mutex>

namespace q5 {

class CLock {
public:
    CLock() = default;
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

    // Lockable, for the standard guards.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace q5
