// A periodic timer served by its own worker thread.
//
// It behaves like a synchronisation timer: SetTimer fires the first period at once and then every
// period on the timer's thread; periods that elapse while the callback still runs are served once
// after it returns (they do not pile up), and the cadence stays on the original grid. Once Cancel
// has returned, no callback runs until the next SetTimer (Cancel waits for a callback that is
// under way, unless the callback itself calls it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/Thread.h"

namespace q5 {

using TimerCallback = void (*)(void* userData);

class CThreadTimer {
public:
    CThreadTimer();
    virtual ~CThreadTimer();  // Close
    CThreadTimer(const CThreadTimer&) = delete;
    CThreadTimer& operator=(const CThreadTimer&) = delete;

    // Starts the timer thread; 1 when it runs (also when it already did).
    int Open();
    // Arms the timer: callback(userData) at once, then every periodMs (0: only once). 0 when the
    // timer is not open or the period is negative.
    int SetTimer(int periodMs, TimerCallback callback, void* userData);
    void Cancel();
    // Cancel, then ends the timer thread.
    void Close();

    bool IsOpen() const { return thread_.IsRunning(); }
    bool IsArmed() const { return armed_.load(); }

protected:
    // Runs on the timer thread at every period: calls the callback while armed.
    virtual void OnTimer();

private:
    using Clock = std::chrono::steady_clock;
    static int ThreadEntry(void* self);
    int Serve();
    bool OnTimerThread() const;

    CThread thread_{"q5-timer"};
    std::mutex mutex_;
    std::condition_variable changed_;
    TimerCallback callback_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<bool> armed_{false};
    bool stop_ = false;
    bool inCallback_ = false;
    unsigned generation_ = 0;  // changes at every SetTimer/Cancel so the thread re-plans
    Clock::time_point due_;
    Clock::duration period_{};
    std::atomic<int> threadId_{-1};
};

}  // namespace q5
