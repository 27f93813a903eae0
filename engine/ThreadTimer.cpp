/*
 * Serves the timer on its own CThread: Serve sleeps under mutex_ until the next due time or a
 * change, then runs OnTimer with the lock released. SetTimer, Cancel and Close change the shared
 * state under the same mutex and bump generation_ or set stop_, which wakes Serve to re-plan.
 * inCallback_ lets Cancel wait until a callback under way has returned.
 */
#include "engine/ThreadTimer.h"

#include <unistd.h>

#include "engine/WorkerStop.h"

namespace q5 {

CThreadTimer::CThreadTimer() = default;

CThreadTimer::~CThreadTimer() {
    Close();
}

int CThreadTimer::Open() {
    if (thread_.IsRunning()) return 1;
    {
        std::lock_guard lock(mutex_);
        // Clears the stop_ a previous Close left set.
        stop_ = false;
    }
    if (thread_.Start(kPriorityNormal, &CThreadTimer::ThreadEntry, this) != 1) {
        Close();
        return 0;
    }
    return 1;
}

int CThreadTimer::SetTimer(int periodMs, TimerCallback callback, void* userData) {
    if (periodMs < 0 || !thread_.IsRunning()) return 0;
    {
        std::lock_guard lock(mutex_);
        callback_ = callback;
        userData_ = userData;
        period_ = std::chrono::milliseconds(periodMs);
        // Due now, so the first callback runs at once.
        due_ = Clock::now();
        ++generation_;
        armed_ = true;
    }
    changed_.notify_all();
    return 1;
}

void CThreadTimer::Cancel() {
    std::unique_lock lock(mutex_);
    if (!armed_) return;
    armed_ = false;
    ++generation_;
    changed_.notify_all();
    // Waiting on the timer thread itself would never end, since inCallback_ clears only after this
    // callback returns.
    if (!OnTimerThread()) changed_.wait(lock, [this] { return !inCallback_; });
}

void CThreadTimer::Close() {
    Cancel();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // stop_ ends Serve's loop; Stop also raises the stop request and joins.
    thread_.Stop(100);
}

void CThreadTimer::OnTimer() {
    TimerCallback callback;
    void* userData;
    {
        // Checked again here: Cancel may have come between the thread's decision and this call.
        std::lock_guard lock(mutex_);
        if (!armed_ || callback_ == nullptr) return;
        callback = callback_;
        userData = userData_;
    }
    callback(userData);
}

int CThreadTimer::ThreadEntry(void* self) {
    return static_cast<CThreadTimer*>(self)->Serve();
}

bool CThreadTimer::OnTimerThread() const {
    // Compares kernel thread ids; -1 outside Serve never matches.
    return threadId_.load() == static_cast<int>(gettid());
}

int CThreadTimer::Serve() {
    threadId_ = static_cast<int>(gettid());
    const std::stop_token stop = CurrentStopToken();
    std::unique_lock lock(mutex_);
    while (!stop_ && !stop.stop_requested()) {
        // Snapshot of generation_; any SetTimer, Cancel or Close during a wait makes replanned
        // true.
        const unsigned plan = generation_;
        const auto replanned = [&] { return stop_ || generation_ != plan; };
        if (!armed_) {
            WaitUnlessStopped(changed_, lock, std::nullopt, replanned);
            continue;
        }
        if (Clock::now() < due_) {
            WaitUnlessStopped(changed_, lock, due_, replanned);
            continue;
        }
        // The period is due: take it, and plan the next one on the grid after now, so periods
        // missed while busy count as one.
        const auto now = Clock::now();
        const bool once = period_.count() == 0;
        if (once) {
            due_ = Clock::time_point::max();
        } else {
            due_ += period_;
            // Catches up on the grid: period 100, due 1000, now 1350 gives 1100, then 1100 +
            // (250/100 + 1)*100 = 1400, one call for the missed periods.
            if (due_ <= now) due_ += ((now - due_) / period_ + 1) * period_;
        }
        inCallback_ = true;
        lock.unlock();
        OnTimer();
        lock.lock();
        // A one-shot disarms only when no SetTimer or Cancel came during its callback.
        if (once && generation_ == plan) armed_ = false;
        inCallback_ = false;
        // Wakes a Cancel waiting for inCallback_ to clear.
        changed_.notify_all();
    }
    threadId_ = -1;
    return 0;
}

}  // namespace q5
