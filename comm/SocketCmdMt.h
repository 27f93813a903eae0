// The UDP transport as the command channel uses it: every datagram goes to the channel's queue,
// and connection events are posted to an owner window.
#pragma once

#include <cstdint>

#include "comm/SetRecQueuePtr.h"
#include "comm/SocketComm.h"
#include "platform/WindowMessages.h"

namespace q5 {

// Posted to the owner window: wParam = event code (kSocketEventDropped), lParam = the transport.
constexpr std::uint32_t kMsgSocketEvent = 0x8000 + 0x1234;  // 37428

class CSocketCmdMt : public CSocketComm, public ISetRecQueuePtr {
public:
    CSocketCmdMt() = default;
    ~CSocketCmdMt() override;

    void SetOwnerWindow(WindowHandle window) { owner_.store(window); }
    WindowHandle OwnerWindow() const { return owner_.load(); }

protected:
    // Pushes the datagram onto the receive queue (in pieces of its element size when longer).
    void OnReceive(const std::uint8_t* bytes, int count) override;
    // Posts kMsgSocketEvent (code, this) to the owner window when it is alive.
    void OnEvent(int code, const sockaddr_in& peer) override;

private:
    std::atomic<WindowHandle> owner_{kNoWindow};
};

}  // namespace q5
