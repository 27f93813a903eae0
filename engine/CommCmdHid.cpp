/*
 * Adds a USB HID link to the serial channel: Connect sends interface names starting with "USB" to
 * ConnectUsb and all others to the serial and simulated connect. Once the interface kind is USB,
 * direct reads, frame writes, device selection, enumeration and GetTransport go to usb_. Under any
 * other kind each of them falls back to CCommCmdSer. ConnectUsb starts the engine, checks the
 * match and the device count, sets timeouts and queues, opens the device, then identifies and logs
 * in, and disconnects on any failure.
 */
#include "engine/CommCmdHid.h"

#include <algorithm>
#include <cstring>

#include "comm/CommResult.h"
#include "protocol/Commands.h"

namespace q5 {
namespace {
// The zero report-ID byte, the frame and zero fill.
constexpr int kReportBuffer = 256;
}  // namespace

CCommCmdHid::CCommCmdHid(std::shared_ptr<IHidBackend> hidBackend)
    : usb_(nullptr, std::move(hidBackend)) {
    // USB input goes into the same raw queue that the serial constructor gives serial_.
    usb_.SetRecQueuePtr(&RawQueue());
}

CCommCmdHid::~CCommCmdHid() {
    // The serial destructor runs its own Disconnect again later, so a second Disconnect must be
    // harmless.
    CCommCmdHid::Disconnect();
}

int CCommCmdHid::Connect(std::u16string_view interfaceName, const void* connectArgument,
                         std::uint8_t* out, int outSize, WindowHandle notifyWindow) {
    if (HasPrefix(interfaceName, u"USB")) {
        return ConnectUsb(interfaceName, static_cast<const UsbMatchRecord*>(connectArgument), out,
                          outSize, notifyWindow);
    }
    return CCommCmdSer::Connect(interfaceName, connectArgument, out, outSize, notifyWindow);
}

int CCommCmdHid::ConnectUsb(std::u16string_view interfaceName, const UsbMatchRecord* match,
                            std::uint8_t* out, int outSize, WindowHandle notifyWindow) {
    // Without its threads the handshake below could never end.
    if (CCommCmdBase::Connect(interfaceName, nullptr, nullptr, 0, notifyWindow) != kConnectOk) {
        return kConnectEngineFailed;
    }
    if (match == nullptr) {
        Disconnect();
        return kConnectBadInterface;
    }
    KeepConnectArgument(match, sizeof *match);
    usb_.SetMatch(*match);
    if (usb_.DeviceCount() == 0) {
        Disconnect();
        return kConnectOpenFailed;
    }
    SetDefaultReplyTimeout(kUsbReplyTimeoutMs);
    SetupQueues(kElementSizeDefault);
    SetNotifyWindow(notifyWindow);
    // Index 0 is the first matching device.
    const int opened = usb_.OpenDevice(0);
    if (opened != 0) {
        Disconnect();
        return opened == kCommErrAccessDenied ? kConnectBusy : kConnectOpenFailed;
    }
    // Set before Identify, because WriteFrame routes to usb_ only while the kind is USB.
    SetInterfaceKind(kInterfaceUsb);
    if (!Identify(kWaitForever, out, outSize)) {
        Disconnect();
        return kConnectNoAnswer;
    }
    // Unlike the serial link, USB also logs in, waiting up to 1000 ms.
    if (!Login(kLoginModeUsb, kLoginWaitMs)) {
        Disconnect();
        return kConnectLoginRefused;
    }
    return kConnectOk;
}

int CCommCmdHid::Disconnect() {
    usb_.Close();
    return CCommCmdSer::Disconnect();
}

int CCommCmdHid::ReadDirect(std::uint8_t* buffer, int capacity, int waitMs) {
    if (InterfaceKindNow() != kInterfaceUsb || buffer == nullptr || capacity <= 0) return 0;
    return static_cast<int>(
        usb_.ReceiveQueue().PopInto(buffer, static_cast<unsigned>(capacity), waitMs));
}

int CCommCmdHid::WriteFrame(const std::uint8_t* bytes, int length, int waitMs) {
    if (InterfaceKindNow() != kInterfaceUsb) return CCommCmdSer::WriteFrame(bytes, length, waitMs);
    // Byte 0 of the report is the zero report ID, so a frame may be at most 255 bytes: 255 + 1 =
    // 256 fits, while 256 is refused.
    if (bytes == nullptr || length <= 0 || length + 1 > kReportBuffer) return -1;
    std::uint8_t report[kReportBuffer] = {};
    std::memcpy(report + 1, bytes, static_cast<std::size_t>(length));
    // Sends length + 1 bytes, not the whole buffer; waitMs plays no part on USB.
    return usb_.WriteReport(report, length + 1);
}

void CCommCmdHid::RefreshDevices() {
    usb_.Enumerate();
}

WindowHandle CCommCmdHid::SetNotifyWindow(WindowHandle window) {
    if (window != usb_.NotifyWindow()) usb_.SetNotifyWindow(window);
    return CCommCmdSer::SetNotifyWindow(window);
}

ISetRecQueuePtr* CCommCmdHid::GetTransport() {
    if (InterfaceKindNow() == kInterfaceUsb) return &usb_;
    return CCommCmdSer::GetTransport();
}

int CCommCmdHid::SetDevice(const UsbMatchRecord* record) {
    if (record == nullptr) return -1;
    if (InterfaceKindNow() == kInterfaceUsb) {
        usb_.SetMatch(*record);
        return 1;
    }
    return CCommCmdSer::SetDevice(record);
}

int CCommCmdHid::EnumerateDevices() {
    if (InterfaceKindNow() == kInterfaceUsb) {
        usb_.Enumerate();
        return usb_.DeviceCount();
    }
    return CCommCmdSer::EnumerateDevices();
}

}  // namespace q5
