// A window stand-in that records what the channel posts to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
    ~RecordingWindow() { UnregisterWindow(handle_); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    WindowHandle Handle() const { return handle_; }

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

    int Count(std::uint32_t msg, std::uintptr_t wParam) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& m : messages_) n += m.msg == msg && m.wParam == wParam ? 1 : 0;
        return n;
    }

    // Waits until at least `n` messages (msg, wParam) have come, up to `bound`.
    bool WaitFor(std::uint32_t msg, std::uintptr_t wParam, int n = 1,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] {
            int seen = 0;
            for (const auto& m : messages_) seen += m.msg == msg && m.wParam == wParam ? 1 : 0;
            return seen >= n;
        });
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<PostedMessage> messages_;
    WindowHandle handle_;
};

}  // namespace q5::test
