/*
 * Runs task on one thread and sleeps interval() before each run on a condition variable, which
 * Stop signals so that a wait ends early.
 */
#include "tools/emu/PeriodicTask.h"

namespace q5::emu {

void PeriodicTask::Start(Interval interval, Task task) {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this, interval = std::move(interval), task = std::move(task)] {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            auto due = std::chrono::steady_clock::now() + interval();
            // A true result means stop_ was set, so a Stop during the wait skips the task.
            if (wake_.wait_until(lock, due, [this] { return stop_; })) break;
            // The lock is released while the task runs, so Stop can set stop_ in the meantime.
            lock.unlock();
            task();
            lock.lock();
        }
    });
}

void PeriodicTask::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace q5::emu
