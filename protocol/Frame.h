// Frames on the wire and their reassembly from a byte stream.
//
//   offset  size  field
//   0       1     start byte 0xAA
//   1       1     length L: payload bytes, the command code included
//   2       L     payload: command code, then arguments (16-bit values little-endian)
//   2+L     1     trailer: 0x55 when we send; see FrameParser for what we accept
//
// There is no checksum and no escaping, so 0xAA and 0x55 are ordinary data inside a payload.
// A received frame is handed on as a "parsed frame": [L, code, arguments..., trailer], L + 2
// bytes. Every reply and report decoder indexes into that layout.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace q5 {

inline constexpr std::uint8_t kFrameStart = 0xAA;
inline constexpr std::uint8_t kFrameTrailer = 0x55;
// A received frame ends on any trailer that shares a bit with 0x55; bit 7 of the trailer of a
// status report tells that the unit also has changed settings.
inline constexpr std::uint8_t kTrailerAcceptMask = 0x55;
inline constexpr std::uint8_t kTrailerChangesBit = 0x80;

// Received frames: L from 1 to 43, so a parsed frame is at most 45 bytes.
inline constexpr int kMaxReceivedLength = 43;
inline constexpr std::size_t kParsedFrameMax = kMaxReceivedLength + 2;
// A queued command holds at most 60 frame bytes, so a frame we send has L <= 57.
inline constexpr std::size_t kQueuedFrameMax = 60;
inline constexpr int kMaxSentLength = static_cast<int>(kQueuedFrameMax) - 3;
// Bytes of a frame around its payload: start, length, trailer.
inline constexpr int kFrameOverhead = 3;

// Wraps the payload that already stands at out[2 .. length+1]: writes the start byte, the
// length and the trailer, and returns length + 3, the number of bytes to send. Returns 0 and
// writes nothing when out is null or length is outside 1..kMaxSentLength (a queued command
// could not hold it).
int BuildFrame(std::uint8_t* out, int length);

// Size on the wire of the frame that starts at frame (frame[1] + 3); 0 for null.
int FrameLength(const std::uint8_t* frame);

// Reassembles frames from received bytes, one byte at a time. One parser per link; it takes no
// lock, so only one thread may feed it (Reset from another thread only while nothing feeds it).
class FrameParser {
public:
    // maxLength is the largest L taken (kMaxReceivedLength for what the unit sends; the unit's
    // side takes up to kMaxSentLength, the longest frame a client can queue).
    explicit FrameParser(int maxLength = kMaxReceivedLength)
        : maxLength_(std::clamp(maxLength, 1, kMaxSentLength)) {}

    enum State : int {
        kWaitStart = 1,
        kWaitLength = 2,
        kCollectPayload = 3,
        kWaitTrailer = 4,
    };

    // Feeds one byte. Returns 0 while no frame is complete; when b completes a frame, out
    // (at least kParsedFrameMax bytes) holds the parsed frame and the result is its size L + 2.
    // A bad length (0, or above the maximum), a rejected trailer or the byte after a zero length
    // drops the partial frame silently; the byte that aborted is not taken as a new start byte. A
    // null out drops the frame that would have completed.
    int ParseByte(std::uint8_t* out, std::uint8_t b);

    // Forgets a partial frame, e.g. one left over from an earlier connection.
    void Reset();

    int state() const { return state_; }

private:
    int maxLength_;
    int state_ = kWaitStart;
    int expected_ = 0;
    int count_ = 0;
    std::array<std::uint8_t, kMaxSentLength> buffer_{};
};

}  // namespace q5
