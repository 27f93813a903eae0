#include "engine/ThreadTimer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "engine/Event.h"
#include "engine/WaitFor.h"

namespace q5 {
namespace {

using Clock = std::chrono::steady_clock;
using test::MsSince;
using test::WaitFor;

struct Recorder {
    std::mutex mutex;
    std::vector<Clock::time_point> calls;
    std::atomic<int> count{0};
    std::atomic<int> tid{0};
    Event release{Event::kManualReset, true};  // set: callbacks return at once
    CThreadTimer* cancelFromCallback = nullptr;

    static void Callback(void* p) {
        auto* r = static_cast<Recorder*>(p);
        r->tid = static_cast<int>(gettid());
        {
            std::lock_guard lock(r->mutex);
            r->calls.push_back(Clock::now());
        }
        r->release.Wait(10000);
        if (r->cancelFromCallback) r->cancelFromCallback->Cancel();
        ++r->count;
    }
    long long GapMs(std::size_t from, std::size_t to) {
        std::lock_guard lock(mutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(calls[to] - calls[from])
            .count();
    }
};

TEST(ThreadTimer, FiresAtOnceThenEveryPeriodOnItsOwnThread) {
    Recorder r;
    CThreadTimer timer;
    EXPECT_EQ(timer.SetTimer(100, Recorder::Callback, &r), 0);  // not open yet
    ASSERT_EQ(timer.Open(), 1);
    EXPECT_EQ(timer.Open(), 1);
    const auto start = Clock::now();
    ASSERT_EQ(timer.SetTimer(100, Recorder::Callback, &r), 1);
    ASSERT_TRUE(WaitFor([&] { return r.count >= 1; }));
    EXPECT_LT(MsSince(start), 1000);  // the first period does not wait
    EXPECT_NE(r.tid.load(), static_cast<int>(gettid()));
    ASSERT_TRUE(WaitFor([&] { return r.count >= 4; }));
    // The fourth call comes no earlier than three periods after arming (small slack for clock
    // rounding), however late the first one ran.
    std::lock_guard lock(r.mutex);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(r.calls[3] - start).count(),
              3 * 100 - 15);
}

TEST(ThreadTimer, NothingFiresAfterCancel) {
    Recorder r;
    CThreadTimer timer;
    ASSERT_EQ(timer.Open(), 1);
    ASSERT_EQ(timer.SetTimer(20, Recorder::Callback, &r), 1);
    ASSERT_TRUE(WaitFor([&] { return r.count >= 2; }));
    timer.Cancel();
    EXPECT_FALSE(timer.IsArmed());
    const int after = r.count;
    // Give the timer several periods in which it must stay quiet.
    EXPECT_FALSE(WaitFor([&] { return r.count != after; }, std::chrono::milliseconds(150)));
    // Armed again, it fires again.
    ASSERT_EQ(timer.SetTimer(20, Recorder::Callback, &r), 1);
    EXPECT_TRUE(WaitFor([&] { return r.count > after; }));
}

TEST(ThreadTimer, CancelFromTheCallbackStopsIt) {
    Recorder r;
    CThreadTimer timer;
    r.cancelFromCallback = &timer;
    ASSERT_EQ(timer.Open(), 1);
    ASSERT_EQ(timer.SetTimer(10, Recorder::Callback, &r), 1);
    ASSERT_TRUE(WaitFor([&] { return r.count >= 1; }));
    EXPECT_FALSE(WaitFor([&] { return r.count > 1; }, std::chrono::milliseconds(100)));
}

// Periods missed while the callback is busy are served once afterwards, not one by one.
TEST(ThreadTimer, MissedPeriodsDoNotPileUp) {
    Recorder r;
    r.release.Reset();
    CThreadTimer timer;
    ASSERT_EQ(timer.Open(), 1);
    ASSERT_EQ(timer.SetTimer(100, Recorder::Callback, &r), 1);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(r.mutex);
        return r.calls.size() == 1;
    }));
    // Hold the first call for at least six periods.
    const auto start = Clock::now();
    WaitFor([&] { return MsSince(start) >= 600; });
    r.release.Set();
    ASSERT_TRUE(WaitFor([&] { return r.count >= 4; }));
    // Call 2 serves the missed periods at once; calls 3 and 4 keep the cadence again, so call 4
    // is at least a period after call 2. If every missed period were served, calls 2 to 4 would
    // come back to back. (Half a period of margin for a stall before call 2 records its time.)
    EXPECT_GE(r.GapMs(1, 3), 50);
}

TEST(ThreadTimer, ZeroPeriodFiresOnce) {
    Recorder r;
    CThreadTimer timer;
    ASSERT_EQ(timer.Open(), 1);
    ASSERT_EQ(timer.SetTimer(0, Recorder::Callback, &r), 1);
    ASSERT_TRUE(WaitFor([&] { return r.count == 1; }));
    EXPECT_FALSE(WaitFor([&] { return r.count > 1; }, std::chrono::milliseconds(100)));
    EXPECT_FALSE(timer.IsArmed());
}

TEST(ThreadTimer, CloseIsBoundedAndFinal) {
    Recorder r;
    CThreadTimer timer;
    ASSERT_EQ(timer.Open(), 1);
    ASSERT_EQ(timer.SetTimer(1000, Recorder::Callback, &r), 1);
    ASSERT_TRUE(WaitFor([&] { return r.count == 1; }));
    const auto start = Clock::now();
    timer.Close();
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_FALSE(timer.IsOpen());
    EXPECT_EQ(timer.SetTimer(10, Recorder::Callback, &r), 0);
    // It can be opened again.
    ASSERT_EQ(timer.Open(), 1);
    ASSERT_EQ(timer.SetTimer(1000, Recorder::Callback, &r), 1);
    EXPECT_TRUE(WaitFor([&] { return r.count == 2; }));
}

}  // namespace
}  // namespace q5
