/*
 * Tests FrameParser, which takes one byte at a time and turns start byte 0xAA, a length, that many
 * payload bytes and a trailer into a frame stored from its length byte on. It also tests
 * BuildFrame and FrameLength for outgoing frames. A zero length swallows the next byte; a length
 * above 43, or a trailer with none of bits 0, 2, 4 and 6 set, throws the frame away, and the byte
 * that caused it is not taken as a new start. ParseByte returns 0 until a trailer completes a
 * frame and then returns its size.
 */
#include "protocol/Frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace q5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds every byte and collects the frames that complete, checking each result against the
// size of the frame it produced.
std::vector<Bytes> Parse(FrameParser& parser, const Bytes& input) {
    std::vector<Bytes> frames;
    std::uint8_t out[kParsedFrameMax];
    for (std::uint8_t b : input) {
        const int n = parser.ParseByte(out, b);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, static_cast<int>(kParsedFrameMax));
        if (n > 0) {
            // A parsed frame is its length byte, the payload and the trailer, so its size is the
            // length plus 2; identify, length 1, gives 3.
            EXPECT_EQ(n, out[0] + 2);
            frames.emplace_back(out, out + n);
        }
    }
    return frames;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// 43 payload bytes, the largest length accepted: 46 bytes on the wire and 45 once parsed.
Bytes MaxFrame() {
    Bytes f{0xAA, 0x2B};
    for (int i = 0; i < 43; ++i) f.push_back(static_cast<std::uint8_t>(0xA0 + i));
    f.push_back(0x55);
    return f;
}

Bytes MaxParsed() {
    Bytes f{0x2B};
    for (int i = 0; i < 43; ++i) f.push_back(static_cast<std::uint8_t>(0xA0 + i));
    f.push_back(0x55);
    return f;
}

struct ParseCase {
    const char* why;
    Bytes input;
    std::vector<Bytes> frames;
};

const Bytes kIdentify{0xAA, 0x01, 0x10, 0x55};
const Bytes kIdentifyParsed{0x01, 0x10, 0x55};

class ParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, YieldsExactlyTheExpectedFrames) {
    FrameParser parser;
    // From the waiting state in the follow-up check, the first 0xAA opens a frame, the second is
    // an aborting length, and the identify frame then parses on its own.
    EXPECT_EQ(Parse(parser, GetParam().input), GetParam().frames) << GetParam().why;
    // Whatever came before, the parser is ready for a clean frame afterwards.
    EXPECT_EQ(Parse(parser, Concat({{0xAA, 0xAA}, kIdentify})).size(), 1u) << GetParam().why;
}

// In the zero-length tail case the 0xAA after the zero is swallowed, so 01 10 55 arrive while the
// parser waits for a start and are skipped as noise.
INSTANTIATE_TEST_SUITE_P(
    Frames, ParserTable,
    ::testing::Values(
        ParseCase{"plain frame", kIdentify, {kIdentifyParsed}},
        ParseCase{"noise before the start byte is skipped",
                  Concat({{0x00, 0xFF, 0x55}, kIdentify}),
                  {kIdentifyParsed}},
        ParseCase{"zero length drops the next byte, even a start byte",
                  Concat({{0xAA, 0x00, 0xAA}, kIdentify}),
                  {kIdentifyParsed}},
        ParseCase{"zero length then the following byte drops the whole tail",
                  {0xAA, 0x00, 0xAA, 0x01, 0x10, 0x55},
                  {}},
        ParseCase{"length 44 aborts", {0xAA, 0x2C, 0x01, 0x10, 0x55}, {}},
        ParseCase{
            "an aborting length byte 0xAA is not a new start", {0xAA, 0xAA, 0x01, 0x10, 0x55}, {}},
        ParseCase{"longest accepted frame", MaxFrame(), {MaxParsed()}},
        ParseCase{"trailer 00 rejected", {0xAA, 0x01, 0x10, 0x00}, {}},
        ParseCase{"a rejected trailer 0xAA is not a new start",
                  {0xAA, 0x01, 0x10, 0xAA, 0x01, 0x10, 0x55},
                  {}},
        ParseCase{"trailer D5 kept with its bit 7", {0xAA, 0x01, 0x64, 0xD5}, {{0x01, 0x64, 0xD5}}},
        ParseCase{"start and trailer values inside the payload are data",
                  {0xAA, 0x02, 0xAA, 0x55, 0x55},
                  {{0x02, 0xAA, 0x55, 0x55}}},
        ParseCase{"two frames back to back",
                  Concat({{0xAA, 0x02, 0x81, 0xA5, 0x55}, kIdentify}),
                  {{0x02, 0x81, 0xA5, 0x55}, kIdentifyParsed}}));

// 0x55 and 0xD5 pass through their even bits, while 0x02, 0x80 and 0xAA set only odd bits and are
// refused.
TEST(FrameParser, TrailerNeedsOneOfBits0246) {
    const struct {
        std::uint8_t trailer;
        bool accepted;
    } cases[] = {{0x55, true}, {0xD5, true},  {0x01, true},  {0x04, true},  {0x10, true},
                 {0x40, true}, {0x00, false}, {0x02, false}, {0x80, false}, {0xAA, false}};
    for (const auto& c : cases) {
        FrameParser parser;
        const auto frames = Parse(parser, {0xAA, 0x01, 0x10, c.trailer});
        EXPECT_EQ(frames.size(), c.accepted ? 1u : 0u) << std::hex << int(c.trailer);
    }
}

TEST(FrameParser, CompletesOnlyOnTheTrailerAndKeepsStateAcrossChunks) {
    FrameParser parser;
    std::uint8_t out[kParsedFrameMax];
    EXPECT_EQ(parser.ParseByte(out, 0xAA), 0);
    // After the start byte the parser waits for a length; length 1 moves it to collect that one
    // byte, then to wait for the trailer.
    EXPECT_EQ(parser.state(), FrameParser::kWaitLength);
    EXPECT_EQ(parser.ParseByte(out, 0x01), 0);
    EXPECT_EQ(parser.state(), FrameParser::kCollectPayload);
    EXPECT_EQ(parser.ParseByte(out, 0x10), 0);
    EXPECT_EQ(parser.state(), FrameParser::kWaitTrailer);
    // The trailer returns 3: length byte, code and trailer.
    EXPECT_EQ(parser.ParseByte(out, 0x55), 3);
    EXPECT_EQ(parser.state(), FrameParser::kWaitStart);
}

TEST(FrameParser, ResetDropsAPartialFrame) {
    FrameParser parser;
    Parse(parser, {0xAA, 0x03, 0x29});
    // Reset returns to waiting for a start, so the rest of the earlier frame is skipped as noise.
    parser.Reset();
    EXPECT_TRUE(Parse(parser, {0x02, 0x28, 0x55}).empty());
    EXPECT_EQ(Parse(parser, kIdentify), std::vector<Bytes>{kIdentifyParsed});
}

TEST(BuildFrame, WrapsThePayloadAndRefusesWhatCannotBeSent) {
    std::uint8_t out[kQueuedFrameMax + 4];
    std::fill(std::begin(out), std::end(out), 0xEE);
    // The payload is placed from out[2] on beforehand; BuildFrame fills in the start byte, length
    // and trailer around it.
    out[2] = 0x10;
    // Length 1 gives 4 bytes and leaves out[4] untouched.
    EXPECT_EQ(BuildFrame(out, 1), 4);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0xAA, 0x01, 0x10, 0x55, 0xEE}));

    std::fill(std::begin(out), std::end(out), 0xEE);
    EXPECT_EQ(BuildFrame(out, 0), 0);
    EXPECT_EQ(BuildFrame(out, -1), 0);
    EXPECT_EQ(BuildFrame(out, kMaxSentLength + 1), 0);  // more than a queued command holds
    // The refused calls wrote nothing, not even the start byte.
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(BuildFrame(nullptr, 1), 0);

    // At kMaxSentLength the frame exactly fills a queued-command buffer, with the trailer in its
    // last byte.
    EXPECT_EQ(BuildFrame(out, kMaxSentLength), static_cast<int>(kQueuedFrameMax));
    EXPECT_EQ(out[kQueuedFrameMax - 1], kFrameTrailer);
    EXPECT_EQ(out[kQueuedFrameMax], 0xEE);
}

TEST(FrameLength, ReadsTheLengthByte) {
    const std::uint8_t frame[] = {0xAA, 0x04, 0x29, 0x02, 0x00, 0x01, 0x55};
    // Length byte 0x04 plus the start, length and trailer bytes gives 7.
    EXPECT_EQ(FrameLength(frame), 7);
    EXPECT_EQ(FrameLength(nullptr), 0);
}

}  // namespace
}  // namespace q5
