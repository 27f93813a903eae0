// The change poll's decoding of what the unit sends: the change list (0x82), the read replies
// (0x70) for its entries, and status reports, on arbitrary parsed frames.
//
// Input: one parsed frame as the receiver hands it on ([L, code, args..., trailer]); sizes that
// disagree with L are welcome, the decoders must not trust L. Byte 1 is forced to 0x82 for
// half of the inputs (by the low bit of the first byte) so the entry decoding is always reached.
//
// Checked:
// - every decoded block lies inside the image (offset + count <= 473), has count 2..42, comes
//   from a whole entry before the trailer, and equals an independent decoding of the entries;
// - each block can be requested (the read builder accepts it), the emulated unit's reply to
//   that request reassembles into a frame we accept, and it carries exactly the unit's bytes;
// - storing a block into the image always fits;
// - read-reply and status-report decoders stay inside the frame they are given.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "protocol/Commands.h"
#include "protocol/Frame.h"
#include "protocol/SettingsImage.h"
#include "tools/emu/EmulatedUnit.h"

namespace {

std::vector<q5::ChangedBlock> ExpectedBlocks(const std::uint8_t* p, int size) {
    std::vector<q5::ChangedBlock> blocks;
    if (size < 3 || p[1] != 0x82) return blocks;
    // Entries start at index 2; the last byte is the trailer and never part of an entry.
    for (int at = 2; at + 4 <= size - 1; at += 4) {
        const int offset = p[at + 1] | (p[at + 2] << 8);
        int count = p[at + 3];
        if (p[at] != 0 || count == 0) continue;
        if (count == 1) count = 2;
        if (count > 42 || offset + count > 473) continue;
        blocks.push_back({offset, count});
    }
    return blocks;
}

// The unit's wire reply to a read of the block, parsed as the channel would.
std::vector<std::uint8_t> UnitReadReply(q5::emu::EmulatedUnit& unit, q5::emu::Session& session,
                                        const q5::ChangedBlock& block) {
    std::uint8_t frame[q5::kQueuedFrameMax];
    const int size = q5::BuildReadBlock(frame, block.offset, block.count);
    FUZZ_CHECK(size == 7);
    const q5::emu::UnitResponse response = unit.HandleFrame(frame + 1, size - 1, session);
    FUZZ_CHECK(response.replies.size() == 1);
    q5::FrameParser parser;
    std::uint8_t parsed[q5::kParsedFrameMax];
    int got = 0;
    for (std::uint8_t b : response.replies[0]) got = parser.ParseByte(parsed, b);
    FUZZ_CHECK(got > 0);
    return {parsed, parsed + got};
}

void CheckDecoders(const std::uint8_t* p, int size) {
    // Statuses: -1 or four bits, only for microphones the report holds.
    for (int mic = -1; mic <= q5::kMicCount; ++mic) {
        const int status = q5::ReportMicStatus(p, size, mic);
        FUZZ_CHECK(status >= -1 && status <= 15);
        if (mic < 0 || mic >= q5::kMicCount) FUZZ_CHECK(status == -1);
        if (status >= 0) FUZZ_CHECK(2 + mic / 2 < size - 1);
    }
    (void)q5::ReportHasChanges(p, size);
    (void)q5::IsAck(p, size, p[1 % size]);
    // A read reply for any count: true only when the frame holds them all.
    for (int count : {0, 1, 2, 20, 32, 42, 43, 255, size, size - 3}) {
        if (count < 0) continue;
        auto dest = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(count) + 1);
        const bool ok = q5::ExtractReadReply(p, size, count, dest.get());
        FUZZ_CHECK(ok == q5::IsReadReply(p, size, count));
        if (ok) FUZZ_CHECK(size >= count + 3 && std::memcmp(dest.get(), p + 2, count) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const int n = static_cast<int>(size) - 1;
    // An exact copy, so any read past the frame is an AddressSanitizer report.
    auto frame = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(n));
    std::memcpy(frame.get(), data + 1, static_cast<std::size_t>(n));
    if ((data[0] & 1) != 0 && n >= 2) frame[1] = q5::cmd::kReadChangeList;
    const std::uint8_t* p = frame.get();

    const std::vector<q5::ChangedBlock> blocks = q5::DecodeChangeList(n > 0 ? p : nullptr, n);
    FUZZ_CHECK(blocks == ExpectedBlocks(p, n));
    FUZZ_CHECK(static_cast<int>(blocks.size()) <= std::max(0, (n - 3) / 4));

    q5::emu::EmulatedUnit unit;  // default image, a serial session needs no login
    q5::emu::Session session(q5::emu::LinkKind::kSerial);
    const q5::SettingsImage memory = unit.Memory();
    q5::SettingsImage image;
    for (const q5::ChangedBlock& b : blocks) {
        FUZZ_CHECK(b.offset >= 0 && b.count >= 2 && b.count <= q5::kMaxReadCount);
        FUZZ_CHECK(b.offset + b.count <= static_cast<int>(q5::kImageSize));
        const std::vector<std::uint8_t> reply = UnitReadReply(unit, session, b);
        std::uint8_t bytes[q5::kMaxReadCount];
        FUZZ_CHECK(
            q5::ExtractReadReply(reply.data(), static_cast<int>(reply.size()), b.count, bytes));
        FUZZ_CHECK(std::memcmp(bytes, memory.data() + b.offset, b.count) == 0);
        FUZZ_CHECK(image.Store(static_cast<std::size_t>(b.offset), bytes,
                               static_cast<std::size_t>(b.count)));
    }

    if (n > 0) CheckDecoders(p, n);
    return 0;
}
