// A registered window that records what is posted to it, for tests on any thread: the transports
// and the channel post their notices to one of these in place of a real window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/WindowMessages.h"

namespace q5::test {

struct PostedMessage {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const PostedMessage&) const = default;
};

class RecordingWindow : public IMessageTarget {
public:
    RecordingWindow() : handle_(RegisterWindow(this)) {}
    ~RecordingWindow() { Close(); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    WindowHandle Handle() const { return handle_; }
    // Unregisters: the handle is dead from now on (it keeps its value, so tests can post to a
    // window that is gone).
    void Close() {
        if (handle_ != kNoWindow) UnregisterWindow(handle_);
    }

    void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({msg, wParam, lParam});
        }
        changed_.notify_all();
    }

    std::vector<PostedMessage> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    // Messages `msg`, whatever their wParam.
    int Count(std::uint32_t msg) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& m : messages_) n += m.msg == msg ? 1 : 0;
        return n;
    }

    int Count(std::uint32_t msg, std::uintptr_t wParam) const {
        std::lock_guard lock(mutex_);
        return CountLocked(msg, wParam);
    }

    // Waits until at least `n` messages (msg, wParam) have come, up to `bound`.
    bool WaitFor(std::uint32_t msg, std::uintptr_t wParam, int n = 1,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return CountLocked(msg, wParam) >= n; });
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

private:
    int CountLocked(std::uint32_t msg, std::uintptr_t wParam) const {
        int n = 0;
        for (const auto& m : messages_) n += m.msg == msg && m.wParam == wParam ? 1 : 0;
        return n;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<PostedMessage> messages_;
    WindowHandle handle_;
};

}  // namespace q5::test
