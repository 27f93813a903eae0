/*
 * Checks the registry of window handles that delivers posted messages to IMessageTarget objects.
 * Posting reaches only registered, live handles, and handles are never given out twice.
 * UnregisterWindow does not return while a delivery to that window is still running. Recorder
 * counts deliveries and can be made to block inside one or to unregister itself from it.
 */
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/WaitFor.h"

namespace q5 {
namespace {

using test::WaitFor;

// While `block` is set a delivery spins; `inside` is set on entry and `done` last, so another
// thread can tell a delivery in progress from a finished one.
struct Recorder : IMessageTarget {
    std::atomic<int> calls{0};
    std::atomic<std::uint32_t> lastMsg{0};
    std::atomic<std::uintptr_t> lastWParam{0};
    std::atomic<bool> block{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    WindowHandle unregisterSelf = kNoWindow;

    void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) override {
        inside = true;
        while (block) std::this_thread::yield();
        lastMsg = msg;
        lastWParam = wParam;
        ++calls;
        if (unregisterSelf != kNoWindow) UnregisterWindow(unregisterSelf);
        done = true;
    }
};

TEST(WindowMessages, PostsOnlyToLiveWindows) {
    Recorder target;
    EXPECT_FALSE(PostWindowMessage(kNoWindow, kMsgReportReady, 0, 0));
    const WindowHandle window = RegisterWindow(&target);
    ASSERT_NE(window, kNoWindow);
    EXPECT_TRUE(IsWindowAlive(window));
    EXPECT_TRUE(PostWindowMessage(window, kMsgChangeNotice, 128, 0));
    // Delivery happens within PostWindowMessage, since the count is already 1 when the call
    // returns.
    EXPECT_EQ(target.calls.load(), 1);
    EXPECT_EQ(target.lastMsg.load(), kMsgChangeNotice);
    EXPECT_EQ(target.lastWParam.load(), 128u);

    UnregisterWindow(window);
    EXPECT_FALSE(IsWindowAlive(window));
    EXPECT_FALSE(PostWindowMessage(window, kMsgNoReply, 0x70, 0));
    EXPECT_EQ(target.calls.load(), 1);

    // A handle is never given out again, so the old one stays dead.
    Recorder other;
    const WindowHandle next = RegisterWindow(&other);
    EXPECT_NE(next, window);
    EXPECT_FALSE(PostWindowMessage(window, kMsgNoReply, 0, 0));
    EXPECT_EQ(other.calls.load(), 0);
    UnregisterWindow(next);
    UnregisterWindow(next);  // twice is harmless
    // Registering null is refused with kNoWindow.
    EXPECT_EQ(RegisterWindow(nullptr), kNoWindow);
}

TEST(WindowMessages, UnregisterWaitsForADeliveryUnderWay) {
    Recorder target;
    target.block = true;
    const WindowHandle window = RegisterWindow(&target);
    std::thread poster([&] { PostWindowMessage(window, kMsgReportReady, 0, 0); });
    // The poster is now stuck inside the delivery, keeping it open.
    ASSERT_TRUE(WaitFor([&] { return target.inside.load(); }));

    std::atomic<bool> doneWhenReturned{false};
    std::atomic<bool> returned{false};
    std::thread closer([&] {
        UnregisterWindow(window);
        doneWhenReturned = target.done.load();
        returned = true;
    });
    // Once the handle is dead the closer is inside UnregisterWindow, waiting for the delivery.
    ASSERT_TRUE(WaitFor([&] { return !IsWindowAlive(window); }));
    // The handle is already dead, but the closer has not returned while the delivery is blocked.
    EXPECT_FALSE(returned.load());
    target.block = false;
    closer.join();
    poster.join();
    // done was already true when UnregisterWindow returned, so it waited for the delivery to
    // finish.
    EXPECT_TRUE(doneWhenReturned.load());
}

TEST(WindowMessages, ATargetMayUnregisterItselfWhileDelivering) {
    Recorder target;
    const WindowHandle window = RegisterWindow(&target);
    target.unregisterSelf = window;
    // The post still returns true, so unregistering from inside its own delivery does not wait on
    // itself.
    EXPECT_TRUE(PostWindowMessage(window, kMsgReportReady, 0, 0));
    EXPECT_FALSE(IsWindowAlive(window));
}

}  // namespace
}  // namespace q5
