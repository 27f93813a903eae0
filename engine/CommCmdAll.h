// The channel over the network (interface string "TCP"; the link is a connected UDP socket),
// on top of the USB and serial channel. This is the class the application owns.
//
// The unit's address and port come from the application's state file; hand them in with
// SetNetworkAddress before connecting. Connect takes the password text as its argument: up to
// three identify tries of 2 s each, then login mode 2 with the first 6 bytes of the password's
// UTF-8 form.
#pragma once

#include <array>

#include "comm/SocketCmdMt.h"
#include "engine/CommCmdHid.h"

namespace q5 {

constexpr int kNetworkReplyTimeoutMs = 2000;
constexpr int kNetworkIdentifyTries = 3;
constexpr int kNetworkIdentifyWaitMs = 2000;

class CCommCmdAll : public CCommCmdHid {
public:
    explicit CCommCmdAll(std::shared_ptr<IHidBackend> hidBackend = nullptr);
    ~CCommCmdAll() override;

    // The unit's IPv4 address (four bytes, most significant first) and UDP port.
    void SetNetworkAddress(const std::array<std::uint8_t, 4>& address, std::uint16_t port);

    int Connect(std::u16string_view interfaceName, const void* connectArgument, std::uint8_t* out,
                int outSize, WindowHandle notifyWindow) override;
    int Disconnect() override;
    int ReadDirect(std::uint8_t* buffer, int capacity, int waitMs) override;
    int WriteFrame(const std::uint8_t* bytes, int length, int waitMs) override;
    ISetRecQueuePtr* GetTransport() override;
    int SetDevice(const UsbMatchRecord* record) override;
    int EnumerateDevices() override;

    CSocketCmdMt& NetworkTransport() { return network_; }

private:
    int ConnectNetwork(std::u16string_view interfaceName, const char16_t* password,
                       std::uint8_t* out, int outSize, WindowHandle notifyWindow);

    CSocketCmdMt network_;
    std::array<std::uint8_t, 4> address_{};
    std::uint16_t port_ = 0;
};

}  // namespace q5
