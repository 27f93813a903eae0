/*
 * Implements the test client: a factory opens a non-blocking descriptor (a UDP socket connected to
 * a loopback port, or a pseudo-terminal set to raw 38400 baud), and each read feeds its bytes one
 * at a time through the protocol FrameParser into a queue of whole parsed frames. Receive takes
 * from that queue and reads more only when it is empty, while ReceiveCode sets frames of other
 * codes aside in the skipped list so that a reply can be matched to its request. Once a read or
 * probe shows the far end gone, peerGone_ stays set and Receive stops waiting.
 */
#include "tools/EmuClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/Commands.h"

namespace q5::emu::test {

std::unique_ptr<EmuClient> EmuClient::Udp(int port) {
    // Non-blocking, so a read after poll cannot hang. Connecting fixes the peer, so plain write
    // and read work without an address, and a connected UDP socket can report a closed port as
    // ECONNREFUSED.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<EmuClient>(new EmuClient(fd, true));
}

std::unique_ptr<EmuClient> EmuClient::Pty(const std::string& path) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode keeps every byte as sent: nothing is translated, echoed or held for line editing.
    // The flush afterwards discards anything queued before the client opened the line.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<EmuClient>(new EmuClient(fd, false));
}

EmuClient::~EmuClient() {
    close(fd_);
}

bool EmuClient::Send(const std::uint8_t* frame, int size) {
    // Sizes of zero or less are refused before any write, and a short write also counts as
    // failure.
    if (size <= 0) return false;
    ssize_t n = write(fd_, frame, static_cast<std::size_t>(size));
    return n == size;
}

bool EmuClient::ReadOnce(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // Zero from poll is a timeout and a negative value is an error; both return false and leave
    // peerGone_ untouched.
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    std::uint8_t buf[1024];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
        // A read of 0 is end of file. Any error other than EAGAIN or EINTR also marks the peer
        // gone, so later waits end at once.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) peerGone_ = true;
        return false;
    }
    ++reads_;
    rawBytes_ += static_cast<std::size_t>(n);
    // One read may hold several frames, part of a frame, or noise. The parser keeps its state
    // across reads, so a frame split over two datagrams comes out whole once its last byte
    // arrives.
    std::uint8_t frame[kParsedFrameMax];
    for (ssize_t i = 0; i < n; ++i) {
        int size = parser_.ParseByte(frame, buf[i]);
        if (size > 0) parsed_.emplace_back(frame, frame + size);
    }
    return true;
}

std::optional<Bytes> EmuClient::Receive(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (parsed_.empty()) {
        // The time left is recomputed on each pass, so reads that bring only noise or part of a
        // frame do not stretch the overall wait beyond timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || peerGone_) return std::nullopt;
        ReadOnce(left);
    }
    Bytes f = std::move(parsed_.front());
    parsed_.pop_front();
    return f;
}

std::optional<Bytes> EmuClient::ReceiveCode(std::uint8_t code, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        std::optional<Bytes> f = Receive(left);
        if (!f) return std::nullopt;
        // Parsed frames start with the length byte, so byte 1 is the command code.
        if ((*f)[1] == code) return f;
        skipped_.push_back(std::move(*f));
    }
}

std::optional<Bytes> EmuClient::Transact(const std::uint8_t* frame, int size,
                                         std::chrono::milliseconds timeout) {
    if (size < 3 || !Send(frame, size)) return std::nullopt;
    // frame[2] is the code in wire form (start, length, code). The reply is matched on byte 1 of
    // its parsed form.
    return ReceiveCode(frame[2], timeout);
}

bool EmuClient::WaitPeerGone(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!peerGone_) {
        if (datagram_) {
            // Over UDP, a datagram to a closed port draws an error that a later write on the
            // connected socket reports as ECONNREFUSED. The probe is therefore sent on every pass.
            Bytes identify = Build([](std::uint8_t* o) { return BuildIdentify(o); });
            if (write(fd_, identify.data(), identify.size()) < 0 && errno == ECONNREFUSED) {
                peerGone_ = true;
                break;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        // Waits at most 100 ms per step, so the UDP probe is resent regularly until timeout.
        int r = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        // Hang-up or error with no data left means the far side is closed. When data is still
        // pending, it is read first and the loop goes on.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0 && (p.revents & POLLIN) == 0) {
            peerGone_ = true;
            break;
        }
        // A zero-wait read drains what poll reported. End of file or a read error there also sets
        // peerGone_.
        if (r > 0) ReadOnce(0ms);
    }
    return peerGone_;
}

Bytes RawFrame(const Bytes& payload) {
    Bytes out(payload.size() + 3);
    std::copy(payload.begin(), payload.end(), out.begin() + 2);
    out[0] = kFrameStart;
    out[1] = static_cast<std::uint8_t>(payload.size());
    out.back() = kFrameTrailer;
    return out;
}

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "q5emu-" + std::to_string(getpid()) + "-" + name;
}

bool IsAckOf(const std::optional<Bytes>& reply, std::uint8_t code) {
    return reply && IsAck(reply->data(), static_cast<int>(reply->size()), code);
}

bool IsRefusalOf(const std::optional<Bytes>& reply, std::uint8_t code) {
    // At least three parsed bytes are needed, with the code at byte 1 and anything other than
    // kFlagOn at byte 2.
    return reply && reply->size() >= 3 && (*reply)[1] == code && (*reply)[2] != kFlagOn;
}

}  // namespace q5::emu::test
