// The unit on a UDP port: every datagram's bytes go to the unit, and the answers go back to
// the sender of the latest datagram. A datagram from another address starts a new client,
// whose login is still to come.
#pragma once

#include <netinet/in.h>

#include <mutex>
#include <string>

#include "tools/emu/UnitLink.h"

namespace q5::emu {

struct UdpLinkConfig {
    std::string address = "127.0.0.1";  // dotted IPv4
    int port = 0;                       // 0 picks a free port
    std::uint32_t faultSeed = 1;
    FaultSettings faults;
};

class UdpLink : public UnitLink {
public:
    UdpLink(EmulatedUnit& unit, UdpLinkConfig config = {});
    ~UdpLink() override;

    int Port() const { return boundPort_; }  // after Start
    std::string Endpoint() const;            // "127.0.0.1:40213"

protected:
    int OpenIo() override;
    void CloseIo() override;
    int IoFd() const override { return fd_; }
    bool ReadAvailable(Bytes& out) override;
    bool WriteBytes(const Bytes& bytes) override;
    bool HasPeer() const override;

private:
    UdpLinkConfig config_;
    int fd_ = -1;
    int boundPort_ = 0;
    mutable std::mutex peerMutex_;
    sockaddr_in peer_{};
    bool hasPeer_ = false;
};

}  // namespace q5::emu
