// The channel over USB HID (interface string "USB"), on top of the serial channel.
//
// Connect takes the match record that names the unit (UsbMatchRecord.h), opens the first
// matching device, registers the notify window for device-change notices, and runs identify
// and login (mode 0, the code given to SetLoginCode).
#pragma once

#include <memory>

#include "comm/UsbHidMt.h"
#include "engine/CommCmdSer.h"

namespace q5 {

constexpr int kUsbReplyTimeoutMs = 2000;
constexpr int kLoginWaitMs = 1000;

class CCommCmdHid : public CCommCmdSer {
public:
    // Null backend: hidapi. Tests hand in a scripted device.
    explicit CCommCmdHid(std::shared_ptr<IHidBackend> hidBackend = nullptr);
    ~CCommCmdHid() override;

    int Connect(std::u16string_view interfaceName, const void* connectArgument, std::uint8_t* out,
                int outSize, WindowHandle notifyWindow) override;
    int Disconnect() override;
    int ReadDirect(std::uint8_t* buffer, int capacity, int waitMs) override;
    int WriteFrame(const std::uint8_t* bytes, int length, int waitMs) override;
    void RefreshDevices() override;
    WindowHandle SetNotifyWindow(WindowHandle window) override;
    ISetRecQueuePtr* GetTransport() override;
    int SetDevice(const UsbMatchRecord* record) override;
    int EnumerateDevices() override;

    CUsbHidMt& UsbTransport() { return usb_; }

private:
    int ConnectUsb(std::u16string_view interfaceName, const UsbMatchRecord* match,
                   std::uint8_t* out, int outSize, WindowHandle notifyWindow);

    CUsbHidMt usb_;
};

}  // namespace q5
