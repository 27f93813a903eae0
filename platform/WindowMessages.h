// Posted window messages: the engine's way of telling a window something without waiting for it.
//
// Windows register a target and get a handle. Posting to a handle that is not (or no longer)
// registered does nothing and returns false, so a worker thread never writes into a window that
// has gone. Delivery happens on the posting thread; a target must only queue the message (the Qt
// windows turn it into a queued event for the UI thread). Unregistering waits for a delivery that
// is under way, so a target is never called after UnregisterWindow returns.
#pragma once

#include <cstdint>

namespace q5 {

using WindowHandle = std::uintptr_t;  // 0: no window
constexpr WindowHandle kNoWindow = 0;

constexpr std::uint32_t kMsgUser = 0x0400;
constexpr std::uint32_t kMsgChangeNotice = kMsgUser + 104;  // 1128
constexpr std::uint32_t kMsgNoReply = kMsgUser + 105;       // 1129
constexpr std::uint32_t kMsgReportReady = kMsgUser + 106;   // 1130
constexpr std::uintptr_t kWriteFailed = kMsgUser + 100;     // 1124, wParam of a change notice
constexpr std::uint32_t kMsgDeviceChange = 0x0219;
constexpr std::uintptr_t kDeviceRemoveComplete = 0x8004;    // wParam of a device change

class IMessageTarget {
public:
    virtual void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam,
                                 std::intptr_t lParam) = 0;

protected:
    ~IMessageTarget() = default;
};

WindowHandle RegisterWindow(IMessageTarget* target);
void UnregisterWindow(WindowHandle window);
bool IsWindowAlive(WindowHandle window);
bool PostWindowMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam);

}  // namespace q5
