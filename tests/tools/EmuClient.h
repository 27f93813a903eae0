// A minimal client of the emulated unit for tests: sends frames built by protocol/ over a real
// UDP socket or a pseudo-terminal and reassembles what comes back with protocol's parser.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Frame.h"

namespace q5::emu::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Generous bound for anything to arrive: tests must not flake on a loaded machine under
// sanitizers. Waits end as soon as the awaited thing arrives.
inline constexpr std::chrono::milliseconds kWait = 5000ms;

class EmuClient {
public:
    static std::unique_ptr<EmuClient> Udp(int port);
    static std::unique_ptr<EmuClient> Pty(const std::string& path);
    ~EmuClient();

    bool Send(const std::uint8_t* frame, int size);
    bool Send(const Bytes& frame) { return Send(frame.data(), static_cast<int>(frame.size())); }

    // The next parsed frame of any code, or nothing within timeout.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout = kWait);
    // The next parsed frame with this code; frames of other codes are kept in Skipped().
    std::optional<Bytes> ReceiveCode(std::uint8_t code, std::chrono::milliseconds timeout = kWait);
    // Sends and waits for the reply with the frame's code (frame[2]).
    std::optional<Bytes> Transact(const std::uint8_t* frame, int size,
                                  std::chrono::milliseconds timeout = kWait);
    std::optional<Bytes> Transact(const Bytes& frame, std::chrono::milliseconds timeout = kWait) {
        return Transact(frame.data(), static_cast<int>(frame.size()), timeout);
    }

    // Frames ReceiveCode passed over (change notices, reports, late replies), oldest first.
    std::deque<Bytes>& Skipped() { return skipped_; }
    // Raw bytes and reads (datagrams over UDP) received so far.
    std::size_t RawBytes() const { return rawBytes_; }
    std::size_t Reads() const { return reads_; }
    // Set once a read reported that the far end is gone (EIO, hang-up, refused port).
    bool PeerGone() const { return peerGone_; }
    // Reads until the peer is seen gone, at most timeout; sends an identify first over UDP so
    // the kernel can report the closed port.
    bool WaitPeerGone(std::chrono::milliseconds timeout = kWait);

private:
    EmuClient(int fd, bool datagram) : fd_(fd), datagram_(datagram) {}
    // Reads once (waiting up to timeout); false when nothing came.
    bool ReadOnce(std::chrono::milliseconds timeout);

    int fd_;
    bool datagram_;
    FrameParser parser_;
    std::deque<Bytes> parsed_;
    std::deque<Bytes> skipped_;
    std::size_t rawBytes_ = 0;
    std::size_t reads_ = 0;
    bool peerGone_ = false;
};

// Wire frame built by a protocol builder: call with a lambda filling a kQueuedFrameMax buffer.
template <typename Builder>
Bytes Build(Builder&& build) {
    Bytes out(kQueuedFrameMax);
    int n = build(out.data());
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

// Wire frame with any payload (code first), for frames no builder would make.
Bytes RawFrame(const Bytes& payload);

// A path in the test temp folder that no concurrent run of the suite uses.
std::string TempPath(const std::string& name);

bool IsAckOf(const std::optional<Bytes>& reply, std::uint8_t code);
bool IsRefusalOf(const std::optional<Bytes>& reply, std::uint8_t code);

}  // namespace q5::emu::test
