// The check that stands between a settings file (".q5dat") on disk and the unit, on arbitrary
// file content, and the transfer of what it accepts.
//
// Input: the file's content.
//
// Checked:
// - the check accepts exactly the files of 473 bytes that end with the validity mark, and says
//   which of the two is wrong otherwise;
// - an accepted file, cut into the transfer's write commands, gives well-formed frames that
//   the emulated unit acknowledges one by one, and afterwards the unit's memory is the file.
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "protocol/Commands.h"
#include "protocol/SettingsImage.h"
#include "tools/emu/CommandFrameParser.h"
#include "tools/emu/EmulatedUnit.h"

namespace {

bool HasMark(const std::uint8_t* data) {
    static constexpr std::uint8_t kMark[4] = {0x55, 0xAA, 0x5A, 0xA5};
    return std::memcmp(data + 469, kMark, 4) == 0;
}

void Transfer(const std::uint8_t* file) {
    q5::emu::UnitConfig config;
    config.memory = q5::SettingsImage{};  // all zero, so nothing of the file is there already
    q5::emu::EmulatedUnit unit(config);
    q5::emu::Session session(q5::emu::LinkKind::kSerial);
    q5::emu::CommandFrameParser parser;
    std::uint8_t parsed[q5::emu::kCommandParsedMax];

    for (const q5::ImageBlock& block : q5::kWritePlan) {
        std::uint8_t frame[q5::kQueuedFrameMax];
        const int size = q5::BuildWriteBlock(frame, block.offset, file + block.offset, block.count);
        FUZZ_CHECK(size == block.count + 4 + 3);  // code, offset, count, data
        FUZZ_CHECK(q5::FrameLength(frame) == size);
        int got = 0;
        for (int i = 0; i < size; ++i) got = parser.ParseByte(parsed, frame[i]);
        FUZZ_CHECK(got == size - 1);
        const q5::emu::UnitResponse response = unit.HandleFrame(parsed, got, session);
        FUZZ_CHECK(response.replies.size() == 1);
        const auto& reply = response.replies[0];
        FUZZ_CHECK(reply.size() == 5 && reply[2] == q5::cmd::kWriteBlock &&
                   reply[3] == q5::kFlagOn);
    }
    FUZZ_CHECK(std::memcmp(unit.Memory().data(), file, q5::kImageSize) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int rc = q5::CheckSettingsFile(data, size);
    if (size != q5::kImageSize) {
        FUZZ_CHECK(rc == q5::kSettingsFileWrongSize);
        return 0;
    }
    if (!HasMark(data)) {
        FUZZ_CHECK(rc == q5::kSettingsFileBadMark);
        return 0;
    }
    FUZZ_CHECK(rc == q5::kSettingsFileOk);
    Transfer(data);
    return 0;
}
