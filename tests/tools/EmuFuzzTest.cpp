// Whatever bytes arrive, the emulated unit neither crashes nor answers with a broken frame.
// A short seeded run in the suite; each case prints its seed when it fails.
#include <gtest/gtest.h>

#include <random>

#include "tools/EmuLinkFixture.h"
#include "tools/emu/CommandFrameParser.h"

namespace q5::emu::test {
namespace {

// Every frame the unit sends must be one a client accepts: L 1..43, trailer 0x55 or 0xD5.
void ExpectWellFormed(const Bytes& frame, std::uint32_t seed) {
    ASSERT_GE(frame.size(), 4u) << "seed " << seed;
    EXPECT_EQ(frame[0], kFrameStart) << "seed " << seed;
    EXPECT_GE(frame[1], 1) << "seed " << seed;
    EXPECT_LE(frame[1], kMaxReceivedLength) << "seed " << seed;
    EXPECT_EQ(frame.size(), frame[1] + 3u) << "seed " << seed;
    EXPECT_EQ(frame.back() & 0x7F, kFrameTrailer) << "seed " << seed;
}

// Mostly frames with known codes and random arguments (to reach the handlers), with plain
// noise and broken frames in between (to reach the parser's corners).
Bytes RandomChunk(std::mt19937& rng) {
    static const std::uint8_t kCodes[] = {cmd::kIdentify,
                                          cmd::kFinishLoad,
                                          cmd::kSetMicMode,
                                          cmd::kSetBrightness,
                                          cmd::kSetLanguage,
                                          cmd::kSetLevel,
                                          cmd::kSetMicVolume,
                                          cmd::kSetMicSecondLevel,
                                          cmd::kSetLimitMode,
                                          cmd::kSetSpeakingOrder,
                                          cmd::kSetPriorityMode,
                                          cmd::kSetMicDelay,
                                          cmd::kSetSpeakerCount,
                                          cmd::kLoadGroup,
                                          cmd::kSaveGroup,
                                          cmd::kSetMicPower,
                                          cmd::kSetMicPriority,
                                          cmd::kStatus,
                                          cmd::kSetBacklight,
                                          cmd::kReadBlock,
                                          cmd::kWriteBlock,
                                          cmd::kSetMicName,
                                          cmd::kSetCsOpen,
                                          cmd::kChangeNotice,
                                          cmd::kLogin,
                                          cmd::kReadChangeList,
                                          cmd::kSetCsBaudRate,
                                          cmd::kCopyMicToOthers,
                                          cmd::kSetCsDisable,
                                          cmd::kSetCsCustom,
                                          cmd::kSetControlString,
                                          cmd::kSetFeedback,
                                          cmd::kSetCsMicOff,
                                          cmd::kSetCsContinue,
                                          cmd::kSetCsContinueTime,
                                          0x00,
                                          0xFF};
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 9);
    Bytes out;
    const int k = kind(rng);
    if (k < 7) {
        // A frame: L from 1 to 60 (beyond the limit too), a known code, random arguments,
        // a trailer that is usually accepted.
        const int length = std::uniform_int_distribution<int>(1, 60)(rng);
        out.push_back(kFrameStart);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(
            kCodes[std::uniform_int_distribution<std::size_t>(0, std::size(kCodes) - 1)(rng)]);
        for (int i = 1; i < length; ++i) {
            // Small values make valid arguments likely.
            out.push_back(static_cast<std::uint8_t>(kind(rng) < 5 ? byte(rng) % 10 : byte(rng)));
        }
        out.push_back(kind(rng) < 8 ? kFrameTrailer : static_cast<std::uint8_t>(byte(rng)));
    } else {
        const int n = std::uniform_int_distribution<int>(1, 80)(rng);
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(byte(rng)));
    }
    return out;
}

TEST(EmuFuzzTest, FrameHandlingSurvivesAnyBytes) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        EmulatedUnit unit;
        Session network(LinkKind::kNetwork);
        Session serial(LinkKind::kSerial);
        CommandFrameParser parser;
        std::uint8_t frame[kCommandParsedMax];
        // Log the network session in half of the runs, so both gates are exercised.
        if (seed % 2 == 0) {
            const std::uint8_t login[] = {8, cmd::kLogin, 2, '1', '2', '3', '4', '5', '6', 0x55};
            unit.HandleFrame(login, sizeof login, network);
        }
        for (int chunk = 0; chunk < 2500; ++chunk) {
            Bytes bytes = RandomChunk(rng);
            for (std::uint8_t b : bytes) {
                int size = parser.ParseByte(frame, b);
                if (size == 0) continue;
                ASSERT_LE(size, kCommandParsedMax);
                Session& s = (chunk % 3 == 0) ? network : serial;
                UnitResponse r = unit.HandleFrame(frame, size, s);
                for (const Bytes& reply : r.replies) ExpectWellFormed(reply, seed);
                for (const Bytes& out : r.broadcasts) ExpectWellFormed(out, seed);
            }
            // Odd calls of the core itself: short, inconsistent or empty frames.
            unit.HandleFrame(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 3)),
                             serial);
            unit.HandleFrame(nullptr, 5, serial);
        }
        EXPECT_GT(unit.Counters().frames, 1000u)
            << "seed " << seed << ": the handlers were reached";
        ExpectWellFormed(unit.StatusReportFrame(), seed);
    }
}

TEST(EmuFuzzTest, LinkSurvivesRandomDatagrams) {
    EmuLinkFixture emu(Link::kUdp);
    ASSERT_TRUE(emu.Ready());
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) emu.client().Send(RandomChunk(rng));
    // Still there, and still answering in order after all of it.
    Bytes identify = Build([](std::uint8_t* o) { return BuildIdentify(o); });
    std::optional<Bytes> reply = emu.client().Transact(identify);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], cmd::kIdentify);
}

TEST(CommandFrameParserTest, TakesTheLongFramesOfABlockWrite) {
    CommandFrameParser parser;
    std::uint8_t out[kCommandParsedMax];
    Bytes frame(kQueuedFrameMax);
    std::uint8_t data[48] = {};
    data[0] = kFrameStart;  // start and trailer values inside the payload are data
    data[47] = kFrameTrailer;
    const int n = BuildWriteBlock(frame.data(), 425, data, 48);
    ASSERT_EQ(n, 55);
    int size = 0;
    for (int i = 0; i < n; ++i) size = parser.ParseByte(out, frame[static_cast<std::size_t>(i)]);
    EXPECT_EQ(size, 54);
    EXPECT_EQ(out[0], 52);
    EXPECT_EQ(out[1], cmd::kWriteBlock);

    // Zero length drops the next byte, even a start byte; a length above 57 aborts.
    const std::uint8_t tricky[] = {0xAA, 0x00, 0xAA, 0x01, 0x10, 0x55, 0xAA, 58,
                                   0xAA, 0x01, 0x10, 0x00, 0xAA, 0x01, 0x10, 0xD5};
    std::vector<int> sizes;
    for (std::uint8_t b : tricky) {
        int s = parser.ParseByte(out, b);
        if (s > 0) sizes.push_back(s);
    }
    EXPECT_EQ(sizes, (std::vector<int>{3})) << "only the last frame, with trailer D5";
    EXPECT_EQ(out[2], 0xD5);
}

}  // namespace
}  // namespace q5::emu::test
