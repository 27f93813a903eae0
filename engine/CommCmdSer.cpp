/*
 * Serial and simulated links on top of the base engine. Connect picks by prefix: "COM" opens a
 * port by number or by device path, "SIM" only starts the engine, and anything else is refused.
 * serial_ feeds the raw queue, and parser_ turns bytes into frames through ParseByte; parser_ is
 * reset on Disconnect once the base has stopped. Frame writes and GetTransport act only while the
 * interface kind is serial.
 */
#include "engine/CommCmdSer.h"

#include <algorithm>

#include "comm/CommResult.h"
#include "comm/SerialPorts.h"
#include "platform/CodePage.h"

namespace q5 {
namespace {
constexpr int kMaxPortEntries = 50;
}

CCommCmdSer::CCommCmdSer() {
    serial_.SetRecQueuePtr(&RawQueue());
}

CCommCmdSer::~CCommCmdSer() {
    CCommCmdSer::Disconnect();
}

int CCommCmdSer::Connect(std::u16string_view interfaceName, const void* connectArgument,
                         std::uint8_t* out, int outSize, WindowHandle notifyWindow) {
    if (HasPrefix(interfaceName, u"COM")) {
        return ConnectSerial(interfaceName, out, outSize, notifyWindow);
    }
    if (HasPrefix(interfaceName, u"SIM")) return ConnectSimulated(interfaceName, notifyWindow);
    (void)connectArgument;
    return kConnectBadInterface;
}

int CCommCmdSer::ConnectSerial(std::u16string_view interfaceName, std::uint8_t* out, int outSize,
                               WindowHandle notifyWindow) {
    // Without its threads the handshake below could never end.
    if (CCommCmdBase::Connect(interfaceName, nullptr, nullptr, 0, notifyWindow) != kConnectOk) {
        return kConnectEngineFailed;
    }
    // Drops "COM": "COM3" leaves "3", and "COM/dev/pts/4" leaves "/dev/pts/4".
    const ComTarget target = ParseComTarget(ToUtf8(interfaceName.substr(3)));
    SetDefaultReplyTimeout(kSerialReplyTimeoutMs);
    SetupQueues(kElementSizeDefault);
    // The engine is already running here, so a target with no positive port and no path stops it
    // again.
    if (target.port <= 0 && target.path.empty()) {
        Disconnect();
        return kConnectBadInterface;
    }
    serial_.SetOwnerWindow(notifyWindow);
    // A path, when present, is opened instead of the port number.
    const int opened = target.path.empty()
                           ? serial_.OpenPort(static_cast<unsigned>(target.port), kSerialBaud)
                           : serial_.OpenPath(target.path, kSerialBaud);
    if (opened != 0) {
        Disconnect();
        // Access denied becomes busy; any other open error becomes open failed.
        return opened == kCommErrAccessDenied ? kConnectBusy : kConnectOpenFailed;
    }
    // Set before Identify, because WriteFrame refuses with -1 under any other kind.
    SetInterfaceKind(kInterfaceSerial);
    // One try, no limit of its own: the sender's three tries bound it. No login on this link.
    if (!Identify(kWaitForever, out, outSize)) {
        Disconnect();
        return kConnectNoAnswer;
    }
    return kConnectOk;
}

int CCommCmdSer::ConnectSimulated(std::u16string_view interfaceName, WindowHandle notifyWindow) {
    // The kind, the 200 ms timeout and the queues are set before the engine starts, not after it
    // as on the serial path.
    SetInterfaceKind(kInterfaceSimulated);
    SetDefaultReplyTimeout(kSimulatedReplyTimeoutMs);
    SetupQueues(kElementSizeDefault);
    const int started = CCommCmdBase::Connect(interfaceName, nullptr, nullptr, 0, notifyWindow);
    // A failed start disconnects, which forgets the interface kind; a successful one keeps it.
    return started;
}

int CCommCmdSer::ParseByte(std::uint8_t* out, std::uint8_t b) {
    return parser_.ParseByte(out, b);
}

int CCommCmdSer::Disconnect() {
    serial_.Close();
    const int stopped = CCommCmdBase::Disconnect();
    // After the receiver has ended, so the parser is never reset under it.
    parser_.Reset();
    return stopped;
}

int CCommCmdSer::FrameLength(const std::uint8_t* frame) {
    // Qualified so the free function is called; unqualified lookup would find this member and
    // recurse.
    return q5::FrameLength(frame);
}

int CCommCmdSer::WriteFrame(const std::uint8_t* bytes, int length, int) {
    if (InterfaceKindNow() != kInterfaceSerial) return -1;
    return serial_.Write(bytes, length);
}

void CCommCmdSer::FillPortCombo(std::vector<std::string>& entries, std::string_view extra) {
    const std::vector<SerialPortInfo> ports = ListSerialPorts();
    const std::size_t n = std::min(ports.size(), static_cast<std::size_t>(kMaxPortEntries));
    for (std::size_t i = 0; i < n; ++i) {
        // Each entry is "COM" plus the port number, the form ConnectSerial parses back; at most 50
        // ports are listed, then extra if it is non-empty.
        entries.push_back("COM" + std::to_string(ports[i].comNumber));
    }
    if (!extra.empty()) entries.emplace_back(extra);
}

ISetRecQueuePtr* CCommCmdSer::GetTransport() {
    return InterfaceKindNow() == kInterfaceSerial ? &serial_ : nullptr;
}

int CCommCmdSer::SetDevice(const UsbMatchRecord* record) {
    return record == nullptr ? -1 : 1;
}

int CCommCmdSer::EnumerateDevices() {
    // Counts every listed port, without the 50-entry cap of FillPortCombo.
    return static_cast<int>(ListSerialPorts().size());
}

}  // namespace q5
