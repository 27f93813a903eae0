// The receive-side frame parser fed with arbitrary bytes: byte by byte, as the whole buffer, and
// split into chunks at random points, as transports deliver them.
//
// Input: byte 0 seeds the chunk boundaries; the rest is the received stream.
//
// Checked:
// - every completed frame has a sane shape: size 3..45, [L, code, args..., trailer] with L in
//   1..43 and an accepted trailer; nothing is written to the output buffer unless a frame
//   completes (the buffer is exactly kParsedFrameMax bytes, so AddressSanitizer sees overruns);
// - the frames equal those of an independent scanner that reads the stream as one buffer;
// - cutting the stream into chunks (the parser kept between them) changes nothing, and a parser
//   reset at a chunk boundary parses the rest like a new one;
// - a null output buffer never yields a frame and leaves the parser where it would be anyway;
// - every parsed frame, built again with BuildFrame, parses back to itself (trailer 0x55).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fuzz/FrameScan.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/Frame.h"

namespace {

using Bytes = q5::fuzz::Bytes;
using Frames = std::vector<Bytes>;

Frames ScanFrames(const std::uint8_t* d, std::size_t n) {
    return q5::fuzz::ScanFrames(d, n, q5::kMaxReceivedLength);
}

// Feeds one byte and checks the result's shape; appends a completed frame.
void Feed(q5::FrameParser& parser, std::uint8_t b, std::uint8_t* out, Frames& frames) {
    std::uint8_t before[q5::kParsedFrameMax];
    std::memcpy(before, out, q5::kParsedFrameMax);
    const int r = parser.ParseByte(out, b);
    if (r == 0) {
        FUZZ_CHECK(std::memcmp(before, out, q5::kParsedFrameMax) == 0);
        return;
    }
    FUZZ_CHECK(r >= 3 && r <= static_cast<int>(q5::kParsedFrameMax));
    FUZZ_CHECK(out[0] == r - 2);
    FUZZ_CHECK(out[0] >= 1 && out[0] <= q5::kMaxReceivedLength);
    FUZZ_CHECK((out[r - 1] & q5::kTrailerAcceptMask) != 0);
    FUZZ_CHECK(parser.state() == q5::FrameParser::kWaitStart);
    frames.emplace_back(out, out + r);
}

Frames ParseBytes(q5::FrameParser& parser, const std::uint8_t* d, std::size_t n,
                  std::uint8_t* out) {
    Frames frames;
    for (std::size_t i = 0; i < n; ++i) Feed(parser, d[i], out, frames);
    return frames;
}

// Chunk boundaries: strictly increasing positions inside 1..n-1.
std::vector<std::size_t> Cuts(std::uint8_t seed, std::size_t n) {
    std::vector<std::size_t> cuts;
    if (n < 2) return cuts;
    std::minstd_rand rng(seed + 1u);
    std::size_t at = 0;
    while (true) {
        at += 1 + rng() % 48;
        if (at >= n) break;
        cuts.push_back(at);
    }
    return cuts;
}

void CheckRebuild(const Bytes& parsed) {
    const int length = parsed[0];
    std::uint8_t frame[q5::kQueuedFrameMax] = {};
    std::copy(parsed.begin() + 1, parsed.end() - 1, frame + 2);
    const int size = q5::BuildFrame(frame, length);
    FUZZ_CHECK(size == length + 3);
    FUZZ_CHECK(q5::FrameLength(frame) == size);
    FUZZ_CHECK(frame[0] == q5::kFrameStart && frame[size - 1] == q5::kFrameTrailer);

    q5::FrameParser parser;
    auto out = std::make_unique<std::uint8_t[]>(q5::kParsedFrameMax);
    Frames again = ParseBytes(parser, frame, static_cast<std::size_t>(size), out.get());
    Bytes expected = parsed;
    expected.back() = q5::kFrameTrailer;
    FUZZ_CHECK(again.size() == 1 && again[0] == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t seed = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t n = size - 1;
    // Exactly the documented capacity, so an overrun is an AddressSanitizer report.
    auto out = std::make_unique<std::uint8_t[]>(q5::kParsedFrameMax);
    std::memset(out.get(), 0xEE, q5::kParsedFrameMax);

    // Byte by byte with one parser.
    q5::FrameParser whole;
    const Frames byByte = ParseBytes(whole, stream, n, out.get());

    // The independent scan of the whole buffer.
    const Frames scanned = ScanFrames(stream, n);
    FUZZ_CHECK(byByte == scanned);

    // Chunks, the parser carried across them (copied, as its state is all it has); and at each
    // boundary a fresh parser for the rest must agree with the scan of the rest.
    const std::vector<std::size_t> cuts = Cuts(seed, n);
    q5::FrameParser carried;
    Frames chunked;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : n;
        q5::FrameParser next = carried;
        Frames part = ParseBytes(next, stream + from, to - from, out.get());
        chunked.insert(chunked.end(), part.begin(), part.end());
        carried = next;
        if (k < 4 && to < n) {  // a few boundaries are enough per input
            q5::FrameParser reset = carried;
            reset.Reset();
            FUZZ_CHECK(reset.state() == q5::FrameParser::kWaitStart);
            FUZZ_CHECK(ParseBytes(reset, stream + to, n - to, out.get()) ==
                       ScanFrames(stream + to, n - to));
        }
        from = to;
    }
    FUZZ_CHECK(chunked == byByte);
    FUZZ_CHECK(carried.state() == whole.state());

    // A null output drops frames but follows the same states.
    q5::FrameParser blind;
    q5::FrameParser seeing;
    for (std::size_t i = 0; i < n; ++i) {
        FUZZ_CHECK(blind.ParseByte(nullptr, stream[i]) == 0);
        seeing.ParseByte(out.get(), stream[i]);
        FUZZ_CHECK(blind.state() == seeing.state());
    }

    for (const Bytes& f : byByte) CheckRebuild(f);
    return 0;
}
