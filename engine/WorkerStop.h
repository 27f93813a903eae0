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

}  // namespace q5
