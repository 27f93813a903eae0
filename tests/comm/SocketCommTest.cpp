// The UDP transport against a peer socket on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/SocketCmdMt.h"
#include "engine/DynQueue.h"
#include "engine/WaitFor.h"
#include "support/RecordingWindow.h"

namespace q5 {
namespace {

using test::MsSince;
using test::RecordingWindow;
using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

// The unit's side: a UDP socket on 127.0.0.1 that answers whoever last wrote to it.
class Peer {
public:
    // Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads it
    // back, so tests never depend on a fixed port.
    Peer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Peer() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Text because ConnectTo takes the service as a string.
    std::string PortText() const { return std::to_string(port_); }

    // One datagram from the transport (empty when none came within the bound).
    Bytes Receive() {
        pollfd fd{fd_, POLLIN, 0};
        // The 10 s bound turns a missing datagram into a failed comparison instead of a hang.
        if (::poll(&fd, 1, 10000) != 1) return {};
        std::uint8_t buffer[2048];
        socklen_t size = sizeof from_;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from_), &size);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
    }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&from_), sizeof from_),
                  static_cast<ssize_t>(bytes.size()));
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
    sockaddr_in from_{};
};

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes bytes(n);
    // Seed plus index, wrapping at 256; seed 3 gives 3, 4, 5 and so on.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    return bytes;
}

Bytes PopMessage(CDynQueue& queue) {
    std::uint8_t buffer[2048];
    // Waits up to 10 s; the result is cut to the n bytes that PopInto reports.
    const unsigned n = queue.PopInto(buffer, sizeof buffer, 10000);
    return Bytes(buffer, buffer + n);
}

class SocketCommTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Queue and owner are set before any ConnectTo, so the receive thread has them from its
        // first datagram.
        link.SetRecQueuePtr(&queue);
        link.SetOwnerWindow(owner.Handle());
    }
    // Connects and lets the peer learn the transport's address.
    void Connect() {
        ASSERT_TRUE(link.ConnectTo("127.0.0.1", peer.PortText().c_str()));
        const Bytes hello = {0xAA, 0x01, 0x10, 0x55};
        // UDP has no handshake: the peer learns the transport's address only from this datagram,
        // and its replies go back there.
        ASSERT_EQ(link.Write(hello.data(), 4, 200), 4);
        ASSERT_EQ(peer.Receive(), hello);
    }

    RecordingWindow owner;
    Peer peer;
    // Elements of 1028 bytes, so each datagram the transport accepts fits one element.
    CDynQueue queue{200, 1028};
    CSocketCmdMt link;
};

TEST_F(SocketCommTest, EachDatagramReachesTheQueueWholeAndStrayOnesAreDroppedNotFatal) {
    Connect();
    // 0 bytes and 300 bytes (longer than the read buffer) are dropped; reading goes on.
    const struct {
        std::size_t size;
        bool arrives;
    } cases[] = {{1, true}, {0, false}, {259, true}, {260, true}, {300, false}, {35, true}};
    std::vector<Bytes> expected;
    for (const auto& c : cases) {
        // Seeding with the size keeps datagrams apart; the seeds of 259 and 260 wrap to 3 and 4.
        const Bytes datagram = Pattern(c.size, static_cast<std::uint8_t>(c.size));
        peer.Send(datagram);
        if (c.arrives) expected.push_back(datagram);
    }
    // Messages pop in send order, and a dropped datagram leaves no gap or empty message.
    for (const Bytes& datagram : expected) EXPECT_EQ(PopMessage(queue), datagram);
    EXPECT_TRUE(link.IsReceiving());
    // Dropped datagrams post nothing to the owner.
    EXPECT_EQ(owner.Count(kMsgSocketEvent), 0);
}

TEST_F(SocketCommTest, ADatagramLongerThanTheQueueElementArrivesInPieces) {
    // Element size 132, so the 259-byte datagram below cannot fit one element.
    CDynQueue small(200, 132);  // the queue keeps the geometry of an earlier serial session
    link.SetRecQueuePtr(&small);
    Connect();
    const Bytes datagram = Pattern(259, 3);
    peer.Send(datagram);
    const Bytes first = PopMessage(small);
    const Bytes second = PopMessage(small);
    // 259 bytes split into 132 and then 127.
    EXPECT_EQ(first.size(), 132u);
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(joined, datagram);
    link.Close();  // the receiver may still be in the queue's Push: it ends before the queue
}

TEST_F(SocketCommTest, AnUnreachablePeerPostsTheDroppedEventAndReadingEnds) {
    Peer gone;
    const std::string port = gone.PortText();
    // Nothing listens on the port now, so the kernel's port-unreachable reply comes back to the
    // connected socket as an error.
    gone.Close();  // nothing listens there now: the kernel answers "port unreachable"
    ASSERT_TRUE(link.ConnectTo("127.0.0.1", port.c_str()));
    const Bytes frame = {0xAA, 0x01, 0x10, 0x55};
    ASSERT_EQ(link.Write(frame.data(), 4, 200), 4);

    ASSERT_TRUE(WaitFor([&] { return owner.Count(kMsgSocketEvent) == 1; }));
    const test::PostedMessage event = owner.Messages().back();
    // wParam carries the event kind and lParam the transport's address, so the owner can tell
    // which link dropped.
    EXPECT_EQ(event.wParam, static_cast<std::uintptr_t>(kSocketEventDropped));
    EXPECT_EQ(event.lParam, reinterpret_cast<std::intptr_t>(&link));
    // The receive thread ends on its own after the error; the socket stays until Close.
    ASSERT_TRUE(WaitFor([&] { return !link.IsReceiving(); }));
    EXPECT_TRUE(link.IsOpen());     // half open until the channel closes it
    EXPECT_TRUE(link.IsStarted());  // the ended thread is cleared by Close
    link.Close();
    EXPECT_FALSE(link.IsStarted());
    // Close posts no second event.
    EXPECT_EQ(owner.Count(kMsgSocketEvent), 1);
}

TEST_F(SocketCommTest, CloseWakesTheReceiveThreadWithoutAnEvent) {
    Connect();
    // A second ConnectTo while connected is refused and leaves the live link intact.
    EXPECT_FALSE(link.ConnectTo("127.0.0.1", peer.PortText().c_str()));  // already connected
    EXPECT_TRUE(link.IsReceiving());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(link.Close());
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_FALSE(link.IsStarted());
    EXPECT_FALSE(link.IsOpen());
    // The socket descriptor reads -1 once closed.
    EXPECT_EQ(link.GetSocket(), -1);
    EXPECT_EQ(owner.Count(kMsgSocketEvent), 0);

    const Bytes frame = {0xAA, 0x01, 0x10, 0x55};
    // After Close, Write returns 0 while Read returns -1.
    EXPECT_EQ(link.Write(frame.data(), 4, 200), 0);
    std::uint8_t buffer[8];
    EXPECT_EQ(link.Read(buffer, sizeof buffer, 0), -1);
    EXPECT_TRUE(link.Close());  // again: nothing to do

    // The same link and peer connect again after Close.
    Connect();  // and the transport can be used again
}

TEST_F(SocketCommTest, ReadAndWriteEdges) {
    Connect();
    // Null data or a zero size returns 0 instead of an error.
    EXPECT_EQ(link.Write(nullptr, 4, 200), 0);
    std::uint8_t buffer[8];
    EXPECT_EQ(link.Read(nullptr, 8, 0), 0);
    EXPECT_EQ(link.Read(buffer, 0, 0), 0);
}

TEST(SocketAddressTest, PortsAreNumbersOrServiceNames) {
    const struct {
        const char* text;
        std::uint16_t port;
    } cases[] = {
        {"8000", 8000}, {"0", 0},     {"65535", 65535},
        {"65536", 0},  // no silent wrap to 0
        {"80x", 80},    {"http", 80}, {"q5-no-such-service", 0},
        {"", 0},
    };
    // Leading digits count, as 80x gives 80; above 65535 gives 0, and other text is looked up as a
    // service name (http gives 80). Null gives 0 too.
    for (const auto& c : cases) EXPECT_EQ(CSocketComm::ParsePort(c.text), c.port) << c.text;
    EXPECT_EQ(CSocketComm::ParsePort(nullptr), 0);
}

TEST(SocketAddressTest, AddressesAreDottedDecimalOrHostNames) {
    const struct {
        const char* text;
        std::uint32_t address;
    } cases[] = {
        {"192.168.1.20", 0xC0A80114u},
        {"127.0.0.1", 0x7F000001u},
        {"255.255.255.255", CSocketComm::kNoAddress},  // the broadcast address, no lookup
        {"localhost", 0x7F000001u},
        {"q5-no-such-host.invalid", CSocketComm::kNoAddress},
        {"", CSocketComm::kNoAddress},
    };
    for (const auto& c : cases) EXPECT_EQ(CSocketComm::ParseAddress(c.text), c.address) << c.text;
    std::string name;
    // GetLocalName fills in this machine's host name.
    EXPECT_TRUE(CSocketComm::GetLocalName(name));
    EXPECT_FALSE(name.empty());
    // A 300-character name yields kNoAddress.
    EXPECT_EQ(CSocketComm::ParseAddress(std::string(300, 'a').c_str()), CSocketComm::kNoAddress);
}

TEST(SocketAddressTest, AnUnresolvableHostDoesNotConnect) {
    CSocketCmdMt link;
    // An unresolvable host fails before a socket or thread exists, so IsOpen and IsStarted both
    // stay false.
    EXPECT_FALSE(link.ConnectTo("q5-no-such-host.invalid", "8000"));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.IsStarted());
}

}  // namespace
}  // namespace q5
