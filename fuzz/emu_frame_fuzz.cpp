// The emulated unit's frame handling, fed with whatever a client might send.
//
// Input: byte 0 sets up the unit: bit 0 network link (else serial), bit 1 log in first over
// the network, bits 2-3 how changes are announced. The rest is the byte stream from the client.
//
// Checked:
// - the unit's reassembly yields the frames an independent scan of the stream finds (lengths up
//   to those a client can send);
// - every frame the unit sends (replies and broadcasts) is well formed and reassembles, on the
//   client's side, into exactly one frame the client accepts;
// - a reply answers the request's command code;
// - the memory changes only with an acknowledgement; a refusal changes nothing;
// - the change list only names spans inside the memory, the statuses use the documented bits.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FrameScan.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "protocol/SettingsImage.h"
#include "tools/emu/CommandFrameParser.h"
#include "tools/emu/EmulatedUnit.h"

namespace {

using q5::fuzz::Bytes;

// A wire frame from the unit: the client's parser must take it whole, on its last byte.
void CheckWireFrame(const Bytes& frame) {
    FUZZ_CHECK(frame.size() >= 4);
    FUZZ_CHECK(frame[0] == q5::kFrameStart);
    FUZZ_CHECK(frame[1] >= 1 && frame[1] <= q5::kMaxReceivedLength);
    FUZZ_CHECK(frame.size() == static_cast<std::size_t>(frame[1]) + 3);
    FUZZ_CHECK((frame.back() & q5::kTrailerAcceptMask) != 0);
    q5::FrameParser client;
    std::uint8_t parsed[q5::kParsedFrameMax];
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const int r = client.ParseByte(parsed, frame[i]);
        FUZZ_CHECK(r == (i + 1 == frame.size() ? static_cast<int>(frame.size()) - 1 : 0));
    }
}

bool IsAckFrame(const Bytes& frame, std::uint8_t code) {
    return frame.size() == 5 && frame[2] == code && frame[3] == q5::kFlagOn;
}

void CheckUnitState(const q5::emu::EmulatedUnit& unit) {
    for (const q5::emu::ChangeEntry& e : unit.PendingChanges()) {
        FUZZ_CHECK(e.count >= 1);
        FUZZ_CHECK(e.offset + e.count <= q5::kImageSize);
    }
    for (std::uint8_t status : unit.Statuses()) FUZZ_CHECK((status & ~q5::kStatusMask) == 0);
    CheckWireFrame(unit.StatusReportFrame());
}

void HandleOne(q5::emu::EmulatedUnit& unit, q5::emu::Session& session, const Bytes& parsed) {
    const q5::SettingsImage before = unit.Memory();
    const q5::emu::UnitResponse response =
        unit.HandleFrame(parsed.data(), static_cast<int>(parsed.size()), session);
    const std::uint8_t code = parsed[1];
    FUZZ_CHECK(response.replies.size() <= 1);
    for (const Bytes& reply : response.replies) {
        CheckWireFrame(reply);
        FUZZ_CHECK(reply[2] == code);
    }
    for (const Bytes& frame : response.broadcasts) CheckWireFrame(frame);
    if (!(unit.Memory() == before)) {
        FUZZ_CHECK(response.replies.size() == 1 && IsAckFrame(response.replies[0], code));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t setup = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t n = size - 1;

    q5::emu::UnitConfig config;
    switch ((setup >> 2) & 3) {
        case 1:
            config.notice = q5::emu::NoticeMode::kFrame;
            break;
        case 2:
            config.notice = q5::emu::NoticeMode::kTrailer;
            break;
        default:
            config.notice = q5::emu::NoticeMode::kBoth;
            break;
    }
    q5::emu::EmulatedUnit unit(config);
    const bool network = (setup & 1) != 0;
    q5::emu::Session session(network ? q5::emu::LinkKind::kNetwork : q5::emu::LinkKind::kSerial);
    if (network && (setup & 2) != 0) {
        std::uint8_t frame[q5::kQueuedFrameMax];
        const std::string& code = config.loginCode;
        const int size =
            q5::BuildLogin(frame, q5::kLoginModeNetwork,
                           reinterpret_cast<const std::uint8_t*>(code.data()), code.size());
        HandleOne(unit, session, Bytes(frame + 1, frame + size));
        FUZZ_CHECK(unit.IsLoggedIn(session));
    }

    const std::vector<Bytes> expected =
        q5::fuzz::ScanFrames(stream, n, static_cast<std::size_t>(q5::kMaxSentLength));
    q5::emu::CommandFrameParser parser;
    std::uint8_t parsed[q5::emu::kCommandParsedMax];
    std::size_t index = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int r = parser.ParseByte(parsed, stream[i]);
        if (r == 0) continue;
        FUZZ_CHECK(r >= 3 && r <= q5::emu::kCommandParsedMax && parsed[0] == r - 2);
        const Bytes frame(parsed, parsed + r);
        FUZZ_CHECK(index < expected.size() && frame == expected[index]);
        ++index;
        HandleOne(unit, session, frame);
        CheckUnitState(unit);
    }
    FUZZ_CHECK(index == expected.size());
    return 0;
}
