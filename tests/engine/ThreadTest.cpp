/*
 * Tests CThread: Start runs a routine with its parameter on a new system thread and returns 1,
 * Stop asks the worker to end and returns 1 when it ended within the bound or 0 when it ended
 * later, and the destructor stops a running worker. Probe carries what a routine reports back to
 * the test. Workers block in the engine's queue and event waits, which Stop must wake without
 * forcing an end.
 */
#include "engine/Thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "engine/DynQueue.h"
#include "engine/Event.h"
#include "engine/WaitFor.h"

namespace q5 {
namespace {

using std::chrono::steady_clock;
using test::MsSince;
using test::WaitFor;

// thread lets a routine poll ShouldRun; the counters and results are atomic because the worker
// writes them while the test reads.
struct Probe {
    CThread* thread = nullptr;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> tid{0};
    std::atomic<unsigned> popResult{99};
    CDynQueue queue{4, 8};
    Event event{Event::kManualReset};
};

// Loops on the run flag, like the engine's workers.
int LoopWhileRunning(void* p) {
    auto* probe = static_cast<Probe*>(p);
    probe->tid = static_cast<int>(gettid());
    ++probe->started;
    Event idle(Event::kAutoReset);
    while (probe->thread->ShouldRun()) idle.Wait(10);
    ++probe->finished;
    return 0;
}

int BlockInQueuePop(void* p) {
    auto* probe = static_cast<Probe*>(p);
    ++probe->started;
    const std::uint8_t* out = nullptr;
    // The 5000 ms wait is cut short by Stop; popResult then holds 0.
    probe->popResult = probe->queue.Pop(&out, 5000);
    ++probe->finished;
    return 0;
}

int BlockInEventWait(void* p) {
    auto* probe = static_cast<Probe*>(p);
    ++probe->started;
    probe->event.Wait(kWaitForever);
    ++probe->finished;
    return 0;
}

int ReturnAtOnce(void* p) {
    ++static_cast<Probe*>(p)->finished;
    return 0;
}

TEST(Thread, RunsTheRoutineWithItsParameterOnAnotherThread) {
    Probe probe;
    CThread thread;
    probe.thread = &thread;
    ASSERT_EQ(thread.Start(kPriorityNormal, LoopWhileRunning, &probe), 1);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_GT(thread.ThreadId(), 0);
    EXPECT_EQ(thread.Parameter(), &probe);
    ASSERT_TRUE(WaitFor([&] { return probe.started == 1; }));
    EXPECT_EQ(probe.tid.load(), thread.ThreadId());
    EXPECT_NE(probe.tid.load(), static_cast<int>(gettid()));
    EXPECT_EQ(thread.Stop(1000), 1);
    EXPECT_EQ(probe.finished.load(), 1);
    EXPECT_FALSE(thread.IsRunning());
    // After Stop the id reads -1 and the parameter is cleared.
    EXPECT_EQ(thread.ThreadId(), -1);
    EXPECT_EQ(thread.Parameter(), nullptr);
}

TEST(Thread, StartOnARunningThreadFailsAndEndsIt) {
    Probe probe;
    CThread thread;
    probe.thread = &thread;
    ASSERT_EQ(thread.Start(kPriorityNormal, LoopWhileRunning, &probe), 1);
    // Starting a running thread returns 0 and also ends the running worker, which finishes without
    // a Stop.
    EXPECT_EQ(thread.Start(kPriorityNormal, LoopWhileRunning, &probe), 0);
    EXPECT_TRUE(WaitFor([&] { return probe.finished == 1; }));
    EXPECT_FALSE(thread.IsRunning());
    // Started again, it runs once more.
    ASSERT_EQ(thread.Start(kPriorityNormal, LoopWhileRunning, &probe), 1);
    EXPECT_TRUE(WaitFor([&] { return probe.started == 2; }));
    EXPECT_EQ(thread.Stop(1000), 1);
    EXPECT_EQ(probe.finished.load(), 2);
}

// No forced termination: Stop must wake a worker blocked in the engine's waits and return
// within about its bound, with the worker ended.
TEST(Thread, StopWakesAWorkerBlockedInAWait) {
    for (ThreadRoutine routine : {BlockInQueuePop, BlockInEventWait}) {
        Probe probe;
        CThread thread;
        ASSERT_EQ(thread.Start(kPriorityNormal, routine, &probe), 1);
        ASSERT_TRUE(WaitFor([&] { return probe.started == 1; }));
        const auto start = steady_clock::now();
        // Stop(100) returns 1 because the stop request wakes the blocked wait.
        EXPECT_EQ(thread.Stop(100), 1);
        EXPECT_LT(MsSince(start), 2000);
        EXPECT_EQ(probe.finished.load(), 1);
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(Thread, StopReportsAWorkerThatEndedOnlyAfterTheBound) {
    // Static so the captureless lambda, usable as a plain routine, can reach it.
    static std::atomic<bool> release{false};
    release = false;
    CThread thread([](void*) -> int {
        while (!release) std::this_thread::yield();  // ignores every stop request
        return 0;
    });
    ASSERT_EQ(thread.Start(), 1);
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release = true;
    });
    // The worker runs past the 20 ms bound until release is set about 300 ms in, so Stop returns
    // 0.
    EXPECT_EQ(thread.Stop(20), 0);
    EXPECT_FALSE(thread.IsRunning());
    releaser.join();
}

TEST(Thread, DefaultRunLoopsUntilStopped) {
    // Built with a name only, the thread runs the default routine, which loops until stopped.
    CThread thread("worker");
    ASSERT_EQ(thread.Start(), 1);
    EXPECT_TRUE(thread.IsRunning());
    const auto start = steady_clock::now();
    EXPECT_EQ(thread.Stop(100), 1);
    EXPECT_LT(MsSince(start), 2000);
}

// A routine that returned leaves the thread not running, so it can be started again without a
// Stop in between (a connect worker is started once per login).
TEST(Thread, ARoutineThatReturnedCanBeStartedAgain) {
    Probe probe;
    CThread thread;
    ASSERT_EQ(thread.Start(kPriorityNormal, ReturnAtOnce, &probe), 1);
    ASSERT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
    // Once the routine has returned, Start succeeds again without a Stop.
    ASSERT_EQ(thread.Start(kPriorityNormal, ReturnAtOnce, &probe), 1);
    EXPECT_TRUE(WaitFor([&] { return probe.finished == 2; }));
    EXPECT_EQ(thread.Stop(100), 1);
}

TEST(Thread, SetRoutineKeepsAStoredRoutine) {
    Probe first, second;
    CThread thread(ReturnAtOnce, &first);
    // SetRoutine returns 0 while a routine is stored and leaves it in place.
    EXPECT_EQ(thread.SetRoutine(ReturnAtOnce, &second), 0);
    EXPECT_EQ(thread.Stop(100), 1);  // no thread: clears routine and parameter
    EXPECT_EQ(thread.SetRoutine(ReturnAtOnce, &second), 1);
    ASSERT_EQ(thread.Start(), 1);
    EXPECT_TRUE(WaitFor([&] { return second.finished == 1; }));
    // Only the routine set after the Stop ran.
    EXPECT_EQ(first.finished.load(), 0);
}

TEST(Thread, DestructionStopsTheThread) {
    Probe probe;
    {
        CThread thread;
        ASSERT_EQ(thread.Start(kPriorityNormal, BlockInQueuePop, &probe), 1);
        ASSERT_TRUE(WaitFor([&] { return probe.started == 1; }));
    }
    // Leaving the scope stopped the worker blocked in Pop, so it finished before the destructor
    // returned.
    EXPECT_EQ(probe.finished.load(), 1);
}

}  // namespace
}  // namespace q5
