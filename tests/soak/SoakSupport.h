// What the soak tests share: run lengths that shrink under the sanitizers, a relay that counts
// the channel's messages on their way to the main window, and a few clocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/WindowMessages.h"

namespace q5::test {

// The sanitizer builds run every test of the suite several times slower; their soak runs are
// shorter so each test stays within its minute on a shared two-core machine.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// A whole number from the environment (Q5_SOAK_COMMANDS and the like), else the fallback.
inline int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != nullptr && *end == '\0' && value > 0 && value < 10'000'000
               ? static_cast<int>(value)
               : fallback;
}

// The full run length, or its sanitizer share; the environment variable wins over both.
inline int RunLength(const char* envName, int full, int sanitized) {
    return EnvInt(envName, kSanitizedBuild ? sanitized : full);
}

using SteadyClock = std::chrono::steady_clock;

inline double MsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double ElapsedMs(SteadyClock::time_point from) {
    return MsBetween(from, SteadyClock::now());
}

// Stands between the channel and the window it reports to: counts every message by (message,
// wParam) on the posting thread, then posts it on to the window, so the window handles it as
// if the channel had posted it directly. A count taken after a synchronous send has returned
// already holds that send's messages: the sender posts before it completes the command.
class MessageRelay : public IMessageTarget {
public:
    explicit MessageRelay(WindowHandle forwardTo)
        : forwardTo_(forwardTo), handle_(RegisterWindow(this)) {}
    ~MessageRelay() { UnregisterWindow(handle_); }
    MessageRelay(const MessageRelay&) = delete;
    MessageRelay& operator=(const MessageRelay&) = delete;

    WindowHandle Handle() const { return handle_; }

    void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        {
            std::lock_guard lock(mutex_);
            ++counts_[{msg, wParam}];
        }
        PostWindowMessage(forwardTo_, msg, wParam, lParam);
    }

    int Count(std::uint32_t msg, std::uintptr_t wParam) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find({msg, wParam});
        return it == counts_.end() ? 0 : it->second;
    }
    int Count(std::uint32_t msg) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [key, count] : counts_) n += key.first == msg ? count : 0;
        return n;
    }

private:
    WindowHandle forwardTo_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::uint32_t, std::uintptr_t>, int> counts_;
    WindowHandle handle_;
};

}  // namespace q5::test
