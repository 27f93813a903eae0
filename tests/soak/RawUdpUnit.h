// A stand-in for the unit on a loopback UDP port that the test scripts byte for byte: it hands
// each datagram it receives to a responder and sends back whatever datagrams the responder
// returns, and it can send any datagram of its own (empty, one byte, longer than a frame) to the
// client. The emulated unit always sends well-formed frames; this peer is for what it never
// sends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/SettingsImage.h"

namespace q5::test {

using Datagram = std::vector<std::uint8_t>;

// One datagram to send, after delayMs (0: at once). Datagrams leave in the order they fall due.
struct Reply {
    Datagram bytes;
    int delayMs = 0;
};

class RawUdpUnit {
public:
    // What to send back for one received datagram (may be nothing).
    using Responder = std::function<std::vector<Reply>(const Datagram& received)>;

    explicit RawUdpUnit(Responder responder);
    ~RawUdpUnit();
    RawUdpUnit(const RawUdpUnit&) = delete;
    RawUdpUnit& operator=(const RawUdpUnit&) = delete;

    bool Started() const { return fd_ >= 0; }
    std::uint16_t Port() const { return port_; }
    // Sends one datagram to the client that spoke last; false before any client spoke.
    bool Send(const Datagram& datagram);
    int Received() const { return received_.load(); }
    int Sent() const { return sent_.load(); }

private:
    struct Due {
        std::chrono::steady_clock::time_point at;
        Datagram bytes;
    };
    void Loop();
    void SendDue();

    Responder responder_;
    int fd_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    std::mutex peerMutex_;
    bool hasPeer_ = false;
    std::uint8_t peer_[16] = {};  // sockaddr_in
    std::atomic<int> received_{0};
    std::atomic<int> sent_{0};
    std::vector<Due> pending_;  // loop thread only, in the order they fall due
    std::thread thread_;
};

// Wire bytes of a frame with this payload (command code first).
Datagram Frame(std::initializer_list<std::uint8_t> payload);

// Answers as the unit would, with no faults: identify, login (any code), block reads from
// `memory`, every other command acknowledged; status polls get no answer.
std::vector<Reply> AnswerLikeTheUnit(const Datagram& received, const SettingsImage& memory);

}  // namespace q5::test
