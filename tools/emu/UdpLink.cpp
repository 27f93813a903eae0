/*
 * Binds a non-blocking IPv4 datagram socket whose datagrams feed UnitLink's reader. Replies go to
 * the sender of the latest datagram, kept in peer_ under peerMutex_ because the reader thread
 * writes it and the writer thread reads it. A change of sender address or port calls NewClient
 * before the bytes are handed on, so that client's frames start from a fresh session and parser.
 */
#include "tools/emu/UdpLink.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace q5::emu {

namespace {

// Larger than any frame; a client never sends more than one frame per datagram.
constexpr std::size_t kDatagramMax = 2048;

}  // namespace

UdpLink::UdpLink(EmulatedUnit& unit, UdpLinkConfig config)
    : UnitLink(unit, "udp", LinkKind::kNetwork, config.faultSeed, config.faults),
      config_(std::move(config)) {}

UdpLink::~UdpLink() {
    Stop();
}

std::string UdpLink::Endpoint() const {
    return config_.address + ":" + std::to_string(boundPort_);
}

int UdpLink::OpenIo() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The range is checked before the port is narrowed to 16 bits for htons.
    if (config_.port < 0 || config_.port > 65535) return -EINVAL;
    addr.sin_port = htons(static_cast<std::uint16_t>(config_.port));
    // Only dotted IPv4 text is accepted; a host name fails with EINVAL.
    if (inet_pton(AF_INET, config_.address.c_str(), &addr.sin_addr) != 1) return -EINVAL;

    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return -errno;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        CloseIo();
        return -err;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // With port 0 the kernel picks the port, and this reads it back so that Port and Endpoint show
    // the real number. The result of getsockname is not checked.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    boundPort_ = ntohs(bound.sin_port);
    return 0;
}

void UdpLink::CloseIo() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool UdpLink::ReadAvailable(Bytes& out) {
    std::uint8_t buf[kDatagramMax];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
        // Not fatal for a datagram socket: a client that went away makes the kernel report an
        // error for an earlier send (ECONNREFUSED); the next client still gets through.
        return errno != EBADF && errno != ENOTSOCK;
    }
    bool newClient = false;
    {
        std::lock_guard lock(peerMutex_);
        // Address and port are compared in network byte order, so no conversion is needed.
        newClient = !hasPeer_ || from.sin_addr.s_addr != peer_.sin_addr.s_addr ||
                    from.sin_port != peer_.sin_port;
        peer_ = from;
        hasPeer_ = true;
    }
    // Runs before out is filled, so the parser reset comes before this datagram is parsed.
    if (newClient) NewClient();
    out.assign(buf, buf + n);
    return true;
}

bool UdpLink::WriteBytes(const Bytes& bytes) {
    sockaddr_in to{};
    {
        std::lock_guard lock(peerMutex_);
        // Until a datagram has arrived there is nobody to send to; the writer then records the
        // item as a failed write.
        if (!hasPeer_) return false;
        to = peer_;
    }
    ssize_t n = sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A short send counts as a failure, as an error does.
    return n == static_cast<ssize_t>(bytes.size());
}

bool UdpLink::HasPeer() const {
    std::lock_guard lock(peerMutex_);
    return hasPeer_;
}

}  // namespace q5::emu
