/*
 * Routes the channel's transport operations either to the network socket or to the USB and serial
 * base class, chosen by the interface kind set while connecting. ConnectNetwork starts the engine,
 * sets up network-sized queues, opens the socket to the address given through SetNetworkAddress,
 * then runs identify and login. Each failure after the engine has started goes through Disconnect,
 * which closes the socket before the base class stops the threads. The socket pushes what it
 * receives into the raw queue, wired once in the constructor.
 */
#include "engine/CommCmdAll.h"

#include <sys/socket.h>

#include <string>

#include "platform/CodePage.h"
#include "protocol/Commands.h"

namespace q5 {

CCommCmdAll::CCommCmdAll(std::shared_ptr<IHidBackend> hidBackend)
    : CCommCmdHid(std::move(hidBackend)) {
    // From construction on, the socket's received bytes go to the raw queue that the receiver
    // thread parses, whatever interface is current.
    network_.SetRecQueuePtr(&RawQueue());
    // An empty password leaves the login code all zero.
    SetLoginCode(std::u16string_view());
}

CCommCmdAll::~CCommCmdAll() {
    // Qualified, so this class's Disconnect runs and closes the socket before the engine stops.
    CCommCmdAll::Disconnect();
}

void CCommCmdAll::SetNetworkAddress(const std::array<std::uint8_t, 4>& address,
                                    std::uint16_t port) {
    address_ = address;
    port_ = port;
}

int CCommCmdAll::Connect(std::u16string_view interfaceName, const void* connectArgument,
                         std::uint8_t* out, int outSize, WindowHandle notifyWindow) {
    // Only names starting with "TCP", case-sensitive, take the network path; the connect argument
    // is then read as a zero-terminated char16_t password.
    if (HasPrefix(interfaceName, u"TCP")) {
        return ConnectNetwork(interfaceName, static_cast<const char16_t*>(connectArgument), out,
                              outSize, notifyWindow);
    }
    return CCommCmdHid::Connect(interfaceName, connectArgument, out, outSize, notifyWindow);
}

int CCommCmdAll::ConnectNetwork(std::u16string_view interfaceName, const char16_t* password,
                                std::uint8_t* out, int outSize, WindowHandle notifyWindow) {
    // Used by the sender for every code without a reply timeout of its own; Disconnect puts back
    // 2000 ms.
    SetDefaultReplyTimeout(kNetworkReplyTimeoutMs);
    // Without its threads the handshake below could never end.
    if (CCommCmdBase::Connect(interfaceName, nullptr, nullptr, 0, notifyWindow) != kConnectOk) {
        return kConnectEngineFailed;
    }
    // A null password counts as empty text.
    const std::u16string_view text = password != nullptr ? password : u"";
    // Kept as raw UTF-16 bytes: a 4-character password keeps 8 bytes.
    KeepConnectArgument(text.data(), text.size() * sizeof(char16_t));
    SetupQueues(kElementSizeNetwork);
    network_.SetOwnerWindow(notifyWindow);
    SetInterfaceKind(kInterfaceNetwork);

    const std::string host = std::to_string(address_[0]) + "." + std::to_string(address_[1]) + "." +
                             std::to_string(address_[2]) + "." + std::to_string(address_[3]);
    const std::string port = std::to_string(port_);
    // Port 0 (what a state file that never had an address holds) reaches no unit; the socket
    // layer would take it all the same and the handshake would time out instead.
    if (port_ == 0 || !network_.ConnectTo(host.c_str(), port.c_str())) {
        Disconnect();
        return kConnectOpenFailed;
    }
    const int one = 1;
    // The socket sends without routing and may reuse its local address.
    setsockopt(network_.GetSocket(), SOL_SOCKET, SO_DONTROUTE, &one, sizeof one);
    setsockopt(network_.GetSocket(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    bool answered = false;
    // At most three identify tries of 2 s each, about 6 s before kConnectNoAnswer.
    for (int attempt = 0; attempt < kNetworkIdentifyTries && !answered; ++attempt) {
        answered = Identify(kNetworkIdentifyWaitMs, out, outSize);
    }
    if (!answered) {
        Disconnect();
        return kConnectNoAnswer;
    }
    // On this link the code is the first 6 bytes of the password's UTF-8 form.
    const std::string utf8 = ToUtf8(text);
    // Unlike SetLoginCode, the byte count is not cut to the character count: "äb" is 3 UTF-8 bytes
    // in 2 characters, so SetLoginCode would keep 2 bytes and this keeps 3, up to 6.
    SetLoginCodeBytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    if (!Login(kLoginModeNetwork, kLoginWaitMs)) {
        Disconnect();
        return kConnectLoginRefused;
    }
    return kConnectOk;
}

int CCommCmdAll::Disconnect() {
    network_.Close();
    return CCommCmdHid::Disconnect();
}

int CCommCmdAll::ReadDirect(std::uint8_t* buffer, int capacity, int waitMs) {
    // Over the network no chunk is kept aside for ReadDirect; everything goes to the raw queue.
    if (InterfaceKindNow() == kInterfaceNetwork) return 0;
    return CCommCmdHid::ReadDirect(buffer, capacity, waitMs);
}

int CCommCmdAll::WriteFrame(const std::uint8_t* bytes, int length, int waitMs) {
    if (InterfaceKindNow() == kInterfaceNetwork) return network_.Write(bytes, length, waitMs);
    return CCommCmdHid::WriteFrame(bytes, length, waitMs);
}

ISetRecQueuePtr* CCommCmdAll::GetTransport() {
    if (InterfaceKindNow() == kInterfaceNetwork) return &network_;
    return CCommCmdHid::GetTransport();
}

int CCommCmdAll::SetDevice(const UsbMatchRecord* record) {
    if (record == nullptr) return -1;
    // On the network a non-null record is accepted with 1 but not used; null is refused with -1 on
    // every interface.
    if (InterfaceKindNow() == kInterfaceNetwork) return 1;
    return CCommCmdHid::SetDevice(record);
}

int CCommCmdAll::EnumerateDevices() {
    if (InterfaceKindNow() == kInterfaceNetwork) return 0;
    return CCommCmdHid::EnumerateDevices();
}

}  // namespace q5
