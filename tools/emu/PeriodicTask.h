// A thread that runs a task again and again, at intervals the caller chooses, until stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace q5::emu {

class PeriodicTask {
public:
    using Interval = std::function<std::chrono::milliseconds()>;
    using Task = std::function<void()>;

    PeriodicTask() = default;
    ~PeriodicTask() { Stop(); }
    PeriodicTask(const PeriodicTask&) = delete;
    PeriodicTask& operator=(const PeriodicTask&) = delete;

    // Waits interval(), runs task, and so on. A running task is replaced after Stop only.
    void Start(Interval interval, Task task);
    // Returns once the thread has ended (a task under way is finished first).
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace q5::emu
