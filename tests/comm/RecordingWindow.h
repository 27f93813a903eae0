// A registered window that records what is posted to it, for tests on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/WindowMessages.h"

namespace q5::test {

struct PostedMessage {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class RecordingWindow : public IMessageTarget {
public:
    RecordingWindow() : handle_(RegisterWindow(this)) {}
    ~RecordingWindow() { Close(); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    WindowHandle Handle() const { return handle_; }
    // Unregisters: the handle is dead from now on.
    void Close() {
        if (handle_ != kNoWindow) UnregisterWindow(handle_);
    }

    void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({msg, wParam, lParam});
    }

    std::vector<PostedMessage> Messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    int Count(std::uint32_t msg) const {
        int n = 0;
        for (const PostedMessage& m : Messages()) n += m.msg == msg ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PostedMessage> messages_;
    WindowHandle handle_;
};

}  // namespace q5::test
