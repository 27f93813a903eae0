/*
 * A fake unit on a loopback UDP socket. A background thread polls the socket and an eventfd, takes
 * each received datagram's sender as the peer, passes the datagram to the responder and keeps the
 * replies in a list sorted by due time, sending each one once it is due. Send writes to that last
 * peer under peerMutex_, so a test can also push datagrams of its own. Frame builds start, length,
 * payload and trailer bytes, and AnswerLikeTheUnit answers commands from a settings image.
 */
#include "soak/RawUdpUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "protocol/Commands.h"
#include "protocol/Frame.h"

namespace q5::test {

RawUdpUnit::RawUdpUnit(Responder responder) : responder_(std::move(responder)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 lets the system pick a free port, which getsockname reads back. On any failure fd_
    // becomes -1 and no thread starts.
    if (fd_ < 0 || wake_ < 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

RawUdpUnit::~RawUdpUnit() {
    // Writing to the eventfd wakes poll in Loop, which then returns. Joining before the
    // descriptors are closed keeps the thread from polling a closed one.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
}

bool RawUdpUnit::Send(const Datagram& datagram) {
    std::lock_guard lock(peerMutex_);
    // Until a datagram has arrived there is no peer, so nothing is sent.
    if (!hasPeer_) return false;
    const bool sent =
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(peer_),
                 sizeof(sockaddr_in)) == static_cast<ssize_t>(datagram.size());
    sent_ += sent ? 1 : 0;
    return sent;
}

// pending_ is sorted by due time, so the loop can stop at the first entry not yet due.
void RawUdpUnit::SendDue() {
    const auto now = std::chrono::steady_clock::now();
    while (!pending_.empty() && pending_.front().at <= now) {
        Send(pending_.front().bytes);
        pending_.erase(pending_.begin());
    }
}

void RawUdpUnit::Loop() {
    std::uint8_t buffer[2048];
    for (;;) {
        SendDue();
        // -1 makes poll wait for a datagram or the wakeup. Otherwise the wait ends when the
        // earliest reply falls due, rounded up (0.4 ms left waits 1 ms) and never negative.
        int timeoutMs = -1;
        if (!pending_.empty()) {
            const auto left = pending_.front().at - std::chrono::steady_clock::now();
            timeoutMs = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        // Timeouts and interrupted polls go back to SendDue.
        if (ready <= 0) continue;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) continue;
        {
            std::lock_guard lock(peerMutex_);
            // The latest sender becomes the peer for replies and for Send.
            std::memcpy(peer_, &from, sizeof from);
            hasPeer_ = true;
        }
        ++received_;
        const auto now = std::chrono::steady_clock::now();
        for (Reply& reply : responder_(Datagram(buffer, buffer + n))) {
            Due due{now + std::chrono::milliseconds(reply.delayMs), std::move(reply.bytes)};
            // After every datagram already due no later: the order of a real line.
            auto at = std::upper_bound(pending_.begin(), pending_.end(), due.at,
                                       [](auto t, const Due& d) { return t < d.at; });
            pending_.insert(at, std::move(due));
        }
    }
}

Datagram Frame(std::initializer_list<std::uint8_t> payload) {
    Datagram f;
    f.push_back(kFrameStart);
    // The length counts only the payload: Frame({a, b}) is start, 2, a, b, trailer.
    f.push_back(static_cast<std::uint8_t>(payload.size()));
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(kFrameTrailer);
    return f;
}

std::vector<Reply> AnswerLikeTheUnit(const Datagram& received, const SettingsImage& memory) {
    if (received.size() < 4 || received[0] != kFrameStart) return {};
    const std::uint8_t code = received[2];
    switch (code) {
        case cmd::kStatus:
            return {};
        case cmd::kIdentify:
            return {Reply{Frame({cmd::kIdentify, 'Q', '5', 2, 1, kMicCount})}};
        case cmd::kReadBlock: {
            // The offset is little-endian in bytes 3 and 4 and the count is in byte 5. Short,
            // empty or out-of-image requests get a flag-off reply.
            if (received.size() < 7) return {Reply{Frame({code, kFlagOff})}};
            const std::size_t offset = ReadLe16(&received[3]);
            const std::size_t count = received[5];
            if (count == 0 || offset + count > kImageSize) return {Reply{Frame({code, kFlagOff})}};
            // The length byte count + 1 covers the code byte plus the data.
            Datagram f{kFrameStart, static_cast<std::uint8_t>(count + 1), code};
            f.insert(f.end(), memory.data() + offset, memory.data() + offset + count);
            f.push_back(kFrameTrailer);
            return {Reply{f}};
        }
        default:
            // Every other code is acknowledged with flag on.
            return {Reply{Frame({code, kFlagOn})}};
    }
}

}  // namespace q5::test
