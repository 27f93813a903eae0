/*
 * Runs one worker per CThread: Start spawns Entry, which names the thread, records its kernel id,
 * raises begun_, makes the stop token current, runs the routine or Run, then raises ended_. Start
 * and Stop serialise on control_ and meet Entry through stateMutex_ and stateChanged_. Priorities
 * become nice values applied with setpriority to the kernel thread id.
 */
#include "engine/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "engine/Event.h"
#include "engine/WorkerStop.h"

namespace q5 {
namespace {

// Lower nice means higher priority, so kPriorityHighest maps to -10; any unknown value maps to 0.
int NiceFor(int priority) {
    switch (priority) {
        case kPriorityLowest:
            return 10;
        case kPriorityBelowNormal:
            return 5;
        case kPriorityAboveNormal:
            return -5;
        case kPriorityHighest:
            return -10;
        default:
            return 0;
    }
}

// 1 on success; 0 when no thread exists (tid -1) or setpriority refuses, for instance raising
// priority without privilege.
int SetNice(int tid, int priority) {
    if (tid < 0) return 0;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0 ? 1 : 0;
}

}  // namespace

CThread::CThread(ThreadRoutine routine, void* parameter)
    : routine_(routine), parameter_(parameter) {}

CThread::CThread(const char* name) : name_(name ? name : "") {}

CThread::~CThread() {
    // Stop joins even after its bound runs out, so destruction waits until the routine has
    // returned.
    Stop(1000);
}

int CThread::SetRoutine(ThreadRoutine routine, void* parameter) {
    if (IsRunning() || routine_ != nullptr) return 0;
    routine_ = routine;
    parameter_ = parameter;
    return 1;
}

bool CThread::IsRunning() const {
    std::lock_guard lock(stateMutex_);
    return begun_ && !ended_ && running_.load();
}

int CThread::Start(int priority, ThreadRoutine routine, void* parameter) {
    std::lock_guard control(control_);
    // A running thread is not restarted: clearing the flag and requesting stop asks it to end, and
    // the next Start collects it.
    if (IsRunning()) {
        running_ = false;
        stopSource_.request_stop();
        return 0;
    }
    // A thread that returned, or was asked to end by a refused Start, is collected first.
    JoinLocked();
    SetRoutine(routine, parameter);
    // Either argument replaces the parameter even when SetRoutine refused, e.g. Start(p, nullptr,
    // obj) keeps the stored routine but passes it obj.
    if (routine != nullptr || parameter != nullptr) parameter_ = parameter;

    // A stop_source stays requested once requested, so each run needs a fresh one.
    stopSource_ = std::stop_source();
    running_ = true;
    {
        std::lock_guard lock(stateMutex_);
        // Cleared before the thread exists so the wait below cannot see the previous run's begun_.
        begun_ = false;
        ended_ = false;
    }
    try {
        thread_ = std::thread(&CThread::Entry, this, priority);
    } catch (const std::system_error&) {
        // Back to the idle state: no thread, ended_ true.
        running_ = false;
        std::lock_guard lock(stateMutex_);
        ended_ = true;
        return 0;
    }
    // The thread records its id before it runs the routine, so ThreadId is valid on return.
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return begun_; });
    return 1;
}

void CThread::Entry(int priority) {
    // Linux thread names hold 15 bytes plus the terminator.
    if (!name_.empty()) pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    const int tid = static_cast<int>(gettid());
    if (priority != kPriorityNormal) SetNice(tid, priority);
    // Stored before begun_ is raised, so Start's caller sees a valid id.
    threadId_ = tid;
    {
        std::lock_guard lock(stateMutex_);
        begun_ = true;
    }
    stateChanged_.notify_all();

    {
        // The token is current only while the routine runs and is restored before ended_ is
        // raised.
        ScopedStopToken stop(stopSource_.get_token());
        if (routine_ != nullptr) {
            routine_(parameter_);
        } else {
            Run();
        }
    }

    {
        std::lock_guard lock(stateMutex_);
        ended_ = true;
    }
    stateChanged_.notify_all();
}

int CThread::Stop(int timeoutMs) {
    std::lock_guard control(control_);
    // No thread to end: only the stored state is cleared.
    if (!thread_.joinable()) {
        parameter_ = nullptr;
        routine_ = nullptr;
        threadId_ = -1;
        running_ = false;
        return 1;
    }
    threadId_ = -1;
    running_ = false;
    stopSource_.request_stop();
    // Joining the calling thread itself would fail, so it is left for a later collector.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // A routine stopping its own thread: it ends when it returns; a later Start, Stop or
        // the destructor collects it.
        return 1;
    }
    bool inTime = true;
    // A negative bound skips the timed wait; the join below then waits without limit.
    if (timeoutMs >= 0) {
        std::unique_lock lock(stateMutex_);
        inTime = stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [this] { return ended_; });
    }
    // Joined even when late, so Stop returns only after the thread is gone; 0 only reports the
    // lateness.
    JoinLocked();
    parameter_ = nullptr;
    routine_ = nullptr;
    return inTime ? 1 : 0;
}

void CThread::JoinLocked() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int CThread::SetPriority(int priority) {
    return SetNice(threadId_.load(), priority);
}

int CThread::Run() {
    // Wakes at once on Stop instead of finishing its 100 ms turn.
    Event never(Event::kManualReset);
    while (ShouldRun()) {
        if (CurrentStopToken().stop_requested()) break;
        never.Wait(100);
    }
    return 0;
}

}  // namespace q5
