// An emulated unit served on one real link (UDP on loopback or a pseudo-terminal), with a
// client connected to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/Commands.h"
#include "tools/EmuClient.h"
#include "tools/emu/EmulatedUnit.h"
#include "tools/emu/PtyLink.h"
#include "tools/emu/UdpLink.h"

namespace q5::emu::test {

enum class Link { kUdp, kPty };

inline std::string LinkName(const testing::TestParamInfo<Link>& info) {
    return info.param == Link::kUdp ? "Udp" : "Pty";
}

class EmuLinkFixture {
public:
    explicit EmuLinkFixture(Link link, UnitConfig config = {}, FaultSettings faults = {})
        : unit_(std::move(config)) {
        if (link == Link::kUdp) {
            UdpLinkConfig c;
            c.faults = faults;
            auto udp = std::make_unique<UdpLink>(unit_, c);
            startResult_ = udp->Start();
            if (startResult_ == 0) client_ = EmuClient::Udp(udp->Port());
            link_ = std::move(udp);
        } else {
            PtyLinkConfig c;
            c.pace = true;  // a real line's pace; a full read takes about 140 ms
            c.faults = faults;
            auto pty = std::make_unique<PtyLink>(unit_, c);
            startResult_ = pty->Start();
            if (startResult_ == 0) client_ = EmuClient::Pty(pty->Path());
            link_ = std::move(pty);
        }
        network_ = link == Link::kUdp;
    }

    bool Ready() const { return startResult_ == 0 && client_ != nullptr; }
    EmulatedUnit& unit() { return unit_; }
    UnitLink& link() { return *link_; }
    EmuClient& client() { return *client_; }
    bool network() const { return network_; }

    // Logs in over UDP (serial lines have no login). True when accepted.
    bool Login(const std::string& code = kDefaultLoginCode) {
        if (!network_) return true;
        Bytes f = Build([&](std::uint8_t* o) {
            return BuildLogin(o, kLoginModeNetwork,
                              reinterpret_cast<const std::uint8_t*>(code.data()), code.size());
        });
        return IsAckOf(client_->Transact(f), cmd::kLogin);
    }

    // Reads the whole memory the way the panel does at connect: 15 blocks.
    std::optional<SettingsImage> ReadAll() {
        SettingsImage image;
        for (const ImageBlock& b : kReadPlan) {
            Bytes f = Build([&](std::uint8_t* o) { return BuildReadBlock(o, b.offset, b.count); });
            std::optional<Bytes> reply = client_->Transact(f);
            if (!reply || static_cast<int>(reply->size()) != b.replySize) return std::nullopt;
            if (!ExtractReadReply(reply->data(), static_cast<int>(reply->size()), b.count,
                                  image.data() + b.offset)) {
                return std::nullopt;
            }
        }
        return image;
    }

private:
    EmulatedUnit unit_;
    std::unique_ptr<UnitLink> link_;
    std::unique_ptr<EmuClient> client_;
    int startResult_ = -1;
    bool network_ = false;
};

}  // namespace q5::emu::test
