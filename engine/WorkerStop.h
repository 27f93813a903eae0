// How a worker's blocking waits learn that their thread is being stopped.
//
// Linux offers no safe way to end a thread from outside, so CThread::Stop asks instead: every
// CThread carries a std::stop_source, and while its routine runs the matching stop token is the
// "current" one of that thread. Event::Wait and CDynQueue::Pop wait with the current token, so a
// worker blocked in one of them wakes as soon as Stop (or Start on a running thread) is called
// and the wait reports "nothing came". Waits in transports (poll on a descriptor) register a
// std::stop_callback on CurrentStopToken() that wakes their descriptor.
//
// On threads that are not CThread workers (the UI thread, test threads) the token is empty and
// the waits behave as plain timed waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace q5 {

// Wait argument meaning "no time limit" (any negative value does).
constexpr int kWaitForever = -1;

// The stop token of the CThread this code runs on; an empty token elsewhere.
std::stop_token CurrentStopToken() noexcept;

// Makes `token` the current one of this thread for the scope's life (CThread's entry uses it;
// tests may use it to run a wait as if on a stopped worker).
class ScopedStopToken {
public:
    explicit ScopedStopToken(std::stop_token token) noexcept;
    ~ScopedStopToken();
    ScopedStopToken(const ScopedStopToken&) = delete;
    ScopedStopToken& operator=(const ScopedStopToken&) = delete;

private:
    std::stop_token previous_;
};

// Waits on `changed` (lock held on entry and on return) until ready() holds, the deadline has
// passed (nullopt: no limit) or the current worker is being stopped. Returns ready().
//
// Built on std::condition_variable rather than condition_variable_any, whose stop-token waits
// cost twice as much per wake-up: the stop request is turned into a notify by a stop_callback
// that takes the same mutex, so it cannot slip in between the waiter's last look and its sleep.
template <class Ready>
bool WaitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       std::optional<std::chrono::steady_clock::time_point> deadline, Ready ready) {
    if (ready()) return true;
    const std::stop_token stop = CurrentStopToken();
    struct Wake {
        std::mutex* mutex;
        std::condition_variable* changed;
        void operator()() const noexcept {
            std::lock_guard guard(*mutex);
            changed->notify_all();
        }
    };
    std::optional<std::stop_callback<Wake>> onStop;
    if (stop.stop_possible()) {
        // Registered without the lock: a callback that runs at once (stop already requested)
        // or on another thread needs the mutex.
        lock.unlock();
        onStop.emplace(stop, Wake{lock.mutex(), &changed});
        lock.lock();
    }
    const auto done = [&] { return ready() || stop.stop_requested(); };
    if (deadline) {
        changed.wait_until(lock, *deadline, done);
    } else {
        changed.wait(lock, done);
    }
    if (onStop) {
        // The callback may be running right now, waiting for the mutex: let it finish.
        lock.unlock();
        onStop.reset();
        lock.lock();
    }
    return ready();
}

// The same with a wait in milliseconds (negative: no limit).
template <class Ready>
bool WaitUnlessStopped(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                       int waitMs, Ready ready) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (waitMs >= 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    return WaitUnlessStopped(changed, lock, deadline, ready);
}

}  // namespace q5
