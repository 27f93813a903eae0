// One worker thread with a run flag.
//
// Start creates the thread; the thread calls the stored routine with the stored parameter, or the
// virtual Run when no routine is stored. Stop clears the run flag and waits a bounded time for the
// thread to end. There is no forced termination: Stop also raises the thread's stop request, which
// wakes every Event::Wait and CDynQueue::Pop the worker blocks in (see WorkerStop.h), so a worker
// built on them ends within the bound. A routine that ignores both keeps Stop waiting until it
// returns; Stop then reports 0.
//
// A class that overrides Run must call Stop in its own destructor: by the time ~CThread runs,
// the derived part that Run uses is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace q5 {

using ThreadRoutine = int (*)(void* parameter);

// Scheduling priorities, named as the engine's callers know them. Only normal priority needs no
// privilege; the others map to nice values (raising priority usually needs CAP_SYS_NICE).
enum ThreadPriority {
    kPriorityLowest = -2,
    kPriorityBelowNormal = -1,
    kPriorityNormal = 0,
    kPriorityAboveNormal = 1,
    kPriorityHighest = 2,
};

class CThread {
public:
    explicit CThread(ThreadRoutine routine = nullptr, void* parameter = nullptr);
    // A named worker; the name (at most 15 bytes are kept) shows in debuggers and `top -H`.
    explicit CThread(const char* name);
    virtual ~CThread();  // Stop(1000)
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Stores routine and parameter; 0 (and nothing changes) while the thread runs or when a
    // routine is already stored.
    int SetRoutine(ThreadRoutine routine, void* parameter);

    // 1 when the thread runs. On a running thread: asks it to end and returns 0. The routine
    // given here is used only when none is stored; a given parameter replaces the stored one.
    int Start(int priority = kPriorityNormal, ThreadRoutine routine = nullptr,
              void* parameter = nullptr);

    // Asks the thread to end and waits up to timeoutMs for it. 1 when no thread runs or it ended
    // in time; 0 when it ended only after the bound (Stop then waited for it). Afterwards no
    // thread runs and routine and parameter are cleared. A negative bound waits without limit.
    int Stop(int timeoutMs);

    // The thread exists, has not returned from its routine, and its run flag is set.
    bool IsRunning() const;
    // The run flag; a worker's loop checks it.
    bool ShouldRun() const { return running_.load(std::memory_order_acquire); }
    int SetPriority(int priority);
    // Kernel thread id of the running thread; -1 when none.
    int ThreadId() const { return threadId_.load(); }
    void* Parameter() const { return parameter_; }
    std::stop_token StopToken() const { return stopSource_.get_token(); }

protected:
    // Runs when no routine is stored: loops while the run flag is set, 100 ms per turn.
    virtual int Run();

private:
    void Entry(int priority);
    void JoinLocked();

    std::string name_;
    ThreadRoutine routine_ = nullptr;
    void* parameter_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<int> threadId_{-1};
    std::thread thread_;
    std::stop_source stopSource_{std::nostopstate};

    // Guards Start/Stop against each other; never held while the thread's routine runs code
    // that could call back into this object.
    std::mutex control_;
    // Entry -> Start/Stop: the thread has begun / has returned from its routine.
    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool begun_ = false;
    bool ended_ = true;
};

}  // namespace q5
