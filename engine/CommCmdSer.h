// The channel over a serial port, and the simulated unit; owns the frame parser.
//
// Interface strings: "COM" + a port number ("COM3"; SerialPorts.h gives the numbering) or
// "COM" + a device path ("COM/dev/pts/4", for pseudo-terminals and udev links); "SIM" for the
// simulated unit, which opens nothing and refuses every command.
#pragma once

#include "comm/SerMt.h"
#include "engine/CommCmdBase.h"
#include "protocol/Frame.h"

namespace q5 {

constexpr int kSerialBaud = 38400;
constexpr int kSerialReplyTimeoutMs = 100;
constexpr int kSimulatedReplyTimeoutMs = 200;

class CCommCmdSer : public CCommCmdBase {
public:
    CCommCmdSer();
    ~CCommCmdSer() override;

    int Connect(std::u16string_view interfaceName, const void* connectArgument, std::uint8_t* out,
                int outSize, WindowHandle notifyWindow) override;
    int ParseByte(std::uint8_t* out, std::uint8_t b) override;
    int Disconnect() override;
    int FrameLength(const std::uint8_t* frame) override;
    int WriteFrame(const std::uint8_t* bytes, int length, int waitMs) override;
    void FillPortCombo(std::vector<std::string>& entries, std::string_view extra) override;
    ISetRecQueuePtr* GetTransport() override;
    int SetDevice(const UsbMatchRecord* record) override;
    int EnumerateDevices() override;

    // The channel's own serial transport (tests and diagnostics).
    CSerMt& SerialTransport() { return serial_; }

private:
    int ConnectSerial(std::u16string_view interfaceName, std::uint8_t* out, int outSize,
                      WindowHandle notifyWindow);
    int ConnectSimulated(std::u16string_view interfaceName, WindowHandle notifyWindow);

    CSerMt serial_;
    FrameParser parser_;
};

}  // namespace q5
